#pragma once
// The main window's own texts, kept in one place so that a caption and the
// message that names it never drift apart.

#include "BrantleVersion.h"

inline constexpr const char* kProgramTitle = "Brantle v" BRANTLE_VERSION_SHORT;
// The caption is centred the way the program always did: with leading blanks.
inline constexpr int kCaptionIndent = 41;
inline constexpr const char* kCaptionText = "----====::: Brantle v" BRANTLE_VERSION_SHORT " :::====----";

inline constexpr const char* kErrorTitle = "Error !!";
// The sentences for a target that cannot be opened or is not a PE file are
// core's (PeSummary.h): the command line prints the same ones.

inline constexpr const char* kOpenDialogTitle = "Choose target file ...";
inline constexpr const char* kOpenDialogFilter =
    "PE files|*.exe;*.dll;*.sys;*.ocx;*.cpl;*.scr;*.drv;*.efi;*.mui;*.ax|All files|*";

// Asked over kProgramTitle before unsaved edits would be dropped; %1 is the
// target's path as the window shows it.
inline constexpr const char* kSaveChangesQuestion = "Save changes to %1?";
inline constexpr const char* kSaveButton = "Save";
inline constexpr const char* kDiscardButton = "Discard";
inline constexpr const char* kCancelButton = "Cancel";
// F5 with edits pending, asked over kProgramTitle; %1 is the target's path.
inline constexpr const char* kReloadQuestion = "Reload %1 from disk?\rThe changes not saved are lost.";

inline constexpr const char* kAuthorCredit = "Brantle \u2014 written by the Brantle developers";
inline constexpr const char* kGroupCredit = "Made for reverse engineers and toolsmiths";
inline constexpr const char* kAboutTitle = "About Brantle";
inline constexpr const char* kReleaseDateLine = "Rlz date : 09/08/2005";
inline constexpr const char* kVersionLine = "Current version : v" BRANTLE_VERSION_SHORT;
inline constexpr const char* kLicenceLine = BRANTLE_LICENCE_LINE;

// The registry value that remembers whether the file managers' entry is on.
inline constexpr const char* kProductKey = "\\SOFTWARE\\Brantle";
inline constexpr const char* kShellValueName = "Shell";
inline constexpr const char* kShellVerb = "Load into Brantle";
inline constexpr const char* kShellCommandSuffix = " %1";

inline constexpr const char* kPe32PlusNotice = "64-bit (PE32+)";
inline constexpr const char* kReadOnlyNotice =
    "The file could not be opened for writing, so it is shown read-only: its values cannot be changed.";

// After a save found the file changed on disk since it was opened: its
// sentence, then these buttons (Cancel the default).
inline constexpr const char* kReloadButton = "Reload";
inline constexpr const char* kSaveAnywayButton = "Save anyway";
inline constexpr int kReloadChoice = 0;
inline constexpr int kSaveAnywayChoice = 1;
inline constexpr int kKeepEditsChoice = 2;

// File > "Undo last save": asked first; %1 is the file, %2 the command that
// wrote it, %3 when.
inline constexpr const char* kUndoLastSaveQuestion =
    "Undo the last write to %1 (%2, %3)?\rThe file goes back to what it held before it.";

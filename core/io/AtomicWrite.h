#pragma once
// Whole-file replacement: the new content goes to a complete temporary file
// beside the destination, which is then renamed over it, so the old file
// stays until the new one is whole.

#include <memory>
#include <string>
#include <string_view>

#include "io/Failure.h"
#include "io/FileDescriptor.h"

class DeferTerminationSignals;

// Writes content to path through a ReplacementFile.
Status ReplaceFileAtomically(const std::string& path, std::string_view content);

// A new, empty file created exclusively in folder (ending in '/' or not) with
// a unique name made of prefix, random characters and suffix; never follows
// an existing file or link. Returns its path.
Result<std::string> CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix);

// The folder part of path ("." when it has none).
std::string FolderOfPath(const std::string& path);

// Opens path (never through a link), puts its bytes on the disk and closes it.
// On failure the message is the system's reason, for the caller's sentence.
Status FlushFile(const std::string& path);

// A new file that is to take the place of a target: made exclusively in a
// folder (the target's own, so that a rename can replace it), removed again
// when the object goes away unless committed. While it exists SIGINT,
// SIGTERM, SIGHUP and SIGXFSZ are held back (DeferTerminationSignals) and
// raised again once it is gone, so an interruption never leaves it behind.
class ReplacementFile {
public:
    // The permissions Complete gives the file.
    enum class Permissions {
        Private,     // as made: only the user may read it (a copy kept in a shared folder)
        LikeTarget,  // the target's owner and group where allowed and its mode; a new file's usual mode
                     // when there is no target yet
    };

    // Makes the file in folder, named prefix, random characters, suffix. The
    // failure is CreateUniqueFile's.
    static Result<ReplacementFile> Create(const std::string& target, const std::string& folder,
                                          const std::string& prefix, const std::string& suffix);
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    const std::string& Path() const { return path_; }
    // Open for writing until Complete.
    int Descriptor() const { return file_.Get(); }
    // The signals held back while the file exists.
    const DeferTerminationSignals& Signals() const { return *signals_; }
    // A held-back signal has arrived: the caller should stop; the file goes
    // with this object.
    bool Interrupted() const;

    // Gives the file its permissions, puts its bytes on the disk and closes
    // it. On failure the message is the system's reason.
    Status Complete(Permissions permissions);
    // Completes the file like the target (unless Complete ran), renames it
    // over the target and makes the rename durable. On failure the file is
    // removed with this object, the target is as it was and the message is
    // the system's reason.
    Status Commit();

private:
    ReplacementFile(std::unique_ptr<DeferTerminationSignals> held, std::string target, std::string path,
                    FileDescriptor file);

    // Declared first: the signals are let through only after the file is gone.
    std::unique_ptr<DeferTerminationSignals> signals_;
    std::string target_;
    std::string path_;
    FileDescriptor file_;
    bool completed_ = false;
    bool committed_ = false;
};

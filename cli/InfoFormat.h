#pragma once
// What `brantle-cli info` prints about a loaded target, as aligned text or as
// JSON. Both forms show the same values in the same order.

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "TargetLoader.h"
#include "describe/JsonStream.h"
#include "io/TextUtils.h"
#include "pe/HeaderFieldTable.h"
#include "pe/PeSummary.h"

// info shows the fields of the main window's boxes, in the boxes' order.
inline bool ShownByInfo(const HeaderField& field) { return field.Box != 0; }

// The notes that qualify what is shown: a PE32+ image, a section table cut by
// the end of the file, an incomplete import list. Empty texts are omitted.
std::string Pe32PlusNote(const TFileStruct& summary);
std::string SectionsTruncatedNote(const TFileStruct& summary);

// Every place the reading followed a loader rule that a plain reading would
// not, for the imports and, after a whole-file load, the other directories;
// each said once.
std::vector<std::string> WarningLines(const LoadedTarget& target);

// A field's 32-bit pattern as the unsigned value scripts expect.
inline std::uint32_t Unsigned(std::int32_t value) { return static_cast<std::uint32_t>(value); }

std::string FormatInfoText(const LoadedTarget& target);
// What --all adds after it: every header field decoded, all sixteen data
// directories and the contents of the other directories.
std::string FormatContentsText(const LoadedTarget& target);
// The section table as info shows it: a heading and one line per section;
// withRowNumbers puts each row's number (from 1) in front.
std::string FormatSectionTable(const TFileStruct& summary, bool withRowNumbers);
std::string FormatInfoJson(const LoadedTarget& target);
// How much of the lists of entries that run into the thousands (relocation
// and exception entries) the JSON holds: the entries, or their counts.
enum class EntryLists { Listed, Counted };
struct InfoJsonOptions {
    EntryLists Lists = EntryLists::Listed;
    // The top-level members written; empty writes all of them.
    std::function<bool(std::string_view)> Keep;
};
// The members of the object FormatInfoJson prints, written into the object
// out has open, each one made as it is written.
void WriteInfoMembers(const LoadedTarget& target, JsonStream& out, const InfoJsonOptions& options);

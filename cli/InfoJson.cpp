#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "InfoFormat.h"
#include "JsonWriter.h"
#include "describe/JsonStream.h"
#include "describe/RenderJson.h"
#include "describe/StructureTree.h"
#include "describe/TriageNodes.h"
#include "io/TextUtils.h"
#include "pe/Structures.h"
#include "read/Imports.h"

namespace {

using nlohmann::ordered_json;

// These words are part of the output that scripts read, so changing one breaks them. The return
// after the switch answers for a value outside the enumerators.
std::string_view LimitKey(ImportLimit limit) {
    switch (limit) {
        case ImportLimit::None:
            return "none";
        case ImportLimit::TooManyDlls:
            return "tooManyDlls";
        case ImportLimit::TooManyFunctions:
            return "tooManyFunctions";
        case ImportLimit::NameCut:
            return "nameCut";
        case ImportLimit::EndOfFile:
            return "endOfFile";
        case ImportLimit::WorkLimit:
            return "workLimit";
    }
    return "none";
}

// An empty note means there is nothing to say, and becomes null rather than "".
ordered_json NoteOrNull(const std::string& note) { return note.empty() ? ordered_json(nullptr) : ordered_json(note); }

ordered_json IncompleteJson(const TFileContents& contents) {
    // A null here means that no reason was recorded for that directory. The exception entry has
    // two sources: its own Reason goes first, and the note about what was listed is used when
    // Reason is empty.
    return {{"exports", NoteOrNull(contents.Exports.Reason)},
            {"delayImports", NoteOrNull(ImportLimitText(contents.DelayImports))},
            {"boundImports", NoteOrNull(contents.BoundImports.Reason)},
            {"resources", NoteOrNull(contents.Resources.Reason)},
            {"debug", NoteOrNull(contents.Debug.Reason)},
            {"clr", NoteOrNull(contents.Clr.Reason)},
            {"tls", NoteOrNull(contents.Tls.Reason)},
            {"relocations", NoteOrNull(contents.Relocations.Reason)},
            {"exception", NoteOrNull(contents.Exception.Reason.empty() ? ExceptionListedNote(contents.Exception)
                                                                       : contents.Exception.Reason)},
            {"loadConfig", NoteOrNull(contents.LoadConfig.Reason)}};
}

// Section names in the sentences are the file's bytes.
ordered_json WarningsJson(const LoadedTarget& target) {
    // Made as an array from the start, so that a target without warnings gives [] and not null.
    // Each line is converted because JSON text must be UTF-8: a section name's byte E9 becomes C3
    // A9.
    ordered_json list = ordered_json::array();
    for (const std::string& line : WarningLines(target)) list.push_back(Latin1ToUtf8(line));
    return list;
}

}  // namespace

// The caller must have an object open in out and closes it afterwards. The order of the member
// calls below is the order of the output.
void WriteInfoMembers(const LoadedTarget& target, JsonStream& out, const InfoJsonOptions& options) {
    const TFileStruct& summary = target.Summary;
    const TImportList& imports = target.Imports;
    // Each member is made only when it is kept, and written as it is made.
    const auto member = [&out, &options](std::string_view key, const auto& write) {
        // An empty Keep lets each key through. The test comes before the key is written, so a
        // dropped member leaves neither a key nor a value behind, and its write function does not
        // run.
        if (options.Keep && !options.Keep(key)) return;
        out.Key(key);
        write();
    };
    const auto note = [&out](const std::string& text) { text.empty() ? out.Null() : out.String(text); };

    // A field past the end of a cut-short header has no value: null, not 0.
    const auto Value = [&summary](const HeaderField& field) {
        // One index serves both the missing mark and the value, so the two arrays must stay in the
        // same field order.
        const std::size_t index = IndexOfField(field);
        return summary.FieldMissing[index] ? ordered_json(nullptr) : ordered_json(summary.FieldValues[index]);
    };
    const auto header = [&] {
        ordered_json object = ordered_json::object();
        // Two passes over the table put the fields of the boxes first, since ordered_json keeps
        // the order of insertion. A box field with no place in this image's layout is left out
        // altogether; one that has a place but was cut off is written as null.
        for (const HeaderField& field : kHeaderFields) {
            if (ShownByInfo(field) && LayoutOf(field, summary).Exists())
                object[std::string(field.JsonKey)] = Value(field);
        }
        // This pass has no layout test, so a field outside the boxes always gets its key.
        for (const HeaderField& field : kHeaderFields) {
            if (!ShownByInfo(field)) object[std::string(field.JsonKey)] = Value(field);
        }
        return object;
    };
    const auto directories = [&summary] {
        ordered_json object = ordered_json::object();
        // The five entries info always showed keep their values for PE32
        // (read even past NumberOfRvaAndSizes); a PE32+ image keeps them 16
        // bytes on. They come first, as they always did.
        for (const bool summaryHeld : {true, false}) {
            // The first turn takes the rows that have a SummaryRva and the second the remaining
            // ones, so each row is written once. The member pointers are followed in the first
            // turn alone, where SummaryRva is known not to be null.
            for (const DataDirectoryRow& row : kDataDirectories) {
                if ((row.SummaryRva != nullptr) != summaryHeld) continue;
                const TDataDirectory& entry = summary.DataDirectories[row.Index];
                object[std::string(row.JsonKey)] = summaryHeld && !summary.IsPe32Plus()
                                                       ? ordered_json{{"rva", Unsigned(summary.*row.SummaryRva)},
                                                                      {"size", Unsigned(summary.*row.SummarySize)}}
                                                       : ordered_json{{"rva", entry.Rva}, {"size", entry.Size}};
            }
        }
        return object;
    };
    const TFileContents& contents = target.Contents;
    // Every other structure as the described tree has it.
    const StructureNode tree = BuildStructureTree(summary, imports, contents);
    // A lookup that found nothing arrives here as a null pointer and is written as null, so the
    // member's key is still present. The pointers lead into tree, which must therefore live until
    // the last member is written.
    const auto describe = [&out](const StructureNode* node) {
        node != nullptr ? WriteDescribedJson(*node, out) : out.Null();
    };
    // A structure's counts alone: its other members are not made.
    const auto count = [&](std::string_view key, std::initializer_list<std::string_view> counts) {
        // Falls back to the full description when lists are wanted, when the node is absent, or
        // when it is not an object and so has no counts to pick. With Counted, relocations becomes
        // an object holding at most "blocks" and "entries".
        const StructureNode* node = ChildByKey(tree, key);
        if (options.Lists == EntryLists::Listed || node == nullptr || node->Shape != JsonShape::Object)
            return describe(node);
        out.BeginObject();
        // The counts come out in the order of the node's Extra, not in the order they were asked
        // for, and one that Extra lacks is left out.
        for (const StructureNode& counted : node->Extra) {
            if (std::find(counts.begin(), counts.end(), counted.Key) == counts.end()) continue;
            out.Key(counted.Key);
            WriteDescribedJson(counted, out);
        }
        out.EndObject();
    };
    // versionInfo and rootDirectory lie one level below resources, so each lookup first checks
    // that the parent was found. Both are also written as top-level members of their own.
    const StructureNode* resources = ChildByKey(tree, "resources");
    const StructureNode* versionInfo = resources != nullptr ? ChildByKey(*resources, "versionInfo") : nullptr;
    const StructureNode* resourceRoot = resources != nullptr ? ChildByKey(*resources, "rootDirectory") : nullptr;

    const TSignatureInfo& signature = contents.Signature;
    // Three answers are possible: true, false, or no value when there is nothing to compare; the
    // last is written as null.
    const std::optional<bool> matches = signature.DigestMatches();
    // The name's bytes as the system holds them, not one byte a character:
    // the stream keeps UTF-8 as it is and escapes other bytes.
    member("fileName", [&] { out.String(summary.FileName); });
    // The size is held as a signed 32-bit number. Written through Unsigned, a pattern with the top
    // bit set comes out as 2147483648 or more instead of a negative number.
    member("fileSize", [&] { out.Unsigned(Unsigned(summary.FileSize)); });
    member("fileSizeClamped", [&] { out.Bool(summary.FileSizeClamped); });
    member("pe32plus", [&] { out.Bool(summary.IsPe32Plus()); });
    member("pe32plusNote", [&] { note(Pe32PlusNote(summary)); });
    member("dosHeader", [&] { describe(ChildByKey(tree, "dosHeader")); });
    member("header", [&] { out.Value(header()); });
    member("dataDirectories", [&] { out.Value(directories()); });
    member("sectionsTruncated", [&] { out.Bool(summary.SectionsTruncated); });
    member("sectionsTruncatedNote", [&] { note(SectionsTruncatedNote(summary)); });
    member("sections", [&] { describe(ChildByKey(tree, "sections")); });
    member("importsIncomplete", [&] { out.Bool(imports.Truncated); });
    member("importsIncompleteReason", [&] { note(ImportLimitText(imports)); });
    // Written as a word even when nothing was cut ("none"), whereas importsIncompleteReason above
    // is null when its text is empty.
    member("importsLimit", [&] { out.String(LimitKey(imports.Reason)); });
    member("imports", [&] { describe(ChildByKey(tree, "imports")); });
    member("exports", [&] { describe(ChildByKey(tree, "exports")); });
    member("delayImports", [&] { describe(ChildByKey(tree, "delayImports")); });
    member("boundImports", [&] { describe(ChildByKey(tree, "boundImports")); });
    member("resources", [&] { describe(ChildByKey(tree, "resources")); });
    member("versionInfo", [&] { describe(versionInfo); });
    member("resourceDirectory", [&] { describe(resourceRoot); });
    member("debug", [&] { describe(ChildByKey(tree, "debug")); });
    member("clr", [&] { describe(ChildByKey(tree, "clr")); });
    member("tls", [&] { describe(ChildByKey(tree, "tls")); });
    // The relocation and exception members go through count because their entries can run into the
    // thousands; the other structures are described in full whatever Lists says.
    member("relocations", [&] { count("relocations", {"blocks", "entries"}); });
    member("exception", [&] { count("exception", {"entryCount"}); });
    member("loadConfig", [&] { describe(ChildByKey(tree, "loadConfig")); });
    member("overlay", [&] { describe(ChildByKey(tree, "overlay")); });
    member("dosStub", [&] { describe(ChildByKey(tree, "dosStub")); });
    member("richHeader", [&] { describe(ChildByKey(tree, "richHeader")); });
    // The test is for presence, not for zero: null says that no checksum was computed.
    member("computedChecksum",
           [&] { contents.ComputedChecksum ? out.Unsigned(*contents.ComputedChecksum) : out.Null(); });
    member("hashes", [&] { describe(ChildByKey(tree, "hashes")); });
    // Without a signature table this is null, while "signed" below is still a plain true or false.
    member("signature", [&] { signature.HasTable() ? describe(ChildByKey(tree, "signature")) : out.Null(); });
    member("signed", [&] { out.Bool(signature.Signed()); });
    member("digestMatches", [&] { matches ? out.Bool(*matches) : out.Null(); });
    member("authentihash", [&] { note(signature.Authentihash); });
    member("incomplete", [&] { out.Value(IncompleteJson(contents)); });
    member("warnings", [&] { out.Value(WarningsJson(target)); });
}

std::string FormatInfoJson(const LoadedTarget& target) {
    // The object must be opened before WriteInfoMembers and closed after it, since that function
    // writes members alone. The default options list all entries and keep all members.
    JsonStream out(2);
    out.BeginObject();
    WriteInfoMembers(target, out, InfoJsonOptions{});
    out.EndObject();
    std::string text = out.Take();
    text += '\n';
    return text;
}

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "InfoFormat.h"
#include "Imports.h"

namespace {

using nlohmann::ordered_json;

// Names are byte strings with no code page. JSON needs Unicode, so each byte
// becomes the character of the same number (ISO 8859-1): plain ASCII names
// read as they are, and no byte of a hostile name is lost or refused.
std::string NameText(std::string_view name) {
    std::string utf8;
    utf8.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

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

ordered_json NoteOrNull(const std::string& note) {
    return note.empty() ? ordered_json(nullptr) : ordered_json(note);
}

ordered_json SectionsJson(const TFileStruct& summary) {
    ordered_json sections = ordered_json::array();
    for (const TSectionEntry& section : summary.Sections) {
        sections.push_back({
            {"name", NameText(section.Name)},
            {"vOffset", Unsigned(section.VOffset)},
            {"vSize", Unsigned(section.VSize)},
            {"rOffset", Unsigned(section.ROffset)},
            {"rSize", Unsigned(section.RSize)},
            {"flags", Unsigned(section.Flags)},
        });
    }
    return sections;
}

ordered_json ImportsJson(const TImportList& imports) {
    ordered_json dlls = ordered_json::array();
    for (const DLLStruct& dll : imports.Dlls) {
        ordered_json functions = ordered_json::array();
        for (const TFunctionEntry& function : dll.Functions) {
            // Every entry has both keys, one of them null, so that scripts need no key test.
            if (function.Name.empty()) {
                functions.push_back({{"name", nullptr}, {"ordinal", function.OrdinalNumber()}});
            } else {
                functions.push_back({{"name", NameText(function.Name)}, {"ordinal", nullptr}});
            }
        }
        dlls.push_back({
            {"name", NameText(dll.Name)},
            {"functionCount", dll.Functions.size()},
            {"functions", std::move(functions)},
        });
    }
    return dlls;
}

}  // namespace

nlohmann::ordered_json InfoJsonObject(const LoadedTarget& target) {
    const TFileStruct& summary = target.Summary;
    const TImportList& imports = target.Imports;

    ordered_json header = ordered_json::object();
    for (const HeaderField& field : kHeaderFields) {
        if (ShownByInfo(field) && LayoutOf(field, summary).Exists()) {
            header[std::string(field.JsonKey)] = summary.FieldValues[IndexOfField(field)];
        }
    }
    ordered_json directories = ordered_json::object();
    for (const DirectoryEntry& entry : kDirectoryEntries) {
        directories[std::string(entry.Key)] = {{"rva", Unsigned(summary.*entry.Rva)},
                                               {"size", Unsigned(summary.*entry.Size)}};
    }

    ordered_json info = {
        {"fileName", NameText(summary.FileName)},
        {"fileSize", Unsigned(summary.FileSize)},
        {"fileSizeClamped", summary.FileSizeClamped},
        {"pe32plus", summary.IsPe32Plus()},
        {"pe32plusNote", NoteOrNull(Pe32PlusNote(summary))},
        {"header", std::move(header)},
        {"dataDirectories", std::move(directories)},
        {"sectionsTruncated", summary.SectionsTruncated},
        {"sectionsTruncatedNote", NoteOrNull(SectionsTruncatedNote(summary))},
        {"sections", SectionsJson(summary)},
        {"importsIncomplete", imports.Truncated},
        {"importsIncompleteReason", NoteOrNull(ImportLimitText(imports))},
        {"importsLimit", std::string(LimitKey(imports.Reason))},
        {"imports", ImportsJson(imports)},
    };
    return info;
}

std::string FormatInfoJson(const LoadedTarget& target) { return InfoJsonObject(target).dump(2) + '\n'; }

#include "InfoFormat.h"

std::string Pe32PlusNote(const TFileStruct& summary) {
    if (!summary.IsPe32Plus()) {
        return {};
    }
    return "64-bit (PE32+)";
}

std::vector<std::string> WarningLines(const LoadedTarget& target) {
    LoadWarnings warnings = target.Imports.Warnings;
    warnings.Append(target.Contents.Warnings);
    std::vector<std::string> lines = target.JournalNotes;
    for (std::string& line : warnings.Lines()) lines.push_back(std::move(line));
    return lines;
}

std::string SectionsTruncatedNote(const TFileStruct& summary) {
    if (!summary.SectionsTruncated) {
        return {};
    }
    return "The section table runs past the end of the file: " + std::to_string(summary.Sections.size()) + " of the " +
           std::to_string(Unsigned(summary.NumberOfSections)) + " declared sections could be read.";
}

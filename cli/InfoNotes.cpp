#include "InfoFormat.h"

std::string Pe32PlusNote(const TFileStruct& summary) {
    if (!summary.IsPe32Plus()) {
        return {};
    }
    return "This is a PE32+ (64-bit) image: its values are read at the PE32 positions, "
           "so the image base and the data directories are not where a PE32+ image keeps them.";
}

std::string SectionsTruncatedNote(const TFileStruct& summary) {
    if (!summary.SectionsTruncated) {
        return {};
    }
    return "The section table runs past the end of the file: " + std::to_string(summary.Sections.size()) +
           " of the " + std::to_string(Unsigned(summary.NumberOfSections)) + " declared sections could be read.";
}

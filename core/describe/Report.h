#pragma once
// The text report: banner, general values, section table and imports.

#include <string>
#include <string_view>
#include <vector>

#include "pe/PeSummary.h"
#include "read/Imports.h"

// One cell of the section table: blanks up to 16 characters, then the 12th
// character becomes '|'.
std::string PadColumn(std::string_view text);

// Appends the row of summary.Sections[index] (index counts from 0).
void AddSectionRow(std::vector<std::string>& lines, const TFileStruct& summary, std::size_t index);

// Every line of the report, without line ends.
std::vector<std::string> BuildReportLines(const TFileStruct& summary, const TImportList& imports);

// The lines joined with CR LF after every line, the last one included.
std::string JoinReportText(const std::vector<std::string>& lines);

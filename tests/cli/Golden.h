#pragma once
// Output compared with a file kept in tests/cli/golden/, so that a change of
// format shows as a diff. With BRANTLE_UPDATE_GOLDEN=1 in the environment the
// files are written instead (then read them before committing).

#include <string>
#include <string_view>

void ExpectMatchesGolden(const std::string& actual, std::string_view goldenName);

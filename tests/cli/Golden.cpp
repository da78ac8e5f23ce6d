/*
 * Compares text made by a test with a stored file byte for byte, or overwrites that file when the
 * environment asks for it. The update branch returns before the read, so a golden file can be made
 * where none exists yet. A mismatch is reported by its first differing line instead of both whole
 * texts.
 */
#include "Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PeBuilder.h"

namespace {

std::string GoldenPath(std::string_view name) { return std::string(BRANTLE_CLI_GOLDEN_DIR) + "/" + std::string(name); }

bool UpdateRequested() {
    const char* update = std::getenv("BRANTLE_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}

// The first line where the two texts differ, for a readable failure.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (expected[i] != actual[i]) {
            const auto lineOf = [start](const std::string& text) {
                // Without a further newline the count becomes huge and substr takes the rest of
                // the text.
                return text.substr(start, text.find('\n', start) - start);
            };
            return "line " + std::to_string(line) + ":\n  golden: " + lineOf(expected) +
                   "\n  actual: " + lineOf(actual);
        }
        if (expected[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return "lengths differ: golden " + std::to_string(expected.size()) + " bytes, actual " +
           std::to_string(actual.size()) + " bytes";
}

}  // namespace

void ExpectMatchesGolden(const std::string& actual, std::string_view goldenName) {
    const std::string path = GoldenPath(goldenName);
    if (UpdateRequested()) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
        return;
    }
    const Bytes bytes = ReadWholeFile(path);
    const std::string expected(bytes.begin(), bytes.end());
    ASSERT_FALSE(expected.empty()) << "missing golden file " << path
                                   << " (run with BRANTLE_UPDATE_GOLDEN=1 once, then check it)";
    EXPECT_TRUE(expected == actual) << goldenName << " differs at " << FirstDifference(expected, actual);
}

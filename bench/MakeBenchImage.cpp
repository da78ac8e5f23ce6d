// brantle_bench_image [--dlls N] [--functions M] [--exports E] OUT: writes the benchmark's
// large PE32 image to OUT, for timing whole programs on it (compare_readpe.sh).
// Without options the import directory has the extreme shape the published
// figures were measured on (40 DLLs of 1,000 functions); the options give a
// realistic one (a large real program imports a few hundred functions);
// --exports adds an export directory of E names (the File structure window's
// benchmark uses 40,000).

#include <charconv>
#include <cstdint>
#include <iostream>
#include <string_view>

#include "LargePeImage.h"

namespace {

// A count from the command line: decimal, 1 to max.
bool ParseCount(std::string_view text, std::uint32_t max, std::uint32_t& count) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > max) return false;
    count = value;
    return true;
}

int Usage() {
    std::cerr << "usage: brantle_bench_image [--dlls N] [--functions M] [--exports E] OUT\n"
                 "  --dlls N       imported DLLs, 1 to 1000 (40 unless given)\n"
                 "  --functions M  functions imported by name from each DLL, 1 to 10000 (1000 unless given)\n"
                 "  --exports E    functions exported by name, 1 to 65536 (none unless given)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    LargePeShape shape;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if ((word == "--dlls" || word == "--functions") && i + 1 < argc) {
            std::uint32_t& count = word == "--dlls" ? shape.DllCount : shape.FunctionsPerDll;
            if (!ParseCount(argv[++i], word == "--dlls" ? 1000 : 10000, count)) return Usage();
        } else if (word == "--exports" && i + 1 < argc) {
            if (!ParseCount(argv[++i], 65536, shape.ExportCount)) return Usage();
        } else if (out == nullptr && !word.empty() && word.front() != '-') {
            out = argv[i];
        } else {
            return Usage();
        }
    }
    if (out == nullptr) return Usage();
    const LargePeWritten written = WriteLargePeImage(out, shape);
    if (!written.Ok) {
        std::cerr << written.Error << '\n';
        return 1;
    }
    std::cout << out << ": " << written.FileSize << " bytes, " << shape.DllCount << " DLLs x " << shape.FunctionsPerDll
              << " functions";
    if (shape.ExportCount > 0) std::cout << ", " << shape.ExportCount << " exports";
    std::cout << '\n';
    return 0;
}

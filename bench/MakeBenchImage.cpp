// brantle_bench_image OUT: writes the benchmark's large PE32 image to OUT,
// for timing whole programs on it (compare_readpe.sh).

#include <iostream>

#include "LargePeImage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: brantle_bench_image OUT\n";
        return 2;
    }
    const LargePeWritten written = WriteLargePeImage(argv[1]);
    if (!written.Ok) {
        std::cerr << written.Error << '\n';
        return 1;
    }
    std::cout << argv[1] << ": " << written.FileSize << " bytes\n";
    return 0;
}

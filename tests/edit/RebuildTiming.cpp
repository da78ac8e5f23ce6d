// Wall time of rebuilding a generated 100 MB PE32 image, against `cp` of the
// same file (and `cp` followed by `sync` of the copy). Not a test: build and run it by hand,
//   cmake --build BUILD --target rebuild_timing && BUILD/tests/edit/rebuild_timing [folder]
// It writes about 300 MB into folder (default: the temporary folder).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "PeBuilder.h"
#include "io/TextUtils.h"
#include "pe/PeSummary.h"
#include "write/Rebuild.h"
#include "write/SaveEdits.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Eight sections of 12.5 MB each, random bytes ending in a run of zeros.
Bytes HundredMegabyteImage() {
    constexpr std::uint32_t kSectionBytes = 12'500'000 & ~0x1FFu;
    std::mt19937 random(42);
    PeImageBuilder builder;
    for (std::uint32_t i = 0; i < 8; ++i) {
        Bytes data(kSectionBytes - 0x1000);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random() | 1);
        builder.AddSection(".s" + std::to_string(i), kSectionBytes, 0x1000 + i * (kSectionBytes + 0x1000),
                           kSectionBytes, 0x400 + i * kSectionBytes, kDataSectionFlags, std::move(data));
    }
    return builder.Build();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : GetTempFolder();
    const std::string source = folder + "rebuild-timing-source.exe";
    const std::string copy = folder + "rebuild-timing-copy.exe";
    const std::string target = folder + "rebuild-timing-target.exe";
    {
        const Bytes image = HundredMegabyteImage();
        std::FILE* out = std::fopen(source.c_str(), "wb");
        if (!out || std::fwrite(image.data(), 1, image.size(), out) != image.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "Cannot write %s\n", source.c_str());
            return 1;
        }
        std::printf("image: %zu bytes\n", image.size());
    }
    for (int run = 1; run <= 3; ++run) {
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
        // The rebuild puts its file on the disk before renaming it; `sync
        // FILE` does the same for the copy, which makes the fair figure.
        const std::string command = "cp '" + source + "' '" + copy + "'";
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return 1;
        const double cpSeconds = SecondsSince(start);
        std::filesystem::remove(copy);
        start = Clock::now();
        if (std::system((command + " && sync '" + copy + "'").c_str()) != 0) return 1;
        const double cpSyncSeconds = SecondsSince(start);

        TFileStruct info;
        ReadPeInfo(target, info);
        const auto rows = SectionRowsFromSummary(info);
        start = Clock::now();
        const Result<RebuildSizes> outcome = RebuildTarget(target, info, rows, [] { return true; });
        const double rebuildSeconds = SecondsSince(start);
        if (!outcome.ok()) {
            std::fprintf(stderr, "%s\n", outcome.error().Message.c_str());
            return 1;
        }
        std::printf("run %d: cp %.3f s, cp + sync %.3f s, rebuild %.3f s (%lld -> %lld bytes)\n", run, cpSeconds,
                    cpSyncSeconds, rebuildSeconds, static_cast<long long>(outcome.value().OldSize),
                    static_cast<long long>(outcome.value().NewSize));
    }
    std::filesystem::remove(source);
    std::filesystem::remove(copy);
    std::filesystem::remove(target);
    return 0;
}

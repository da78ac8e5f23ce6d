// brantle-cli loads libcrypto only for the commands that compute a digest
// or read a signature: starting it for a plain `info` maps no more than it
// needs.

#include <gtest/gtest.h>

#include <string>

#include "CliRunner.h"
#include "PeBuilder.h"
#include "TestImages.h"

namespace {

bool LoadsLibCrypto(const std::vector<std::string>& args) {
    const CliRun run = RunCliThrough({"env", "LD_DEBUG=files"}, args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    return run.Err.find("file=libcrypto.so") != std::string::npos;
}

TEST(CliStartup, LibCryptoIsLoadedOnlyByTheCommandsThatNeedIt) {
    const TempDir folder;
    const std::string target = folder.WriteFile("target.exe", SampleImage());
    EXPECT_FALSE(LoadsLibCrypto({"info", target}));
    EXPECT_FALSE(LoadsLibCrypto({"convert", target, "--rva", "1000"}));
    EXPECT_TRUE(LoadsLibCrypto({"info", "--json", target}));
}

}  // namespace

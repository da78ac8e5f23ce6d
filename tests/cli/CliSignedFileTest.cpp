// Writing commands on a signed file: each says on standard error that the
// signature no longer matches (or would not, in a dry run), still succeeds,
// and stays quiet when only bytes the signature leaves out change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditFixtures.h"
#include "PeBuilder.h"

namespace {

// Two sections and, after them, a certificate table of 0x100 bytes that the
// certificate directory entry points at; the stored checksum is right.
Bytes SignedImage(bool isSigned) {
    PeImageBuilder builder;
    builder.Header().CheckSum = 1;
    builder.AddSection(".text", 0x800, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xC3));
    builder.AddSection(".data", 0x200, 0x2000, 0x200, 0x600, kDataSectionFlags, Bytes(0x80, 0x11));
    if (isSigned) builder.SetDataDirectory(4, 0x800, 0x100);
    Bytes image = builder.Build();
    image.resize(0x800, 0);
    image.resize(0x900, 0x5E);  // the certificates
    PutImageChecksum(image);
    return image;
}

std::string Warning(bool planOnly) {
    return planOnly ? "is signed; its signature would no longer match the changed file.\n"
                    : "is signed; its signature no longer matches the changed file.\n";
}

TEST(CliSignedFile, AWriteThatChangesSignedBytesWarnsAndSucceeds) {
    struct Case {
        const char* What;
        bool Signed;
        std::vector<std::string> Command;  // the file's path goes after these
        std::vector<std::string> After;
        const char* Warning;  // the end of the one line on standard error; nullptr: none
    };
    const std::string wrote = Warning(false);
    const std::string planned = Warning(true);
    const Case cases[] = {
        {"set", true, {"set"}, {"EntryPoint=1100"}, wrote.c_str()},
        {"set, dry run", true, {"set"}, {"EntryPoint=1100", "--dry-run"}, planned.c_str()},
        {"set, dry run in JSON", true, {"set"}, {"EntryPoint=1100", "--dry-run", "--json"}, planned.c_str()},
        {"set, quiet", true, {"set"}, {"EntryPoint=1100", "-q"}, wrote.c_str()},
        {"a section's flags", true, {"section"}, {"edit", "1", "flags=E0000020"}, wrote.c_str()},
        {"rebuild keeping the certificates", true, {"rebuild"}, {"--keep-overlay"}, wrote.c_str()},
        {"rebuild, dry run", true, {"rebuild"}, {"--keep-overlay", "--dry-run"}, planned.c_str()},
        // The signature's digest leaves out the checksum and its own entry.
        {"only the checksum", true, {"set"}, {"Checksum=1234"}, nullptr},
        {"only the certificate entry", true, {"set"}, {"Security.Size=F8"}, nullptr},
        {"an unsigned file", false, {"set"}, {"EntryPoint=1100"}, nullptr},
        {"rebuild of an unsigned file", false, {"rebuild"}, {"--keep-overlay"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes before = SignedImage(c.Signed);
        const EditRun edit = RunOnCopy(before, c.Command, c.After);
        EXPECT_EQ(edit.Run.ExitCode, 0) << edit.Run.Err;
        if (!c.Warning) {
            EXPECT_EQ(edit.Run.Err, "");
            continue;
        }
        const std::string& err = edit.Run.Err;
        EXPECT_EQ(err.rfind("Warning: ", 0), 0u) << err;
        ASSERT_GE(err.size(), std::string(c.Warning).size()) << err;
        EXPECT_EQ(err.substr(err.size() - std::string(c.Warning).size()), c.Warning);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(CliSignedFile, ChecksumFixOnASignedFileSaysNothingOfTheSignature) {
    Bytes wrong = SignedImage(true);
    SetHeaderField(wrong, "Checksum", 0x12345678);
    const EditRun fixed = RunOnCopy(wrong, {"checksum"}, {"--fix"});
    ASSERT_EQ(fixed.Run.ExitCode, 0) << fixed.Run.Err;
    EXPECT_EQ(fixed.Run.Err, "");
    EXPECT_EQ(fixed.After, SignedImage(true));
}

}  // namespace

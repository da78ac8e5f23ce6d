// A save or a rebuild of a signed file: the status bar says afterwards that
// the signature no longer matches, and says nothing for an unsigned file or
// once another file is opened.

#include <gtest/gtest.h>
#include <QAction>
#include <QLineEdit>
#include <QStatusBar>

#include "MainWindowTestWindows.h"

namespace {

constexpr std::size_t kPe = 0x80;

// Two sections and, after them, 0x100 bytes of certificates that the
// certificate directory entry points at when isSigned.
Bytes CertificateImage(bool isSigned) {
    PeImageBuilder builder;
    builder.Header().CheckSum = 1;
    builder.AddSection(".text", 0x800, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xC3));
    builder.AddSection(".data", 0x200, 0x2000, 0x200, 0x600, kDataSectionFlags, Bytes(0x80, 0x11));
    if (isSigned) builder.SetDataDirectory(4, 0x800, 0x100);
    Bytes image = builder.Build();
    image.resize(0x800, 0);
    image.resize(0x900, 0x5E);
    return image;
}

TEST(MainWindowSignature, TheStatusBarTellsThatASavedOrRebuiltSignatureNoLongerMatches) {
    struct Case {
        const char* What;
        bool Signed;
        bool Rebuild;  // else a save of a changed entry point
        bool Warned;
    };
    const Case cases[] = {
        {"save of a signed file", true, false, true},
        {"rebuild of a signed file", true, true, true},
        {"save of an unsigned file", false, false, false},
        {"rebuild of an unsigned file", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        MainWindowRig rig;
        rig.StartUp();
        const std::string path = rig.Load(CertificateImage(c.Signed));
        TForm1& form = *rig.form1;
        if (c.Rebuild) {
            rig.prompts.QueueYesNo(false);  // virtual sizes left as they are
            rig.prompts.QueueYesNo(true);   // the bytes after the last section kept
            form.PERebuilder1->trigger();
            ASSERT_EQ(rig.prompts.Messages().size(), 1u);
            EXPECT_EQ(rig.prompts.Messages()[0].title, "Rebuilding Status ...");
        } else {
            form.Edit5->setText(QStringLiteral("1100"));
            form.Edit5OnExit();
            form.Savechanges1->trigger();
            EXPECT_TRUE(rig.prompts.Messages().empty());
            EXPECT_EQ(Get32(ReadWholeFile(path), kPe + 0x28), 0x1100u);
        }
        ASSERT_TRUE(form.FileLoaded);
        const QString expected =
            c.Warned ? QString::fromStdString(path) + " is signed; its signature no longer matches the changed file."
                     : QString();
        EXPECT_EQ(form.statusBar()->currentMessage(), expected);

        // The note belongs to that write: the next file opened clears it.
        rig.Load(CertificateImage(false));
        EXPECT_EQ(form.statusBar()->currentMessage(), QString());
    }
}

}  // namespace

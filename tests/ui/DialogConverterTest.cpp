// The converter tool, mostly over a target with image base 0x10000 and one
// section (VOffset 0x1000, VSize 0x2000, ROffset 0x400, RSize 0x2000).

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "DialogTestWindows.h"

namespace {

// After the name, AddSection takes VSize, VOffset, RSize, ROffset and the flags. With the defaults
// the section spans RVA 0x1000 to 0x2FFF and file offsets 0x400 to 0x23FF, which gives the limits
// used in the tests below.
Bytes ConverterImage(std::uint32_t imageBase = 0x10000, std::uint32_t vOffset = 0x1000) {
    PeImageBuilder builder;
    builder.Header().ImageBase = imageBase;
    builder.AddSection(".text", 0x2000, vOffset, 0x2000, 0x400, 0x60000020);
    return builder.Build();
}

// The mode says which of the three boxes is the input; the other two receive results.
enum class Mode { Va, Rva, Offset };

QRadioButton* RadioOf(TForm2& form, Mode mode) {
    return mode == Mode::Va ? form.RadioButton1 : mode == Mode::Rva ? form.RadioButton2 : form.RadioButton3;
}

QLineEdit* BoxOf(TForm2& form, Mode mode) {
    return mode == Mode::Va ? form.Edit1 : mode == Mode::Rva ? form.Edit2 : form.Edit3;
}

// The window is activated as well as shown, because Qt gives a widget keyboard focus only inside
// the active window, and the tests type into boxes and check hasFocus.
void OpenConverter(DialogWindows& windows, const Bytes& image = ConverterImage()) {
    windows.Load(image);
    windows.form2->ShowConverter();
    ActivateForFocus(*windows.form2);
}

// Chooses the mode, types the input and presses "Convert" with the mouse,
// which is how the input box is left.
void Convert(TForm2& form, Mode mode, const QString& input) {
    // The mode has to be chosen before typing: choosing one clears the three boxes and makes the
    // others read-only, so text typed earlier would be lost.
    QTest::mouseClick(RadioOf(form, mode), Qt::LeftButton);
    TypeAndLeave(BoxOf(form, mode), input);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
}

// The order is VA, RVA, offset, the same as in the expected lists and in ReadOnlyStates.
QStringList Boxes(const TForm2& form) { return {form.Edit1->text(), form.Edit2->text(), form.Edit3->text()}; }

std::vector<bool> ReadOnlyStates(const TForm2& form) {
    return {form.Edit1->isReadOnly(), form.Edit2->isReadOnly(), form.Edit3->isReadOnly()};
}

const QStringList kEmptyBoxes{"", "", ""};

TEST(ConverterTest, ConvertsBetweenTheThreeForms) {
    struct Case {
        Mode mode;
        QString input;
        QStringList expected;  // VA, RVA, offset
        std::uint32_t imageBase = 0x10000;
        std::uint32_t vOffset = 0x1000;
    };
    // VA 0x11234 less the image base 0x10000 is RVA 0x1234; less VOffset 0x1000 plus ROffset 0x400
    // it is offset 0x634. In the wrapping rows, 0x1234 - 0xFFFF0000 is 0x11234 in 32 bits, and
    // 0x11234 - 0x10000 + 0x400 is 0x1634. Each address is entered in all three forms there, so
    // both directions of the wrap are covered.
    const Case cases[] = {
        {Mode::Va, "11234", {"00011234", "00001234", "00000634"}},
        {Mode::Rva, "1234", {"00011234", "00001234", "00000634"}},
        {Mode::Offset, "634", {"00011234", "00001234", "00000634"}},
        {Mode::Va, "12abc", {"00012ABC", "00002ABC", "00001EBC"}},
        // the headers map one to one, up to Size Of Headers
        {Mode::Rva, "200", {"00010200", "00000200", "00000200"}},
        {Mode::Offset, "3FF", {"000103FF", "000003FF", "000003FF"}},
        // VA and RVA differ by the image base with 32-bit wrap-around
        {Mode::Va, "1234", {"00001234", "00011234", "00001634"}, 0xFFFF0000, 0x10000},
        {Mode::Rva, "11234", {"00001234", "00011234", "00001634"}, 0xFFFF0000, 0x10000},
        {Mode::Offset, "1634", {"00001234", "00011234", "00001634"}, 0xFFFF0000, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString() + " with image base " + HexText(c.imageBase, 8));
        DialogWindows windows;
        OpenConverter(windows, ConverterImage(c.imageBase, c.vOffset));
        Convert(*windows.form2, c.mode, c.input);
        EXPECT_EQ(Boxes(*windows.form2), c.expected);
        EXPECT_TRUE(windows.prompts.Shown().empty());
    }
}

TEST(ConverterTest, AnAddressTheImageDoesNotHoldIsOutOfRangeAndClearsEveryBox) {
    // The inputs sit at or near the edges. VA 0x10400 is RVA 0x400, one past the last header byte
    // that converts (0x3FF). RVA 0x3000 is 0x1000 + 0x2000, and offset 0x2400 is 0x400 + 0x2000,
    // each the first value after the section.
    const std::pair<Mode, QString> cases[] = {
        {Mode::Va, "FFFF"},      // below the image base
        {Mode::Va, "10400"},     // past the headers, before the section
        {Mode::Rva, "800"},      // past the headers, before the section
        {Mode::Rva, "3000"},     // past the last section
        {Mode::Offset, "2400"},  // past the last section's raw data
    };
    DialogWindows windows;
    OpenConverter(windows);
    TForm2& form = *windows.form2;
    for (const auto& [mode, input] : cases) {
        SCOPED_TRACE(input.toStdString());
        // One set of windows serves all the cases, so earlier messages are dropped first;
        // otherwise the count of one would fail from the second case on.
        windows.prompts.ClearShown();
        Convert(form, mode, input);
        // This must stop the test on failure, since the next line reads element 0.
        ASSERT_EQ(windows.prompts.Shown().size(), 1u);
        const PromptRecord message = windows.prompts.Shown()[0];
        EXPECT_EQ(message.kind, PromptKind::Message);
        EXPECT_EQ(message.title, "Error !!");
        EXPECT_EQ(message.text, "Out Of Range !!");
        EXPECT_EQ(message.icon, MessageIcon::Error);
        EXPECT_EQ(Boxes(form), kEmptyBoxes);
        EXPECT_TRUE(RadioOf(form, mode)->isChecked()) << "the mode stays";
    }
}

TEST(ConverterTest, ALeftBoxShowsEightUpperCaseDigitsOrNothing) {
    const std::pair<QString, QString> cases[] = {
        {"1a2b", "00001A2B"}, {"ffffffff", "FFFFFFFF"}, {"0", "00000000"}, {"12G4", ""}, {"0x10", ""}, {"1 2", ""},
    };
    DialogWindows windows;
    OpenConverter(windows);
    for (const auto& [typed, shown] : cases) {
        SCOPED_TRACE(typed.toStdString());
        // No mode is chosen here because the converter opens in VA mode, where Edit1 is the input.
        // Leaving the box is enough to reformat or clear it; Convert is not pressed.
        TypeAndLeave(windows.form2->Edit1, typed);
        EXPECT_EQ(windows.form2->Edit1->text(), shown);
    }
}

TEST(ConverterTest, ConvertWithoutAValidInputDoesNothing) {
    DialogWindows windows;
    OpenConverter(windows);
    for (const QString& typed : {QString("12G4"), QString()}) {
        SCOPED_TRACE(typed.toStdString());
        // Leaving the box already clears "12G4", so in both cases the button finds an empty box.
        // That counts as no input, not as an address out of range, hence no message.
        Convert(*windows.form2, Mode::Va, typed);
        EXPECT_EQ(Boxes(*windows.form2), kEmptyBoxes);
        EXPECT_TRUE(windows.prompts.Shown().empty());
    }
}

TEST(ConverterTest, ChoosingAModeClearsTheResultsAndMakesItsBoxTheInput) {
    DialogWindows windows;
    OpenConverter(windows);
    TForm2& form = *windows.form2;
    Convert(form, Mode::Va, "11234");
    // The results must be there first, or the check that choosing a mode clears them would pass
    // without testing anything.
    ASSERT_EQ(form.Edit3->text(), "00000634");

    QTest::mouseClick(form.RadioButton2, Qt::LeftButton);
    EXPECT_EQ(Boxes(form), kEmptyBoxes);
    // True means read-only, so the single false marks the input box, here the RVA one.
    EXPECT_EQ(ReadOnlyStates(form), std::vector<bool>({true, false, true}));
    EXPECT_TRUE(form.Edit2->hasFocus());

    QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
    EXPECT_EQ(ReadOnlyStates(form), std::vector<bool>({true, true, false}));
    EXPECT_TRUE(form.Edit3->hasFocus());
}

// ShowConverter is called directly instead of through OpenConverter, so the states are checked
// before anything else activates the window.
TEST(ConverterTest, OpeningDisablesTheMainWindowUntilTheCloseButton) {
    DialogWindows windows;
    windows.Load(ConverterImage());
    TForm2& form = *windows.form2;
    form.ShowConverter();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_FALSE(windows.form1->isEnabled());
    EXPECT_EQ(form.windowTitle(), "Converter tool");

    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(windows.form1->isEnabled());
}

// RVA mode is used because it differs from the starting VA mode; closing in VA mode could not show
// that the radio buttons and read-only states are reset.
TEST(ConverterTest, ClosingInRvaModeReopensInTheStartingState) {
    DialogWindows windows;
    OpenConverter(windows);
    TForm2& form = *windows.form2;
    Convert(form, Mode::Rva, "1234");
    ASSERT_EQ(form.Edit1->text(), "00011234");

    form.close();
    form.ShowConverter();
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_FALSE(form.RadioButton2->isChecked());
    EXPECT_EQ(Boxes(form), kEmptyBoxes);
    EXPECT_EQ(ReadOnlyStates(form), std::vector<bool>({false, true, true}));
}

}  // namespace

namespace {

// The label names the section; a .bss-like section with VSize past its raw
// data holds addresses the file has no bytes for. An out-of-range address
// clears the label with the boxes.
TEST(ConverterTest, NamesTheSectionAndSaysWhenTheFileHasNoBytes) {
    PeImageBuilder builder;
    builder.Header().ImageBase = 0x10000;
    builder.AddSection(".text", 0x800, 0x1000, 0x800, 0x400, 0x60000020);
    // .data spans RVA 0x2000 to 0x37FF, but its 0x200 raw bytes end at RVA 0x21FF.
    builder.AddSection(".data", 0x1800, 0x2000, 0x200, 0xC00, 0xC0000040);
    DialogWindows windows;
    OpenConverter(windows, builder.Build());
    TForm2& form = *windows.form2;

    // The last two rows lie on either side of that end: 0x21FF is the final byte in the file and
    // 0x2200 the first without one.
    const std::pair<QString, QString> cases[] = {
        {"3C", "Section : (headers)"},
        {"1234", "Section : .text"},
        {"21FF", "Section : .data"},
        {"2200", "Section : .data (no bytes in the file: past its raw data)"},
    };
    for (const auto& [rva, shown] : cases) {
        SCOPED_TRACE(rva.toStdString());
        Convert(form, Mode::Rva, rva);
        EXPECT_EQ(form.Label1->text(), shown);
    }
    // Offset 0xE00 is 0x2200 - 0x2000 + 0xC00. It is still calculated although .data has no raw
    // byte there; the label alone tells the difference.
    EXPECT_EQ(Boxes(form), QStringList({"00012200", "00002200", "00000E00"}));  // the results stay as they were

    // 0x9000 lies past the end of .data at 0x3800, so no section can be named.
    Convert(form, Mode::Rva, "9000");
    EXPECT_EQ(form.Label1->text(), "");
}

}  // namespace

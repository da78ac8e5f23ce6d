// The file structure window over real widgets: opening it, a load on the
// worker and the loads it drops, the search, and editing header fields and
// directory entries in place, pending in the main window until "Save
// changes", which writes exactly those bytes.

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>
#include <functional>
#include <optional>

#include "DirectoryImages.h"
#include "DllCharacteristicsDialog.h"
#include "FileStructureWindow.h"
#include "FlagChecklist.h"
#include "LayoutView.h"
#include "MainWindowTestWindows.h"
#include "StructureWindowTesting.h"

namespace {

// Drives the file structure window and the main window together, comparing tree cells, main window
// boxes and the bytes on disk. A typical test loads an image built in memory, opens the window
// with `OpenStructure`, which waits for the worker's load, and finds rows by field or directory
// number. Edits made through `TypeValue`, `SetPendingField` or the model are held in the main
// window, and the two windows must agree on them until `Savechanges1` writes them. Saving and
// loading start a new read, so a test waits with `WaitForTree` before it looks at the tree again.
// Offsets in expected files are counted from `kPe`.
constexpr std::size_t kPe = 0x80;  // the builder's e_lfanew

// Directory 6 points to 2010h, inside .data, which starts at 2000h, so the debug entry has both an
// RVA and a size that tests can edit. The two sections are filled with different bytes, so data
// written to the wrong place shows up in a whole-file comparison.
Bytes TwoSectionImage(std::uint16_t subsystem = 2) {
    PeImageBuilder builder;
    builder.Header().Subsystem = subsystem;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    builder.AddSection(".data", 0x1000, 0x2000, 0x200, 0x600, kDataSectionFlags, Bytes(0x200, 0x5A));
    builder.SetDataDirectory(6, 0x2010, 0x1C);  // debug
    return builder.Build();
}

// The result is dereferenced at once, so `setName` must be a name that `FieldBySetName` knows.
const HeaderField& Field(std::string_view setName) { return *FieldBySetName(setName); }

// A cell's text as the tree shows it: 0 Name, 1 Value, 2 Meaning.
QString Cell(const QModelIndex& index, int column) { return index.siblingAtColumn(column).data().toString(); }

// The colour is read from the Value cell whatever column `index` is in. The mask drops the alpha
// byte, so opaque FF112233 compares equal to a plain 112233.
unsigned ValueColour(const QModelIndex& index) {
    return index.siblingAtColumn(1).data(Qt::ForegroundRole).value<QBrush>().color().rgb() & 0xFFFFFFu;
}

// Covers the two ways in, the menu and the path box, and that the window stays usable beside the
// main window: it is a top-level window and not modal.
TEST(FileStructureWindow, OpensFromTheMenuAndByADoubleClickOnThePath) {
    MainWindowRig rig;
    rig.ShowActive();
    TForm1& form = *rig.form1;
    EXPECT_FALSE(form.Filestructure1->isEnabled()) << "nothing to show before a load";
    rig.Load(TwoSectionImage());
    ASSERT_TRUE(form.Filestructure1->isEnabled());

    TFileStructureWindow& window = OpenStructure(form);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isWindow());
    EXPECT_FALSE(window.isModal());
    EXPECT_EQ(window.windowTitle(), "File structure \u2014 target.exe");
    EXPECT_EQ(window.Tabs->tabText(0), "Tree");
    EXPECT_EQ(window.Tree->model()->headerData(2, Qt::Horizontal).toString(), "Meaning");
    EXPECT_EQ(Cell(window.FieldIndex(Field("Subsystem")), 1), "0002");
    EXPECT_EQ(Cell(window.FieldIndex(Field("Subsystem")), 2), "Windows GUI");

    window.close();
    // Closing only hides the window, so the reference taken above stays valid and the double click
    // has to show the same object again.
    QTest::mouseDClick(form.Edit1, Qt::LeftButton);
    EXPECT_TRUE(window.isVisible());

    // Another target shows in the open window.
    rig.Load(TwoSectionImage(3));
    // Nothing reopens the window after the second load: the main window itself has to start the
    // new read. The wait keeps the old tree from being checked by mistake.
    WaitForTree(window);
    EXPECT_EQ(Cell(window.FieldIndex(Field("Subsystem")), 1), "0003");
    EXPECT_EQ(Cell(window.FieldIndex(Field("Subsystem")), 2), "Windows console");
}

// Counts the events of one type that an object receives.
class EventCounter : public QObject {
public:
    // `count` is kept by reference and must outlive this object. The filter works from
    // construction on, so events before that are not counted.
    EventCounter(QObject* watched, QEvent::Type type, int& count) : type_(type), count_(count) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == type_) ++count_;
        // Returning false lets the event go on to the watched object, so counting does not change
        // its behaviour.
        return false;
    }

private:
    QEvent::Type type_;
    int& count_;
};

// Checks that a load leaves the window responsive without a flash of progress. Counting show
// events catches a progress row that appears and is hidden again before the load ends, which a
// look at the final state would miss.
TEST(FileStructureWindow, AQuickLoadShowsTheTreeWithoutAProgressRow) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    form.Filestructure1->trigger();
    TFileStructureWindow& window = *form.StructureWindow;
    int progressShown = 0;
    EventCounter counter(window.Progress, QEvent::Show, progressShown);
    QSignalSpy loaded(&window, &TFileStructureWindow::Loaded);
    // No event loop has run since the trigger, so the worker's result cannot have been delivered
    // yet. The window must report loading and show an empty tree even if the worker is already
    // done.
    EXPECT_TRUE(window.Loading()) << "read on the worker, not in the handler";
    EXPECT_EQ(window.Tree->model()->rowCount(), 0);

    WaitForTree(window);
    EXPECT_EQ(loaded.count(), 1);
    ASSERT_TRUE(window.FieldIndex(Field("Subsystem")).isValid());
    EXPECT_EQ(Cell(window.FieldIndex(Field("Subsystem")), 1), "0002");
    EXPECT_EQ(progressShown, 0) << "a load of a few milliseconds shows no progress";
    EXPECT_FALSE(window.Progress->isVisible());
}

// A large overlay keeps the worker reading (the checksum covers the whole
// file) while the test acts.
Bytes SlowImage(std::uint16_t subsystem) {
    Bytes image = TwoSectionImage(subsystem);
    // Adds 8 MiB behind the last section, so the headers and the tree stay those of the small
    // image and only the reading takes longer.
    image.resize(image.size() + (8u << 20), 0x90);
    return image;
}

// The row named name under parent (the top row for an invalid parent).
QModelIndex RowNamed(const TFileStructureWindow& window, const QString& name, QModelIndex parent = QModelIndex()) {
    const QAbstractItemModel& model = *window.Tree->model();
    if (!parent.isValid()) parent = model.index(0, 0);
    for (int i = 0; i < model.rowCount(parent); ++i) {
        if (model.index(i, 0, parent).data().toString() == name) return model.index(i, 0, parent);
    }
    return {};
}

// The tree shows as soon as the directories are read, its checksum and
// digests "being computed"; they follow once the whole file is read, and
// the rows the user opened meanwhile stay open, the row chosen chosen.
TEST(FileStructureWindow, ShowsTheTreeBeforeTheDigestsAndKeepsWhatWasOpened) {
    MainWindowRig rig;
    rig.ShowActive();
    Bytes image = TwoSectionImage();
    image.resize(image.size() + (std::size_t{48} << 20), 0x5A);  // a whole-file pass that takes a while
    rig.Load(image);
    TForm1& form = *rig.form1;
    form.Filestructure1->trigger();
    TFileStructureWindow& window = *form.StructureWindow;
    QSignalSpy loaded(&window, &TFileStructureWindow::Loaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Tree->model()->rowCount() > 0 || !window.Loading(); }, 20000));
    // The directories are read in a few milliseconds, the 48 MiB in some tens.
    ASSERT_TRUE(window.Loading()) << "the tree shows before the whole file is read";

    const QModelIndex md5 = RowNamed(window, "MD5", RowNamed(window, "Hashes"));
    ASSERT_TRUE(md5.isValid());
    EXPECT_EQ(Cell(md5, 2), "being computed");
    EXPECT_EQ(loaded.count(), 0) << "Loaded() tells of the whole tree";
    const QModelIndex sections = RowNamed(window, "Sections");
    ASSERT_TRUE(sections.isValid());
    window.Tree->expand(sections);
    window.Tree->collapse(RowNamed(window, "Optional Header"));
    window.Tree->setCurrentIndex(sections);

    WaitForTree(window);
    EXPECT_EQ(loaded.count(), 1);
    const QModelIndex digest = RowNamed(window, "MD5", RowNamed(window, "Hashes"));
    ASSERT_TRUE(digest.isValid());
    EXPECT_EQ(Cell(digest, 2).size(), 32) << Cell(digest, 2).toStdString();
    EXPECT_TRUE(window.Tree->isExpanded(RowNamed(window, "Sections")));
    EXPECT_FALSE(window.Tree->isExpanded(RowNamed(window, "Optional Header"))) << "what was closed stays closed";
    EXPECT_TRUE(window.Tree->isExpanded(RowNamed(window, "File Header")));
    EXPECT_EQ(window.Tree->currentIndex().data().toString(), "Sections");
}

TEST(FileStructureWindow, ALoadTheWindowOrItsTargetOutlivedIsDropped) {
    struct Case {
        const char* name;
        std::function<void(MainWindowRig&)> duringTheLoad;
        const char* subsystemShown;  // nullptr: no tree
        int loadsShown;
    };
    const Case cases[] = {
        {"the window closed: the tree is there when it opens again",
         [](MainWindowRig& rig) { rig.form1->StructureWindow->close(); }, "0002", 1},
        {"another target loaded: only its tree shows", [](MainWindowRig& rig) { rig.Load(SlowImage(3)); }, "0003", 1},
        {"the target closed", [](MainWindowRig& rig) { rig.form1->CloseTarget(); }, nullptr, 0},
        {"the window destroyed", [](MainWindowRig& rig) { rig.form1->StructureWindow.reset(); }, nullptr, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MainWindowRig rig;
        rig.ShowActive();
        rig.Load(SlowImage(2));
        TForm1& form = *rig.form1;
        form.Filestructure1->trigger();
        QSignalSpy loaded(form.StructureWindow.get(), &TFileStructureWindow::Loaded);
        ASSERT_TRUE(form.StructureWindow->Loading());

        testCase.duringTheLoad(rig);
        // Every worker done, and what it hands back delivered: the tree
        // without the digests first, then the whole tree, read once the
        // first is there.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
            QCoreApplication::processEvents();
        }
        if (!form.StructureWindow) continue;

        form.Filestructure1->trigger();
        TFileStructureWindow& window = *form.StructureWindow;
        EXPECT_FALSE(window.Loading());
        EXPECT_FALSE(window.Progress->isVisible());
        EXPECT_EQ(loaded.count(), testCase.loadsShown);
        if (testCase.subsystemShown == nullptr) {
            EXPECT_EQ(window.Tree->model()->rowCount(), 0);
            continue;
        }
        ASSERT_TRUE(window.FieldIndex(Field("Subsystem")).isValid());
        EXPECT_EQ(Cell(window.FieldIndex(Field("Subsystem")), 1), testCase.subsystemShown);
    }
}

// The search works on the names as shown, not on the set names: "image version" finds
// `MajorImageVersion`, which has no space in it. "MACHINE" shows that letter case does not matter.
TEST(FileStructureWindow, SearchShowsMatchingNamesWithTheirParents) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TFileStructureWindow& window = OpenStructure(*rig.form1);
    struct Case {
        const char* typed;
        bool imageVersionShown, machineShown, debugSizeShown;
    };
    const Case cases[] = {
        {"image version", true, false, false},
        {"MACHINE", false, true, false},
        {"debug", false, false, true},  // a matching row shows what lies under it
        {"", true, true, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.typed);
        // Indexes are looked up again after each change of the text, because the filter removes
        // rows from the model and an index from before may no longer be valid.
        window.SearchBox->setText(QString::fromLatin1(testCase.typed));
        // A row the search hides is not in the tree's model at all.
        const QModelIndex imageVersion = window.FieldIndex(Field("MajorImageVersion"));
        EXPECT_EQ(imageVersion.isValid(), testCase.imageVersionShown);
        EXPECT_EQ(window.FieldIndex(Field("Machine")).isValid(), testCase.machineShown);
        EXPECT_EQ(window.DirectoryIndex(6, true).isValid(), testCase.debugSizeShown);
        if (testCase.imageVersionShown) {
            EXPECT_TRUE(window.Tree->isExpanded(imageVersion.parent())) << "its parent shows, and open";
        }
    }
}

// Covers a field, a flags word and half of a directory entry, none of which needs a main window
// box. The whole file is compared, so a stray write anywhere else fails the test.
TEST(FileStructureWindow, EditedFieldsAndDirectoryEntriesSaveExactlyTheirBytes) {
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(TwoSectionImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    TFileStructureWindow& window = OpenStructure(form);

    TypeValue(window, window.FieldIndex(Field("MajorImageVersion")), QStringLiteral("5"));
    TypeValue(window, window.FieldIndex(Field("DllCharacteristics")), QStringLiteral("8140"));
    TypeValue(window, window.DirectoryIndex(6, true), QStringLiteral("38"));

    EXPECT_EQ(Cell(window.FieldIndex(Field("MajorImageVersion")), 1), "0005");
    EXPECT_EQ(ValueColour(window.FieldIndex(Field("MajorImageVersion"))), kChangedValueRgb);
    // 8140h is 8000h + 100h + 40h, named from the lowest bit up. The meaning has to follow the
    // pending value, not the one in the file.
    EXPECT_EQ(Cell(window.FieldIndex(Field("DllCharacteristics")), 2),
              "DYNAMIC_BASE | NX_COMPAT | TERMINAL_SERVER_AWARE");
    EXPECT_EQ(Cell(window.DirectoryIndex(6, true), 1), "00000038");
    EXPECT_EQ(ValueColour(window.DirectoryIndex(6, true)), kChangedValueRgb);
    EXPECT_EQ(ValueColour(window.DirectoryIndex(6, false)), kLoadedValueRgb) << "the RVA beside it is unchanged";
    EXPECT_EQ(ReadWholeFile(path), before) << "pending until saved";
    ASSERT_TRUE(form.Savechanges1->isEnabled());

    form.Savechanges1->trigger();

    Bytes expected = before;
    // Offsets from the PE signature: 44h is the major image version and 5Eh the DLL
    // characteristics. The directories start at 78h with 8 bytes per entry, so entry 6 is at A8h
    // and its size 4 bytes further, at ACh.
    Put16(expected, kPe + 0x44, 5);
    Put16(expected, kPe + 0x5E, 0x8140);
    Put32(expected, kPe + 0x78 + 8 * 6 + 4, 0x38);
    EXPECT_EQ(ReadWholeFile(path), expected);
    EXPECT_TRUE(rig.prompts.Shown().empty());
    // Read again: the saved values in the loaded colour.
    WaitForTree(window);
    EXPECT_EQ(Cell(window.FieldIndex(Field("MajorImageVersion")), 1), "0005");
    EXPECT_EQ(ValueColour(window.FieldIndex(Field("MajorImageVersion"))), kLoadedValueRgb);
    EXPECT_EQ(Cell(window.DirectoryIndex(6, true), 1), "00000038");
    EXPECT_EQ(ValueColour(window.DirectoryIndex(6, true)), kLoadedValueRgb);
    ExpectFreshlyLoaded(form);
}

// Fields that have a box in the main window share one pending value, so an edit in either window
// must show in both. The test goes from tree to box, from box to tree, and then through
// `SetPendingField`.
TEST(FileStructureWindow, BoxFieldsShowTheSamePendingValueInBothWindows) {
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(TwoSectionImage());
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    TFileStructureWindow& window = OpenStructure(form);

    // From the tree into the box ...
    TypeValue(window, window.FieldIndex(Field("Subsystem")), QStringLiteral("3"));
    EXPECT_EQ(form.Edit12->text(), "0003");
    EXPECT_EQ(TForm1::BoxColour(form.Edit12), kChangedValueRgb);
    // Slot 8 is the number behind the Subsystem box. It has to change with the text, or the two
    // would disagree.
    EXPECT_EQ(form.HeaderFields[8], 3u);
    EXPECT_EQ(ValueColour(window.FieldIndex(Field("Subsystem"))), kChangedValueRgb);
    EXPECT_EQ(Cell(window.FieldIndex(Field("Subsystem")), 2), "Windows console");

    // ... and from a box into the tree.
    form.activateWindow();
    // The structure window was active until now. The main window must be active before the typing,
    // because the box takes its value when the focus leaves it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    TypeAndLeave(form.Edit5, QStringLiteral("1234"));
    EXPECT_EQ(Cell(window.FieldIndex(Field("EntryPoint")), 1), "00001234");
    EXPECT_EQ(ValueColour(window.FieldIndex(Field("EntryPoint"))), kChangedValueRgb);

    // Characteristics, whose box takes no typing, pends through its box too.
    window.SetPendingField(Field("Characteristics"), 0x2102);
    EXPECT_EQ(form.Edit16->text(), "2102");
    EXPECT_EQ(TForm1::BoxColour(form.Edit16), kChangedValueRgb);

    form.Savechanges1->trigger();
    Bytes expected = before;
    // The offsets from the signature are 5Ch for the subsystem, 28h for the entry point and 16h
    // for the file characteristics. The entry point takes four bytes, the others two.
    Put16(expected, kPe + 0x5C, 3);
    Put32(expected, kPe + 0x28, 0x1234);
    Put16(expected, kPe + 0x16, 0x2102);
    EXPECT_EQ(ReadWholeFile(path), expected);
}

// Refused text must bring back the loaded value and leave no trace: the cell keeps the loaded
// colour and "Save changes" stays disabled. The limit depends on the field's width: "100" is 256,
// one more than a byte holds, though it would fit in a word.
TEST(FileStructureWindow, TextThatIsNotAValueRevertsTheCell) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    TFileStructureWindow& window = OpenStructure(form);

    struct Case {
        const char* name;
        QModelIndex item;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"not hex", window.FieldIndex(Field("MajorImageVersion")), "xyz", "0000"},
        {"more digits than the word holds", window.FieldIndex(Field("MajorImageVersion")), "12345", "0000"},
        {"more than a byte", window.FieldIndex(Field("MajorLinkerVersion")), "100", "02"},
        {"empty", window.DirectoryIndex(6, false), "", "00002010"},
        {"nine digits", window.DirectoryIndex(6, false), "123456789", "00002010"},
        {"a box field", window.FieldIndex(Field("EntryPoint")), "g", "00001000"},
    };
    // The indexes in the table were taken once and are used throughout, which works because a
    // refused edit neither reloads nor filters the tree.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TypeValue(window, testCase.item, QString::fromLatin1(testCase.typed));
        EXPECT_EQ(Cell(testCase.item, 1), testCase.shown);
        EXPECT_EQ(ValueColour(testCase.item), kLoadedValueRgb);
    }
    EXPECT_FALSE(form.Savechanges1->isEnabled());
    EXPECT_EQ(TForm1::BoxColour(form.Edit5), kLoadedValueRgb);
}

// Two separate rules are checked: the section count cannot be edited even in a writable target,
// and in a target opened read-only the other fields cannot either.
TEST(FileStructureWindow, NothingIsEditableInAReadOnlyTargetNorNumberOfSections) {
    MainWindowRig rig;
    rig.ShowActive();
    TForm1& form = *rig.form1;
    const std::string writable = rig.Load(TwoSectionImage());
    TFileStructureWindow& window = OpenStructure(form);
    EXPECT_FALSE(window.EditValue(window.FieldIndex(Field("NumberOfSections")))) << "it follows the section table";
    // The counterpart to the line above: an ordinary field of the same target does open, so the
    // refusal is about the section count and not the whole window.
    EXPECT_TRUE(window.EditValue(window.FieldIndex(Field("MajorImageVersion"))));

    // The file is kept in `rig.targets`, so it still exists when the worker reads it and until the
    // rig goes.
    rig.targets.push_back(WriteTempFile(TwoSectionImage()));
    const std::string path = rig.targets.back().Path;
    {
        // The load has to happen while the protection is in force, since `FileWritable` is settled
        // by the load. Where the protection has no effect, as for root, the test is skipped
        // because the target would be writable.
        WriteProtection protection(path);
        if (!protection.Effective()) GTEST_SKIP() << "this system lets the test write to a file of mode 0444";
        form.LoadChosenFile(QString::fromStdString(path));
    }
    ASSERT_FALSE(form.FileWritable);
    WaitForTree(window);
    for (const QModelIndex& item : {window.FieldIndex(Field("MajorImageVersion")),
                                    window.FieldIndex(Field("EntryPoint")), window.DirectoryIndex(6, true)}) {
        EXPECT_FALSE(window.EditValue(item)) << Cell(item, 0).toStdString();
        EXPECT_FALSE(item.siblingAtColumn(1).flags() & Qt::ItemIsEditable);
    }
    // Setting a value from code bypasses the cell's editor, so it needs its own refusal: the 7
    // must not show or become pending.
    window.SetPendingField(Field("MajorImageVersion"), 7);
    EXPECT_EQ(Cell(window.FieldIndex(Field("MajorImageVersion")), 1), "0000");
    EXPECT_FALSE(form.Savechanges1->isEnabled());
}

// In PE32+ the image base takes eight bytes and `BaseOfData` does not exist. The wide value has to
// pass whole through the cell, the main window's box and `ImageBase64`.
TEST(FileStructureWindow, Pe32PlusImageBaseTakesSixteenDigits) {
    MainWindowRig rig;
    rig.ShowActive();
    const std::string path = rig.Load(ReadWholeFile(RealFixturePath("hello64.exe")), "hello64.exe");
    const Bytes before = ReadWholeFile(path);
    TForm1& form = *rig.form1;
    TFileStructureWindow& window = OpenStructure(form);
    const QModelIndex imageBase = window.FieldIndex(Field("ImageBase"));
    EXPECT_EQ(Cell(imageBase, 1), "0000000140000000");
    EXPECT_FALSE(window.FieldIndex(Field("BaseOfData")).isValid());

    TypeValue(window, imageBase, QStringLiteral("123456789abcdef0"));
    EXPECT_EQ(Cell(imageBase, 1), "123456789ABCDEF0");
    EXPECT_EQ(form.Edit6->text(), "123456789ABCDEF0");
    EXPECT_EQ(form.ImageBase64, 0x123456789ABCDEF0u);

    form.Savechanges1->trigger();
    // This is a real program, so the position of its PE header is read from 3Ch instead of using
    // `kPe`, which holds only for built images.
    const std::size_t pe = Get32(before, 0x3C);
    Bytes expected = before;
    // Little-endian order puts the low half first: 123456789ABCDEF0h is stored as 9ABCDEF0h at 30h
    // and 12345678h at 34h.
    Put32(expected, pe + 0x30, 0x9ABCDEF0);
    Put32(expected, pe + 0x34, 0x12345678);
    // The checksum covers the whole file, so it is worked out last, after both halves of the image
    // base are in place.
    Put32(expected, pe + 0x58, ChecksumOfImage(expected, pe + 0x58));  // the linker stored one: it follows
    EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST(FileStructureWindow, FieldsPastTheEndOfTheFileShowNoValueUntilSet) {
    MainWindowRig rig;
    rig.ShowActive();
    // The file ends right after Size Of Code (0x1C from the signature).
    Bytes image = TwoSectionImage();
    // Size Of Code takes the four bytes from 1Ch to 1Fh, so 20h is the shortest length that still
    // holds it. The entry point at 28h and the fields after it are cut off.
    image.resize(kPe + 0x20);
    rig.Load(image);
    TForm1& form = *rig.form1;
    TFileStructureWindow& window = OpenStructure(form);

    struct Case {
        const char* field;
        const char* value;
        const char* meaning;
    };
    // A zero that is in the file and a value that is not there must look different: `SizeOfCode`
    // shows 00000000, the others a text. Subsystem must show no meaning either, as 0 would
    // otherwise be looked up as a real value.
    const Case cases[] = {
        {"SizeOfCode", "00000000", ""},
        {"EntryPoint", "past the end of the file", ""},
        {"MajorImageVersion", "past the end of the file", ""},
        {"Subsystem", "past the end of the file", ""},  // not the name of a 0
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.field);
        const QModelIndex item = window.FieldIndex(Field(testCase.field));
        ASSERT_TRUE(item.isValid());
        EXPECT_EQ(Cell(item, 1), testCase.value);
        EXPECT_EQ(Cell(item, 2), testCase.meaning);
    }

    // A value set there shows as any other edit, in the tree and in the box.
    window.SetPendingField(Field("MajorImageVersion"), 5);
    window.SetPendingField(Field("EntryPoint"), 0x1234);
    EXPECT_EQ(Cell(window.FieldIndex(Field("MajorImageVersion")), 1), "0005");
    EXPECT_EQ(ValueColour(window.FieldIndex(Field("MajorImageVersion"))), kChangedValueRgb);
    EXPECT_EQ(Cell(window.FieldIndex(Field("EntryPoint")), 1), "00001234");
    EXPECT_EQ(form.Edit5->text(), "00001234");
}

// The window passes on the request for the flags through a callback together with the current
// value. That value must be the pending 0140h set here, not the one in the file.
TEST(FileStructureWindow, AsksForTheDllFlagsFromTheirRowOnly) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TFileStructureWindow& window = OpenStructure(*rig.form1);
    std::optional<std::uint16_t> asked;
    // Takes the place of the callback, so the request is only recorded.
    window.DllFlagsRequested = [&asked](std::uint16_t current) { asked = current; };
    window.SetPendingField(Field("DllCharacteristics"), 0x0140);

    const QModelIndex dllFlags = window.FieldIndex(Field("DllCharacteristics"));
    window.Tree->scrollTo(dllFlags);
    // Aims 10 pixels inside the right edge of the Name column, clear of the expander at its left
    // and of the Value column, where a double click could open the editor. The line after next
    // makes sure that the point hits the row.
    const QPoint nameCell(window.Tree->columnViewportPosition(0) + window.Tree->columnWidth(0) - 10,
                          window.Tree->visualRect(dllFlags).center().y());
    ASSERT_EQ(window.Tree->indexAt(nameCell), dllFlags);
    // A double click's events as a mouse sends them: the first click, then the second press as a double click.
    QTest::mouseClick(window.Tree->viewport(), Qt::LeftButton, {}, nameCell);
    QTest::mouseDClick(window.Tree->viewport(), Qt::LeftButton, {}, nameCell);
    EXPECT_EQ(asked, 0x0140);

    // The context menu offers "Flags..." on that row, not on another.
    asked.reset();
    for (const QModelIndex& item : {window.FieldIndex(Field("Machine")), dllFlags}) {
        window.Tree->scrollTo(item);
        emit window.Tree->customContextMenuRequested(window.Tree->visualRect(item).center());
        // The menu must open without blocking: the signal returns with the menu still on screen,
        // so the test can look at its actions and close it.
        ASSERT_EQ(QApplication::activePopupWidget(), window.RowMenu);
        EXPECT_EQ(window.Flags1->isVisible(), item == dllFlags);
        window.RowMenu->close();
    }
    // The loop ended on the DLL characteristics row, so the action is triggered for that row.
    window.Flags1->trigger();
    EXPECT_EQ(asked, 0x0140);
}

TEST(FileStructureWindow, CopiesTheValueTheNameOrTheWholeRow) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TFileStructureWindow& window = OpenStructure(*rig.form1);
    const QModelIndex subsystem = window.FieldIndex(Field("Subsystem"));
    window.Tree->setCurrentIndex(subsystem);
    const QString name = Cell(subsystem, 0);
    ASSERT_FALSE(name.isEmpty());

    struct Case {
        const char* what;
        std::function<void()> copy;
        QString copied;
    };
    // Finds an action by its full text, including the ampersand of the shortcut key. When there is
    // none it records a failure and returns an empty action, so the caller's `trigger` still has
    // an object to act on.
    const auto action = [&window](const QString& text) {
        for (QAction* candidate : window.RowMenu->actions()) {
            if (candidate->text() == text) return candidate;
        }
        ADD_FAILURE() << "no " << text.toStdString() << " in the row menu";
        return window.RowMenu->addAction(QString());
    };
    const Case cases[] = {
        {"Ctrl+C", [&window] { QTest::keyClick(window.Tree, Qt::Key_C, Qt::ControlModifier); }, "0002"},
        {"Shift+Ctrl+C",
         [&window] { QTest::keyClick(window.Tree, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); }, name},
        {"Copy value", [&action] { action(QStringLiteral("&Copy value"))->trigger(); }, "0002"},
        {"Copy name", [&action] { action(QStringLiteral("Copy &name"))->trigger(); }, name},
        {"Copy", [&action] { action(QStringLiteral("&Copy"))->trigger(); }, name + "\t0002\tWindows GUI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Known text goes into the clipboard first. Otherwise a copy that does nothing could pass
        // on the result of the case before, as two of the cases expect the same "0002".
        QApplication::clipboard()->setText(QStringLiteral("before"));
        c.copy();
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    }
}

// The row named name under parent in the tree as shown; invalid when none.
QModelIndex ChildNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name) {
    // An invalid `parent` stands for the top level in Qt's models. If an outer lookup finds
    // nothing, an inner one therefore searches the top-level rows instead of failing.
    for (int i = 0; i < model.rowCount(parent); ++i) {
        const QModelIndex child = model.index(i, 0, parent);
        if (child.data().toString() == name) return child;
    }
    return {};
}

// Walks from the first top-level row to "Exports" and then "Functions". The walk starts from the
// model on each call, so it gives a usable index after a search has changed the rows.
QModelIndex ExportFunctions(const TFileStructureWindow& window) {
    const QAbstractItemModel& model = *window.Tree->model();
    return ChildNamed(model, ChildNamed(model, model.index(0, 0), QStringLiteral("Exports")),
                      QStringLiteral("Functions"));
}

// Checks that a long list is complete in three ways: by its row count and sampled entries, by
// scrolling to the end, and by searching for entries late in the list.
TEST(FileStructureWindow, ShowsAndFindsEveryEntryOfALongList) {
    constexpr std::size_t kExports = 2600;  // past the 2,000 rows a list once stopped at
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(ManyExportsImage(kExports), "many.dll");
    TFileStructureWindow& window = OpenStructure(*rig.form1);

    const QModelIndex functions = ExportFunctions(window);
    ASSERT_TRUE(functions.isValid());
    ASSERT_EQ(window.Tree->model()->rowCount(functions), static_cast<int>(kExports));
    // Samples the first entry, the one at index 2000 and the last. Ordinals count from 1, so index
    // 2000 shows "ordinal 2001" and the last, index 2599, "ordinal 2600".
    for (const std::size_t i : {std::size_t{0}, std::size_t{2000}, kExports - 1}) {
        const QModelIndex row = window.Tree->model()->index(static_cast<int>(i), 0, functions);
        EXPECT_EQ(Cell(row, 0).toStdString(), ManyExportName(i));
        EXPECT_EQ(Cell(row, 2), QStringLiteral("ordinal %1").arg(i + 1));
    }
    // The last row can be scrolled to and is drawn where the view says.
    window.Tree->expand(functions);
    const QModelIndex last = window.Tree->model()->index(static_cast<int>(kExports - 1), 0, functions);
    window.Tree->scrollTo(last);
    EXPECT_EQ(window.Tree->indexAt(window.Tree->visualRect(last).center()), last);

    struct Case {
        std::size_t entry;
        QString typed;
    };
    const Case cases[] = {
        {2345, QString::fromStdString(ManyExportName(2345))},
        {kExports - 1, QString::fromStdString(ManyExportName(kExports - 1)).toLower()},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.typed.toStdString());
        // The full name matches one entry only, so "Functions" shrinks from 2600 rows to 1 while
        // its parents stay. The second case types the name in lower case.
        window.SearchBox->setText(testCase.typed);
        const QModelIndex found = ExportFunctions(window);
        ASSERT_TRUE(found.isValid()) << "the rows leading to the match show";
        ASSERT_EQ(window.Tree->model()->rowCount(found), 1);
        const QModelIndex entry = window.Tree->model()->index(0, 0, found);
        EXPECT_EQ(Cell(entry, 0).toStdString(), ManyExportName(testCase.entry));
        EXPECT_TRUE(window.Tree->isExpanded(found)) << "opened to lead there";
        EXPECT_FALSE(window.FieldIndex(Field("Machine")).isValid());
    }
    window.SearchBox->clear();
    // Clearing the search must bring back the complete list and not just the rows that had
    // matched.
    EXPECT_EQ(window.Tree->model()->rowCount(ExportFunctions(window)), static_cast<int>(kExports));
    EXPECT_TRUE(window.Tree->isExpanded(window.FieldIndex(Field("Machine")).parent())) << "the headers open again";
}

// Sets values through the model's own `setData`, without an editor, and checks that they reach the
// main window. The return value tells whether the text was taken; a refused one must leave the
// pending value and the colour alone.
TEST(FileStructureWindow, ValuesSetThroughTheModelPendInTheMainWindow) {
    MainWindowRig rig;
    rig.ShowActive();
    rig.Load(TwoSectionImage());
    TForm1& form = *rig.form1;
    TFileStructureWindow& window = OpenStructure(form);
    QAbstractItemModel& model = *window.Tree->model();

    struct Case {
        const char* name;
        // The row is a function, not a stored index, so it is looked up again after the edit and
        // the check does not depend on the old index surviving it.
        std::function<QModelIndex()> row;
        const char* typed;
        bool taken;
        const char* shown;
        // Pending values are read as numbers and boxes as text, so the same edit has two forms:
        // the linker version shows "02" in the cell and "2" here.
        std::function<QString()> mainWindowValue;  // the box, or the pending value there
        const char* mainWindowShows;
    };
    const Case cases[] = {
        {"a field without a box", [&] { return window.FieldIndex(Field("MajorImageVersion")); }, "7", true, "0007",
         [&] { return QString::number(form.PendingEdits[Field("MajorImageVersion")]); }, "7"},
        {"a field with a box", [&] { return window.FieldIndex(Field("Subsystem")); }, "3", true, "0003",
         [&] { return form.Edit12->text(); }, "0003"},
        {"a directory entry", [&] { return window.DirectoryIndex(6, false); }, "2020", true, "00002020",
         [&] { return QString::number(form.PendingEdits.Directories[6].Rva, 16); }, "2020"},
        {"not hex", [&] { return window.FieldIndex(Field("MajorLinkerVersion")); }, "zz", false, "02",
         [&] { return QString::number(form.PendingEdits[Field("MajorLinkerVersion")]); }, "2"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QModelIndex value = testCase.row().siblingAtColumn(1);
        ASSERT_TRUE(value.flags() & Qt::ItemIsEditable);
        EXPECT_EQ(model.setData(value, QString::fromLatin1(testCase.typed)), testCase.taken);
        EXPECT_EQ(Cell(testCase.row(), 1), testCase.shown);
        EXPECT_EQ(ValueColour(testCase.row()), testCase.taken ? kChangedValueRgb : kLoadedValueRgb);
        EXPECT_EQ(testCase.mainWindowValue(), testCase.mainWindowShows);
    }
    EXPECT_EQ(TForm1::BoxColour(form.Edit12), kChangedValueRgb);
    EXPECT_EQ(Cell(window.FieldIndex(Field("Subsystem")), 2), "Windows console");
    EXPECT_TRUE(form.Savechanges1->isEnabled());
    // Only the Value cell of such a row takes a value.
    EXPECT_FALSE(model.setData(window.FieldIndex(Field("Subsystem")), QStringLiteral("2")));
    // The parent of the RVA row stands for the whole directory entry. It has no single value of
    // its own, so even its Value cell refuses one.
    EXPECT_FALSE(model.setData(window.DirectoryIndex(6, false).parent().siblingAtColumn(1), QStringLiteral("2")));
}

}  // namespace

// Follows a flags edit all the way: the action opens the dialog with the row's value, OK makes the
// result pending in the tree, and saving writes it.
TEST(FileStructureWindow, ClearingDynamicBaseInTheFlagsDialogSavesOnlyThatWord) {
    MainWindowRig rig;
    rig.ShowActive();
    PeImageBuilder builder;
    builder.AddSection(".text", 0x1000, 0x1000, 0x200, 0x400, kCodeSectionFlags, Bytes(0x200, 0xCC));
    Bytes image = builder.Build();
    Put16(image, kPe + 0x5E, 0x8160);  // high entropy VA, dynamic base, NX, terminal server aware
    const std::string path = rig.Load(image);
    TFileStructureWindow& window = OpenStructure(*rig.form1);

    window.Flags1->trigger();
    TDllCharacteristicsDialog& dialog = *window.DllFlagsDialog;
    ASSERT_TRUE(dialog.isVisible());
    ASSERT_TRUE(dialog.Flags->Box(1)->isChecked()) << "dynamic base is the second box";
    // The click clears 40h, so 8160h becomes 8120h. The other three flags have to come through the
    // dialog unchanged.
    dialog.Flags->Box(1)->click();
    dialog.OkButton->click();

    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Cell(window.FieldIndex(Field("DllCharacteristics")), 1), "8120");
    EXPECT_EQ(ValueColour(window.FieldIndex(Field("DllCharacteristics"))), kChangedValueRgb);
    rig.form1->Savechanges1->trigger();
    Bytes expected = image;
    Put16(expected, kPe + 0x5E, 0x8120);
    EXPECT_EQ(ReadWholeFile(path), expected);
}

// The layout is filled by the same load as the tree, so waiting for the tree is enough before
// checking it. Its file length must equal the size of the image that was loaded.
TEST(FileStructureWindow, LayoutTabShowsTheLoadedFileAndEmptiesWhenItCloses) {
    MainWindowRig rig;
    rig.ShowActive();
    const Bytes image = TwoSectionImage();
    rig.Load(image);
    TFileStructureWindow& window = OpenStructure(*rig.form1);

    ASSERT_EQ(window.Tabs->count(), 2);
    EXPECT_EQ(window.Tabs->tabText(1), "Layout");
    EXPECT_EQ(window.Tabs->widget(1), window.Layout1);
    EXPECT_EQ(window.Layout1->Layout().File.Length, image.size());
    EXPECT_FALSE(window.Layout1->Layout().Memory.Regions.empty());

    rig.form1->CloseTarget();
    // With no target left, a refresh has to empty the layout. A length of 0 shows that nothing of
    // the closed file remains there.
    window.Refresh();
    EXPECT_EQ(window.Layout1->Layout().File.Length, 0u);
}

/*
 * Tests a registry kept in a JSON file, with separate roots, nested keys and typed values, by
 * calling the store and then checking it through the same object, a second one or the raw file.
 * The fixture gives each test a fresh temporary folder, so no store file exists until a test or
 * the store writes one. Tests for damaged content write the file with WriteAll and read the error
 * text through ErrorOf. Tests for refused access change permissions and make the call through
 * RunUnprivileged, because root is not held back by them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <limits>
#include <string>

#include "PlatformError.h"
#include "RegistryStore.h"
#include "UnprivilegedRun.h"

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// The leading backslash is optional: SOFTWARE\Brantle without it names the same key, and the tests
// use both forms.
const QString kProductKey = QStringLiteral("\\SOFTWARE\\Brantle");
const QString kShell = QStringLiteral("Shell");
constexpr auto LM = RegistryRoot::LocalMachine;
constexpr auto CR = RegistryRoot::ClassesRoot;

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty file, which
// is one of the damaged contents compared below.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Creates the folder first, since a fresh fixture has none for the store. A failed ASSERT leaves
// only this function, and the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The message of the PlatformError that call raises, or "" when it raises none.
std::string ErrorOf(const std::function<void()>& call) {
    // Only PlatformError becomes text; an exception of another type passes through and fails the
    // test.
    try {
        call();
    } catch (const PlatformError& error) {
        return error.what();
    }
    return {};
}

class RegistryStoreTest : public testing::Test {
protected:
    // The members are initialised in this order, each from the one before it, so the order must
    // stay. Destruction runs backwards, and the temporary folder goes last.
    QTemporaryDir dir_;
    // This is only a name; the folder itself is not created here.
    QString folder_ = dir_.filePath(QStringLiteral("brantle"));
    QString path_ = folder_ + QStringLiteral("/registry.json");
    RegistryStore store_{path_};
};

// Deleting a key that is not there counts as success, and neither the reads nor the delete may
// create the file.
TEST_F(RegistryStoreTest, MissingFileIsAnEmptyStoreAndReadingCreatesNothing) {
    EXPECT_FALSE(store_.KeyExists(LM, kProductKey));
    EXPECT_EQ(store_.ReadDefaultString(CR, QStringLiteral("exefile\\shell\\Load into Brantle\\command")), QString());
    EXPECT_TRUE(store_.DeleteKey(LM, kProductKey));
    EXPECT_FALSE(QFile::exists(path_));
}

TEST_F(RegistryStoreTest, CreatesKeyWithParentsAndKeepsIntegersAcrossReload) {
    store_.CreateKey(LM, kProductKey);
    EXPECT_TRUE(store_.KeyExists(LM, QStringLiteral("SOFTWARE")));
    EXPECT_TRUE(store_.KeyExists(LM, QStringLiteral("SOFTWARE\\Brantle")));
    EXPECT_FALSE(store_.KeyExists(CR, QStringLiteral("SOFTWARE")));  // the roots are apart

    // The sign and both ends of the 32-bit range must survive being stored as JSON.
    for (const std::int32_t value :
         {0, 1, 2, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        store_.WriteInteger(LM, kProductKey, kShell, value);
        // A new object can take the value only from the file, so this shows that WriteInteger()
        // has saved by the time it returns.
        const RegistryStore reloaded(path_);
        EXPECT_EQ(reloaded.ReadInteger(LM, kProductKey, kShell), value);
    }
}

TEST_F(RegistryStoreTest, CreatingAnExistingKeyKeepsItsValues) {
    store_.CreateKey(LM, kProductKey);
    store_.WriteInteger(LM, kProductKey, kShell, 1);
    store_.CreateKey(LM, kProductKey);
    // Creating the parent again must not drop what lies below it either.
    store_.CreateKey(LM, QStringLiteral("SOFTWARE"));
    EXPECT_EQ(store_.ReadInteger(LM, kProductKey, kShell), 1);
}

TEST_F(RegistryStoreTest, ReadingAnIntegerTellsMissingKeyMissingValueAndStringApart) {
    const QByteArray stringShell = R"({"HKEY_LOCAL_MACHINE": {"keys": {"SOFTWARE": {"keys": {"Brantle":
        {"values": {"Shell": {"type": "string", "data": "1"}}}}}}}})";
    const QByteArray otherValue = R"({"HKEY_LOCAL_MACHINE": {"keys": {"SOFTWARE": {"keys": {"Brantle":
        {"values": {"Other": {"type": "dword", "data": 1}}}}}}}})";
    // SOFTWARE has no "keys" member here, which is legal and means that it has no subkeys.
    const QByteArray keyOnly = R"({"HKEY_LOCAL_MACHINE": {"keys": {"SOFTWARE": {}}}})";
    const std::string prefix =
        R"(Cannot read the integer value "Shell" of the key HKEY_LOCAL_MACHINE\SOFTWARE\Brantle: )";
    const struct {
        const char* name;
        QByteArray file;
        std::string reason;
    } cases[] = {
        {"missing key", keyOnly, "the key does not exist."},
        {"missing value", otherValue, "it does not exist."},
        {"string value", stringShell, "it holds a string, not an integer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same store object meets a different file in each round, so it must not answer from
        // content it read earlier.
        WriteAll(path_, c.file);
        EXPECT_EQ(ErrorOf([&] { store_.ReadInteger(LM, kProductKey, kShell); }), prefix + c.reason);
    }
}

// Writing a value does not create its key; CreateKey() has to come first. Both calls fail before
// anything is saved, so not even an empty store file appears.
TEST_F(RegistryStoreTest, WritingIntoAMissingKeyRaisesAndWritesNothing) {
    EXPECT_EQ(ErrorOf([&] { store_.WriteInteger(LM, kProductKey, kShell, 0); }),
              R"(Cannot write the integer value "Shell" of the key HKEY_LOCAL_MACHINE\SOFTWARE\Brantle: )"
              "the key does not exist.");
    EXPECT_EQ(ErrorOf([&] { store_.WriteDefaultString(CR, QStringLiteral("exefile\\shell"), QStringLiteral("x")); }),
              R"(Cannot write the default value of the key HKEY_CLASSES_ROOT\exefile\shell: the key does not exist.)");
    EXPECT_FALSE(QFile::exists(path_));
}

// Keys keep the spelling of the first CreateKey() and the value that of the first write. Writing
// "shell" therefore changes "SHELL" from 1 to 2 and adds no second value.
TEST_F(RegistryStoreTest, NamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
    store_.CreateKey(LM, QStringLiteral("SOFTWARE\\Brantle"));
    store_.CreateKey(LM, QStringLiteral("software\\brantle"));
    store_.WriteInteger(LM, QStringLiteral("\\software\\BRANTLE"), QStringLiteral("SHELL"), 1);
    store_.WriteInteger(LM, kProductKey, QStringLiteral("shell"), 2);
    EXPECT_EQ(store_.ReadInteger(LM, QStringLiteral("Software\\Brantle"), QStringLiteral("Shell")), 2);

    // The quotes belong to the searched text, so a match needs the complete name in that exact
    // case.
    const QString text = QString::fromUtf8(ReadAll(path_));
    EXPECT_TRUE(text.contains(QStringLiteral("\"SOFTWARE\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"Brantle\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"SHELL\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("\"software\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("\"shell\"")));
}

TEST_F(RegistryStoreTest, DefaultStringIsWrittenAndRead) {
    const QString command = QStringLiteral("exefile\\shell\\Load into Brantle\\command");
    store_.CreateKey(CR, command);
    // The key exists but has no default value yet. That reads as an empty string and raises
    // nothing, whereas ReadInteger() raises for a missing value.
    EXPECT_EQ(store_.ReadDefaultString(CR, command), QString());
    const QString text = QStringLiteral("\"/opt/my tools/brantle\" %1");
    store_.WriteDefaultString(CR, command, text);
    EXPECT_EQ(RegistryStore(path_).ReadDefaultString(CR, command), text);
    // The default value is not an integer.
    EXPECT_THAT(ErrorOf([&] { store_.ReadInteger(CR, command, QString()); }),
                HasSubstr("it holds a string, not an integer."));
}

// Both file types get the same subtree, so a delete that went by the last name alone would also
// show up under dllfile.
TEST_F(RegistryStoreTest, DeletingAKeyTakesItsSubkeysAndLeavesItsSiblings) {
    const QString exeVerb = QStringLiteral("\\exefile\\shell\\Load into Brantle");
    const QString dllVerb = QStringLiteral("\\dllfile\\shell\\Load into Brantle");
    for (const QString& verb : {exeVerb, dllVerb}) {
        store_.CreateKey(CR, verb + QStringLiteral("\\command"));
        store_.WriteDefaultString(CR, verb + QStringLiteral("\\command"), QStringLiteral("\"/b\" %1"));
    }

    // The path differs in case and lacks the leading backslash, yet it must find the key created
    // above.
    EXPECT_TRUE(store_.DeleteKey(CR, QStringLiteral("EXEFILE\\shell\\load into brantle")));
    EXPECT_FALSE(store_.KeyExists(CR, exeVerb + QStringLiteral("\\command")));
    EXPECT_FALSE(store_.KeyExists(CR, exeVerb));
    // The delete stops at the named key; its parent stays even though it has no subkeys left.
    EXPECT_TRUE(store_.KeyExists(CR, QStringLiteral("exefile\\shell")));
    EXPECT_EQ(store_.ReadDefaultString(CR, dllVerb + QStringLiteral("\\command")), QStringLiteral("\"/b\" %1"));

    // Gone already, or never there: no error.
    EXPECT_TRUE(store_.DeleteKey(CR, exeVerb));
    EXPECT_TRUE(store_.DeleteKey(CR, QStringLiteral("nofile\\shell\\Load into Brantle")));
    // A root is not a key that can be deleted.
    EXPECT_FALSE(store_.DeleteKey(CR, QStringLiteral("\\")));
    // The refused delete of the root must not have removed anything below it.
    EXPECT_TRUE(store_.KeyExists(CR, dllVerb));
}

TEST_F(RegistryStoreTest, DefaultFileFollowsXdgConfigHomeAtConstruction) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    // The variable counts only while the object is built: it is put back before FilePath() is
    // called, and the path must still lie in the temporary folder.
    const RegistryStore fromEnvironment;
    qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_EQ(fromEnvironment.FilePath(), path_);
}

// Nests depth keys named k below the root. Each key adds two JSON levels, "keys" and "k", which is
// why the second loop closes two braces per round. With the outermost object and the innermost
// empty one, depth 500 gives 1002 levels and depth 600 gives 1202.
QByteArray DeeplyNestedStore(int depth) {
    QByteArray text = R"({"HKEY_LOCAL_MACHINE": )";
    for (int i = 0; i < depth; ++i) text += R"({"keys": {"k": )";
    text += "{}";
    for (int i = 0; i < depth; ++i) text += "}}";
    return text + "}";
}

TEST_F(RegistryStoreTest, DamagedFileRaisesNamingItAndIsLeftAsItIs) {
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"not JSON", "{\"HKEY_LOCAL_MACHINE\": {"},
        {"empty file", ""},
        {"not an object", "[]"},
        {"unknown root", R"({"HKEY_CURRENT_USER": {}})"},
        {"subkeys not an object", R"({"HKEY_LOCAL_MACHINE": {"keys": []}})"},
        {"unknown member", R"({"HKEY_LOCAL_MACHINE": {"Shell": 0}})"},
        {"integer data a string", R"({"HKEY_LOCAL_MACHINE": {"values": {"Shell": {"type": "dword", "data": "0"}}}})"},
        {"integer beyond 32 bits",
         R"({"HKEY_LOCAL_MACHINE": {"values": {"Shell": {"type": "dword", "data": 4294967296}}}})"},
        {"fraction", R"({"HKEY_LOCAL_MACHINE": {"values": {"Shell": {"type": "dword", "data": 0.5}}}})"},
        {"unknown type", R"({"HKEY_LOCAL_MACHINE": {"values": {"Shell": {"type": "binary", "data": ""}}}})"},
        {"keys nested too deep", DeeplyNestedStore(600)},
        {"invalid UTF-8", "{\"HKEY_LOCAL_MACHINE\": {\"keys\": {\"\xff\": {}}}}"},
    };
    // Damage must not pass for an empty store, or the next write would replace what is left in the
    // file. The prefix ends before the detail, which differs between the cases.
    const std::string prefix = "Cannot read the registry store " + path_.toStdString() + ": the file is damaged";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path_, c.content);
        EXPECT_THAT(ErrorOf([&] { store_.KeyExists(LM, kProductKey); }), StartsWith(prefix));
        EXPECT_THAT(ErrorOf([&] { store_.ReadInteger(LM, kProductKey, kShell); }), StartsWith(prefix));
        EXPECT_THAT(ErrorOf([&] { store_.CreateKey(LM, kProductKey); }), StartsWith(prefix));
        EXPECT_THAT(ErrorOf([&] { store_.WriteInteger(LM, kProductKey, kShell, 0); }), StartsWith(prefix));
        // DeleteKey() reports the damage by returning false, while the four calls above raise.
        EXPECT_FALSE(store_.DeleteKey(LM, kProductKey));
        // Compared after the writing calls and the delete, so a change made by one of them would
        // show.
        EXPECT_EQ(ReadAll(path_), c.content);
    }
}

TEST_F(RegistryStoreTest, DeepButLegalNestingIsAccepted) {
    WriteAll(path_, DeeplyNestedStore(500));
    EXPECT_TRUE(store_.KeyExists(LM, QStringLiteral("k\\k\\k")));
}

// A plain file takes the name the folder needs. That stops root as well, so this test needs no
// change of user.
TEST_F(RegistryStoreTest, FolderThatCannotBeCreatedRaisesNamingTheStore) {
    WriteAll(dir_.filePath(QStringLiteral("brantle")), "a file where the folder should be");
    EXPECT_THAT(ErrorOf([&] { store_.CreateKey(LM, kProductKey); }),
                StartsWith("Cannot write the registry store " + path_.toStdString() + ": the folder "));
}

TEST_F(RegistryStoreTest, UnwritableFolderRaisesAndLeavesTheOldFile) {
    store_.CreateKey(LM, kProductKey);
    store_.WriteInteger(LM, kProductKey, kShell, 0);
    const QByteArray before = ReadAll(path_);
    // A QTemporaryDir is open to its owner alone, so without this the other user could not even
    // reach the store.
    OpenForOtherUsers(dir_.path());
    // The file itself stays writable for everyone: only the folder refuses.
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther |
                                     QFile::ReadGroup | QFile::WriteGroup);
    // Without write permission on the folder, no file can be created in it or renamed into it.
    // Writing straight into the old file would still succeed and fail this test, so the store has
    // to save by replacing the file.
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                       QFile::ReadGroup | QFile::ExeGroup);

    // The call may run in a child process, so the error comes back as text and not as an
    // exception.
    const UnprivilegedOutcome outcome =
        RunUnprivileged([&] { return ErrorOf([&] { store_.WriteInteger(LM, kProductKey, kShell, 1); }); });

    // Restored before the skip and the checks, so that the temporary folder can be removed
    // whichever way the test ends.
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!outcome.ran) GTEST_SKIP() << outcome.whyNot;
    EXPECT_THAT(outcome.result, StartsWith("Cannot write the registry store " + path_.toStdString() + ": "));
    EXPECT_EQ(ReadAll(path_), before);
    // Hidden files are listed too, so a temporary file left by the failed save would be noticed.
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("registry.json")});
}

TEST_F(RegistryStoreTest, UnreadableFileRaisesNamingIt) {
    store_.CreateKey(LM, kProductKey);
    OpenForOtherUsers(dir_.path());
    OpenForOtherUsers(folder_);
    // The owner may only write and others may do nothing, so reading fails for an ordinary owner
    // and for the changed user alike, while both folders can still be entered.
    QFile::setPermissions(path_, QFile::WriteOwner);

    const UnprivilegedOutcome outcome =
        RunUnprivileged([&] { return ErrorOf([&] { store_.KeyExists(LM, kProductKey); }); });
    if (!outcome.ran) GTEST_SKIP() << outcome.whyNot;
    EXPECT_THAT(outcome.result, StartsWith("Cannot read the registry store " + path_.toStdString() + ": "));
}

}  // namespace

/*
 * Keeps a tree of keys and typed values in a JSON file, with nothing cached between calls: the
 * object's only state is the file path. Each operation loads and checks the whole file, finds its
 * key by walking the tree from the root, and, if it changes something, writes the whole tree back.
 * The check on loading comes first for a reason: the lookup and read helpers rely on the shape and
 * value ranges it has established. Failures travel as PlatformError, which only key deletion turns
 * into a result.
 */
#include "RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "PlatformError.h"

// The file holds one object per root; a key is an object with an optional
// "keys" object (its subkeys by name) and an optional "values" object (its
// values by name, the default value under ""). A value records its type:
//
//   {"HKEY_LOCAL_MACHINE": {"keys": {"SOFTWARE": {"keys": {"Brantle":
//       {"values": {"Shell": {"type": "dword", "data": 0}}}}}}}}
//
// Insertion order is kept, so the file reads in the order keys were made.

namespace {

using Json = nlohmann::ordered_json;

// These names are the file format: changing one makes the check on loading refuse stores already
// written.
constexpr const char* kSubkeysMember = "keys";
constexpr const char* kValuesMember = "values";
constexpr const char* kTypeMember = "type";
constexpr const char* kDataMember = "data";
constexpr const char* kIntegerType = "dword";
constexpr const char* kStringType = "string";

// The store is a few hundred bytes; anything near this is not ours.
constexpr qint64 kMaxStoreBytes = 16 * 1024 * 1024;
// The Windows registry's own nesting limit.
constexpr int kMaxKeyDepth = 512;

// The name serves both as the root's member name in the file and as the start of key names in
// error messages.
QString RootName(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::LocalMachine:
            return QStringLiteral("HKEY_LOCAL_MACHINE");
        case RegistryRoot::ClassesRoot:
            return QStringLiteral("HKEY_CLASSES_ROOT");
    }
    return QStringLiteral("HKEY_UNKNOWN");
}

// "\SOFTWARE\Brantle", "SOFTWARE\Brantle" and "SOFTWARE\\Brantle\" all name
// the same key.
QStringList KeyPathParts(const QString& keyPath) { return keyPath.split(u'\\', Qt::SkipEmptyParts); }

// Used for messages only: the parts "SOFTWARE" and "Brantle" under LocalMachine give
// "HKEY_LOCAL_MACHINE\SOFTWARE\Brantle", however the caller placed its backslashes.
QString KeyDisplayName(RegistryRoot root, const QStringList& parts) {
    QString name = RootName(root);
    for (const QString& part : parts) name += u'\\' + part;
    return name;
}

bool SameName(const std::string& stored, const QString& name) {
    return QString::fromStdString(stored).compare(name, Qt::CaseInsensitive) == 0;
}

// The member of object whose name equals name without regard to case.
Json* FindMember(Json& object, const QString& name) {
    if (!object.is_object()) return nullptr;
    // A linear scan, because the object's own find() compares names exactly. The result points
    // into the tree: ordered_json keeps members in a vector, so adding or erasing a sibling can
    // invalidate it.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (SameName(it.key(), name)) return &it.value();
    }
    return nullptr;
}

// The member under its stored spelling, or a new member spelt as given.
Json& MemberOrNew(Json& object, const QString& name, bool& created) {
    if (Json* existing = FindMember(object, name)) {
        created = false;
        return *existing;
    }
    created = true;
    // operator[] inserts the new member as null; the caller has to give it its content when
    // created is true.
    return object[name.toStdString()];
}

Json* FindSubkey(Json& key, const QString& name) {
    const auto subkeys = key.find(kSubkeysMember);
    return subkeys == key.end() ? nullptr : FindMember(*subkeys, name);
}

// Walks down without creating anything. An empty parts list yields the root itself, and the result
// is null when the root or a key on the way is missing.
Json* FindKey(Json& store, RegistryRoot root, const QStringList& parts) {
    Json* key = FindMember(store, RootName(root));
    for (const QString& part : parts) {
        // Tested at the start of each pass, so the walk stops at the first missing key; a missing
        // last key leaves the loop as null and is returned so.
        if (key == nullptr) return nullptr;
        key = FindSubkey(*key, part);
    }
    return key;
}

// Creates the missing keys along parts; true when any was created.
bool CreateKeyPath(Json& store, RegistryRoot root, const QStringList& parts) {
    bool created = false;
    Json* key = &MemberOrNew(store, RootName(root), created);
    // A null member would fail the check on the next load, so each new key becomes an empty object
    // at once.
    if (created) *key = Json::object();
    // MemberOrNew overwrites created on each pass, so the overall answer is gathered separately.
    // With "SOFTWARE" present and "Brantle" missing, the passes give false, then true, and the
    // result is true.
    bool anyCreated = created;
    for (const QString& part : parts) {
        Json& subkeys = (*key)[kSubkeysMember];
        // operator[] has just inserted "keys" as null if the key had no subkeys yet.
        if (subkeys.is_null()) subkeys = Json::object();
        key = &MemberOrNew(subkeys, part, created);
        if (created) *key = Json::object();
        anyCreated = anyCreated || created;
    }
    return anyCreated;
}

void WriteValue(Json& key, const QString& valueName, Json value) {
    Json& values = key[kValuesMember];
    if (values.is_null()) values = Json::object();
    bool created = false;
    // Replaces the whole value object, type and data together, so an integer can take the place of
    // a string. An existing value keeps its stored spelling and its position.
    MemberOrNew(values, valueName, created) = std::move(value);
}

const Json* FindValue(Json& key, const QString& valueName) {
    const auto values = key.find(kValuesMember);
    return values == key.end() ? nullptr : FindMember(*values, valueName);
}

// at() and get() throw a JSON exception on a missing or non-string type; ValueProblem has ruled
// that out for values that come from LoadStore.
bool IsValueOfType(const Json& value, const char* type) { return value.at(kTypeMember).get<std::string>() == type; }

// --- Checking a loaded file ---

QString Quoted(const std::string& name) { return u'"' + QString::fromStdString(name) + u'"'; }

// Like KeyProblem and StoreProblem, returns an empty text when all is well, otherwise a phrase
// that LoadStore sets in brackets in its message.
QString ValueProblem(const Json& value, const std::string& valueName, const QString& keyName) {
    const QString where = QStringLiteral("the value %1 of %2").arg(Quoted(valueName), keyName);
    if (!value.is_object()) return where + QStringLiteral(" is not an object");
    // Unknown members are refused, so a member added to the format must be admitted here too, or
    // stores holding it will no longer load.
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() != kTypeMember && it.key() != kDataMember)
            return where + QStringLiteral(" has the unknown member ") + Quoted(it.key());
    }
    const auto type = value.find(kTypeMember);
    const auto data = value.find(kDataMember);
    if (type == value.end() || data == value.end()) return where + QStringLiteral(" lacks its type or its data");
    if (*type == kIntegerType) {
        // The parser stores non-negative integers as unsigned and negative ones as signed, and
        // is_number_integer() holds for both, hence the two branches. 2147483647 passes and
        // 2147483648 does not; -2147483648 passes by the second branch; 1.0 is a floating-point
        // number and is refused. ReadInteger relies on this range.
        const bool fits = (data->is_number_unsigned() &&
                           data->get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int32_t>::max()}) ||
                          (data->is_number_integer() && !data->is_number_unsigned() &&
                           data->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                           data->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max());
        return fits ? QString() : where + QStringLiteral(" holds no 32-bit integer");
    }
    if (*type == kStringType) return data->is_string() ? QString() : where + QStringLiteral(" holds no string");
    return where + QStringLiteral(" has an unknown type");
}

QString KeyProblem(const Json& key, const QString& keyName, int depth) {
    // A root has depth 0, so 512 levels of keys below it pass and the next is refused. Testing
    // before descending also bounds the recursion.
    if (depth > kMaxKeyDepth) return QStringLiteral("keys are nested more than %1 deep").arg(kMaxKeyDepth);
    if (!key.is_object()) return QStringLiteral("the key %1 is not an object").arg(keyName);
    // Both members are optional, so an empty object is a valid key.
    for (auto member = key.begin(); member != key.end(); ++member) {
        const Json& content = member.value();
        if (member.key() == kSubkeysMember) {
            if (!content.is_object()) return QStringLiteral("the subkeys of %1 are not an object").arg(keyName);
            for (auto subkey = content.begin(); subkey != content.end(); ++subkey) {
                // The key name grows with the descent, so the message names the full path of the
                // first problem found.
                const QString problem =
                    KeyProblem(subkey.value(), keyName + u'\\' + QString::fromStdString(subkey.key()), depth + 1);
                if (!problem.isEmpty()) return problem;
            }
        } else if (member.key() == kValuesMember) {
            if (!content.is_object()) return QStringLiteral("the values of %1 are not an object").arg(keyName);
            for (auto value = content.begin(); value != content.end(); ++value) {
                const QString problem = ValueProblem(value.value(), value.key(), keyName);
                if (!problem.isEmpty()) return problem;
            }
        } else {
            return QStringLiteral("the key %1 has the unknown member %2").arg(keyName, Quoted(member.key()));
        }
    }
    return {};
}

QString StoreProblem(const Json& store) {
    if (!store.is_object()) return QStringLiteral("it does not hold an object");
    for (auto root = store.begin(); root != store.end(); ++root) {
        // Compared without regard to case, as FindKey looks roots up the same way.
        const bool known = SameName(root.key(), RootName(RegistryRoot::LocalMachine)) ||
                           SameName(root.key(), RootName(RegistryRoot::ClassesRoot));
        if (!known) return QStringLiteral("the root %1 is unknown").arg(Quoted(root.key()));
        const QString problem = KeyProblem(root.value(), QString::fromStdString(root.key()), 0);
        if (!problem.isEmpty()) return problem;
    }
    return {};
}

// --- The file ---

[[noreturn]] void FailToRead(const QString& filePath, const QString& reason) {
    throw PlatformError(QStringLiteral("Cannot read the registry store %1: %2").arg(filePath, reason).toStdString());
}

[[noreturn]] void FailToWrite(const QString& filePath, const QString& reason) {
    throw PlatformError(QStringLiteral("Cannot write the registry store %1: %2").arg(filePath, reason).toStdString());
}

// A missing file is an empty store; a damaged one is left for the user to
// look at, never overwritten.
Json LoadStore(const QString& filePath) {
    QFile file(filePath);
    const QFileInfo info(filePath);
    // exists() is false for a link whose target is missing; the second test keeps such a link from
    // passing as an empty store, and the open below reports it instead.
    if (!info.exists() && !info.isSymLink()) return Json::object();
    if (!file.open(QIODevice::ReadOnly)) FailToRead(filePath, file.errorString());
    // One byte more than the limit is enough to tell that a file is too large without reading all
    // of it: 16777217 bytes read means refused.
    const QByteArray bytes = file.read(kMaxStoreBytes + 1);
    if (file.error() != QFileDevice::NoError) FailToRead(filePath, file.errorString());
    if (bytes.size() > kMaxStoreBytes)
        FailToRead(filePath, QStringLiteral("the file is larger than a registry store can be."));
    // With the last argument false, bad input gives a discarded value instead of a JSON exception,
    // so it can be reported as PlatformError. An empty file is bad input too, unlike a missing
    // one.
    Json store = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (store.is_discarded())
        FailToRead(filePath, QStringLiteral("the file is damaged (it is not valid JSON). Correct or remove it."));
    const QString problem = StoreProblem(store);
    if (!problem.isEmpty())
        FailToRead(filePath, QStringLiteral("the file is damaged (%1). Correct or remove it.").arg(problem));
    return store;
}

void SaveStore(const QString& filePath, const Json& store) {
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(folder)) FailToWrite(filePath, QStringLiteral("the folder %1 cannot be created.").arg(folder));
    // Invalid UTF-8 is replaced rather than left to make dump() throw; other non-ASCII text is
    // written unescaped.
    const std::string text = store.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
    // The bytes go to a temporary file until commit() puts it in place, so the failures below
    // leave the previous store as it was.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) FailToWrite(filePath, file.errorString());
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size) {
        const QString reason = file.errorString();
        file.cancelWriting();
        FailToWrite(filePath, reason);
    }
    if (!file.commit()) FailToWrite(filePath, file.errorString());
}

[[noreturn]] void FailOnValue(const QString& action, const QString& valueName, const QString& keyName,
                              const QString& reason) {
    throw PlatformError(
        QStringLiteral("Cannot %1 \"%2\" of the key %3: %4").arg(action, valueName, keyName, reason).toStdString());
}

[[noreturn]] void FailOnDefaultValue(const QString& action, const QString& keyName, const QString& reason) {
    throw PlatformError(
        QStringLiteral("Cannot %1 the default value of the key %2: %3").arg(action, keyName, reason).toStdString());
}

QString DefaultStoreFile() {
    // Looked up on every construction, so a changed XDG_CONFIG_HOME counts.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/brantle/registry.json");
}

}  // namespace

// The path is settled here; a later change of the environment does not move an existing object's
// store.
RegistryStore::RegistryStore() : filePath_(DefaultStoreFile()) {}

RegistryStore::RegistryStore(QString filePath) : filePath_(std::move(filePath)) {}

bool RegistryStore::KeyExists(RegistryRoot root, const QString& keyPath) const {
    Json store = LoadStore(filePath_);
    return FindKey(store, root, KeyPathParts(keyPath)) != nullptr;
}

void RegistryStore::CreateKey(RegistryRoot root, const QString& keyPath) {
    Json store = LoadStore(filePath_);
    // When the whole path already exists nothing is saved, and the file stays untouched.
    if (CreateKeyPath(store, root, KeyPathParts(keyPath))) SaveStore(filePath_, store);
}

std::int32_t RegistryStore::ReadInteger(RegistryRoot root, const QString& keyPath, const QString& valueName) const {
    const QString action = QStringLiteral("read the integer value");
    const QStringList parts = KeyPathParts(keyPath);
    Json store = LoadStore(filePath_);
    Json* key = FindKey(store, root, parts);
    // FailOnValue does not return, which is what makes the dereferences after these tests valid.
    if (key == nullptr)
        FailOnValue(action, valueName, KeyDisplayName(root, parts), QStringLiteral("the key does not exist."));
    const Json* value = FindValue(*key, valueName);
    if (value == nullptr)
        FailOnValue(action, valueName, KeyDisplayName(root, parts), QStringLiteral("it does not exist."));
    if (!IsValueOfType(*value, kIntegerType))
        FailOnValue(action, valueName, KeyDisplayName(root, parts),
                    QStringLiteral("it holds a string, not an integer."));
    return value->at(kDataMember).get<std::int32_t>();
}

void RegistryStore::WriteInteger(RegistryRoot root, const QString& keyPath, const QString& valueName,
                                 std::int32_t value) {
    const QStringList parts = KeyPathParts(keyPath);
    Json store = LoadStore(filePath_);
    Json* key = FindKey(store, root, parts);
    // Writing does not create keys: CreateKey has to come first, even for a value directly under a
    // root that the file does not hold yet.
    if (key == nullptr)
        FailOnValue(QStringLiteral("write the integer value"), valueName, KeyDisplayName(root, parts),
                    QStringLiteral("the key does not exist."));
    // A list of pairs that each start with a string becomes a JSON object with the two members
    // ValueProblem demands.
    WriteValue(*key, valueName, Json{{kTypeMember, kIntegerType}, {kDataMember, value}});
    SaveStore(filePath_, store);
}

void RegistryStore::WriteDefaultString(RegistryRoot root, const QString& keyPath, const QString& text) {
    const QStringList parts = KeyPathParts(keyPath);
    Json store = LoadStore(filePath_);
    Json* key = FindKey(store, root, parts);
    if (key == nullptr)
        FailOnDefaultValue(QStringLiteral("write"), KeyDisplayName(root, parts),
                           QStringLiteral("the key does not exist."));
    WriteValue(*key, QString(), Json{{kTypeMember, kStringType}, {kDataMember, text.toStdString()}});
    SaveStore(filePath_, store);
}

// A missing key, a missing value and a stored empty string all give an empty text; use KeyExists
// to tell a missing key apart. An unreadable or damaged store still raises.
QString RegistryStore::ReadDefaultString(RegistryRoot root, const QString& keyPath) const {
    const QStringList parts = KeyPathParts(keyPath);
    Json store = LoadStore(filePath_);
    Json* key = FindKey(store, root, parts);
    if (key == nullptr) return {};
    const Json* value = FindValue(*key, QString());
    if (value == nullptr) return {};
    if (!IsValueOfType(*value, kStringType))
        FailOnDefaultValue(QStringLiteral("read"), KeyDisplayName(root, parts),
                           QStringLiteral("it holds an integer, not a string."));
    return QString::fromStdString(value->at(kDataMember).get<std::string>());
}

bool RegistryStore::DeleteKey(RegistryRoot root, const QString& keyPath) {
    const QStringList parts = KeyPathParts(keyPath);
    if (parts.isEmpty()) return false;  // a root cannot be deleted
    try {
        Json store = LoadStore(filePath_);
        // Erasing needs the containing object, so the walk stops one key short: for
        // "SOFTWARE\Brantle" it finds "SOFTWARE" and the loop looks for "Brantle". For a single
        // part the parent is the root.
        Json* parent = FindKey(store, root, parts.mid(0, parts.size() - 1));
        if (parent == nullptr) return true;
        const auto subkeys = parent->find(kSubkeysMember);
        if (subkeys == parent->end()) return true;
        for (auto it = subkeys->begin(); it != subkeys->end(); ++it) {
            if (SameName(it.key(), parts.last())) {
                // The subkeys are nested in the erased member and go with it. The erase
                // invalidates the iterator, so the loop must not continue after it.
                subkeys->erase(it);
                SaveStore(filePath_, store);
                return true;
            }
        }
        // Nothing matched, so nothing is saved. The store was loaded all the same, so a damaged
        // file gives false even for a key that is not there.
        return true;
    } catch (const PlatformError&) {
        // Deleting reports nothing; the caller learns of it by the result.
        return false;
    }
}

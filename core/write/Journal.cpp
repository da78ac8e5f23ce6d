#include "write/Journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "io/TextUtils.h"
#include "write/PrivateFolder.h"

namespace {

// A file being written (an entry not yet whole, a staged new content) that
// no process finished is removed once it is this old.
constexpr std::int64_t kStaleTemporaryNs = std::int64_t{24} * 3600 * 1'000'000'000;
// A description longer than this is no description of ours.
constexpr std::uint64_t kMaxDescription = std::uint64_t{1} << 24;
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

// Wall-clock time, since the value is stored and later processes compare it with other entries and
// with file times.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Lower-case hex, as the names of entries already in journals have it.
std::string HexNumber(std::uint64_t value, int digits = 1) { return LowerCaseText(HexText64(value, digits)); }

// Device 0x801 and inode 255 give "D801-Iff-". The closing dash matters: without it inode 0x1f
// would also match the names of inode 0x1f2.
std::string FilePrefix(const FileIdentity& file) {
    return "D" + HexNumber(file.Device) + "-I" + HexNumber(file.Inode) + "-";
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Reason(int error) { return std::strerror(error); }

bool SyncFolder(int folder) { return ::fsync(folder) == 0; }

FileDescriptor CreateAt(int folder, const std::string& name) {
    return FileDescriptor(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
}

std::int64_t RoundUpToPage(std::int64_t value) {
    return (value + kJournalPageSize - 1) / kJournalPageSize * kJournalPageSize;
}

std::int64_t PageCount(const std::vector<Extent>& extents) {
    std::int64_t pages = 0;
    for (const Extent& extent : extents) pages += (extent.Length + kJournalPageSize - 1) / kJournalPageSize;
    return pages;
}

// Where the description begins: after the old bytes and the new ones (or
// the new content's page digests).
std::int64_t DescriptionOffset(const JournalEntry& entry) {
    if (entry.WholeFile) return entry.NewBytesAt() + PageCount(entry.NewData) * std::int64_t{sizeof(Sha256Digest)};
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < entry.Ranges.size(); ++i)
        bytes += entry.Ranges[i].Length * (i < entry.NewRanges ? 2 : 1);
    return bytes;
}

// The stretches of the entry's file that hold its bytes, in the order the
// digest reads them: holes of a whole old file are not among them.
std::vector<Extent> StoredExtents(const JournalEntry& entry) {
    if (!entry.WholeFile) return {{0, DescriptionOffset(entry)}};
    std::vector<Extent> stored = entry.OldData;
    const std::int64_t digests = DescriptionOffset(entry) - entry.NewBytesAt();
    if (digests > 0) stored.push_back({entry.NewBytesAt(), digests});
    return stored;
}

// The digest an entry carries over everything it holds: SHA-256 over the
// SHA-256 of each block (up to 1 MiB) of its stored stretches, in order, then
// over its description. The blocks are read and digested side by side on a
// few threads, so that proving a large entry costs a fraction of a pass.
Result<Sha256Digest> EntryDigest(int descriptor, const std::vector<Extent>& stored, std::string_view description) {
    std::vector<Extent> blocks;
    for (const Extent& extent : stored) {
        for (std::int64_t offset = extent.Offset; offset < extent.End();) {
            const std::int64_t length = std::min<std::int64_t>(kReadBlock, extent.End() - offset);
            blocks.push_back({offset, length});
            offset += length;
        }
    }
    std::vector<Sha256Digest> digests(blocks.size());
    const unsigned threads = static_cast<unsigned>(std::clamp<std::size_t>(
        std::thread::hardware_concurrency(), 1, std::min<std::size_t>(4, std::max<std::size_t>(blocks.size(), 1))));
    std::vector<int> errors(threads, 0);
    const auto work = [&](unsigned which) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = which; i < blocks.size(); i += threads) {
            bytes.resize(static_cast<std::size_t>(blocks[i].Length));
            if (!ReadAllAt(descriptor, blocks[i].Offset, bytes.data(), bytes.size())) {
                errors[which] = errno != 0 ? errno : EIO;
                return;
            }
            digests[i] = Sha256::Of(bytes);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned which = 1; which < threads; ++which) workers.emplace_back(work, which);
    work(0);
    for (std::thread& worker : workers) worker.join();
    for (const int error : errors) {
        if (error != 0) return Failure{FailureKind::CannotRead, Reason(error)};
    }
    Sha256 all;
    for (const Sha256Digest& digest : digests) all.Add(digest);
    all.Add(description);
    return all.Finish();
}

nlohmann::json ExtentsJson(const std::vector<Extent>& extents) {
    nlohmann::json list = nlohmann::json::array();
    for (const Extent& extent : extents) list.push_back({extent.Offset, extent.Length});
    return list;
}

nlohmann::json ToJson(const JournalEntry& entry) {
    nlohmann::json ranges = nlohmann::json::array();
    for (const JournalRange& range : entry.Ranges) {
        // Field names are the program's own, but a section's name comes from
        // the file: its exact bytes, escaped.
        ranges.push_back({{"offset", range.Offset}, {"length", range.Length}, {"field", JsonString(range.Field)}});
    }
    nlohmann::json json = {
        {"version", Journal::kFormatVersion},
        {"target", JsonString(entry.Target)},
        {"device", entry.File.Device},
        {"inode", entry.File.Inode},
        {"born", entry.File.BornNs},
        {"modified", entry.File.ModifiedNs},
        {"time", entry.TimeNs},
        {"command", entry.Command},
        {"wholeFile", entry.WholeFile},
        {"oldSize", entry.OldSize},
        {"newSize", entry.NewSize},
        {"ranges", ranges},
        {"newRanges", entry.NewRanges},
        {"undoes", entry.Undoes},
    };
    if (entry.WholeFile) {
        json["oldData"] = ExtentsJson(entry.OldData);
        json["newData"] = ExtentsJson(entry.NewData);
    }
    return json;
}

std::optional<std::vector<Extent>> ExtentsFromJson(const nlohmann::json& list, std::int64_t size, bool pageAligned) {
    std::vector<Extent> extents;
    std::int64_t end = 0;
    for (const auto& item : list) {
        const Extent extent{item.at(0).get<std::int64_t>(), item.at(1).get<std::int64_t>()};
        // In order, inside the file, and not overlapping.
        if (extent.Offset < end || extent.Length <= 0 || extent.Length > size || extent.Offset > size - extent.Length)
            return std::nullopt;
        if (pageAligned && extent.Offset % kJournalPageSize != 0) return std::nullopt;
        end = extent.End();
        extents.push_back(extent);
    }
    return extents;
}

// The entry a description gives, or why it is not one.
Result<JournalEntry> FromJson(const std::string& text) {
    const Failure damaged{FailureKind::CannotRead, "its description cannot be read"};
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return damaged;
    try {
        if (json.at("version").get<int>() != Journal::kFormatVersion) {
            return Failure{FailureKind::CannotRead, "it is of format " + std::to_string(json.at("version").get<int>()) +
                                                        ", not " + std::to_string(Journal::kFormatVersion)};
        }
        JournalEntry entry;
        const std::optional<std::string> target = BytesFromJsonString(json.at("target").get<std::string>());
        if (!target) return damaged;
        entry.Target = *target;
        entry.File.Device = json.at("device").get<std::uint64_t>();
        entry.File.Inode = json.at("inode").get<std::uint64_t>();
        entry.File.BornNs = json.at("born").get<std::int64_t>();
        entry.File.ModifiedNs = json.at("modified").get<std::int64_t>();
        entry.TimeNs = json.at("time").get<std::int64_t>();
        entry.Command = json.at("command").get<std::string>();
        entry.WholeFile = json.at("wholeFile").get<bool>();
        entry.OldSize = json.at("oldSize").get<std::int64_t>();
        entry.NewSize = json.at("newSize").get<std::int64_t>();
        for (const auto& range : json.at("ranges")) {
            const std::optional<std::string> field = BytesFromJsonString(range.at("field").get<std::string>());
            if (!field) return damaged;
            entry.Ranges.push_back(
                {range.at("offset").get<std::int64_t>(), range.at("length").get<std::int64_t>(), *field});
        }
        entry.NewRanges = json.at("newRanges").get<std::size_t>();
        entry.Undoes = json.at("undoes").get<std::string>();
        constexpr std::int64_t kLargest = std::int64_t{1} << 50;
        if (entry.OldSize < 0 || entry.NewSize < 0 || entry.OldSize > kLargest || entry.NewSize > kLargest ||
            entry.NewRanges > entry.Ranges.size())
            return damaged;
        for (const JournalRange& range : entry.Ranges) {
            if (range.Offset < 0 || range.Length < 0 || range.Offset > kLargest || range.Length > kLargest)
                return damaged;
        }
        if (entry.WholeFile) {
            if (entry.Ranges.size() != 1 || entry.Ranges[0].Offset != 0 || entry.Ranges[0].Length != entry.OldSize ||
                entry.NewRanges != 0)
                return damaged;
            const auto oldData = ExtentsFromJson(json.at("oldData"), entry.OldSize, false);
            const auto newData = ExtentsFromJson(json.at("newData"), entry.NewSize, true);
            if (!oldData || !newData) return damaged;
            entry.OldData = *oldData;
            entry.NewData = *newData;
        }
        return entry;
    } catch (const nlohmann::json::exception&) {
        return damaged;
    }
}

// The fixed end of an entry's file: a marker, the format, the description's
// length, the digest of the description and the digest of everything.
constexpr std::string_view kFooterMark = "\nBRANTLE-JOURNAL ";
constexpr std::size_t kFooterSize = kFooterMark.size() + 2 + 1 + 16 + 1 + 64 + 1 + 64 + 1;
// An entry of the first format ended in the marker and the length alone.
constexpr std::size_t kFirstFormatFooterSize = kFooterMark.size() + 16 + 1;

std::string Footer(std::size_t descriptionLength, const Sha256Digest& description, const Sha256Digest& all) {
    return std::string(kFooterMark) + HexNumber(Journal::kFormatVersion, 2) + " " + HexNumber(descriptionLength, 16) +
           " " + DigestText(description) + " " + DigestText(all) + "\n";
}

struct Footing {
    std::uint64_t DescriptionLength = 0;
    std::string DescriptionDigest;
    std::string AllDigest;
};

// The footer of an open entry file, or why it has none.
Result<Footing> ReadFooter(int descriptor, std::int64_t fileSize) {
    const auto damaged = [](const std::string& why) { return Failure{FailureKind::CannotRead, why}; };
    std::string footer(kFooterSize, '\0');
    if (fileSize < static_cast<std::int64_t>(kFooterSize) ||
        !ReadAllAt(descriptor, fileSize - static_cast<std::int64_t>(kFooterSize),
                   reinterpret_cast<std::uint8_t*>(footer.data()), kFooterSize) ||
        footer.compare(0, kFooterMark.size(), kFooterMark) != 0 || footer.back() != '\n') {
        std::string first(kFirstFormatFooterSize, '\0');
        if (fileSize >= static_cast<std::int64_t>(kFirstFormatFooterSize) &&
            ReadAllAt(descriptor, fileSize - static_cast<std::int64_t>(kFirstFormatFooterSize),
                      reinterpret_cast<std::uint8_t*>(first.data()), kFirstFormatFooterSize) &&
            first.compare(0, kFooterMark.size(), kFooterMark) == 0) {
            return damaged("it is of format 1, which carries no digest to prove it whole");
        }
        return damaged("it is cut short or is not a journal entry");
    }
    const std::string_view text(footer);
    std::size_t at = kFooterMark.size();
    const std::optional<std::uint64_t> version = ParseHexValue64(text.substr(at, 2), 2);
    at += 3;
    const std::optional<std::uint64_t> length = ParseHexValue64(text.substr(at, 16), 16);
    at += 17;
    if (!version || !length) return damaged("its footer is damaged");
    if (*version != static_cast<std::uint64_t>(Journal::kFormatVersion)) {
        return damaged("it is of format " + std::to_string(*version) + ", not " +
                       std::to_string(Journal::kFormatVersion));
    }
    Footing footing;
    footing.DescriptionLength = *length;
    footing.DescriptionDigest = std::string(text.substr(at, 64));
    footing.AllDigest = std::string(text.substr(at + 65, 64));
    return footing;
}

struct ReadEntry {
    JournalEntry Entry;
    Footing Foot;
    std::string Description;
};

// The description at the end of an open entry file, checked against its
// digest and against the file's length; why not, otherwise.
Result<ReadEntry> ReadDescription(int descriptor) {
    const auto damaged = [](const std::string& why) { return Failure{FailureKind::CannotRead, why}; };
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return damaged(Reason(errno));
    const std::int64_t size = info.st_size;
    Result<Footing> footer = ReadFooter(descriptor, size);
    if (!footer) return footer.error();
    const std::uint64_t length = footer.value().DescriptionLength;
    if (length > static_cast<std::uint64_t>(size) - kFooterSize || length > kMaxDescription)
        return damaged("its length is wrong");
    std::string text(length, '\0');
    const std::int64_t at = size - static_cast<std::int64_t>(kFooterSize) - static_cast<std::int64_t>(length);
    if (!ReadAllAt(descriptor, at, reinterpret_cast<std::uint8_t*>(text.data()), length)) return damaged(Reason(errno));
    if (DigestText(Sha256::Of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) !=
        footer.value().DescriptionDigest)
        return damaged("its description does not match its digest");
    Result<JournalEntry> entry = FromJson(text);
    if (!entry) return entry.error();
    // The bytes must all be there in front of the description, no more.
    if (DescriptionOffset(entry.value()) != at) return damaged("its length is wrong");
    return ReadEntry{std::move(entry.value()), footer.value(), std::move(text)};
}

struct CloseFolder {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Names of the folder's files (none when it cannot be read).
std::vector<std::string> FolderNames(int folder) {
    std::vector<std::string> names;
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return names;
    std::unique_ptr<DIR, CloseFolder> dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir.get());
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

// The time part of an ID ("...-T<hex>-P..."), for ordering without reading.
std::int64_t TimeOfId(const std::string& id) {
    // In "D801-Iff-T18-P2a-0" the digits are "18", which is 24. An ID without a readable time gets
    // 0 and so sorts as the oldest, first in line for pruning.
    const std::size_t at = id.find("-T");
    if (at == std::string::npos) return 0;
    const std::string_view digits = std::string_view(id).substr(at + 2);
    return static_cast<std::int64_t>(ParseHexValue64(digits.substr(0, digits.find('-')), 16).value_or(0));
}

std::string PrefixOfId(const std::string& id) {
    const std::size_t at = id.find("-T");
    return at == std::string::npos ? id : id.substr(0, at + 1);
}

// The folder of one file's entries, named by its device and inode.
std::string FileFolderOf(const std::string& idOrPrefix) {
    std::string prefix = PrefixOfId(idOrPrefix);
    if (!prefix.empty() && prefix.back() == '-') prefix.pop_back();
    return prefix;
}

// Opens (with create, makes) the folder of one file's entries inside the
// journal's, checked to be the user's alone as the journal's is.
Result<FileDescriptor> OpenFileFolder(const std::string& journal, const std::string& idOrPrefix, bool create) {
    Result<FileDescriptor> folder = OpenPrivateFolder(journal, create);
    if (!folder) return folder;
    const std::string name = FileFolderOf(idOrPrefix);
    if (create && ::mkdirat(folder.value().Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return Failure{FailureKind::CannotWrite,
                       "the journal " + journal + " cannot hold another folder (" + Reason(errno) + ")"};
    }
    FileDescriptor sub(::openat(folder.value().Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.IsOpen()) {
        if (errno == ENOENT) return Failure{FailureKind::CannotOpen, "the journal " + journal + " is empty"};
        return Failure{FailureKind::Refused, "the journal " + journal + "/" + name +
                                                 " is not private to this user: it is not a folder of its own"};
    }
    if (const std::string problem = PrivateFolderProblem(sub.Get()); !problem.empty()) {
        return Failure{FailureKind::Refused,
                       "the journal " + journal + "/" + name + " is not private to this user: " + problem};
    }
    return sub;
}

std::uint64_t ParseLimit(const char* text) {
    if (!text || !*text) return Journal::kDefaultLimit;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || !end || *end != '\0' || text[0] == '-') return Journal::kDefaultLimit;
    return value;
}

// Whether this process has not said this yet (and now counts it said).
bool FirstTimeTold(const std::string& sentence) {
    static std::mutex guard;
    static std::set<std::string> told;
    const std::lock_guard<std::mutex> lock(guard);
    return told.insert(sentence).second;
}

// The sentence of a write whose old bytes the journal cannot keep.
Failure NotKept(const JournalEntry& entry, const std::string& journal, const std::string& what) {
    return Failure{FailureKind::CannotWrite,
                   "Cannot write " + entry.Target + ": the bytes it would replace cannot be kept in the journal (" +
                       journal + "): " + what + ".\rNothing was written.",
                   true};
}

Failure OverLimit(const JournalEntry& entry, std::uint64_t limit, std::int64_t needed) {
    return Failure{FailureKind::Refused,
                   "Cannot write " + entry.Target + ": the journal keeps at most " + std::to_string(limit) +
                       " bytes (BRANTLE_JOURNAL_LIMIT), and this write must keep " + std::to_string(needed) +
                       ".\rNothing was written.",
                   true};
}

// An entry's file while it is made: ID.writing in its target's folder,
// removed on any failure, renamed ID.pending once whole and on the disk.
class EntryBeingWritten {
public:
    static Result<EntryBeingWritten> Start(const std::string& journal, const JournalEntry& entry) {
        Result<FileDescriptor> folder = OpenFileFolder(journal, entry.Id, true);
        if (!folder) {
            return Failure{
                folder.error().Kind == FailureKind::Refused ? FailureKind::Refused : FailureKind::CannotWrite,
                "Cannot write " + entry.Target + ": " + folder.error().Message + "; nothing was written.", true};
        }
        EntryBeingWritten made;
        made.name_ = entry.Id + ".writing";
        made.file_ = CreateAt(folder.value().Get(), made.name_);
        if (!made.file_.IsOpen()) return NotKept(entry, journal, Reason(errno));
        made.folder_ = std::move(folder.value());
        return made;
    }
    EntryBeingWritten(EntryBeingWritten&&) noexcept = default;
    EntryBeingWritten& operator=(EntryBeingWritten&&) noexcept = default;
    ~EntryBeingWritten() {
        if (!published_ && folder_.IsOpen()) ::unlinkat(folder_.Get(), name_.c_str(), 0);
    }

    FileDescriptor& File() { return file_; }
    // Renames the whole, flushed entry to ID.pending and flushes its folder.
    bool Publish(const std::string& id) {
        if (::renameat(folder_.Get(), name_.c_str(), folder_.Get(), (id + ".pending").c_str()) != 0) return false;
        published_ = true;
        return SyncFolder(folder_.Get());
    }

private:
    EntryBeingWritten() = default;
    FileDescriptor folder_;
    FileDescriptor file_;
    std::string name_;
    bool published_ = false;
};

}  // namespace

std::string JournalTimeText(std::int64_t ns) {
    const auto seconds = static_cast<std::time_t>(ns / 1'000'000'000);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return std::string(text.data(), length);
}

std::int64_t JournalEntry::BytesChanged() const {
    std::int64_t total = 0;
    for (const JournalRange& range : Ranges) total += range.Length;
    // Growth replaces no old bytes, so it is added on top: ranges of 4 and 8 in a file growing
    // from 100 to 120 give 32. A shrinking file adds nothing here.
    return total + std::max<std::int64_t>(0, NewSize - OldSize);
}

std::int64_t JournalEntry::NewBytesAt() const {
    if (WholeFile) return RoundUpToPage(OldSize);
    std::int64_t bytes = 0;
    for (const JournalRange& range : Ranges) bytes += range.Length;
    return bytes;
}

Journal::Journal(std::string folder, std::uint64_t limitBytes) : folder_(std::move(folder)), limit_(limitBytes) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

Journal Journal::ForUser() {
    const std::uint64_t limit = ParseLimit(std::getenv("BRANTLE_JOURNAL_LIMIT"));
    // Relative paths in this variable are to be ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        return Journal(std::string(state) + "/brantle/journal", limit);
    }
    // The home folder of the user this process acts as, not HOME: a command
    // run by root with another user's HOME must not use that user's folder.
    std::string home;
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        home = found->pw_dir;
    }
    // No home folder: no journal, and every write says so.
    if (home.empty()) return Journal(std::string{}, limit);
    if (home.size() > 1 && home.back() == '/') home.pop_back();
    return Journal((home == "/" ? std::string{} : home) + "/.local/state/brantle/journal", limit);
}

void Journal::NameEntry(JournalEntry& entry) const {
    static std::atomic<unsigned> counter{0};
    entry.TimeNs = NowNs();
    entry.Id = FilePrefix(entry.File) + "T" + HexNumber(static_cast<std::uint64_t>(entry.TimeNs)) + "-P" +
               HexNumber(static_cast<std::uint64_t>(::getpid())) + "-" + HexNumber(counter++);
    entry.Complete = false;
}

std::string Journal::EntryPath(const JournalEntry& entry) const {
    return folder_ + "/" + FileFolderOf(entry.Id) + "/" + entry.Id + (entry.Complete ? ".done" : ".pending");
}

std::string Journal::StagedPath(const JournalEntry& entry) const {
    return folder_ + "/" + FileFolderOf(entry.Id) + "/" + entry.Id + ".staged";
}

Result<std::string> Journal::CreateStaged(const JournalEntry& entry) const {
    Result<FileDescriptor> folder = OpenFileFolder(folder_, entry.Id, true);
    if (!folder) return folder.error();
    FileDescriptor file = CreateAt(folder.value().Get(), entry.Id + ".staged");
    if (!file.IsOpen()) {
        return Failure{FailureKind::CannotWrite,
                       "the journal " + folder_ + " cannot hold the new content (" + Reason(errno) + ")"};
    }
    return StagedPath(entry);
}

// Writes the description and footer after the stored bytes, already in
// file, puts the entry on the disk, and renames it into place as pending.
Status Journal::WriteEntry(JournalEntry& entry, FileDescriptor& file) const {
    const std::string description = ToJson(entry).dump();
    const Result<Sha256Digest> digest = EntryDigest(file.Get(), StoredExtents(entry), description);
    if (!digest) return digest.error();
    const Sha256Digest all = digest.value();
    const Sha256Digest own =
        Sha256::Of(std::span(reinterpret_cast<const std::uint8_t*>(description.data()), description.size()));
    const std::string footer = Footer(description.size(), own, all);
    const std::int64_t at = DescriptionOffset(entry);
    const auto text = [](const std::string& t) { return reinterpret_cast<const std::uint8_t*>(t.data()); };
    if (!WriteAllAt(file.Get(), at, text(description), description.size()) ||
        !WriteAllAt(file.Get(), at + static_cast<std::int64_t>(description.size()), text(footer), footer.size()) ||
        ::fsync(file.Get()) != 0 || !file.Close()) {
        return Failure{FailureKind::CannotWrite, Reason(errno)};
    }
    return {};
}

Status Journal::Begin(JournalEntry& entry, const std::vector<RangeSource>& oldBytes,
                      const std::vector<std::uint8_t>& newBytes, int targetDescriptor) {
    entry.WholeFile = false;
    entry.Ranges.clear();
    for (const RangeSource& source : oldBytes) entry.Ranges.push_back(source.Range);
    NameEntry(entry);
    const std::int64_t needed = DescriptionOffset(entry);
    if (static_cast<std::uint64_t>(needed) > limit_) return OverLimit(entry, limit_, needed);
    Result<EntryBeingWritten> made = EntryBeingWritten::Start(folder_, entry);
    if (!made) return made.error();
    FileDescriptor& file = made.value().File();
    // One file, written whole and put on the disk before the target is
    // touched: the old bytes, the new ones, the description at the end.
    std::int64_t offset = 0;
    for (const RangeSource& source : oldBytes) {
        const bool kept =
            source.Bytes.empty()
                ? CopyFileBytes(targetDescriptor, source.Range.Offset, file.Get(), offset, source.Range.Length)
                : WriteAllAt(file.Get(), offset, source.Bytes.data(), source.Bytes.size());
        if (!kept) return NotKept(entry, folder_, Reason(errno));
        offset += source.Range.Length;
    }
    if (!WriteAllAt(file.Get(), offset, newBytes.data(), newBytes.size()))
        return NotKept(entry, folder_, Reason(errno));
    if (Status written = WriteEntry(entry, file); !written) return NotKept(entry, folder_, written.error().Message);
    if (!made.value().Publish(entry.Id)) return NotKept(entry, folder_, Reason(errno));
    return {};
}

Status Journal::BeginWholeFile(JournalEntry& entry, int targetDescriptor, int stagedDescriptor,
                               const std::function<Status()>& makeNewContent,
                               const std::vector<Extent>* newContentData) {
    entry.WholeFile = true;
    entry.Ranges = {{0, entry.OldSize, "the whole file"}};
    entry.NewRanges = 0;
    // What the entry takes: the old file's data (its holes cost nothing)
    // and the new pages' digests.
    // The file's own data on the disk first, so that its holes are the file
    // system's settled answer, not one about pages still being written.
    if (::fdatasync(targetDescriptor) != 0 && errno != EINVAL) return NotKept(entry, folder_, Reason(errno));
    entry.OldData = DataExtents(targetDescriptor, entry.OldSize);
    std::int64_t oldData = 0;
    for (const Extent& extent : entry.OldData) oldData += extent.Length;
    if (static_cast<std::uint64_t>(oldData) > limit_) return OverLimit(entry, limit_, oldData);
    Result<EntryBeingWritten> entryFile = EntryBeingWritten::Start(folder_, entry);
    if (!entryFile) return entryFile.error();
    FileDescriptor& file = entryFile.value().File();
    const auto abandon = [&](int error) { return NotKept(entry, folder_, Reason(error)); };

    // The old bytes are copied into the entry while the new content is
    // made: both only read the target, and each takes about one pass over it.
    int copyError = 0;
    std::thread copier([&] {
        for (const Extent& extent : entry.OldData) {
            if (!CopyFileBytes(targetDescriptor, extent.Offset, file.Get(), extent.Offset, extent.Length)) {
                copyError = errno != 0 ? errno : EIO;
                return;
            }
        }
    });
    const Status made = makeNewContent();
    copier.join();
    if (!made) return made;
    if (copyError != 0) return abandon(copyError);

    struct stat stagedInfo {};
    if (::fstat(stagedDescriptor, &stagedInfo) != 0) return abandon(errno);
    entry.NewSize = stagedInfo.st_size;
    // Every page of the new content has a digest but in the holes its maker
    // says it left (an undo puts a sparse file back hole for hole): the
    // staged file was written a moment ago, and the file system's report of
    // its holes is not worth trusting.
    std::vector<Extent> newData;
    if (newContentData) {
        newData = *newContentData;
    } else if (entry.NewSize > 0) {
        newData.push_back({0, entry.NewSize});
    }
    for (Extent& extent : newData) {
        const std::int64_t start = std::min(extent.Offset, entry.NewSize) / kJournalPageSize * kJournalPageSize;
        const std::int64_t end =
            std::min(RoundUpToPage(std::min(extent.End(), entry.NewSize)), RoundUpToPage(entry.NewSize));
        extent = {start, std::max<std::int64_t>(0, end - start)};
    }
    entry.NewData.clear();
    for (const Extent& extent : newData) {
        if (extent.Length == 0) continue;
        if (!entry.NewData.empty() && extent.Offset <= entry.NewData.back().End()) {
            entry.NewData.back().Length =
                std::max(entry.NewData.back().End(), extent.End()) - entry.NewData.back().Offset;
        } else {
            entry.NewData.push_back(extent);
        }
    }
    // Cut the last page to the file's end.
    if (!entry.NewData.empty() && entry.NewData.back().End() > entry.NewSize)
        entry.NewData.back().Length = entry.NewSize - entry.NewData.back().Offset;
    const std::int64_t needed = oldData + PageCount(entry.NewData) * std::int64_t{sizeof(Sha256Digest)};
    if (static_cast<std::uint64_t>(needed) > limit_) return OverLimit(entry, limit_, needed);

    // The page digests, on a few threads: each takes every few blocks of
    // the new content, and the digests go into the entry in page order.
    struct Block {
        std::int64_t Offset;
        std::size_t Length;
        std::size_t FirstPage;
    };
    std::vector<Block> blocks;
    std::size_t pages = 0;
    for (const Extent& extent : entry.NewData) {
        for (std::int64_t offset = extent.Offset; offset < extent.End();) {
            const auto length = static_cast<std::size_t>(std::min<std::int64_t>(kReadBlock, extent.End() - offset));
            blocks.push_back({offset, length, pages});
            pages +=
                (length + static_cast<std::size_t>(kJournalPageSize) - 1) / static_cast<std::size_t>(kJournalPageSize);
            offset += static_cast<std::int64_t>(length);
        }
    }
    std::vector<std::uint8_t> digests(pages * sizeof(Sha256Digest));
    const unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<int> errors(threads, 0);
    const auto digestBlocks = [&](unsigned which) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = which; i < blocks.size(); i += threads) {
            const Block& item = blocks[i];
            bytes.resize(item.Length);
            if (!ReadAllAt(stagedDescriptor, item.Offset, bytes.data(), item.Length)) {
                errors[which] = errno != 0 ? errno : EIO;
                return;
            }
            std::size_t page = item.FirstPage;
            for (std::size_t inBlock = 0; inBlock < item.Length;
                 inBlock += static_cast<std::size_t>(kJournalPageSize), ++page) {
                const std::size_t pageLength = std::min<std::size_t>(kJournalPageSize, item.Length - inBlock);
                const Sha256Digest pageDigest = Sha256::Of(std::span(bytes).subspan(inBlock, pageLength));
                std::copy(pageDigest.begin(), pageDigest.end(),
                          digests.begin() + static_cast<std::ptrdiff_t>(page * sizeof(Sha256Digest)));
            }
        }
    };
    {
        std::vector<std::thread> workers;
        for (unsigned which = 1; which < threads && which < blocks.size(); ++which)
            workers.emplace_back(digestBlocks, which);
        digestBlocks(0);
        for (std::thread& worker : workers) worker.join();
    }
    for (const int error : errors) {
        if (error != 0) return abandon(error);
    }
    if (!WriteAllAt(file.Get(), entry.NewBytesAt(), digests.data(), digests.size())) return abandon(errno);
    if (Status done = WriteEntry(entry, file); !done) return NotKept(entry, folder_, done.error().Message);
    if (!entryFile.value().Publish(entry.Id)) return abandon(errno);
    return {};
}

Status Journal::Complete(JournalEntry& entry, const FileIdentity& after) {
    const auto failed = [&](int error) {
        return Failure{FailureKind::CannotWrite,
                       "the journal (" + folder_ + ") cannot record it (" + Reason(error) + ")"};
    };
    Result<FileDescriptor> folder = OpenFileFolder(folder_, entry.Id, false);
    if (!folder) return Failure{FailureKind::CannotWrite, folder.error().Message};
    const int at = folder.value().Get();
    // The state after the write is a note beside the entry, written without
    // a flush of its own: the rename and the folder's flush make the entry
    // complete, and a note lost in a crash only makes undo more careful.
    const std::string note = std::to_string(after.Size) + " " + std::to_string(after.ModifiedNs) + "\n";
    {
        // A note left by an earlier attempt is written over.
        FileDescriptor file(
            ::openat(at, (entry.Id + ".after").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.IsOpen())
            (void)WriteAllAt(file.Get(), 0, reinterpret_cast<const std::uint8_t*>(note.data()), note.size());
    }
    if (::renameat(at, (entry.Id + ".pending").c_str(), at, (entry.Id + ".done").c_str()) != 0) return failed(errno);
    if (!SyncFolder(at)) return failed(errno);
    entry.Complete = true;
    entry.After = after;
    Prune(entry.Id);
    return {};
}

Status Journal::Remove(const JournalEntry& entry) {
    if (entry.Id.empty()) return {};
    Result<FileDescriptor> folder = OpenFileFolder(folder_, entry.Id, false);
    if (!folder) {
        if (folder.error().Kind == FailureKind::CannotOpen) return {};  // nothing there to remove
        return Failure{FailureKind::CannotWrite, folder.error().Message};
    }
    const int at = folder.value().Get();
    int error = 0;
    for (const char* suffix : {".pending", ".done", ".after", ".staged", ".writing"}) {
        if (::unlinkat(at, (entry.Id + suffix).c_str(), 0) != 0 && errno != ENOENT && error == 0) error = errno;
    }
    if (!SyncFolder(at) && error == 0) error = errno;
    if (error != 0) {
        return Failure{FailureKind::CannotWrite,
                       "the journal (" + folder_ + ") cannot drop its entry (" + Reason(error) + ")"};
    }
    return {};
}

void Journal::SetAside(const JournalEntry& entry) const {
    Result<FileDescriptor> folder = OpenFileFolder(folder_, entry.Id, false);
    if (!folder) return;
    const int at = folder.value().Get();
    const std::string from = entry.Id + (entry.Complete ? ".done" : ".pending");
    ::renameat(at, from.c_str(), at, (entry.Id + ".damaged").c_str());
    ::unlinkat(at, (entry.Id + ".after").c_str(), 0);
    SyncFolder(at);
}

std::vector<JournalEntry> Journal::EntriesFor(const FileIdentity& file, const std::string& suffix,
                                              JournalNotes* notes) const {
    std::vector<JournalEntry> entries;
    Result<FileDescriptor> folder = OpenFileFolder(folder_, FilePrefix(file), false);
    if (!folder) {
        // An empty journal is the usual case; any other problem is told once
        // a process (a scan of thousands of files would say it for each).
        const bool missing = folder.error().Kind == FailureKind::CannotOpen &&
                             (folder_.empty() || folder.error().Message.find("is empty") != std::string::npos);
        if (notes && !missing && FirstTimeTold(folder.error().Message))
            notes->push_back(folder.error().Message + "; it was not used");
        return entries;
    }
    const int at = folder.value().Get();
    const std::string prefix = FilePrefix(file);
    for (const std::string& name : FolderNames(at)) {
        if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, suffix)) continue;
        const std::string id = name.substr(0, name.size() - suffix.size());
        FileDescriptor descriptor(::openat(at, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!descriptor.IsOpen()) continue;  // gone meanwhile: another process finished with it
        JournalEntry named;
        named.Id = id;
        named.Complete = suffix == ".done";
        if (const std::string problem = PrivateFileProblem(descriptor.Get()); !problem.empty()) {
            if (notes) {
                notes->push_back("the journal's entry " + folder_ + "/" + FileFolderOf(id) + "/" + name +
                                 " was not used: " + problem + ".");
            }
            continue;
        }
        Result<ReadEntry> read = ReadDescription(descriptor.Get());
        if (!read) {
            SetAside(named);
            if (notes) {
                notes->push_back("the journal's entry " + folder_ + "/" + FileFolderOf(id) + "/" + name +
                                 " is damaged (" + read.error().Message + "): it was set aside as " + id +
                                 ".damaged and not applied; the file was left as it is.");
            }
            continue;
        }
        JournalEntry& entry = read.value().Entry;
        // The entry must name this very file: device, inode and time of
        // birth (0 only where the file system keeps none, for both).
        if (!entry.File.SameFile(file) || entry.File.BornNs != file.BornNs) continue;
        entry.Id = id;
        entry.Complete = named.Complete;
        if (entry.Complete) {
            FileDescriptor after(::openat(at, (id + ".after").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            std::array<char, 128> buffer{};
            const ssize_t got = after.IsOpen() && PrivateFileProblem(after.Get()).empty()
                                    ? ::pread(after.Get(), buffer.data(), 127, 0)
                                    : -1;
            std::istringstream note(got > 0 ? std::string(buffer.data(), static_cast<std::size_t>(got)) : "");
            FileIdentity afterWrite = file;
            if (note >> afterWrite.Size >> afterWrite.ModifiedNs) entry.After = afterWrite;
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const JournalEntry& a, const JournalEntry& b) { return a.TimeNs < b.TimeNs; });
    return entries;
}

std::vector<JournalEntry> Journal::PendingFor(const FileIdentity& file, JournalNotes* notes) const {
    return EntriesFor(file, ".pending", notes);
}

std::vector<JournalEntry> Journal::CompleteFor(const FileIdentity& file, JournalNotes* notes) const {
    return EntriesFor(file, ".done", notes);
}

bool Journal::HasComplete(const std::string& id) const {
    if (id.empty()) return false;
    Result<FileDescriptor> folder = OpenFileFolder(folder_, id, false);
    if (!folder) return false;
    struct stat info {};
    return ::fstatat(folder.value().Get(), (id + ".done").c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<FileDescriptor> Journal::OpenEntry(const JournalEntry& entry) const {
    const auto failed = [&](const std::string& why) {
        return Failure{FailureKind::CannotRead, "The journal's copy of that write to " + entry.Target + " (" +
                                                    EntryPath(entry) + ") cannot be read: " + why + "."};
    };
    Result<FileDescriptor> folder = OpenFileFolder(folder_, entry.Id, false);
    if (!folder) return failed(folder.error().Message);
    const std::string name = entry.Id + (entry.Complete ? ".done" : ".pending");
    FileDescriptor file(::openat(folder.value().Get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.IsOpen()) return failed(Reason(errno));
    if (const std::string problem = PrivateFileProblem(file.Get()); !problem.empty()) return failed(problem);
    return file;
}

Status Journal::Verify(const JournalEntry& entry) const {
    Result<FileDescriptor> file = OpenEntry(entry);
    if (!file) return file.error();
    const auto damaged = [&](const std::string& why) {
        return Failure{FailureKind::CannotRead, "The journal's entry " + EntryPath(entry) + " for " + entry.Target +
                                                    " is damaged (" + why + "): it was set aside and not applied."};
    };
    Result<ReadEntry> read = ReadDescription(file.value().Get());
    if (!read) return damaged(read.error().Message);
    const Result<Sha256Digest> digest =
        EntryDigest(file.value().Get(), StoredExtents(read.value().Entry), read.value().Description);
    if (!digest) return damaged(digest.error().Message);
    if (DigestText(digest.value()) != read.value().Foot.AllDigest)
        return damaged("its bytes do not match their digest");
    return {};
}

Status Journal::Restore(const JournalEntry& entry, int targetDescriptor) const {
    const auto failed = [&](int error) {
        return Failure{FailureKind::CannotWrite, "Cannot put " + entry.Target + " back from the journal (" + folder_ +
                                                     "): " + Reason(error) + "."};
    };
    Result<FileDescriptor> old = OpenEntry(entry);
    if (!old) return old.error();
    if (entry.WholeFile) {
        // The old file hole for hole: its data, and zeros where it had none.
        std::int64_t position = 0;
        for (const Extent& extent : entry.OldData) {
            if (!ZeroFileRange(targetDescriptor, position, extent.Offset - position) ||
                !CopyFileBytes(old.value().Get(), extent.Offset, targetDescriptor, extent.Offset, extent.Length))
                return failed(errno);
            position = extent.End();
        }
        if (!ZeroFileRange(targetDescriptor, position, entry.OldSize - position)) return failed(errno);
    } else {
        std::int64_t at = 0;
        for (const JournalRange& range : entry.Ranges) {
            if (!CopyFileBytes(old.value().Get(), at, targetDescriptor, range.Offset, range.Length))
                return failed(errno);
            at += range.Length;
        }
    }
    if (::ftruncate(targetDescriptor, static_cast<off_t>(entry.OldSize)) != 0 || ::fsync(targetDescriptor) != 0)
        return failed(errno);
    return {};
}

Result<std::vector<std::uint8_t>> Journal::NewBytes(const JournalEntry& entry) const {
    std::int64_t length = 0;
    for (std::size_t i = 0; i < entry.NewRanges; ++i) length += entry.Ranges[i].Length;
    return ReadBytes(entry, entry.NewBytesAt(), length);
}

Result<std::vector<std::uint8_t>> Journal::OldBytes(const JournalEntry& entry) const {
    std::int64_t length = 0;
    for (const JournalRange& range : entry.Ranges) length += range.Length;
    return ReadBytes(entry, 0, length);
}

Result<std::vector<Sha256Digest>> Journal::PageDigests(const JournalEntry& entry) const {
    const std::int64_t pages = PageCount(entry.NewData);
    Result<std::vector<std::uint8_t>> bytes =
        ReadBytes(entry, entry.NewBytesAt(), pages * std::int64_t{sizeof(Sha256Digest)});
    if (!bytes) return bytes.error();
    std::vector<Sha256Digest> digests(static_cast<std::size_t>(pages));
    for (std::size_t i = 0; i < digests.size(); ++i)
        std::copy_n(bytes.value().begin() + static_cast<std::ptrdiff_t>(i * sizeof(Sha256Digest)), sizeof(Sha256Digest),
                    digests[i].begin());
    return digests;
}

Result<std::vector<std::uint8_t>> Journal::ReadBytes(const JournalEntry& entry, std::int64_t offset,
                                                     std::int64_t length) const {
    // Only entries of a few ranges are read whole; a whole file never is.
    if (length < 0 || length > (std::int64_t{1} << 30)) {
        return Failure{FailureKind::CannotRead,
                       "The journal's copy of that write to " + entry.Target + " is too large to read at once."};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (length == 0) return bytes;
    Result<FileDescriptor> file = OpenEntry(entry);
    if (!file) return file.error();
    if (!ReadAllAt(file.value().Get(), offset, bytes.data(), bytes.size())) {
        return Failure{FailureKind::CannotRead, "The journal's copy of that write to " + entry.Target + " (in " +
                                                    folder_ + ") cannot be read: " + Reason(errno) + "."};
    }
    return bytes;
}

void Journal::Prune(const std::string& keepId) {
    struct Item {
        std::string Id;
        std::int64_t Time;
    };
    Result<FileDescriptor> opened = OpenPrivateFolder(folder_, false);
    if (!opened) return;
    std::uint64_t total = 0;
    std::vector<Item> complete;
    std::set<std::string> pendingFiles;
    const std::int64_t now = NowNs();
    // One folder per file: each is looked at, and an empty one removed.
    for (const std::string& fileFolder : FolderNames(opened.value().Get())) {
        Result<FileDescriptor> sub = OpenFileFolder(folder_, fileFolder, false);
        if (!sub) continue;
        const int folder = sub.value().Get();
        const std::vector<std::string> names = FolderNames(folder);
        if (names.empty()) {
            ::unlinkat(opened.value().Get(), fileFolder.c_str(), AT_REMOVEDIR);
            continue;
        }
        for (const std::string& name : names) {
            struct stat info {};
            if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
            const std::size_t dot = name.rfind('.');
            if (dot == std::string::npos) continue;
            const std::string id = name.substr(0, dot);
            // A file being written that its process never finished, a staged
            // content left by a crash, or a note whose entry is gone, a day on.
            const bool old = now - static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 > kStaleTemporaryNs;
            if (old && (EndsWith(name, ".writing") || EndsWith(name, ".staged") ||
                        (EndsWith(name, ".after") && !HasComplete(id)))) {
                ::unlinkat(folder, name.c_str(), 0);
                continue;
            }
            // What the entries take on the disk, not their length: a journal
            // of many small entries is bounded too, and holes cost nothing.
            total += static_cast<std::uint64_t>(info.st_blocks) * 512;
            if (EndsWith(name, ".pending")) pendingFiles.insert(PrefixOfId(id));
            if (EndsWith(name, ".done") && id != keepId) complete.push_back({id, TimeOfId(id)});
        }
    }
    if (total <= limit_ && complete.size() < kMaxEntries) return;
    std::sort(complete.begin(), complete.end(), [](const Item& a, const Item& b) { return a.Time < b.Time; });
    // The newest complete write of a file with a pending one stays: undo
    // goes back to it once the pending one is put back.
    std::set<std::string> keep;
    for (auto item = complete.rbegin(); item != complete.rend(); ++item) {
        const std::string prefix = PrefixOfId(item->Id);
        if (pendingFiles.count(prefix) && keep.insert(prefix).second) item->Time = -1;
    }
    std::size_t count = complete.size();
    for (const Item& item : complete) {
        if (total <= limit_ && count < kMaxEntries) break;
        if (item.Time < 0) continue;
        Result<FileDescriptor> sub = OpenFileFolder(folder_, item.Id, false);
        if (!sub) continue;
        for (const char* suffix : {".done", ".after"}) {
            struct stat info {};
            const std::string name = item.Id + suffix;
            if (::fstatat(sub.value().Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                total -= std::min(total, static_cast<std::uint64_t>(info.st_blocks) * 512);
            ::unlinkat(sub.value().Get(), name.c_str(), 0);
        }
        SyncFolder(sub.value().Get());
        --count;
    }
}

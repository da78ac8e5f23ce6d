#include "Journal.h"

#include <dirent.h>
#include <fcntl.h>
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
#include <nlohmann/json.hpp>

#include "FileDescriptor.h"

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// A description being written that never got renamed into place (the
// process died first) is removed once it is this old.
constexpr std::int64_t kStaleTemporaryNs = std::int64_t{24} * 3600 * 1'000'000'000;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string HexNumber(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::string FilePrefix(const FileIdentity& file) {
    return "D" + HexNumber(file.Device) + "-I" + HexNumber(file.Inode) + "-";
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Makes folder and the folders above it, private to the user.
bool MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

bool SyncFolder(const std::string& folder) {
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return descriptor.IsOpen() && ::fsync(descriptor.Get()) == 0;
}

bool WriteAll(int descriptor, std::int64_t offset, const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t put =
            ::pwrite(descriptor, data + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

FileDescriptor CreateFile(const std::string& path) {
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
}

nlohmann::json ToJson(const JournalEntry& entry) {
    nlohmann::json ranges = nlohmann::json::array();
    for (const JournalRange& range : entry.Ranges) {
        ranges.push_back({{"offset", range.Offset}, {"length", range.Length}, {"field", range.Field}});
    }
    nlohmann::json json = {
        {"version", 1},
        {"target", entry.Target},
        {"device", entry.File.Device},
        {"inode", entry.File.Inode},
        {"born", entry.File.BornNs},
        {"time", entry.TimeNs},
        {"command", entry.Command},
        {"wholeFile", entry.WholeFile},
        {"oldSize", entry.OldSize},
        {"newSize", entry.NewSize},
        {"ranges", ranges},
        {"newRanges", entry.NewRanges},
        {"undoes", entry.Undoes},
    };
    if (entry.AfterHash) json["afterHash"] = *entry.AfterHash;
    return json;
}

std::optional<JournalEntry> FromJson(const std::string& text) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    try {
        JournalEntry entry;
        entry.Target = json.at("target").get<std::string>();
        entry.File.Device = json.at("device").get<std::uint64_t>();
        entry.File.Inode = json.at("inode").get<std::uint64_t>();
        entry.File.BornNs = json.at("born").get<std::int64_t>();
        entry.TimeNs = json.at("time").get<std::int64_t>();
        entry.Command = json.at("command").get<std::string>();
        entry.WholeFile = json.at("wholeFile").get<bool>();
        entry.OldSize = json.at("oldSize").get<std::int64_t>();
        entry.NewSize = json.at("newSize").get<std::int64_t>();
        for (const auto& range : json.at("ranges")) {
            entry.Ranges.push_back({range.at("offset").get<std::int64_t>(), range.at("length").get<std::int64_t>(),
                                    range.at("field").get<std::string>()});
        }
        entry.NewRanges = json.at("newRanges").get<std::size_t>();
        entry.Undoes = json.at("undoes").get<std::string>();
        if (json.contains("afterHash")) entry.AfterHash = json.at("afterHash").get<std::uint64_t>();
        for (const JournalRange& range : entry.Ranges) {
            if (range.Offset < 0 || range.Length < 0) return std::nullopt;
        }
        if (entry.OldSize < 0 || entry.NewRanges > entry.Ranges.size()) return std::nullopt;
        return entry;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!descriptor.IsOpen()) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Names of the folder's files (none when it cannot be read).
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    struct CloseFolder {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, CloseFolder> dir(::opendir(folder.c_str()));
    if (!dir) return names;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

// The time part of an ID ("...-T<hex>-P..."), for ordering without reading.
std::int64_t TimeOfId(const std::string& id) {
    const std::size_t at = id.find("-T");
    if (at == std::string::npos) return 0;
    return static_cast<std::int64_t>(std::strtoull(id.c_str() + at + 2, nullptr, 16));
}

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
    return total + std::max<std::int64_t>(0, NewSize - OldSize);
}

Journal::Journal(std::string folder, std::uint64_t limitBytes) : folder_(std::move(folder)), limit_(limitBytes) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

Journal Journal::ForUser() {
    std::uint64_t limit = kDefaultLimit;
    if (const char* text = std::getenv("BRANTLE_JOURNAL_LIMIT"); text && *text) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (end && *end == '\0') limit = value;
    }
    // Relative paths in these variables are to be ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        return Journal(std::string(state) + "/brantle/journal", limit);
    }
    const char* home = std::getenv("HOME");
    return Journal(std::string(home && home[0] == '/' ? home : "/tmp") + "/.local/state/brantle/journal", limit);
}

Status Journal::Begin(JournalEntry& entry, const std::vector<RangeSource>& oldBytes,
                      const std::vector<std::uint8_t>& newBytes, int targetDescriptor) {
    static std::atomic<unsigned> counter{0};
    const auto failed = [this, &entry](const std::string& what) {
        return Failure{FailureKind::CannotWrite,
                       "Cannot write " + entry.Target + ": the bytes it would replace cannot be kept in the journal (" +
                           folder_ + "): " + what + ".\rNothing was written.",
                       true};
    };
    if (!MakeFolders(folder_)) return failed(std::strerror(errno));
    entry.TimeNs = NowNs();
    entry.Id = FilePrefix(entry.File) + "T" + HexNumber(static_cast<std::uint64_t>(entry.TimeNs)) + "-P" +
               HexNumber(static_cast<std::uint64_t>(::getpid())) + "-" + HexNumber(counter++);
    entry.Ranges.clear();
    for (const RangeSource& source : oldBytes) entry.Ranges.push_back(source.Range);
    entry.Complete = false;
    const std::string base = folder_ + "/" + entry.Id;

    {
        FileDescriptor old = CreateFile(base + ".old");
        if (!old.IsOpen()) return failed(std::strerror(errno));
        std::int64_t at = 0;
        for (const RangeSource& source : oldBytes) {
            const bool kept = source.Bytes.empty() ? CopyFileBytes(targetDescriptor, source.Range.Offset, old.Get(), at,
                                                                   source.Range.Length)
                                                   : WriteAll(old.Get(), at, source.Bytes.data(), source.Bytes.size());
            if (!kept) {
                const std::string reason = std::strerror(errno);
                Remove(entry);
                return failed(reason);
            }
            at += source.Range.Length;
        }
        if (::fsync(old.Get()) != 0 || !old.Close()) {
            Remove(entry);
            return failed("the disk is full");
        }
    }
    if (!newBytes.empty()) {
        FileDescriptor fresh = CreateFile(base + ".new");
        if (!fresh.IsOpen() || !WriteAll(fresh.Get(), 0, newBytes.data(), newBytes.size()) ||
            ::fsync(fresh.Get()) != 0 || !fresh.Close()) {
            Remove(entry);
            return failed("the disk is full");
        }
    }
    const std::string text = ToJson(entry).dump();
    {
        FileDescriptor description = CreateFile(base + ".tmp");
        if (!description.IsOpen() ||
            !WriteAll(description.Get(), 0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) ||
            ::fsync(description.Get()) != 0 || !description.Close() ||
            ::rename((base + ".tmp").c_str(), (base + ".pending").c_str()) != 0 || !SyncFolder(folder_)) {
            Remove(entry);
            return failed("the disk is full");
        }
    }
    return {};
}

Status Journal::Complete(JournalEntry& entry) {
    entry.Complete = true;
    const std::string base = folder_ + "/" + entry.Id;
    const std::string text = ToJson(entry).dump();
    FileDescriptor description = CreateFile(base + ".tmp");
    if (!description.IsOpen() ||
        !WriteAll(description.Get(), 0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) ||
        ::fsync(description.Get()) != 0 || !description.Close() ||
        ::rename((base + ".tmp").c_str(), (base + ".done").c_str()) != 0) {
        ::unlink((base + ".tmp").c_str());
        return Failure{FailureKind::CannotWrite, "The write to " + entry.Target + " is done, but the journal (" +
                                                     folder_ + ") cannot record it: the disk is full."};
    }
    ::unlink((base + ".pending").c_str());
    SyncFolder(folder_);
    Prune(entry.Id);
    return {};
}

void Journal::Remove(const JournalEntry& entry) {
    if (entry.Id.empty()) return;
    const std::string base = folder_ + "/" + entry.Id;
    // The description first: an entry without it is never read again.
    for (const char* suffix : {".pending", ".done", ".tmp", ".new", ".old"}) ::unlink((base + suffix).c_str());
    SyncFolder(folder_);
}

std::vector<JournalEntry> Journal::EntriesFor(const FileIdentity& file, const std::string& suffix) const {
    const std::string prefix = FilePrefix(file);
    std::vector<JournalEntry> entries;
    for (const std::string& name : FolderNames(folder_)) {
        if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, suffix)) continue;
        const std::optional<std::string> text = ReadWholeFile(folder_ + "/" + name);
        if (!text) continue;
        std::optional<JournalEntry> entry = FromJson(*text);
        if (!entry || !entry->File.SameFile(file)) continue;
        // An entry older than the file belongs to an earlier file that had
        // the same inode.
        if (file.BornNs != 0 && entry->File.BornNs != 0 && entry->File.BornNs != file.BornNs) continue;
        entry->Id = name.substr(0, name.size() - suffix.size());
        entry->Complete = suffix == ".done";
        entries.push_back(std::move(*entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const JournalEntry& a, const JournalEntry& b) { return a.TimeNs < b.TimeNs; });
    return entries;
}

std::vector<JournalEntry> Journal::PendingFor(const FileIdentity& file) const {
    std::vector<JournalEntry> pending = EntriesFor(file, ".pending");
    // A pending description beside a complete one is the leftover of a
    // completion that died before removing it.
    std::erase_if(pending, [this](const JournalEntry& entry) {
        if (!HasComplete(entry.Id)) return false;
        ::unlink((folder_ + "/" + entry.Id + ".pending").c_str());
        return true;
    });
    return pending;
}

std::vector<JournalEntry> Journal::CompleteFor(const FileIdentity& file) const { return EntriesFor(file, ".done"); }

bool Journal::AnyPending() const {
    const std::vector<std::string> names = FolderNames(folder_);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return EndsWith(name, ".pending"); });
}

bool Journal::HasComplete(const std::string& id) const {
    struct stat info {};
    return !id.empty() && ::stat((folder_ + "/" + id + ".done").c_str(), &info) == 0;
}

std::string Journal::OldBytesPath(const JournalEntry& entry) const { return folder_ + "/" + entry.Id + ".old"; }

Status Journal::Restore(const JournalEntry& entry, int targetDescriptor) const {
    const auto failed = [&] {
        return Failure{FailureKind::CannotWrite, "Cannot put " + entry.Target + " back from the journal (" + folder_ +
                                                     "): " + std::strerror(errno) + "."};
    };
    FileDescriptor old(::open(OldBytesPath(entry).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!old.IsOpen()) return failed();
    std::int64_t at = 0;
    for (const JournalRange& range : entry.Ranges) {
        if (!CopyFileBytes(old.Get(), at, targetDescriptor, range.Offset, range.Length)) return failed();
        at += range.Length;
    }
    if (::ftruncate(targetDescriptor, static_cast<off_t>(entry.OldSize)) != 0 || ::fsync(targetDescriptor) != 0)
        return failed();
    return {};
}

Result<std::vector<std::uint8_t>> Journal::NewBytes(const JournalEntry& entry) const {
    std::int64_t length = 0;
    for (std::size_t i = 0; i < entry.NewRanges; ++i) length += entry.Ranges[i].Length;
    return ReadBlob(entry, ".new", length);
}

Result<std::vector<std::uint8_t>> Journal::OldBytes(const JournalEntry& entry) const {
    std::int64_t length = 0;
    for (const JournalRange& range : entry.Ranges) length += range.Length;
    return ReadBlob(entry, ".old", length);
}

Result<std::vector<std::uint8_t>> Journal::ReadBlob(const JournalEntry& entry, const char* suffix,
                                                    std::int64_t length) const {
    std::vector<std::uint8_t> bytes;
    if (length == 0) return bytes;
    const std::optional<std::string> text = ReadWholeFile(folder_ + "/" + entry.Id + suffix);
    if (!text || static_cast<std::int64_t>(text->size()) != length) {
        return Failure{FailureKind::CannotRead, "The journal's copy of that write to " + entry.Target + " (in " +
                                                    folder_ + ") is missing or damaged."};
    }
    bytes.assign(text->begin(), text->end());
    return bytes;
}

void Journal::Prune(const std::string& keepId) {
    struct Item {
        std::string Id;
        std::int64_t Time;
    };
    std::uint64_t total = 0;
    std::vector<Item> complete;
    const std::int64_t now = NowNs();
    for (const std::string& name : FolderNames(folder_)) {
        struct stat info {};
        const std::string path = folder_ + "/" + name;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string id = name.substr(0, dot);
        // What a process that died while making an entry left: a description
        // never renamed into place, or bytes that no description names.
        const bool old = now - static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 > kStaleTemporaryNs;
        const auto described = [&] {
            struct stat other {};
            const std::string base = folder_ + "/" + id;
            return ::stat((base + ".pending").c_str(), &other) == 0 || ::stat((base + ".done").c_str(), &other) == 0;
        };
        if (old && (EndsWith(name, ".tmp") || !described())) {
            ::unlink(path.c_str());
            continue;
        }
        total += static_cast<std::uint64_t>(info.st_size);
        if (EndsWith(name, ".done") && id != keepId) complete.push_back({id, TimeOfId(id)});
    }
    if (total <= limit_) return;
    std::sort(complete.begin(), complete.end(), [](const Item& a, const Item& b) { return a.Time < b.Time; });
    for (const Item& item : complete) {
        if (total <= limit_) break;
        const std::string base = folder_ + "/" + item.Id;
        for (const char* suffix : {".done", ".new", ".old"}) {
            struct stat info {};
            if (::stat((base + suffix).c_str(), &info) == 0)
                total -= std::min(total, static_cast<std::uint64_t>(info.st_size));
            ::unlink((base + suffix).c_str());
        }
    }
    SyncFolder(folder_);
}

std::optional<std::uint64_t> ContentHash(int descriptor, std::int64_t size) {
    // FNV-1a over 8-byte words: quick, and enough to tell a file that was
    // changed since from one that was not.
    constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    std::vector<std::uint8_t> block(kCopyBlock);
    for (std::int64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - at, kCopyBlock));
        const ssize_t got = ::pread(descriptor, block.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        const auto length = static_cast<std::size_t>(got);
        std::size_t k = 0;
        for (; k + 8 <= length; k += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, block.data() + k, 8);
            hash = (hash ^ word) * kPrime;
        }
        for (; k < length; ++k) hash = (hash ^ block[k]) * kPrime;
        at += got;
    }
    return hash ^ static_cast<std::uint64_t>(size);
}

bool CopyFileBytes(int from, std::int64_t fromOffset, int to, std::int64_t toOffset, std::int64_t length) {
    std::int64_t done = 0;
    bool kernel = true;
    while (kernel && done < length) {
        loff_t in = fromOffset + done;
        loff_t out = toOffset + done;
        const ssize_t put = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(length - done), 0);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF ||
                        errno == EPERM)) {
            kernel = false;  // these file systems cannot: the buffer does the rest
            break;
        }
        if (put < 0) return false;
        if (put == 0) return false;  // the source ended early
        done += put;
    }
    std::vector<std::uint8_t> block;
    while (done < length) {
        if (block.empty()) block.resize(kCopyBlock);
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kCopyBlock));
        const ssize_t got = ::pread(from, block.data(), want, static_cast<off_t>(fromOffset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (!WriteAll(to, toOffset + done, block.data(), static_cast<std::size_t>(got))) return false;
        done += got;
    }
    return true;
}

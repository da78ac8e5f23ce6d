/*
 * Each write gets one file holding the old bytes, the new bytes, a JSON description and a fixed
 * footer. Begin puts it on disk as ".pending" before the target is touched, and Complete renames
 * it to ".done" once the target is written. Lookups pick files by the device and inode in their
 * names and drop those whose footer or lengths do not add up. Restore, OldBytes and NewBytes find
 * their bytes by adding up the ranges in stored order, so that order must never change.
 */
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
#include <sstream>
#include <string_view>

#include "FileDescriptor.h"
#include "TextUtils.h"

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// A description being written that never got renamed into place (the
// process died first) is removed once it is this old.
constexpr std::int64_t kStaleTemporaryNs = std::int64_t{24} * 3600 * 1'000'000'000;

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

// Makes folder and the folders above it, private to the user.
bool MakeFolders(const std::string& folder) {
    // The search starts at 1 to step over the root's slash: "/a/b" makes "/a", then the whole path
    // when no slash is left. EEXIST is fine, as another process may have made the folder in the
    // meantime.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

// Flushing a file does not secure its name; a creation or rename lasts through a crash only once
// the folder is flushed too.
bool SyncFolder(const std::string& folder) {
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return descriptor.IsOpen() && ::fsync(descriptor.Get()) == 0;
}

bool WriteAll(int descriptor, std::int64_t offset, const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        // pwrite may take fewer bytes than asked for, so each turn goes on from what is already
        // done.
        const ssize_t put =
            ::pwrite(descriptor, data + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        // A result of zero counts as a failure, or the loop would never end.
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

FileDescriptor CreateFile(const std::string& path) {
    // O_EXCL refuses a name that exists and O_NOFOLLOW a link. Mode 0600 keeps the copied contents
    // readable by the user alone, even if the target was open to others.
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
}

// Id, Complete and After are not stored, because EntriesFor takes them from the file's name and
// the note beside it. File.Size is left out too, so an identity read back is not Known().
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
    return json;
}

std::optional<JournalEntry> FromJson(const std::string& text) {
    // Parsing reports bad text as a discarded value instead of throwing. A missing key or a wrong
    // type still throws from at and get, which the handler below turns into nullopt.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    try {
        JournalEntry entry;
        entry.Target = json.at("target").get<std::string>();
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
            entry.Ranges.push_back({range.at("offset").get<std::int64_t>(), range.at("length").get<std::int64_t>(),
                                    range.at("field").get<std::string>()});
        }
        entry.NewRanges = json.at("newRanges").get<std::size_t>();
        entry.Undoes = json.at("undoes").get<std::string>();
        for (const JournalRange& range : entry.Ranges) {
            // Later code adds up lengths to find positions, and a negative one would move every
            // range behind it.
            if (range.Offset < 0 || range.Length < 0) return std::nullopt;
        }
        // NewBytes indexes Ranges up to NewRanges without a check of its own, so the bound is
        // enforced here.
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

// The fixed end of an entry's file: a marker and the description's length
// in 16 hex digits.
constexpr std::string_view kFooterMark = "\nBRANTLE-JOURNAL ";
// The mark takes 17 bytes, the digits 16 and the newline 1, so the footer is 34 bytes and can be
// read from the end without knowing anything else.
constexpr std::size_t kFooterSize = kFooterMark.size() + 16 + 1;

std::string Footer(std::size_t descriptionLength) {
    return std::string(kFooterMark) + HexNumber(descriptionLength, 16) + "\n";
}

// The description at the end of an entry's file; nullopt for a file cut
// short (a process that died while writing it, before the target was
// touched) or not an entry.
std::optional<JournalEntry> ReadDescription(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    // A file shorter than the footer would make the read position below negative.
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || info.st_size < static_cast<off_t>(kFooterSize))
        return std::nullopt;
    std::string footer(kFooterSize, '\0');
    if (::pread(file.Get(), footer.data(), kFooterSize, info.st_size - static_cast<off_t>(kFooterSize)) !=
            static_cast<ssize_t>(kFooterSize) ||
        footer.compare(0, kFooterMark.size(), kFooterMark) != 0) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> footerLength =
        ParseHexValue64(std::string_view(footer).substr(kFooterMark.size(), 16), 16);
    if (!footerLength) return std::nullopt;
    const std::uint64_t length = *footerLength;
    // The first test keeps the description inside the file, the second keeps a damaged length from
    // allocating more than 16 MiB.
    if (length > static_cast<std::uint64_t>(info.st_size) - kFooterSize || length > (std::uint64_t{1} << 24))
        return std::nullopt;
    std::string text(length, '\0');
    // This is where the description starts and also how many bytes lie in front of it: a file of
    // 1000 bytes with a description of 400 gives 1000 - 34 - 400 = 566.
    const off_t at = info.st_size - static_cast<off_t>(kFooterSize) - static_cast<off_t>(length);
    if (::pread(file.Get(), text.data(), length, at) != static_cast<ssize_t>(length)) return std::nullopt;
    std::optional<JournalEntry> entry = FromJson(text);
    if (!entry) return std::nullopt;
    // The bytes must all be there in front of the description.
    std::int64_t bytes = 0;
    // The first NewRanges ranges have both old and new bytes stored, the rest only old ones.
    // Lengths 10, 20 and 30 with NewRanges 2 need 20 + 40 + 30 = 90 bytes.
    for (std::size_t i = 0; i < entry->Ranges.size(); ++i)
        bytes += entry->Ranges[i].Length * (i < entry->NewRanges ? 2 : 1);
    if (bytes != at) return std::nullopt;
    return entry;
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
    // In "D801-Iff-T18-P2a-0" the digits are "18", which is 24. An ID without a readable time gets
    // 0 and so sorts as the oldest, first in line for pruning.
    const std::size_t at = id.find("-T");
    if (at == std::string::npos) return 0;
    const std::string_view digits = std::string_view(id).substr(at + 2);
    return static_cast<std::int64_t>(ParseHexValue64(digits.substr(0, digits.find('-')), 16).value_or(0));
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
    // Growth replaces no old bytes, so it is added on top: ranges of 4 and 8 in a file growing
    // from 100 to 120 give 32. A shrinking file adds nothing here.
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
        // The limit is taken only when the whole text is a number: "500" means 500 bytes, while
        // "500M" leaves the default.
        if (end && *end == '\0') limit = value;
    }
    // Relative paths in these variables are to be ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        return Journal(std::string(state) + "/brantle/journal", limit);
    }
    const char* home = std::getenv("HOME");
    return Journal(std::string(home && home[0] == '/' ? home : "/tmp") + "/.local/state/brantle/journal", limit);
}

// The caller sets NewRanges beforehand, and newBytes must hold exactly the bytes of that many
// leading ranges. Otherwise the lengths do not add up and ReadDescription rejects the entry later.
Status Journal::Begin(JournalEntry& entry, const std::vector<RangeSource>& oldBytes,
                      const std::vector<std::uint8_t>& newBytes, int targetDescriptor) {
    // Keeps the IDs apart when one process starts two entries at the same clock reading; it is
    // atomic so that threads may do so.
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
    // EntryPath chooses the suffix by this flag, so it must be cleared before the file is created.
    entry.Complete = false;

    // One file, written whole and put on the disk before the target is
    // touched: the old bytes, the new ones, the description at the end.
    FileDescriptor file = CreateFile(EntryPath(entry));
    if (!file.IsOpen()) return failed(std::strerror(errno));
    std::int64_t at = 0;
    for (const RangeSource& source : oldBytes) {
        // A source without bytes is copied from the target itself, which must therefore still hold
        // its old content. Bytes that are given must be as long as the range, since at moves on by
        // Range.Length.
        const bool kept = source.Bytes.empty() ? CopyFileBytes(targetDescriptor, source.Range.Offset, file.Get(), at,
                                                               source.Range.Length)
                                               : WriteAll(file.Get(), at, source.Bytes.data(), source.Bytes.size());
        if (!kept) {
            // Taken before Remove, whose own system calls may overwrite errno.
            const std::string reason = std::strerror(errno);
            Remove(entry);
            return failed(reason);
        }
        at += source.Range.Length;
    }
    const std::string description = ToJson(entry).dump();
    const std::string footer = Footer(description.size());
    const auto text = [](const std::string& t) { return reinterpret_cast<const std::uint8_t*>(t.data()); };
    // The order is what makes the entry reliable: the footer is written last, then the file is
    // flushed and closed, then its name is secured. The first step that fails skips the rest, and
    // the partial entry is removed.
    const bool written =
        WriteAll(file.Get(), at, newBytes.data(), newBytes.size()) &&
        WriteAll(file.Get(), at + static_cast<std::int64_t>(newBytes.size()), text(description), description.size()) &&
        WriteAll(file.Get(), at + static_cast<std::int64_t>(newBytes.size() + description.size()), text(footer),
                 footer.size()) &&
        ::fsync(file.Get()) == 0 && file.Close() && SyncFolder(folder_);
    if (!written) {
        Remove(entry);
        return failed("the disk is full");
    }
    return {};
}

Status Journal::Complete(JournalEntry& entry, const FileIdentity& after) {
    entry.Complete = true;
    entry.After = after;
    const std::string base = folder_ + "/" + entry.Id;
    // The state after the write is a note beside the entry, written without
    // a flush of its own: the rename and the folder's flush make the entry
    // complete, and a note lost in a crash only makes undo more careful.
    const std::string note = std::to_string(after.Size) + " " + std::to_string(after.ModifiedNs) + "\n";
    {
        // Made before the rename, so that a process which sees the ".done" name can already find
        // the note. Failing to write it is not an error.
        FileDescriptor file = CreateFile(base + ".after");
        if (file.IsOpen())
            (void)WriteAll(file.Get(), 0, reinterpret_cast<const std::uint8_t*>(note.data()), note.size());
    }
    if (::rename((base + ".pending").c_str(), (base + ".done").c_str()) != 0 || !SyncFolder(folder_)) {
        return Failure{FailureKind::CannotWrite, "The write to " + entry.Target + " is done, but the journal (" +
                                                     folder_ + ") cannot record it: the disk is full."};
    }
    // The new entry's ID is passed so that it survives even when it alone exceeds the limit.
    Prune(entry.Id);
    return {};
}

void Journal::Remove(const JournalEntry& entry) {
    if (entry.Id.empty()) return;
    const std::string base = folder_ + "/" + entry.Id;
    // The entry may be in either state and may have no note, so all three names are tried and
    // missing ones ignored.
    for (const char* suffix : {".pending", ".done", ".after"}) ::unlink((base + suffix).c_str());
    SyncFolder(folder_);
}

std::vector<JournalEntry> Journal::EntriesFor(const FileIdentity& file, const std::string& suffix) const {
    const std::string prefix = FilePrefix(file);
    std::vector<JournalEntry> entries;
    for (const std::string& name : FolderNames(folder_)) {
        // The name is checked first because it costs no read; only files that match are opened.
        if (name.compare(0, prefix.size(), prefix) != 0 || !EndsWith(name, suffix)) continue;
        const std::string id = name.substr(0, name.size() - suffix.size());
        std::optional<JournalEntry> entry = ReadDescription(folder_ + "/" + name);
        // One cut short is being written, or was when its process died:
        // its target was not touched yet.
        if (!entry) continue;
        if (!entry->File.SameFile(file)) continue;
        // An entry older than the file belongs to an earlier file that had
        // the same inode.
        if (file.BornNs != 0 && entry->File.BornNs != 0 && entry->File.BornNs != file.BornNs) continue;
        entry->Id = id;
        entry->Complete = suffix == ".done";
        if (entry->Complete) {
            std::istringstream note(ReadWholeFile(folder_ + "/" + id + ".after").value_or(""));
            // Starting from file fills in the device, inode and birth time, which the note does
            // not hold. After is set only when both numbers can be read, so a missing or damaged
            // note leaves it at its default.
            FileIdentity after = file;
            if (note >> after.Size >> after.ModifiedNs) {
                entry->After = after;
                // A whole file's new size is known only once it is written.
                if (entry->WholeFile) entry->NewSize = after.Size;
            }
        }
        entries.push_back(std::move(*entry));
    }
    // Oldest first, so the latest write is at the back.
    std::sort(entries.begin(), entries.end(),
              [](const JournalEntry& a, const JournalEntry& b) { return a.TimeNs < b.TimeNs; });
    return entries;
}

std::vector<JournalEntry> Journal::PendingFor(const FileIdentity& file) const { return EntriesFor(file, ".pending"); }

std::vector<JournalEntry> Journal::CompleteFor(const FileIdentity& file) const { return EntriesFor(file, ".done"); }

bool Journal::AnyPending() const {
    // Goes by names alone and opens nothing, so an entry cut short counts here although PendingFor
    // would leave it out.
    const std::vector<std::string> names = FolderNames(folder_);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return EndsWith(name, ".pending"); });
}

bool Journal::HasComplete(const std::string& id) const {
    struct stat info {};
    return !id.empty() && ::stat((folder_ + "/" + id + ".done").c_str(), &info) == 0;
}

std::string Journal::EntryPath(const JournalEntry& entry) const {
    return folder_ + "/" + entry.Id + (entry.Complete ? ".done" : ".pending");
}

Status Journal::Restore(const JournalEntry& entry, int targetDescriptor) const {
    const auto failed = [&] {
        return Failure{FailureKind::CannotWrite, "Cannot put " + entry.Target + " back from the journal (" + folder_ +
                                                     "): " + std::strerror(errno) + "."};
    };
    FileDescriptor old(::open(EntryPath(entry).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!old.IsOpen()) return failed();
    std::int64_t at = 0;
    // The old bytes lie back to back in the order of the ranges, so at moves on by each length.
    // Everything is written at absolute offsets, so a restore that broke off can be run again from
    // the start with the same result.
    for (const JournalRange& range : entry.Ranges) {
        if (!CopyFileBytes(old.Get(), at, targetDescriptor, range.Offset, range.Length)) return failed();
        at += range.Length;
    }
    // Sets the old size whether the write had grown or cut the file. The flush comes last, so
    // success means the restored bytes are on the disk and the entry is no longer needed for them.
    if (::ftruncate(targetDescriptor, static_cast<off_t>(entry.OldSize)) != 0 || ::fsync(targetDescriptor) != 0)
        return failed();
    return {};
}

Result<std::vector<std::uint8_t>> Journal::NewBytes(const JournalEntry& entry) const {
    std::int64_t oldLength = 0;
    for (const JournalRange& range : entry.Ranges) oldLength += range.Length;
    std::int64_t length = 0;
    // The new bytes follow all the old ones: lengths 10, 20 and 30 with NewRanges 2 are read from
    // offset 60, 30 bytes long.
    for (std::size_t i = 0; i < entry.NewRanges; ++i) length += entry.Ranges[i].Length;
    return ReadBytes(entry, oldLength, length);
}

Result<std::vector<std::uint8_t>> Journal::OldBytes(const JournalEntry& entry) const {
    std::int64_t length = 0;
    for (const JournalRange& range : entry.Ranges) length += range.Length;
    return ReadBytes(entry, 0, length);
}

Result<std::vector<std::uint8_t>> Journal::ReadBytes(const JournalEntry& entry, std::int64_t offset,
                                                     std::int64_t length) const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    // Nothing to read is a success, even if the entry's file is gone.
    if (length == 0) return bytes;
    FileDescriptor file(::open(EntryPath(entry).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // A short read counts as damage, so a caller never gets a buffer partly filled with zeros.
    if (!file.IsOpen() || ::pread(file.Get(), bytes.data(), bytes.size(), static_cast<off_t>(offset)) != length) {
        return Failure{FailureKind::CannotRead, "The journal's copy of that write to " + entry.Target + " (in " +
                                                    folder_ + ") is missing or damaged."};
    }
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
    struct CloseFolder {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, CloseFolder> dir(::opendir(folder_.c_str()));
    if (!dir) return;
    const int folder = ::dirfd(dir.get());
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        struct stat info {};
        if (name == "." || name == ".." || ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string id = name.substr(0, dot);
        // A note whose entry is gone, or a pending entry a process left a day
        // ago without the file it names ever being opened again.
        const bool old = now - static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 > kStaleTemporaryNs;
        // A pending entry that can be read is kept however old it is, because its target may be
        // half written and need it. One that cannot be read is dropped only after a day, since a
        // younger one may still be in the making.
        if (old && ((EndsWith(name, ".after") && !HasComplete(id)) ||
                    (EndsWith(name, ".pending") && !ReadDescription(folder_ + "/" + name)))) {
            ::unlinkat(folder, name.c_str(), 0);
            continue;
        }
        // What the entries take on the disk, not their length: a journal
        // of many small entries is bounded too.
        total += static_cast<std::uint64_t>(info.st_blocks) * 512;
        // Pending entries and the one to keep count towards the total but are never candidates for
        // removal, so the journal can stay above its limit.
        if (EndsWith(name, ".done") && id != keepId) complete.push_back({id, TimeOfId(id)});
    }
    // The kept entry is not in complete, so "less than" leaves room for it: the others number at
    // most kMaxEntries - 1.
    if (total <= limit_ && complete.size() < kMaxEntries) return;
    std::sort(complete.begin(), complete.end(), [](const Item& a, const Item& b) { return a.Time < b.Time; });
    std::size_t count = complete.size();
    for (const Item& item : complete) {
        // Checked before each removal, so no more entries go than are needed to meet both limits.
        if (total <= limit_ && count < kMaxEntries) break;
        for (const char* suffix : {".done", ".after"}) {
            struct stat info {};
            const std::string name = item.Id + suffix;
            // Another process may have changed the file since it was counted; the min keeps the
            // unsigned total from wrapping to a huge value.
            if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
                total -= std::min(total, static_cast<std::uint64_t>(info.st_blocks) * 512);
            ::unlinkat(folder, name.c_str(), 0);
        }
        --count;
    }
    SyncFolder(folder_);
}

// Tries a copy inside the kernel first and falls back to a buffer. Both loops share done, so the
// fallback goes on where the kernel stopped instead of starting over. A length of zero succeeds
// without touching either file.
bool CopyFileBytes(int from, std::int64_t fromOffset, int to, std::int64_t toOffset, std::int64_t length) {
    std::int64_t done = 0;
    bool kernel = true;
    while (kernel && done < length) {
        // copy_file_range advances these two variables and leaves the descriptors' own positions
        // alone, so they are set afresh from done each turn.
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
        // The block is allocated only when the fallback has work to do.
        if (block.empty()) block.resize(kCopyBlock);
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kCopyBlock));
        const ssize_t got = ::pread(from, block.data(), want, static_cast<off_t>(fromOffset + done));
        if (got < 0 && errno == EINTR) continue;
        // A source that ends early fails here as well, so true means that all length bytes were
        // copied.
        if (got <= 0) return false;
        if (!WriteAll(to, toOffset + done, block.data(), static_cast<std::size_t>(got))) return false;
        done += got;
    }
    return true;
}

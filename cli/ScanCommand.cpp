// brantle-cli scan PATH... [--jobs N] [--recursive] [--fast] [--fields a,b]:
// the info --json object of every file under the paths, one line each, in a
// stable order (the paths as given, a folder's files sorted by name), read by
// several threads at once.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CommandContext.h"
#include "InfoFormat.h"
#include "OutputWriter.h"
#include "TargetLoader.h"
#include "io/TextUtils.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

struct ScanOptions {
    std::vector<std::string> Paths;
    unsigned Jobs = 0;  // 0: one per processor
    bool Recursive = false;
    // Leave out what reads the whole file: the checksum and the file's
    // digests (null in the line). Sections are still read for their digests.
    bool Fast = false;
    // The top-level keys each line keeps (with "path" and "error"), in the
    // object's own order; empty keeps all.
    std::vector<std::string> Fields;
};

// The regular files in folder (and, recursively, in its subfolders; links to
// folders are not followed, so a loop of links cannot make the walk endless),
// in found; each folder that cannot be listed, with the reason, in problems.
void ListFolder(const fs::path& folder, bool recursive, std::vector<std::string>& found,
                std::vector<std::string>& problems) {
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (it->is_regular_file(ignored)) {
                found.push_back(it->path().string());
            } else if (recursive && !it->is_symlink(ignored) && it->is_directory(ignored)) {
                pending.push_back(it->path());
            }
        }
        if (error) {
            problems.push_back("Cannot read the folder " + PrintableName(current.string()) + " (" + error.message() +
                               ").");
        }
    }
}

// The files a path stands for: itself, or the files of the folder it names.
void CollectFiles(const std::string& path, bool recursive, std::vector<std::string>& files,
                  std::vector<std::string>& problems) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        problems.push_back("Cannot read " + PrintableName(path) + ": no such file or folder.");
        return;
    }
    if (error) {
        problems.push_back("Cannot read " + PrintableName(path) + " (" + error.message() + ").");
        return;
    }
    if (!fs::is_directory(status)) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> found;
    ListFolder(path, recursive, found, problems);
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

struct ScannedFile {
    std::string Line;
    bool Unreadable = false;  // the file could not be opened or read (not: it is no PE image)
};

// One line of output: the info object with the path in front, or the path
// and the reason the file could not be read.
ScannedFile ScanFile(const std::string& path, const ScanOptions& options) {
    LoadedTarget target;
    const Status outcome = LoadTarget(path, target, options.Fast ? LoadDepth::AllButWholeFile : LoadDepth::WholeFile);
    JsonStream line;
    line.BeginObject();
    line.Key("path");
    line.String(path);
    if (!outcome) {
        line.Key("error");
        line.String(outcome.error().Message);
    } else {
        // A line keeps the counts of the relocation and exception entries.
        InfoJsonOptions info{EntryLists::Counted, {}};
        if (!options.Fields.empty()) {
            info.Keep = [&fields = options.Fields](std::string_view key) {
                return std::find(fields.begin(), fields.end(), key) != fields.end();
            };
        }
        WriteInfoMembers(target, line, info);
    }
    line.EndObject();
    return {line.Take() + '\n', !outcome && outcome.error().Kind != FailureKind::NotPe};
}

// Lines made ahead of their turn, at most: enough that a worker seldom waits
// for one slow file before it (another process taking the processor, a
// large file), few enough to be a few MB of ordinary lines; and at most this
// many bytes of them, however large the lines of a hostile folder are.
constexpr std::size_t kLinesAhead = 1024;
constexpr std::size_t kBytesAhead = std::size_t{32} << 20;

// Reads the files on several threads and writes their lines in list order as
// soon as each one's turn comes. A worker starts a file only while the lines
// waiting to be written stay within kLinesAhead and kBytesAhead, so memory
// holds a bounded number of lines however many files there are and however
// slowly standard output is read (a pager, a slow pipe): the workers wait for
// the writer. The writer
// takes every line whose turn has come at once and writes them in one go,
// and a thread is woken only when it waits, so that tiny files are not held
// up by the handing over.
// Returns whether every file could be read.
bool ScanFiles(const std::vector<std::string>& files, const ScanOptions& options, unsigned jobs,
               CommandContext& context) {
    const unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(files.size())));
    const std::size_t window = std::max<std::size_t>(kLinesAhead, std::size_t{4} * count);
    std::vector<std::optional<ScannedFile>> waiting(window);
    std::size_t bytesWaiting = 0;
    std::size_t next = 0;     // the next file a worker takes
    std::size_t written = 0;  // the files whose lines were handed to the writer
    std::size_t workersWaiting = 0;
    bool writerWaiting = false;
    std::mutex mutex;
    std::condition_variable ready;  // the line the writer waits for is there
    std::condition_variable room;   // lines were taken: more files may be started

    const auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                ++workersWaiting;
                room.wait(lock, [&] {
                    return next >= files.size() || (next < written + window && bytesWaiting < kBytesAhead);
                });
                --workersWaiting;
                if (next >= files.size()) return;
                i = next++;
            }
            ScannedFile line = ScanFile(files[i], options);
            bool wake = false;
            {
                const std::lock_guard lock(mutex);
                bytesWaiting += line.Line.size();
                waiting[i % window] = std::move(line);
                wake = writerWaiting && i == written;
            }
            if (wake) ready.notify_one();
        }
    };
    std::vector<std::jthread> workers;
    for (unsigned k = 0; k < count; ++k) workers.emplace_back(work);

    bool allRead = true;
    std::string batch;
    for (std::size_t i = 0; i < files.size();) {
        batch.clear();
        bool wake = false;
        {
            std::unique_lock lock(mutex);
            writerWaiting = true;
            ready.wait(lock, [&] { return waiting[i % window].has_value(); });
            writerWaiting = false;
            for (; i < files.size() && waiting[i % window]; ++i) {
                std::optional<ScannedFile>& slot = waiting[i % window];
                batch += slot->Line;
                bytesWaiting -= slot->Line.size();
                allRead = allRead && !slot->Unreadable;
                slot.reset();
            }
            written = i;
            wake = workersWaiting > 0;
        }
        if (wake) room.notify_all();
        WriteOutput(context, batch);
    }
    return allRead;
}

// The top-level keys of an info object, for checking --fields.
std::vector<std::string> InfoKeys() {
    std::vector<std::string> keys;
    const ordered_json empty = ordered_json::parse(FormatInfoJson(LoadedTarget{}));
    for (const auto& [key, value] : empty.items()) keys.push_back(key);
    return keys;
}

void RunScan(const ScanOptions& options, CommandContext& context) {
    if (!options.Fields.empty()) {
        const std::vector<std::string> known = InfoKeys();
        for (const std::string& field : options.Fields) {
            if (field != "path" && std::find(known.begin(), known.end(), field) == known.end()) {
                ReportUsageError(context, "No field " + PrintableName(field) + " in the info object.");
                return;
            }
        }
    }
    std::vector<std::string> files;
    std::vector<std::string> problems;
    for (const std::string& path : options.Paths) CollectFiles(path, options.Recursive, files, problems);
    const unsigned jobs = options.Jobs != 0 ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
    // A path that could not be read fails the scan, after the rest is read;
    // a file that is no PE image only has its line say so.
    if (!ScanFiles(files, options, jobs, context) && context.ExitCode == kExitSuccess) context.ExitCode = kExitFailure;
    for (const std::string& problem : problems) ReportError(context, problem, kExitFailure);
}

}  // namespace

void AddScanCommand(CLI::App& app, CommandContext& context) {
    auto options = std::make_shared<ScanOptions>();
    CLI::App* command = app.add_subcommand(
        "scan", "Print the info --json object of every file under the paths, one line each, with its \"path\"");
    command->add_option("PATH", options->Paths, "Files and folders to read")->required();
    command->add_option("--jobs,-j", options->Jobs, "Files read at once (default: one per processor)")
        ->check(CLI::Range(1u, 256u));
    command->add_flag("--recursive,-r", options->Recursive, "Also read the files in the folders' subfolders");
    command->add_flag("--fast", options->Fast,
                      "Read only the headers and directories: no checksum, no digests of the file or its "
                      "sections and no authentihash (null)");
    command
        ->add_option("--fields", options->Fields,
                     "Keep only these top-level keys of each line (and \"path\"), comma-separated")
        ->allow_extra_args(false)
        ->delimiter(',');
    command->callback([options, &context] { RunScan(*options, context); });
}

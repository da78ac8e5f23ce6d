// brantle-cli scan PATH... [--jobs N] [--recursive]: the info --json object of
// every file under the paths, one line each, in a stable order (the paths as
// given, a folder's files sorted by name), read by several threads at once.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CommandContext.h"
#include "InfoFormat.h"
#include "JsonWriter.h"
#include "OutputWriter.h"
#include "TargetLoader.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

struct ScanOptions {
    std::vector<std::string> Paths;
    unsigned Jobs = 0;  // 0: one per processor
    bool Recursive = false;
};

// The files a path stands for: itself, or a folder's regular files (and,
// recursively, those of its subfolders; links to folders are not followed,
// so a loop of links cannot make the walk endless).
void CollectFiles(const std::string& path, bool recursive, std::vector<std::string>& files,
                  std::vector<std::string>& problems) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        problems.push_back(path);
        return;
    }
    if (!fs::is_directory(status)) {
        files.push_back(path);
        return;
    }
    std::vector<std::string> found;
    const auto take = [&found](const fs::directory_entry& entry) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) found.push_back(entry.path().string());
    };
    const auto options = fs::directory_options::skip_permission_denied;
    if (recursive) {
        for (fs::recursive_directory_iterator it(path, options, error), end; !error && it != end; it.increment(error)) {
            take(*it);
        }
    } else {
        for (fs::directory_iterator it(path, options, error), end; !error && it != end; it.increment(error)) {
            take(*it);
        }
    }
    if (error) problems.push_back(path);
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
}

// One line of output: the info object with the path in front, or the path
// and the reason the file could not be read.
std::string ScanLine(const std::string& path) {
    LoadedTarget target;
    const Status outcome = LoadTarget(path, target);
    ordered_json line = {{"path", path}};
    if (!outcome) {
        line["error"] = outcome.error().Message;
    } else {
        ordered_json info = InfoJsonObject(target);
        for (auto& [key, value] : info.items()) line[key] = std::move(value);
    }
    return JsonText(line) + '\n';
}

// Reads the files on several threads and writes their lines in list order as
// soon as each one's turn comes, so memory holds only the lines waiting for
// an earlier, slower file.
void ScanFiles(const std::vector<std::string>& files, unsigned jobs, CommandContext& context) {
    std::vector<std::string> lines(files.size());
    std::vector<char> done(files.size(), 0);
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable ready;

    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            std::string line = ScanLine(files[i]);
            const std::lock_guard lock(mutex);
            lines[i] = std::move(line);
            done[i] = 1;
            ready.notify_one();
        }
    };
    std::vector<std::jthread> workers;
    const unsigned count = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(files.size())));
    for (unsigned k = 0; k < count; ++k) workers.emplace_back(work);

    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string line;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return done[i] != 0; });
            line = std::move(lines[i]);
        }
        WriteOutput(context, line);
    }
}

void RunScan(const ScanOptions& options, CommandContext& context) {
    std::vector<std::string> files;
    std::vector<std::string> problems;
    for (const std::string& path : options.Paths) CollectFiles(path, options.Recursive, files, problems);
    const unsigned jobs = options.Jobs != 0 ? options.Jobs : std::max(1u, std::thread::hardware_concurrency());
    ScanFiles(files, jobs, context);
    for (const std::string& path : problems) {
        ReportError(context, "Cannot read " + path + ": no such file or folder, or it cannot be listed.", kExitFailure);
    }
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
    command->callback([options, &context] { RunScan(*options, context); });
}

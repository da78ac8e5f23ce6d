/*
 * Runs a command on a throwaway copy and returns its result with the bytes it left, so callers can
 * compare them with an expected image.
 */
#include "EditFixtures.h"

EditRun RunOnCopy(const Bytes& image, const std::vector<std::string>& command, const std::vector<std::string>& after) {
    const TempFile target = WriteTempFile(image);
    std::vector<std::string> args = command;
    // The path goes between the lists because section takes its action after it: section, path,
    // edit.
    args.push_back(target.Path);
    args.insert(args.end(), after.begin(), after.end());
    EditRun result;
    result.Run = RunCli(args);
    result.After = ReadWholeFile(target.Path);
    return result;
}

Bytes SectionSlot(const Bytes& image, std::size_t offset) {
    Bytes slot(kSectionHeaderBytes, 0);
    for (std::size_t i = 0; i < slot.size(); ++i) slot[i] = Get8(image, offset + i);
    return slot;
}

void PutWrittenChecksum(Bytes& expected) { PutImageChecksum(expected); }

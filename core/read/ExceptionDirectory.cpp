/*
 * Reads the function entries of the exception directory in blocks and decodes them into one list.
 * ReadExceptionDirectory first rules out an absent directory, a machine with another layout and an
 * address outside the image, then settles how many entries to ask for. At the end it compares what
 * it got with what the size declares to choose the note. ExceptionListedNote works on the finished
 * list.
 */
#include "read/ExceptionDirectory.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "io/ByteAccess.h"
#include "io/TextUtils.h"
#include "pe/HeaderFieldTable.h"
#include "pe/HeaderNames.h"

namespace {

constexpr std::uint32_t kEntrySize = StructSize(kRuntimeFunctionFields, false);
// The accessors of TRuntimeFunction index Fields by position, so a reordered field table has to
// fail the build here.
static_assert(kRuntimeFunctionFields[0].JsonKey == "beginAddress");
static_assert(kRuntimeFunctionFields[1].JsonKey == "endAddress");
static_assert(kRuntimeFunctionFields[2].JsonKey == "unwindInfoAddress");

// Entries read from the file at a time.
constexpr std::size_t kChunkEntries = 1024;

// The span must hold a whole entry: the decoding below works from a bare pointer and a width and
// does not test the end.
TRuntimeFunction Decode(std::span<const std::uint8_t> bytes) {
    TRuntimeFunction entry;
    for (std::size_t i = 0; i < kRuntimeFunctionFields.size(); ++i) {
        const FieldLayout& at = kRuntimeFunctionFields[i].Narrow;
        entry.Fields[i] = static_cast<std::uint32_t>(LittleEndianValue(bytes.data() + at.Offset, at.Width));
    }
    return entry;
}

std::string MachineText(std::uint16_t machine) {
    const std::string_view name = MachineName(machine);
    return name.empty() ? "machine " + HexText(machine, 4) : std::string(name) + " (" + HexText(machine, 4) + ")";
}

}  // namespace

std::string ExceptionListedNote(const TExceptionList& list) {
    if (list.Entries.size() <= kMaxListedExceptionEntries) return {};
    return "The text and JSON list the first " + std::to_string(kMaxListedExceptionEntries) + " of the " +
           std::to_string(list.Entries.size()) + " entries read.";
}

TExceptionList ReadExceptionDirectory(ImageReader& reader, const TFileStruct& summary, std::size_t maxEntries) {
    TExceptionList list;
    reader.SetContext("the exception directory");
    const auto directory = reader.Directory(DataDirectoryIndex::kException);
    if (!directory || directory->Size == 0) return list;
    // Set before the checks below, so a directory that is there but cannot be read still counts as
    // present.
    list.Present = true;
    const auto machine = static_cast<std::uint16_t>(summary.FieldValues[IndexOfField(HeaderFieldByKey("machine"))]);
    if (machine != kMachineAmd64 && machine != kMachineIa64) {
        list.Stop("The exception directory's entries are not read for " + MachineText(machine) +
                  ": only x64 and Itanium entries are.");
        return list;
    }
    if (!reader.Holds(directory->Rva)) {
        list.Stop("The exception directory lies outside the image.");
        return list;
    }
    // Whole entries only: 1000 bytes at 12 bytes an entry declare 83, with 4 bytes left over.
    const std::size_t declared = directory->Size / kEntrySize;
    // The end of the address space ends the directory too.
    const std::size_t room = static_cast<std::size_t>((0x100000000ull - directory->Rva) / kEntrySize);
    const std::size_t count = std::min({declared, room, maxEntries});
    // Reserves one block at most, because the declared size may be far larger than the data behind
    // it.
    list.Entries.reserve(std::min(count, kChunkEntries));
    std::vector<std::uint8_t> bytes;
    for (std::size_t first = 0; first < count; first += kChunkEntries) {
        // The last block may be short: 2500 entries are read as 1024, 1024 and 452.
        const std::size_t want = std::min(kChunkEntries, count - first);
        const auto rva = static_cast<std::uint32_t>(directory->Rva + std::uint64_t{kEntrySize} * first);
        bytes.resize(want * kEntrySize);
        // The division drops an entry of which only some bytes could be read.
        const std::size_t whole = reader.ReadRvaSome(rva, bytes) / kEntrySize;
        for (std::size_t i = 0; i < whole; ++i) {
            TRuntimeFunction entry = Decode(std::span(bytes).subspan(i * kEntrySize, kEntrySize));
            const auto at = static_cast<std::uint32_t>(rva + kEntrySize * i);
            // Looked up for each entry, since one block may cross from file-backed bytes into a
            // virtual tail.
            if (const auto place = reader.Map().FromRva(at); place && place->HasFileBytes)
                entry.FileOffset = place->Offset;
            list.Entries.push_back(entry);
        }
        // A short block ends the reading, so the list has no gaps and its index matches the
        // entry's place in the directory.
        if (whole < want) break;
    }
    // The cap is tested first, since a list cut there is also shorter than declared. A directory
    // of exactly maxEntries entries gets neither note.
    if (list.Entries.size() < declared && list.Entries.size() == maxEntries) {
        list.Stop("The exception directory holds more than " + std::to_string(maxEntries) + " entries; the first " +
                  std::to_string(maxEntries) + " are read.");
    } else if (list.Entries.size() < declared) {
        list.Stop(reader.Spent() ? "The exception directory is incomplete: the load's reading budget is spent."
                                 : "The exception directory runs past the end of the image or of the file: " +
                                       std::to_string(list.Entries.size()) + " of its " + std::to_string(declared) +
                                       " entries are read.");
    } else if (const std::uint32_t rest = directory->Size % kEntrySize; rest != 0) {
        list.Stop("The exception directory's size is no multiple of " + std::to_string(kEntrySize) +
                  " bytes: its last " + std::to_string(rest) + " bytes are not read.");
    }
    return list;
}

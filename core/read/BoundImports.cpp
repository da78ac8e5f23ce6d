/*
 * Walks the bound import table as one flat run of equal-sized records: a module descriptor, the
 * forwarder references its count announces, then the next descriptor, until a descriptor of zeros.
 * One cursor steps over both kinds of record, so a descriptor's references must be consumed
 * exactly before the next descriptor can be found. Once the walk has begun, an early end leaves a
 * note and keeps the modules gathered so far.
 */
#include "read/BoundImports.h"

#include "read/StructReads.h"

#include <array>

#include "pe/Structures.h"

namespace {

constexpr std::uint32_t kEntrySize = StructSize(kBoundImportDescriptorFields, false);

struct Entry {
    std::uint32_t TimeDateStamp = 0;
    std::uint16_t NameOffset = 0;
    std::uint16_t Count = 0;  // forwarder refs that follow a descriptor; reserved in a ref
};

// Serves descriptors and forwarder references alike. The address is 64 bits wide so that a cursor
// past 4 GiB is refused here instead of wrapping to a low RVA; a record held only in part counts
// as missing too.
std::optional<Entry> ReadEntry(ImageReader& reader, std::uint64_t rva) {
    if (rva > 0xFFFFFFFFu) return std::nullopt;
    const StructValues fields = ReadStruct(reader, static_cast<std::uint32_t>(rva), kBoundImportDescriptorFields);
    if (!fields.Complete()) return std::nullopt;
    Entry entry;
    entry.TimeDateStamp = static_cast<std::uint32_t>(fields.Value("timeDateStamp"));
    entry.NameOffset = static_cast<std::uint16_t>(fields.Value("offsetModuleName"));
    entry.Count = static_cast<std::uint16_t>(fields.Value("numberOfModuleForwarderRefs"));
    return entry;
}

}  // namespace

TBoundImportList ReadBoundImports(ImageReader& reader) {
    TBoundImportList list;
    const auto directory = reader.Directory(DataDirectoryIndex::kBoundImport);
    if (!directory || !reader.Holds(directory->Rva)) return list;
    reader.SetContext("the bound import directory");
    const std::uint64_t start = directory->Rva;
    // With the directory at 0x250, an offset of 0x40 reads the name at 0x290, whichever record
    // carries the offset.
    const auto name = [&](std::uint16_t offset) {
        return reader.StringAt(static_cast<std::uint32_t>(start + offset), kMaxBoundNameLength, list,
                               "A bound DLL's name");
    };
    // Counted across the whole directory, so many descriptors with large counts share one cap.
    std::size_t forwarders = 0;
    std::uint64_t at = start;
    for (;;) {
        const auto entry = ReadEntry(reader, at);
        if (!entry) {
            list.Stop("The bound import directory runs past the end of the image or of the file.");
            return list;
        }
        // All three fields must be zero: a descriptor with just a zero time stamp is still a
        // module.
        if (entry->TimeDateStamp == 0 && entry->NameOffset == 0 && entry->Count == 0) return list;
        if (list.Modules.size() >= kMaxBoundModules) {
            list.Stop("The bound import directory names more than " + std::to_string(kMaxBoundModules) +
                      " DLLs; the first " + std::to_string(kMaxBoundModules) + " are shown.");
            return list;
        }
        at += kEntrySize;
        TBoundImport module;
        module.TimeDateStamp = entry->TimeDateStamp;
        module.Module = name(entry->NameOffset);
        for (std::uint16_t i = 0; i < entry->Count; ++i) {
            if (forwarders >= kMaxBoundForwarders) {
                list.Stop("The bound import directory lists more than " + std::to_string(kMaxBoundForwarders) +
                          " forwarder references; the rest are not shown.");
                // The unfinished module is kept with the references read so far.
                list.Modules.push_back(std::move(module));
                return list;
            }
            const auto ref = ReadEntry(reader, at);
            if (!ref) {
                list.Stop("The bound import directory runs past the end of the image or of the file.");
                list.Modules.push_back(std::move(module));
                return list;
            }
            at += kEntrySize;
            module.Forwarders.push_back({name(ref->NameOffset), ref->TimeDateStamp});
            ++forwarders;
        }
        list.Modules.push_back(std::move(module));
    }
}

/*
 * Walks the delay-load descriptors of a loaded image and fills an import list with each DLL and
 * its functions. Run steps through the descriptors, Map turns their fields into file offsets, and
 * Name and ReadFunctions read what lies there. Stop marks the list as truncated, while ended_
 * tells the loops to give up the whole walk; some limits set only the first, so later DLLs are
 * still read. The byte and function totals run across all DLLs.
 */
#include "DelayImports.h"

#include "BinaryFile.h"
#include "ImageReader.h"

namespace {

constexpr std::int64_t kDescriptorSize = 32;
constexpr std::int64_t kAttributes = 0;
constexpr std::int64_t kDllNameRva = 4;
constexpr std::int64_t kImportNameTableRva = 16;
constexpr std::uint32_t kRvaBased = 1;  // attribute bit: the fields are RVAs, not addresses
constexpr std::int64_t kHintSize = 2;

class DelayWalk {
public:
    DelayWalk(BinaryFile& source, const TFileStruct& summary, TImportList& list)
        : reader_(source, summary), summary_(summary), list_(list) {}

    void Run() {
        const TDataDirectory& directory = summary_.DataDirectories[DataDirectoryIndex::kDelayImport];
        if (directory.Rva == 0) return;
        const auto start = reader_.OffsetOf(directory.Rva);
        if (!start) return;
        // The directory's size is not consulted: the walk ends at a descriptor with a zero name
        // field, at the end of the file or at the DLL cap.
        for (std::int64_t k = 0;; ++k) {
            const std::int64_t descriptor = *start + kDescriptorSize * k;
            const auto attributes = reader_.U32(descriptor + kAttributes);
            const auto nameField = reader_.U32(descriptor + kDllNameRva);
            const auto tableField = reader_.U32(descriptor + kImportNameTableRva);
            if (!attributes || !nameField || !tableField) {
                Stop(ImportLimit::EndOfFile);
                return;
            }
            if (*nameField == 0) return;
            if (list_.Dlls.size() >= kMaxDlls) {
                Stop(ImportLimit::TooManyDlls);
                return;
            }
            // Old linkers wrote addresses with the image base added.
            const bool rvaBased = (*attributes & kRvaBased) != 0;
            DLLStruct dll;
            // A name or table that does not map leaves its part empty, and the DLL is still
            // listed.
            if (const auto at = Map(*nameField, rvaBased)) dll.Name = Name(*at);
            if (const auto table = Map(*tableField, rvaBased)) ReadFunctions(*table, dll, rvaBased);
            dll.FunctionCount = static_cast<std::int32_t>(dll.Functions.size());
            list_.Dlls.push_back(std::move(dll));
            if (ended_) return;
        }
    }

private:
    void Stop(ImportLimit reason) {
        // The first reason is kept, so a later limit does not hide what cut the list first.
        if (!list_.Truncated) list_.Reason = reason;
        list_.Truncated = true;
    }

    std::optional<std::int64_t> Map(std::uint64_t value, bool rvaBased) {
        // With image base 0x400000, address 0x401000 becomes RVA 0x1000. An address below the base
        // wraps to a huge 64-bit value, which the next check rejects.
        if (!rvaBased) value -= reader_.ImageBase();
        if (value > 0xFFFFFFFFu) return std::nullopt;
        return reader_.OffsetOf(static_cast<std::uint32_t>(value));
    }

    std::string Name(std::int64_t offset) {
        // Tested before reading, so the last name may carry the total past the cap.
        if (nameBytes_ >= kMaxTotalNameBytes) {
            Stop(ImportLimit::NameCut);
            ended_ = true;
            return {};
        }
        bool cut = false;
        std::string name = reader_.Name(offset, kMaxNameLength, &cut);
        if (cut) Stop(ImportLimit::NameCut);
        nameBytes_ += name.size();
        return name;
    }

    void ReadFunctions(std::int64_t table, DLLStruct& dll, bool rvaBased) {
        const auto width = static_cast<std::int64_t>(reader_.PointerSize());
        // The top bit of an entry, whose width follows the image format, marks an import by
        // ordinal.
        const std::uint64_t ordinalFlag = reader_.Pe32Plus() ? 1ull << 63 : 1ull << 31;
        for (std::int64_t i = 0;; ++i) {
            const auto entry = reader_.Pointer(table + width * i);
            if (!entry) {
                // A spent reader would fail for the following DLLs too, so it ends the walk; the
                // end of the file ends only this table.
                Stop(reader_.Spent() ? ImportLimit::WorkLimit : ImportLimit::EndOfFile);
                if (reader_.Spent()) ended_ = true;
                return;
            }
            if (*entry == 0) return;
            // The cap per DLL ends this table only, while the total cap ends the walk.
            if (dll.Functions.size() >= kMaxFunctionsPerDll || totalFunctions_ >= kMaxTotalFunctions) {
                Stop(ImportLimit::TooManyFunctions);
                if (totalFunctions_ >= kMaxTotalFunctions) ended_ = true;
                return;
            }
            TFunctionEntry function;
            if ((*entry & ordinalFlag) != 0) {
                // Bit 31 marks the ordinal in both formats: a PE32+ entry of 0x8000000000000005 is
                // stored as 0x80000005.
                function.Ordinal = 0x80000000u | static_cast<std::uint32_t>(*entry & 0xFFFF);
            } else if (const auto at = Map(rvaBased ? (*entry & 0x7FFFFFFF) : *entry, rvaBased)) {
                // The entry points at a two-byte hint with the name right behind it.
                function.Name = Name(*at + kHintSize);
            }
            // Added even when no name was found, so Functions keeps one element per table entry.
            dll.Functions.push_back(std::move(function));
            ++totalFunctions_;
            if (ended_) return;
        }
    }

    ImageReader reader_;
    const TFileStruct& summary_;
    TImportList& list_;
    std::size_t nameBytes_ = 0;
    std::size_t totalFunctions_ = 0;
    bool ended_ = false;
};

}  // namespace

TImportList ReadDelayImports(BinaryFile& source, const TFileStruct& summary) {
    TImportList list;
    if (summary.Status == kStatusLoaded) DelayWalk(source, summary, list).Run();
    return list;
}

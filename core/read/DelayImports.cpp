/*
 * Walks the delay-load descriptors and turns each into a DLL with its functions. For each
 * descriptor Run maps the name and table fields to RVAs, lets Table pick the table to read, and
 * hands it to ReadFunctions, which takes its texts from Name. The caps on name bytes and functions
 * hold for the whole walk; a helper that exhausts one sets ended_, and the loops above it stop
 * after keeping the item in hand. Stop records why the list is incomplete.
 */
#include "read/DelayImports.h"

#include "read/StructReads.h"

#include <array>

#include "io/BinaryFile.h"
#include "pe/Structures.h"
#include "read/ImageReader.h"

namespace {

constexpr std::uint32_t kDescriptorSize = StructSize(kDelayImportDescriptorFields, false);
constexpr std::uint32_t kRvaBased = 1;  // attribute bit: the fields are RVAs, not addresses
constexpr std::uint32_t kHintSize = 2;

class DelayWalk {
public:
    DelayWalk(ImageReader& reader, TImportList& list) : reader_(reader), list_(list) {}

    void Run() {
        const auto directory = reader_.Directory(DataDirectoryIndex::kDelayImport);
        if (!directory || !reader_.Holds(directory->Rva)) return;
        reader_.SetContext("the delay-load import directory");
        for (std::uint64_t k = 0;; ++k) {
            const std::uint64_t at = std::uint64_t{directory->Rva} + kDescriptorSize * k;
            StructValues descriptor;
            // Past 4 GiB the cast would wrap to a low RVA, so nothing is read and the walk ends
            // below as if the data had run out.
            if (at <= 0xFFFFFFFFu)
                descriptor = ReadStruct(reader_, static_cast<std::uint32_t>(at), kDelayImportDescriptorFields);
            if (at > 0xFFFFFFFFu || !descriptor.Complete()) {
                Stop(reader_.Spent() ? ImportLimit::WorkLimit : ImportLimit::EndOfFile);
                return;
            }
            const auto field = [&descriptor](std::string_view key) {
                return static_cast<std::uint32_t>(descriptor.Value(key));
            };
            const std::uint32_t nameField = field("nameRva");
            // A zero name field closes the directory, whatever the other fields hold.
            if (nameField == 0) return;
            if (list_.Dlls.size() >= kMaxDlls) {
                Stop(ImportLimit::TooManyDlls);
                return;
            }
            // Old linkers wrote addresses with the image base added.
            const bool rvaBased = (field("attributes") & kRvaBased) != 0;
            DLLStruct dll;
            if (const auto name = Map(nameField, rvaBased)) dll.Name = Name(*name);
            if (const auto table =
                    Table(field("importNameTableRva"), field("importAddressTableRva"), rvaBased, dll.Name)) {
                ReadFunctions(*table, Map(field("importAddressTableRva"), rvaBased), dll, rvaBased);
            }
            // Moved only here, because field reads descriptor by reference up to this point.
            dll.Descriptor = std::move(descriptor);
            dll.FunctionCount = static_cast<std::int32_t>(dll.Functions.size());
            list_.Dlls.push_back(std::move(dll));
            // Tested after the push, so the DLL being read when a cap was reached stays in the
            // list.
            if (ended_) return;
        }
    }

private:
    // The first reason wins; later limits do not replace it.
    void Stop(ImportLimit reason) {
        if (!list_.Truncated) list_.Reason = reason;
        list_.Truncated = true;
    }

    // The RVA of a field, or nothing when the image does not hold it.
    std::optional<std::uint32_t> Map(std::uint64_t value, bool rvaBased) {
        // An address below the image base wraps to a huge 64-bit number, which the range test then
        // refuses. With a base of 0x400000, 0x402010 becomes RVA 0x2010.
        if (!rvaBased) value -= reader_.ImageBase();
        if (value > 0xFFFFFFFFu || !reader_.Holds(static_cast<std::uint32_t>(value))) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }

    // The import name table where it is set and readable; the address table
    // (which the loader overwrites, and a dumped file holds addresses in)
    // otherwise.
    std::optional<std::uint32_t> Table(std::uint32_t nameTable, std::uint32_t addressTable, bool rvaBased,
                                       const std::string& dll) {
        if (nameTable != 0) {
            if (const auto table = Map(nameTable, rvaBased)) {
                // A name table whose first entry is zero counts as unset, so the address table
                // gets its turn.
                if (const auto first = reader_.PointerAt(*table); first && *first != 0) return table;
            }
        }
        if (addressTable == 0) return std::nullopt;
        const auto table = Map(addressTable, rvaBased);
        if (!table) return std::nullopt;
        // The warning is given only if the address table has a first entry to show; an empty one
        // is returned without it.
        if (const auto first = reader_.PointerAt(*table); first && *first != 0) {
            reader_.Warnings().Add("The delay-loaded functions of " + (dll.empty() ? std::string("a DLL") : dll) +
                                   " are read from its address table: it has no readable name table.");
        }
        return table;
    }

    std::string Name(std::uint32_t rva) {
        // Besides ending the walk, this test protects the subtraction below: the shown length of
        // an earlier name can exceed its byte count and carry nameBytes_ past the cap.
        if (nameBytes_ >= kMaxTotalNameBytes) {
            Stop(ImportLimit::NameCut);
            ended_ = true;
            return {};
        }
        const std::size_t limit = std::min(kMaxNameLength, kMaxTotalNameBytes - nameBytes_);
        ReadNote note;
        std::string name = reader_.StringAt(rva, limit, note, "A delay-imported name");
        if (note.Truncated) {
            // A spent reader ends the whole walk, since further reads would fail too; a name that
            // is merely too long is noted and the walk goes on.
            if (reader_.Spent()) {
                Stop(ImportLimit::WorkLimit);
                ended_ = true;
            } else if (name.size() >= limit) {
                Stop(ImportLimit::NameCut);
            }
        }
        nameBytes_ += ShownLength(name);  // what JSON or text will print, control bytes escaped
        return name;
    }

    // Reads the entries of table; the i-th function's slot in the address
    // table (when the image holds it) is i entries on.
    void ReadFunctions(std::uint32_t table, std::optional<std::uint32_t> addressTable, DLLStruct& dll, bool rvaBased) {
        const std::uint32_t width = reader_.Pe32Plus() ? 8 : 4;
        // The ordinal flag is the top bit of an entry, so it moves with the entry's width.
        const std::uint64_t ordinalFlag = reader_.Pe32Plus() ? 1ull << 63 : 1ull << 31;
        for (std::uint64_t i = 0;; ++i) {
            const std::uint64_t at = std::uint64_t{table} + width * i;
            const auto entry = at <= 0xFFFFFFFFu ? reader_.PointerAt(static_cast<std::uint32_t>(at)) : std::nullopt;
            // Running out of data ends this DLL's functions only; the next descriptor is still
            // tried unless the reader is spent.
            if (!entry) {
                Stop(reader_.Spent() ? ImportLimit::WorkLimit : ImportLimit::EndOfFile);
                if (reader_.Spent()) ended_ = true;
                return;
            }
            if (*entry == 0) return;
            if (dll.Functions.size() >= kMaxFunctionsPerDll || totalFunctions_ >= kMaxTotalFunctions) {
                Stop(ImportLimit::TooManyFunctions);
                // The cap per DLL lets the walk go on to the next DLL, the total cap does not.
                if (totalFunctions_ >= kMaxTotalFunctions) ended_ = true;
                return;
            }
            TFunctionEntry function;
            if (addressTable) {
                // For PE32+ with the address table at 0x3000, function 3 has its slot at 0x3018.
                const std::uint64_t slot = std::uint64_t{*addressTable} + width * i;
                if (slot <= 0xFFFFFFFFu) function.IatRva = static_cast<std::uint32_t>(slot);
            }
            if ((*entry & ordinalFlag) != 0) {
                // Both widths give the same form: ordinal 16 becomes 0x80000010, with the high bit
                // marking an import by ordinal.
                function.Ordinal = 0x80000000u | static_cast<std::uint32_t>(*entry & 0xFFFF);
            } else if (const auto hintName = Map(rvaBased ? (*entry & 0x7FFFFFFF) : *entry, rvaBased)) {
                const std::uint64_t nameRva = std::uint64_t{*hintName} + kHintSize;
                // The text starts after the two hint bytes. When its address is not held, the
                // function is still listed and counted, with neither hint nor name.
                if (nameRva <= 0xFFFFFFFFu && reader_.Holds(static_cast<std::uint32_t>(nameRva))) {
                    function.Hint = reader_.U16At(*hintName);
                    function.Name = Name(static_cast<std::uint32_t>(nameRva));
                }
            }
            dll.Functions.push_back(std::move(function));
            ++totalFunctions_;
            if (ended_) return;
        }
    }

    ImageReader& reader_;
    TImportList& list_;
    std::size_t nameBytes_ = 0;
    std::size_t totalFunctions_ = 0;
    bool ended_ = false;
};

}  // namespace

TImportList ReadDelayImports(ImageReader& reader, const TFileStruct& summary) {
    TImportList list;
    if (summary.Status == kStatusLoaded) DelayWalk(reader, list).Run();
    return list;
}

TImportList ReadDelayImports(BinaryFile& source, const TFileStruct& summary) {
    // Tested before the reader is built, so a file that did not load costs no reads.
    if (summary.Status != kStatusLoaded) return {};
    ImageReader reader(source, summary);
    TImportList list = ReadDelayImports(reader, summary);
    // The reader ends with this call, so its warnings are handed to the list first.
    list.Warnings.Append(reader.Warnings());
    return list;
}

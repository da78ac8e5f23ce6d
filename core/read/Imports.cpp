/*
 * Lists the DLLs and functions a PE image imports by walking its import directory. The ReadImports
 * overloads feed one another, from path to open file to ImageReader, and the last runs an
 * ImportWalk that appends to the caller's list. For each descriptor the walk reads the DLL name,
 * picks the table that names the functions and reads its entries up to a zero one. Stop records
 * why the list is incomplete, while walkEnded_ carries a list-wide limit out of the nested calls.
 * A limit is not a failure: the status stays good and ImportLimitText puts the reason into words.
 */
#include "read/Imports.h"

#include "read/StructReads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "io/BinaryFile.h"
#include "pe/PeSummary.h"
#include "pe/Structures.h"
#include "read/ImageReader.h"

namespace {

constexpr std::uint32_t kDescriptorSize = StructSize(kImportDescriptorFields, false);
constexpr std::uint32_t kHintSize = 2;
constexpr std::uint64_t kOrdinalFlag32 = std::uint64_t{1} << 31;
constexpr std::uint64_t kOrdinalFlag64 = std::uint64_t{1} << 63;
// The hint/name RVA fills the low 31 bits of a PE32+ entry.
constexpr std::uint64_t kHintNameRvaMask64 = 0x7FFFFFFF;

// One walk over the import directory, as the loader reads it, with the caps
// that keep what a hostile file makes it produce small.
class ImportWalk {
public:
    ImportWalk(ImageReader& reader, TImportList& list) : reader_(reader), list_(list) {}

    // Returns how many DLLs this walk added. An image without an import directory, or with one at
    // an address it does not hold, gives 0 and leaves the list unmarked.
    std::int32_t Run() {
        const auto directory = reader_.Directory(DataDirectoryIndex::kImport);
        if (!directory) return 0;
        reader_.SetContext("the import directory");
        if (!reader_.Holds(directory->Rva)) return 0;
        std::int32_t count = 0;
        for (std::uint64_t k = 0;; ++k) {
            // Computed in 64 bits so that a table running past the 32-bit address space ends the
            // walk instead of wrapping to low addresses.
            const std::uint64_t at = std::uint64_t{directory->Rva} + kDescriptorSize * k;
            StructValues descriptor;
            if (at <= 0xFFFFFFFFu)
                descriptor = ReadStruct(reader_, static_cast<std::uint32_t>(at), kImportDescriptorFields);
            if (at > 0xFFFFFFFFu || !descriptor.Complete()) {
                // The same incomplete descriptor can come from a spent budget or from data that
                // ends, and only Spent() tells them apart.
                Stop(reader_.Spent() ? ImportLimit::WorkLimit : ImportLimit::EndOfFile);
                break;
            }
            const auto field = [&descriptor](std::string_view key) {
                return static_cast<std::uint32_t>(descriptor.Value(key));
            };
            const std::uint32_t nameRva = field("nameRva");
            if (nameRva == 0) break;  // the loader stops at the first descriptor without a name
            // Checked after the terminator, so a table of exactly kMaxDlls descriptors and its end
            // mark is not reported as incomplete.
            if (list_.Dlls.size() >= kMaxDlls) {
                Stop(ImportLimit::TooManyDlls);
                break;
            }
            DLLStruct dll;
            // The name comes before LookupList, which quotes it in its warning. A name address
            // outside the image leaves the name empty, and the DLL is still listed.
            if (reader_.Holds(nameRva)) dll.Name = ReadName(nameRva);
            const auto list = LookupList(field("originalFirstThunk"), field("firstThunk"), dll.Name);
            if (list) ReadFunctions(*list, field("firstThunk"), dll);
            // Moved only now because field reads from descriptor up to this point.
            dll.Descriptor = std::move(descriptor);
            dll.FunctionCount = static_cast<std::int32_t>(dll.Functions.size());
            list_.Dlls.push_back(std::move(dll));
            ++count;
            // Tested after the push, so the DLL in which a list-wide limit was met keeps the
            // functions read so far.
            if (walkEnded_) break;
        }
        return count;
    }

private:
    // The list the names come from: the lookup table (OriginalFirstThunk)
    // where it is set and readable, as the loader takes it; the import
    // address table otherwise, which in a bound or patched file may hold
    // addresses instead.
    std::optional<std::uint32_t> LookupList(std::uint32_t lookupTable, std::uint32_t firstThunk,
                                            const std::string& dll) {
        // A lookup table whose first entry is zero or unreadable is passed over as if it were not
        // set.
        if (lookupTable != 0 && reader_.Holds(lookupTable)) {
            if (const auto first = reader_.PointerAt(lookupTable); first && *first != 0) return lookupTable;
        }
        if (firstThunk == 0 || !reader_.Holds(firstThunk)) return std::nullopt;
        if (const auto first = reader_.PointerAt(firstThunk); first && *first != 0) {
            reader_.Warnings().Add("The functions of " + (dll.empty() ? std::string("a DLL") : dll) +
                                   " are read from its import address table, as it has no lookup table; in a bound "
                                   "or dumped file that table may hold addresses instead.");
        }
        // Also returned when the first entry is zero or unreadable; ReadFunctions meets the same
        // entry and ends the DLL there, noting a limit in the unreadable case.
        return firstThunk;
    }

    // The hint/name RVA of a name entry, or nothing for an import by
    // ordinal: the top bit of the entry marks one, as the loader reads it.
    std::optional<std::uint32_t> HintNameRva(std::uint64_t entry) const {
        // The image's width decides which bit is the flag. 0x80000010 is an import by ordinal in
        // PE32; in PE32+ bit 63 is clear, so it is a name entry and the mask gives RVA 0x10.
        if (reader_.Pe32Plus()) {
            if (entry & kOrdinalFlag64) return std::nullopt;
            return static_cast<std::uint32_t>(entry & kHintNameRvaMask64);
        }
        if (entry & kOrdinalFlag32) return std::nullopt;
        return static_cast<std::uint32_t>(entry);
    }

    // The first reason stays and later ones are ignored. Recording it does not end the walk; the
    // caller breaks, returns or sets walkEnded_ itself.
    void Stop(ImportLimit reason) {
        if (!list_.Truncated) list_.Reason = reason;
        list_.Truncated = true;
    }

    // A name as far as the caps allow: kMaxNameLength for one, and
    // kMaxTotalNameBytes for all the names of the list, repeats counted.
    std::string ReadName(std::uint32_t rva) {
        if (nameBytes_ >= kMaxTotalNameBytes) {
            // A list-wide cap ends the whole walk: later DLLs would only
            // show up empty.
            Stop(ImportLimit::NameCut);
            walkEnded_ = true;
            return {};
        }
        // The check above keeps this subtraction from wrapping. room limits the bytes read, while
        // nameBytes_ grows by their shown length, so the last name can carry the total past the
        // cap: with 10 left, 10 control bytes add 60.
        const std::size_t room = kMaxTotalNameBytes - nameBytes_;
        ReadNote note;
        std::string text = reader_.StringAt(rva, std::min(kMaxNameLength, room), note, "An imported name");
        if (note.Truncated) {
            // StringAt reports every kind of cut through the same note, so the length tells them
            // apart: a text shorter than its cap was ended by the image, the file or the budget.
            // One of full cap length counts as cut by the cap.
            const bool cutByFile = text.size() < std::min(kMaxNameLength, room);
            if (reader_.Spent()) {
                Stop(ImportLimit::WorkLimit);
                walkEnded_ = true;
            } else if (!cutByFile) {
                Stop(ImportLimit::NameCut);
            }
        }
        nameBytes_ += ShownLength(text);  // what JSON or text will print, control bytes escaped
        return text;
    }

    // Reads the entries of list; the j-th function's slot in the import
    // address table at firstThunk is firstThunk + j entries.
    void ReadFunctions(std::uint32_t list, std::uint32_t firstThunk, DLLStruct& dll) {
        // Both tables step by pointer size. In PE32+ with list at 0x2000 and firstThunk at 0x4000,
        // function 3 is read from 0x2018 and its slot is 0x4018.
        const std::uint32_t width = reader_.Pe32Plus() ? 8 : 4;
        for (std::uint64_t j = 0;; ++j) {
            const std::uint64_t at = std::uint64_t{list} + width * j;
            const auto entry = at <= 0xFFFFFFFFu ? reader_.PointerAt(static_cast<std::uint32_t>(at)) : std::nullopt;
            if (!entry) {
                if (reader_.Spent()) {
                    Stop(ImportLimit::WorkLimit);
                    walkEnded_ = true;
                } else {
                    Stop(ImportLimit::EndOfFile);
                }
                return;
            }
            // The zero entry is tested before the caps, so a DLL with exactly kMaxFunctionsPerDll
            // functions still counts as complete.
            if (*entry == 0) return;
            if (dll.Functions.size() >= kMaxFunctionsPerDll || totalFunctions_ >= kMaxTotalFunctions) {
                Stop(ImportLimit::TooManyFunctions);
                // The per-DLL cap ends only this DLL and the walk goes on with the next; the total
                // cap ends the whole walk.
                walkEnded_ = walkEnded_ || totalFunctions_ >= kMaxTotalFunctions;
                return;
            }
            TFunctionEntry function;
            const std::uint64_t slot = std::uint64_t{firstThunk} + width * j;
            // Without an import address table, or with a slot past 32 bits, IatRva keeps its
            // default.
            if (firstThunk != 0 && slot <= 0xFFFFFFFFu) function.IatRva = static_cast<std::uint32_t>(slot);
            if (const auto hintName = HintNameRva(*entry)) {
                // The two-byte hint stands before the name: an entry of 0x3000 has its hint there
                // and its name from 0x3002. If the image does not hold the name's address, the
                // function is still listed, with neither hint nor name.
                const std::uint64_t nameRva = std::uint64_t{*hintName} + kHintSize;
                if (nameRva <= 0xFFFFFFFFu && reader_.Holds(static_cast<std::uint32_t>(nameRva))) {
                    function.Hint = reader_.U16At(*hintName);
                    function.Name = ReadName(static_cast<std::uint32_t>(nameRva));
                }
            } else {
                // The entry is assigned without masking; the flag bit is not removed here.
                function.Ordinal = *entry;
            }
            dll.Functions.push_back(std::move(function));
            ++totalFunctions_;
            if (walkEnded_) return;
        }
    }

    ImageReader& reader_;
    TImportList& list_;
    std::size_t nameBytes_ = 0;
    std::size_t totalFunctions_ = 0;
    bool walkEnded_ = false;  // a list-wide limit was reached
};

}  // namespace

// ReadImports does not call this. A list used again must be cleared first, or its old DLLs stay
// and count towards kMaxDlls, and an old reason hides a new one.
void ClearImportList(TImportList& list) {
    list.Dlls.clear();
    list.Truncated = false;
    list.Reason = ImportLimit::None;
    list.Warnings = {};
}

Status ReadImports(const std::string& path, TImportList& list, std::int32_t& count) {
    BinaryFile file;
    if (!file.Open(path, OpenMode::ReadOnly)) return Failure{FailureKind::CannotOpen, kImportCannotOpenText};
    file.EnableReadCache();
    TFileStruct summary;
    // The outcome is left in summary.Status, which the next overload checks before it reads
    // anything.
    ReadPeInfo(file, summary);
    return ReadImports(file, summary, list, count);
}

Status ReadImports(BinaryFile& source, const TFileStruct& summary, TImportList& list, std::int32_t& count) {
    if (summary.Status == kStatusNotPe) return Failure{FailureKind::NotPe, kImportNotPeText};
    if (summary.Status != kStatusLoaded || !source.IsOpen()) {
        return Failure{FailureKind::CannotOpen, kImportCannotOpenText};
    }
    // This reader belongs to the call, so the imports get a whole byte budget to themselves.
    ImageReader reader(source, summary);
    return ReadImports(reader, summary, list, count);
}

// Shares the caller's reader, and with it the budget that earlier directories have already used.
// On failure, list and count are left untouched.
Status ReadImports(ImageReader& reader, const TFileStruct& summary, TImportList& list, std::int32_t& count) {
    if (summary.Status == kStatusNotPe) return Failure{FailureKind::NotPe, kImportNotPeText};
    if (summary.Status != kStatusLoaded) return Failure{FailureKind::CannotOpen, kImportCannotOpenText};
    count = ImportWalk(reader, list).Run();
    // Takes over all of the reader's warnings, including those from its construction and from
    // directories read before this one.
    list.Warnings.Append(reader.Warnings());
    return {};
}

std::string ImportLimitText(const TImportList& list) {
    if (!list.Truncated) return {};
    switch (list.Reason) {
        case ImportLimit::TooManyDlls:
            return "The import list is incomplete: the file names more than " + std::to_string(kMaxDlls) +
                   " DLLs; the first " + std::to_string(kMaxDlls) + " are shown.";
        case ImportLimit::TooManyFunctions:
            return "The import list is incomplete: a DLL imports more functions than this program reads (" +
                   std::to_string(kMaxFunctionsPerDll) + " per DLL, " + std::to_string(kMaxTotalFunctions) +
                   " in all).";
        case ImportLimit::NameCut:
            return "The import list is incomplete: some names are longer than " + std::to_string(kMaxNameLength) +
                   " characters or too many name bytes were read; they are shown cut.";
        case ImportLimit::EndOfFile:
            return "The import list is incomplete: the import data runs past the end of the file.";
        case ImportLimit::WorkLimit:
            return "The import list is incomplete: the import data is too scattered to read it all.";
        // Leaves the switch for the general sentence below, so a truncated list without a reason
        // still gets a text.
        case ImportLimit::None:
            break;
    }
    return "The import list is incomplete.";
}

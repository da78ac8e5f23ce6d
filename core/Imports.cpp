#include "Imports.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "AddressConversion.h"
#include "BinaryFile.h"
#include "ByteAccess.h"
#include "PeSummary.h"

namespace {

constexpr std::int64_t kDescriptorSize = 20;
constexpr std::int64_t kDescriptorNameRva = 12;
constexpr std::int64_t kDescriptorFirstThunk = 16;
constexpr std::int64_t kHintSize = 2;
constexpr std::uint32_t kOrdinalTopByte = 0x80;
constexpr std::uint64_t kOrdinalFlag64 = std::uint64_t{1} << 63;
constexpr std::uint64_t kHintNameRvaMask64 = 0x7FFFFFFF;

// One walk over the import directory, with the limits that keep a hostile
// file's walk short.
class ImportWalk {
public:
    ImportWalk(BinaryFile& file, const TFileStruct& summary, TImportList& list)
        : file_(file), summary_(summary), list_(list), fileSize_(file.Size()), readAtStart_(file.BytesRead()) {
        const std::int64_t n =
            std::min<std::int64_t>(summary.NumberOfSections, static_cast<std::int64_t>(summary.Sections.size()));
        comparisonsPerLookup_ = static_cast<std::uint64_t>(std::max<std::int64_t>(n, 1));
        thunkSize_ = summary.IsPe32Plus() ? 8 : 4;
    }

    std::int32_t Run() {
        if (summary_.ImportTable == 0) return 0;
        const auto directory = MapRva(summary_.ImportTable);
        if (!directory) return 0;
        std::int32_t count = 0;
        for (std::int64_t k = 0;; ++k) {
            const std::int64_t descriptor = *directory + kDescriptorSize * k;
            if (descriptor + kDescriptorNameRva >= fileSize_) {
                Stop(ImportLimit::EndOfFile);
                break;
            }
            const std::int32_t nameRva = Dword(descriptor + kDescriptorNameRva);
            if (nameRva == 0) break;  // only the name field ends the directory
            if (list_.Dlls.size() >= kMaxDlls) {
                Stop(ImportLimit::TooManyDlls);
                break;
            }
            DLLStruct dll;
            if (const auto nameOffset = MapRva(nameRva)) dll.Name = ReadName(*nameOffset);
            if (const auto thunks = MapRva(Dword(descriptor + kDescriptorFirstThunk))) ReadFunctions(*thunks, dll);
            dll.FunctionCount = static_cast<std::int32_t>(dll.Functions.size());
            list_.Dlls.push_back(std::move(dll));
            ++count;
            if (walkEnded_) break;
        }
        return count;
    }

private:
    std::int32_t Dword(std::int64_t offset) { return ReadFileValue(file_, offset, kWidthDword); }

    // One lookup entry: a double word in PE32, a quad word in PE32+. A list
    // is read a block at a time, not an entry at a time; an entry cut by the
    // end of the file is read as the byte access functions read it.
    std::uint64_t Thunk(std::int64_t offset) {
        const std::int64_t blockEnd = blockStart_ + static_cast<std::int64_t>(blockLength_);
        if (offset < blockStart_ || offset + thunkSize_ > blockEnd) {
            blockStart_ = offset;
            blockLength_ = file_.ReadAt(offset, thunkBlock_);
        }
        if (offset + thunkSize_ <= blockStart_ + static_cast<std::int64_t>(blockLength_)) {
            const auto at = static_cast<std::size_t>(offset - blockStart_);
            std::uint64_t entry = 0;
            for (std::size_t k = static_cast<std::size_t>(thunkSize_); k > 0; --k) {
                entry = entry << 8 | thunkBlock_[at + k - 1];
            }
            return entry;
        }
        const auto low = static_cast<std::uint32_t>(Dword(offset));
        if (thunkSize_ == 4) return low;
        return low | std::uint64_t{static_cast<std::uint32_t>(Dword(offset + 4))} << 32;
    }

    // The hint/name RVA of a name entry, or nothing for an ordinal import.
    std::optional<std::int32_t> HintNameRva(std::uint64_t entry) const {
        if (thunkSize_ == 8) {
            if (entry & kOrdinalFlag64) return std::nullopt;
            return static_cast<std::int32_t>(entry & kHintNameRvaMask64);
        }
        // Only a top byte of exactly 0x80 marks an import by ordinal; any
        // other value is the RVA of a hint/name entry.
        if ((entry >> 24) == kOrdinalTopByte) return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(entry));
    }

    // The first reason wins, and later stops only confirm the flag.
    void Stop(ImportLimit reason) {
        if (!list_.Truncated) list_.Reason = reason;
        list_.Truncated = true;
    }

    // The file offset of an RVA, or nothing when no section holds it (a
    // negative result is never used as an offset).
    std::optional<std::int64_t> MapRva(std::int32_t rva) {
        if (comparisons_ + comparisonsPerLookup_ > kMaxSectionComparisons ||
            file_.BytesRead() - readAtStart_ > kMaxWalkBytesRead) {
            Stop(ImportLimit::WorkLimit);
            walkEnded_ = true;
            return std::nullopt;
        }
        comparisons_ += comparisonsPerLookup_;
        const std::int32_t offset = RvaToOffset(summary_, rva);
        if (offset < 0) return std::nullopt;
        return offset;
    }

    // A name as far as the caps allow. Names read lately are kept by offset,
    // so lists whose entries keep naming the same strings read each of them
    // once; any other name costs one read of at most kMaxNameLength bytes,
    // and the total name bytes bound those reads.
    std::string ReadName(std::int64_t offset) {
        if (nameBytes_ >= kMaxTotalNameBytes) {
            // A list-wide cap ends the whole walk: later DLLs would only
            // show up empty.
            Stop(ImportLimit::NameCut);
            walkEnded_ = true;
            return {};
        }
        KnownName& known = recentNames_[static_cast<std::uint64_t>(offset) % recentNames_.size()];
        std::string text;
        if (known.Offset == offset) {
            text = known.Text;
        } else {
            known.Cut = false;
            if (!NameFromWindow(offset, text)) text = ReadFileString(file_, offset, kMaxNameLength, &known.Cut);
            previousNameEnd_ = offset + static_cast<std::int64_t>(text.size()) + 1;
            known.Offset = offset;
            known.Text.assign(text);  // into the slot's buffer, seldom a new one
        }
        const std::size_t room = kMaxTotalNameBytes - nameBytes_;
        if (known.Cut || text.size() > room) Stop(ImportLimit::NameCut);
        if (text.size() > room) text.resize(room);
        nameBytes_ += text.size();
        return text;
    }

    // The names of one list usually follow each other in the file, each
    // behind the next one's hint: while the walk moves forward through them
    // they are taken from a window of the file read once, instead of one read
    // each. A name elsewhere, or one that does not end inside the window, is
    // read on its own (false), so names scattered over a large file cost no
    // more than before.
    bool NameFromWindow(std::int64_t offset, std::string& text) {
        std::int64_t windowEnd = windowStart_ + static_cast<std::int64_t>(windowLength_);
        if (offset < windowStart_ || offset >= windowEnd) {
            const bool forward = offset >= previousNameEnd_ && offset - previousNameEnd_ <= kNameGap;
            if (!forward || previousNameEnd_ < 0) return false;
            windowStart_ = offset;
            windowLength_ = file_.ReadAt(offset, nameWindow_);
            windowEnd = windowStart_ + static_cast<std::int64_t>(windowLength_);
        }
        const auto at = static_cast<std::size_t>(offset - windowStart_);
        const std::size_t span = std::min(windowLength_ - at, kMaxNameLength);
        const auto* first = nameWindow_.data() + at;
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(first, 0, span));
        if (!zero) return false;
        text.assign(reinterpret_cast<const char*>(first), static_cast<std::size_t>(zero - first));
        return true;
    }

    // The entries of a list up to its closing zero, the end of the file or
    // the number the caps still allow, whichever comes first: a list is
    // counted before it is read, so that its functions take one allocation.
    // A count never runs past what the walk then reads, or past one DLL's
    // cap when the walk ends early.
    std::size_t CountFunctions(std::int64_t thunks) {
        const std::size_t allowed = std::min(kMaxFunctionsPerDll, kMaxTotalFunctions - totalFunctions_);
        std::size_t count = 0;
        for (std::int64_t offset = thunks; count < allowed && offset < fileSize_; offset += thunkSize_, ++count) {
            if (Thunk(offset) == 0) break;
        }
        return count;
    }

    void ReadFunctions(std::int64_t thunks, DLLStruct& dll) {
        dll.Functions.reserve(CountFunctions(thunks));
        for (std::int64_t j = 0;; ++j) {
            const std::int64_t entryOffset = thunks + thunkSize_ * j;
            if (entryOffset >= fileSize_) {
                Stop(ImportLimit::EndOfFile);
                return;
            }
            const std::uint64_t entry = Thunk(entryOffset);
            if (entry == 0) return;
            if (dll.Functions.size() >= kMaxFunctionsPerDll || totalFunctions_ >= kMaxTotalFunctions) {
                Stop(ImportLimit::TooManyFunctions);
                walkEnded_ = walkEnded_ || totalFunctions_ >= kMaxTotalFunctions;
                return;
            }
            TFunctionEntry function;
            if (const auto nameRva = HintNameRva(entry)) {
                if (const auto hintName = MapRva(*nameRva)) function.Name = ReadName(*hintName + kHintSize);
            } else {
                function.Ordinal = entry;
            }
            dll.Functions.push_back(std::move(function));
            ++totalFunctions_;
            if (walkEnded_) return;
        }
    }

    BinaryFile& file_;
    const TFileStruct& summary_;
    TImportList& list_;
    std::int64_t fileSize_;
    std::uint64_t readAtStart_;
    struct KnownName {
        std::int64_t Offset = -1;
        std::string Text;  // at most kMaxNameLength bytes
        bool Cut = false;  // the name goes on past them
    };
    std::array<KnownName, 61> recentNames_;      // a prime, so evenly spaced names spread over the slots
    std::array<std::uint8_t, 1024> thunkBlock_;  // filled by each ReadAt before use
    std::int64_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
    // Names: the window and where the last name read ended (-1 before one).
    // A hint and padding lie between two names of a list.
    static constexpr std::int64_t kNameGap = 16;
    std::array<std::uint8_t, 4096> nameWindow_;  // filled by each ReadAt before use
    std::int64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    std::int64_t previousNameEnd_ = -1;
    std::int64_t thunkSize_ = 4;
    std::uint64_t comparisonsPerLookup_ = 1;
    std::uint64_t comparisons_ = 0;
    // This count and totalFunctions_ start at zero for each walk, whereas the DLL cap is measured
    // on the whole list.
    std::size_t nameBytes_ = 0;
    std::size_t totalFunctions_ = 0;
    bool walkEnded_ = false;  // a list-wide limit was reached
};

}  // namespace

void ClearImportList(TImportList& list) {
    list.Dlls.clear();
    list.Truncated = false;
    list.Reason = ImportLimit::None;
}

Status ReadImports(const std::string& path, TImportList& list, std::int32_t& count) {
    BinaryFile file;
    if (!file.Open(path, OpenMode::ReadOnly)) return Failure{FailureKind::CannotOpen, kImportCannotOpenText};
    file.EnableReadCache();
    TFileStruct summary;
    // A header failure is not returned here; it travels in summary.Status, which the next overload
    // turns into a Failure.
    ReadPeInfo(file, summary);
    return ReadImports(file, summary, list, count);
}

Status ReadImports(BinaryFile& source, const TFileStruct& summary, TImportList& list, std::int32_t& count) {
    if (summary.Status == kStatusNotPe) return Failure{FailureKind::NotPe, kImportNotPeText};
    if (summary.Status != kStatusLoaded || !source.IsOpen()) {
        return Failure{FailureKind::CannotOpen, kImportCannotOpenText};
    }
    count = ImportWalk(source, summary, list).Run();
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
            return "The import list is incomplete: the section table is too large or the import data too scattered "
                   "to read it all.";
        case ImportLimit::None:
            break;
    }
    return "The import list is incomplete.";
}

#include "write/Rebuild.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "io/Alignment.h"
#include "io/ByteAccess.h"
#include "io/FileLock.h"
#include "io/TerminationSignals.h"
#include "io/TextUtils.h"
#include "read/Overlay.h"
#include "write/ChecksumFix.h"
#include "write/RebuildPointers.h"
#include "write/SignedFile.h"
#include "write/WriteTransaction.h"

namespace {

// Blocks for copying and for the backward search: large enough that a
// rebuild runs at the speed of a plain copy, small enough to stay cheap.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
constexpr std::size_t kScanBlock = std::size_t{64} << 10;
constexpr std::int64_t kFirstScanBlock = 4096;
// The kernel copies section data in steps of this size; between steps the
// rebuild looks for an interruption.
constexpr std::int64_t kCopyStep = std::int64_t{8} << 20;

constexpr const char* kLeftAsItWas = " The file was left as it was.";

std::string Reason() { return std::strerror(errno); }

std::int64_t RoundUp512Wide(std::int64_t value) {
    constexpr std::int64_t step = kRebuiltFileAlignment;
    return value >= 0 ? (value + step - 1) / step * step : -((-value) / step * step);
}

// Fills buffer with the file's bytes from offset on; bytes at or past the end
// of the file are zeros. False when a read inside the file fails.
bool ReadOrZeros(BinaryFile& file, std::int64_t fileSize, std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t inside = 0;
    if (offset < fileSize)
        inside = static_cast<std::size_t>(
            std::min<std::int64_t>(fileSize - offset, static_cast<std::int64_t>(buffer.size())));
    if (inside > 0 && file.ReadAt(offset, buffer.first(inside)) != inside) return false;
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(inside), buffer.end(), std::uint8_t{0});
    return true;
}

enum class CopyResult { Done, ReadFailed, WriteFailed, Interrupted };

// Copies length bytes of from (missing bytes as zeros) to to at toOffset, a
// block at a time. The part past the end of from is not written: to must
// hold zeros there already or be extended by the caller.
CopyResult CopyRange(BinaryFile& from, std::int64_t fromSize, std::int64_t fromOffset, BinaryFile& to,
                     std::int64_t toOffset, std::int64_t length, std::vector<std::uint8_t>& block) {
    length = std::min(length, std::max<std::int64_t>(0, fromSize - fromOffset));
    for (std::int64_t done = 0; done < length;) {
        const auto take =
            static_cast<std::size_t>(std::min<std::int64_t>(length - done, static_cast<std::int64_t>(block.size())));
        const std::span<std::uint8_t> chunk(block.data(), take);
        if (!ReadOrZeros(from, fromSize, fromOffset + done, chunk)) return CopyResult::ReadFailed;
        if (!to.WriteAt(toOffset + done, chunk)) return CopyResult::WriteFailed;
        done += static_cast<std::int64_t>(take);
    }
    return CopyResult::Done;
}

// Copies ranges of the target into the rebuilt file: inside the kernel
// (copy_file_range) where the two files allow it, which spares a trip through
// this process's memory, otherwise through a buffer. Test write budgets live
// in BinaryFile::WriteAt, so a copier made for them never uses the kernel.
class RangeCopier {
public:
    RangeCopier(BinaryFile& from, std::int64_t fromSize, BinaryFile& to, bool kernelCopy,
                const std::function<void()>& afterStep, const DeferTerminationSignals& signals)
        : from_(from),
          fromSize_(fromSize),
          to_(to),
          kernelCopy_(kernelCopy),
          afterStep_(afterStep),
          signals_(signals),
          block_(kCopyBlock) {}

    std::int64_t SourceSize() const { return fromSize_; }

    // As CopyRange: the part past the end of from is not written.
    CopyResult Copy(std::int64_t fromOffset, std::int64_t toOffset, std::int64_t length) {
        length = std::min(length, std::max<std::int64_t>(0, fromSize_ - fromOffset));
        for (std::int64_t done = 0; done < length;) {
            if (signals_.Interrupted()) return CopyResult::Interrupted;
            const std::int64_t step = std::min(length - done, kCopyStep);
            std::int64_t copied = kernelCopy_ ? KernelCopy(fromOffset + done, toOffset + done, step) : 0;
            if (copied < 0) return CopyResult::WriteFailed;
            if (copied < step) {
                const std::int64_t at = done + copied;
                const CopyResult rest =
                    CopyRange(from_, fromSize_, fromOffset + at, to_, toOffset + at, step - copied, block_);
                if (rest != CopyResult::Done) return rest;
            }
            done += step;
            if (afterStep_) afterStep_();
        }
        return CopyResult::Done;
    }

private:
    // Returns the bytes copied (the rest is left to the buffer), or -1 when
    // a write failed (a full disk, a file-size limit).
    std::int64_t KernelCopy(std::int64_t fromOffset, std::int64_t toOffset, std::int64_t length) {
        loff_t in = fromOffset;
        loff_t out = toOffset;
        std::int64_t done = 0;
        while (done < length) {
            const ssize_t put = ::copy_file_range(from_.NativeHandle(), &in, to_.NativeHandle(), &out,
                                                  static_cast<std::size_t>(length - done), 0);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                            errno == EBADF || errno == EPERM)) {
                // These file systems (or this kernel) cannot: the buffer does
                // the rest, now and from here on.
                kernelCopy_ = false;
                break;
            }
            if (put < 0) return -1;
            if (put == 0) break;  // the target shrank under us: the buffered read will say so
            done += put;
        }
        return done;
    }

    BinaryFile& from_;
    std::int64_t fromSize_;
    BinaryFile& to_;
    bool kernelCopy_;
    const std::function<void()>& afterStep_;
    const DeferTerminationSignals& signals_;
    std::vector<std::uint8_t> block_;
};

struct Layout {
    std::int64_t FirstDataOffset = 0;
    std::vector<TRawPlacement> Placements;
    bool FixVirtualSizes = false;
    // The end of the rebuilt file's headers and section data.
    std::int64_t RebuiltEnd = 0;
    // The bytes after the last section's raw data, and where they go when
    // kept (NewOverlayOffset < 0: dropped).
    std::int64_t OverlayStart = 0;
    std::int64_t OverlaySize = 0;
    std::int64_t NewOverlayOffset = -1;
};

// The stretches of the target that the rebuilt file holds, for moving the
// pointers at them: the headers in front of the section table, each row's
// kept bytes that exist in the target, and the overlay when kept.
std::vector<MovedRange> KeptRanges(std::span<const SectionRow> rows, const Layout& layout, std::int64_t tableOffset,
                                   std::int64_t sourceSize) {
    std::vector<MovedRange> kept;
    kept.reserve(rows.size() + 2);
    kept.push_back({0, 0, std::min(tableOffset, sourceSize)});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int64_t start = rows[i].ROffset;
        const std::int64_t length = std::min<std::int64_t>(layout.Placements[i].NewRSize, sourceSize - start);
        if (length > 0) kept.push_back({start, layout.Placements[i].NewROffset, length});
    }
    if (layout.NewOverlayOffset >= 0) {
        kept.push_back({layout.OverlayStart, layout.NewOverlayOffset, layout.OverlaySize});
    }
    return kept;
}

// Where each row's data goes. Refuses, before anything is read at length,
// rows whose ranges would make the rebuilt file absurd.
Status PlanLayout(const std::string& path, BinaryFile& source, std::int64_t sourceSize, const TFileStruct& info,
                  std::span<const SectionRow> rows, Layout& layout) {
    const std::int64_t tableOffset = info.SectionTableOffset;
    const std::int64_t headerLimit = std::max<std::int64_t>(tableOffset, info.PeOffset + PeLayout::kSizeOfHeaders + 4);
    if (info.PeOffset < 0 || tableOffset < 0 || headerLimit > sourceSize + kRebuildRangeMargin) {
        return Failure{FailureKind::Refused, "Cannot rebuild " + path + ": its headers lie outside the file."};
    }
    std::int64_t insideTotal = 0;
    for (const auto& row : rows) {
        if (row.RSize == 0) continue;
        const std::int64_t start = row.ROffset;
        const std::int64_t end = start + row.RSize;
        insideTotal += std::max<std::int64_t>(0, std::min(end, sourceSize) - start);
    }
    if (insideTotal > sourceSize + kRebuildRangeMargin) {
        return Failure{FailureKind::Refused,
                       "Cannot rebuild " + path + ": the sections' raw data add up to " + std::to_string(insideTotal) +
                           " bytes of a file of " + std::to_string(sourceSize) +
                           " bytes.\rSome section's ROffset or RSize is wrong; nothing was written."};
    }

    layout.FirstDataOffset =
        RoundUp512Wide(tableOffset + PeLayout::kSectionHeaderSize * static_cast<std::int64_t>(rows.size()));
    layout.Placements.clear();
    layout.Placements.reserve(rows.size());
    std::int64_t output = layout.FirstDataOffset;
    layout.RebuiltEnd = layout.FirstDataOffset;
    std::vector<std::int64_t> rawEnds;  // where each row's raw data ends in the target
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        std::int64_t kept = 0;
        if (row.RSize != 0) {
            const std::int64_t start = row.ROffset;
            const auto trimmed = TrimmedRawSize(source, start, start + row.RSize);
            if (!trimmed) {
                return Failure{FailureKind::CannotRead,
                               "Cannot read " + path + ": a read of section " + std::to_string(i + 1) + " failed."};
            }
            kept = *trimmed;
            rawEnds.push_back(start + row.RSize);
        }
        if (output + kept > kMaxRebuiltSize) {
            return Failure{FailureKind::Refused, "Cannot rebuild " + path + ": section " + std::to_string(i + 1) +
                                                     " would end past 2 GiB in the rebuilt file.\rSome section's "
                                                     "ROffset or RSize is wrong; nothing was written."};
        }
        layout.Placements.push_back({static_cast<std::int32_t>(output), static_cast<std::int32_t>(kept)});
        if (kept != 0) {
            layout.RebuiltEnd = std::max(layout.RebuiltEnd, output + kept);
            output = RoundUp512Wide(output + kept);
        }
    }
    // With no row holding raw data nothing counts as following the sections.
    layout.OverlayStart = ::OverlayStart(rawEnds, sourceSize);
    layout.OverlaySize = sourceSize - layout.OverlayStart;
    return {};
}

// The new section table and the zero bytes up to the first section's data.
std::vector<std::uint8_t> SectionTableBytes(std::span<const SectionRow> rows, const Layout& layout,
                                            std::int64_t tableOffset) {
    using namespace PeLayout;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(layout.FirstDataOffset - tableOffset), 0);
    const auto put32 = [&table](std::size_t at, std::uint32_t value) {
        for (std::size_t k = 0; k < 4; ++k) table[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t header = i * static_cast<std::size_t>(kSectionHeaderSize);
        const auto& row = rows[i];
        const auto name = SectionNameField(row);
        std::copy(name.begin(), name.end(), table.begin() + static_cast<std::ptrdiff_t>(header));
        put32(header + kSectionVSize, row.VSize);
        put32(header + kSectionVOffset, row.VOffset);
        put32(header + kSectionRSize, static_cast<std::uint32_t>(layout.Placements[i].NewRSize));
        put32(header + kSectionROffset, static_cast<std::uint32_t>(layout.Placements[i].NewROffset));
        put32(header + kSectionFlags, row.Flags);
    }
    return table;
}

// Zeros over every byte of the rebuilt file that the copies above did not
// write (they read as zeros in a new file), then the file cut to its end:
// the headers in front of the table as far as the old file had them, the
// table and its padding, each row's bytes that the old file had, and the
// kept overlay.
bool ClearGapsAndCut(BinaryFile& out, const TFileStruct& info, std::span<const SectionRow> rows, const Layout& layout,
                     std::int64_t sourceSize, std::int64_t dataEnd) {
    const std::int64_t tableOffset = info.SectionTableOffset;
    std::vector<std::pair<std::int64_t, std::int64_t>> written;
    written.reserve(rows.size() + 3);
    written.emplace_back(0, std::min(tableOffset, sourceSize));
    written.emplace_back(tableOffset, layout.FirstDataOffset);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TRawPlacement& placement = layout.Placements[i];
        if (placement.NewRSize == 0) continue;
        const std::int64_t copied =
            std::min<std::int64_t>(placement.NewRSize, std::max<std::int64_t>(0, sourceSize - rows[i].ROffset));
        written.emplace_back(placement.NewROffset, std::int64_t{placement.NewROffset} + copied);
    }
    std::int64_t end = std::max(layout.FirstDataOffset, dataEnd);
    if (layout.NewOverlayOffset >= 0) {
        written.emplace_back(layout.NewOverlayOffset, layout.NewOverlayOffset + layout.OverlaySize);
        end = std::max(end, layout.NewOverlayOffset + layout.OverlaySize);
    }
    std::sort(written.begin(), written.end());
    static const std::array<std::uint8_t, 64 * 1024> zeros{};
    const auto clear = [&out](std::int64_t from, std::int64_t to) {
        for (std::int64_t at = from; at < to;) {
            const auto take = static_cast<std::size_t>(std::min<std::int64_t>(to - at, zeros.size()));
            if (!out.WriteAt(at, std::span(zeros).first(take))) return false;
            at += static_cast<std::int64_t>(take);
        }
        return true;
    };
    std::int64_t position = 0;
    for (const auto& [start, stop] : written) {
        if (start > position && !clear(position, std::min(start, end))) return false;
        position = std::max(position, stop);
    }
    if (position < end && !clear(position, end)) return false;
    return out.Truncate(end);
}

// Writes the whole rebuilt file of path into out.
Status WriteRebuiltFile(const std::string& path, RangeCopier& copier, BinaryFile& out, const TFileStruct& info,
                        std::span<const SectionRow> rows, const Layout& layout, std::span<const MovedRange> kept) {
    using namespace PeLayout;
    const Failure readFailed{FailureKind::CannotRead, "Cannot read " + path + ": a read failed."};
    const Failure writeFailed{FailureKind::CannotWrite, "Cannot write the rebuilt file into " + path +
                                                            ": the disk is full or the file is read-only."};
    const auto copy = [&](std::int64_t from, std::int64_t to, std::int64_t length) -> Status {
        switch (copier.Copy(from, to, length)) {
            case CopyResult::ReadFailed:
                return readFailed;
            case CopyResult::WriteFailed:
                return writeFailed;
            case CopyResult::Interrupted:
                return Failure{FailureKind::Interrupted, "Cannot rebuild " + path + ": interrupted."};
            case CopyResult::Done:
                break;
        }
        return {};
    };

    // Everything in front of the section table, as the file holds it now.
    const std::int64_t tableOffset = info.SectionTableOffset;
    if (Status copied = copy(0, 0, tableOffset); !copied) return copied;
    if (!out.WriteAt(tableOffset, SectionTableBytes(rows, layout, tableOffset))) return writeFailed;
    std::int64_t dataEnd = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& placement = layout.Placements[i];
        if (placement.NewRSize == 0) continue;
        if (Status copied = copy(rows[i].ROffset, placement.NewROffset, placement.NewRSize); !copied) return copied;
        dataEnd = std::max<std::int64_t>(dataEnd, std::int64_t{placement.NewROffset} + placement.NewRSize);
    }
    // Kept bytes past the end of the target are zeros and were not written
    // (a list of many such rows would cost a write each): one zero byte at
    // the end gives the file its length, the gaps read as zeros.
    if (out.Size() < dataEnd) {
        const std::uint8_t zero = 0;
        if (!out.WriteAt(dataEnd - 1, std::span(&zero, 1))) return writeFailed;
    }
    // The overlay, when kept, after a gap that reads as zeros.
    if (layout.NewOverlayOffset >= 0) {
        if (Status copied = copy(layout.OverlayStart, layout.NewOverlayOffset, layout.OverlaySize); !copied) {
            return copied;
        }
    }
    // The rebuilt file is written over the old one's bytes: what it does not
    // copy is made zeros, and it ends where its last part ends.
    if (!ClearGapsAndCut(out, info, rows, layout, copier.SourceSize(), dataEnd)) return writeFailed;

    // The header fields that the new layout changes. They are written after
    // the table and the data, as in every rebuild: in a file whose optional
    // header is cut short they land on those bytes.
    const std::int64_t pe = info.PeOffset;
    const auto& last = rows.back();
    const std::uint32_t sizeOfImage =
        RebuiltSizeOfImage(last.VOffset, last.VSize, static_cast<std::uint32_t>(layout.Placements.back().NewRSize),
                           static_cast<std::uint32_t>(info.SectionAlignment));
    const bool patched =
        WriteFileValue(out, kRebuiltFileAlignment, pe + kFileAlignment, kWidthDword) &&
        WriteFileValue(out, static_cast<std::int32_t>(rows.size()), pe + kNumberOfSections, kWidthWord) &&
        WriteFileValue(out, static_cast<std::int32_t>(sizeOfImage), pe + kSizeOfImage, kWidthDword) &&
        WriteFileValue(out, static_cast<std::int32_t>(layout.FirstDataOffset), pe + kSizeOfHeaders, kWidthDword);
    if (!patched) return writeFailed;

    if (layout.FixVirtualSizes) {
        // The last row is never corrected: nothing follows it to measure by.
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            const std::int32_t fixed = FixVirtualSize(static_cast<std::int32_t>(rows[i].VOffset),
                                                      static_cast<std::int32_t>(rows[i + 1].VOffset),
                                                      static_cast<std::int32_t>(rows[i].VSize), info.SectionAlignment);
            const std::int64_t at = tableOffset + kSectionHeaderSize * static_cast<std::int64_t>(i) + kSectionVSize;
            if (!WriteFileValue(out, fixed, at, kWidthDword)) return writeFailed;
        }
    }
    if (!MoveFilePointers(out, info, rows, layout.Placements, kept)) return writeFailed;
    return {};
}

}  // namespace

std::int32_t RoundUp512(std::int32_t value) { return static_cast<std::int32_t>(RoundUp512Wide(value)); }

std::uint32_t RebuiltSizeOfImage(std::uint32_t vOffset, std::uint32_t vSize, std::uint32_t rawSize,
                                 std::uint32_t sectionAlignment) {
    const std::uint64_t end = std::uint64_t{vOffset} + (vSize != 0 ? vSize : rawSize);
    const bool powerOfTwo = sectionAlignment != 0 && (sectionAlignment & (sectionAlignment - 1)) == 0;
    const std::uint64_t rounded = powerOfTwo ? RoundUp(end, sectionAlignment) : end;
    return static_cast<std::uint32_t>(rounded <= 0xFFFFFFFF ? rounded : end);
}

std::int32_t FixVirtualSize(std::int32_t vOffset, std::int32_t nextVOffset, std::int32_t vSize,
                            std::int32_t sectionAlignment) {
    const auto span = static_cast<std::uint32_t>(nextVOffset) - static_cast<std::uint32_t>(vOffset);
    const auto gap = static_cast<std::int32_t>(span - static_cast<std::uint32_t>(vSize));
    if (gap >= 0 && gap < sectionAlignment) return vSize;
    return static_cast<std::int32_t>(span);
}

std::optional<std::int64_t> TrimmedRawSize(BinaryFile& source, std::int64_t start, std::int64_t end) {
    if (start < 0 || end <= start) return std::nullopt;
    const std::int64_t fileSize = source.Size();
    if (fileSize < 0) return std::nullopt;
    // Bytes past the end of the file are zeros: the search starts at the end
    // of what exists, and never goes below start. The block is only as large
    // as the part inside the file, so that a range wholly past the end costs
    // nothing, however many rows have one.
    const std::int64_t inside = std::min(end, fileSize);
    // Most sections end in a few zeros: the first read is one small block,
    // and the block grows to kScanBlock only over a long run of zeros.
    std::vector<std::uint8_t> block;
    std::int64_t want = kFirstScanBlock;
    for (std::int64_t position = inside; position > start;) {
        const std::int64_t blockStart = std::max<std::int64_t>(start, position - want);
        want = std::min(want * 4, static_cast<std::int64_t>(kScanBlock));
        const auto length = static_cast<std::size_t>(position - blockStart);
        if (block.size() < length) block.resize(length);
        if (source.ReadAt(blockStart, std::span(block).first(length)) != length) return std::nullopt;
        for (std::size_t k = length; k-- > 0;) {
            if (block[k] != 0) return blockStart + static_cast<std::int64_t>(k) - start + 5;
        }
        position = blockStart;
    }
    return std::min<std::int64_t>(4, end - start);
}

Result<RebuildSizes> RebuildTarget(const std::string& targetPath, const TFileStruct& info,
                                   std::span<const SectionRow> rows, const std::function<bool()>& askFixVirtualSizes,
                                   const RebuildFaults* faultsForTesting) {
    return RebuildTarget(targetPath, info, rows, RebuildQuestions{askFixVirtualSizes, {}}, faultsForTesting);
}

Result<RebuildSizes> RebuildTarget(const std::string& targetPath, const TFileStruct& info,
                                   std::span<const SectionRow> rows, const RebuildQuestions& questions,
                                   const RebuildFaults* faultsForTesting) {
    BinaryFile target;
    if (!target.Open(targetPath, OpenMode::ReadWrite)) {
        if (target.NotRegularFile()) return Failure{FailureKind::Refused, targetPath + " is not a regular file.", true};
        return Failure{FailureKind::CannotOpen,
                       "Cannot open " + targetPath + " for writing: " + Reason() + "." + kLeftAsItWas, true};
    }
    return RebuildTarget(target, info, rows, questions, faultsForTesting);
}

Result<RebuildSizes> RebuildTarget(BinaryFile& target, const TFileStruct& info, std::span<const SectionRow> rows,
                                   const RebuildQuestions& questions, const RebuildFaults* faultsForTesting) {
    const RebuildFaults faults = faultsForTesting ? *faultsForTesting : RebuildFaults{};
    const std::string& targetPath = target.Path();
    const auto fail = [](FailureKind kind, std::string message) { return Failure{kind, std::move(message), true}; };
    if (rows.empty()) return fail(FailureKind::Refused, kRebuildNoSectionsText);
    if (rows.size() > kMaxSectionRows)
        return fail(FailureKind::Refused, "Cannot rebuild " + targetPath + ": a PE file holds at most 65535 sections.");
    if (info.Status != kStatusLoaded)
        return fail(FailureKind::NotPe, "Cannot rebuild " + targetPath + ": it was not loaded as a PE file.");
    // Opened for writing although read first: a target the user may not
    // write is not rebuilt.
    if (!target.IsWritable() && !questions.PlanOnly) {
        return fail(FailureKind::CannotOpen, "Cannot open " + targetPath + " for writing." + kLeftAsItWas);
    }
    if (Status locked = LockFile(target, LockKind::Exclusive); !locked) return locked.error();

    // The rebuild is planned from the section list and headers as loaded:
    // the file must still be that file, with those headers.
    const std::optional<FileIdentity> identity = IdentityOf(target.NativeHandle());
    if (!identity) return fail(FailureKind::CannotRead, "Cannot read the size of " + targetPath + ".");
    TFileStruct now;
    ReadPeInfo(target, now);
    if ((info.Identity.Known() && !identity->Unchanged(info.Identity)) || !StillNamed(target, *identity) ||
        now.Status != kStatusLoaded || now.PeOffset != info.PeOffset ||
        now.SectionTableOffset != info.SectionTableOffset || now.FieldValues != info.FieldValues ||
        now.Sections.size() != info.Sections.size()) {
        return ChangedOnDiskFailure(targetPath);
    }
    RebuildSizes sizes;
    const std::int64_t sourceSize = identity->Size;
    sizes.OldSize = sourceSize;

    Layout layout;
    if (Status planned = PlanLayout(targetPath, target, sourceSize, info, rows, layout); !planned) {
        Failure failure = planned.error();
        failure.NothingWritten = true;
        return failure;
    }
    // Asked once the layout is known and before anything is written, so that
    // a front end may ask its user while nothing on disk has changed. No lock
    // is held while a person thinks: the write takes it again and refuses a
    // file that changed meanwhile.
    if (questions.FixVirtualSizes || questions.KeepOverlay) UnlockFile(target);
    layout.FixVirtualSizes = questions.FixVirtualSizes && questions.FixVirtualSizes();
    sizes.OverlaySize = layout.OverlaySize;
    if (layout.OverlaySize > 0 && questions.KeepOverlay && questions.KeepOverlay(layout.OverlaySize)) {
        // Installers look for their data at 0x200 steps.
        layout.NewOverlayOffset = RoundUp512Wide(layout.RebuiltEnd);
        if (layout.NewOverlayOffset + layout.OverlaySize > kMaxRebuiltSize) {
            return fail(FailureKind::Refused,
                        "Cannot rebuild " + targetPath + ": with the " + std::to_string(layout.OverlaySize) +
                            " bytes after its last section it would end past 2 GiB." + kLeftAsItWas);
        }
        sizes.OverlayKept = true;
    }
    sizes.SignatureBroken = IsSigned(info);
    if (questions.PlanOnly) {
        sizes.NewSize =
            std::max(layout.RebuiltEnd,
                     layout.NewOverlayOffset >= 0 ? layout.NewOverlayOffset + layout.OverlaySize : std::int64_t{0});
        return sizes;
    }
    const std::vector<MovedRange> kept = KeptRanges(rows, layout, info.SectionTableOffset, sourceSize);

    // The rebuilt file is made in the journal's folder from the target; the
    // old file goes whole into the journal, and the target is then written in
    // place from the rebuilt one, so it keeps its inode, links, owner, mode and
    // attributes, and a failure or an interruption puts the old one back.
    const WholeFileWriter write = [&](BinaryFile& oldCopy, BinaryFile& out,
                                      const DeferTerminationSignals& signals) -> Status {
        if (faults.WriteBudget >= 0) out.SetWriteBudgetForTesting(faults.WriteBudget);
        RangeCopier copier(oldCopy, sourceSize, out, faults.WriteBudget < 0, faults.AfterCopyStep, signals);
        Status written = WriteRebuiltFile(targetPath, copier, out, info, rows, layout, kept);
        // The checksum is summed over the new bytes once they are all in
        // place, and written before the write is flushed and completed.
        if (written) written = RewriteChecksum(out, info, signals);
        out.SetWriteBudgetForTesting(-1);
        return written;
    };
    WriteOptions options;
    options.AfterStepForTesting = faults.AfterCopyStep;
    if (Status written = ApplyWholeFileWrite(target, "rebuild", *identity, write, options); !written)
        return written.error();
    sizes.NewSize = target.Size();
    return sizes;
}

std::string RebuildReportText(std::int64_t oldSize, std::int64_t newSize, char decimalSeparator) {
    const double ratio =
        oldSize == 0 ? 0.0 : 100.0 - static_cast<double>(newSize) * 100.0 / static_cast<double>(oldSize);
    // to_chars ignores the process locale, which a desktop program sets:
    // the separator is exactly the one asked for.
    std::array<char, 64> buffer{};
    const auto end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), ratio, std::chars_format::fixed, 2).ptr;
    std::string ratioText(buffer.data(), end);
    // Only a file that grew shows a minus sign, even when its growth rounds
    // to nothing.
    if (ratioText == "-0.00" && newSize <= oldSize) ratioText = "0.00";
    std::replace(ratioText.begin(), ratioText.end(), '.', decimalSeparator);
    return "Old filesize ............. " + std::to_string(oldSize) + " bytes\r" + "New filesize ............ " +
           std::to_string(newSize) + " bytes\r" + "Minimizing ratio ........ " + ratioText + "%";
}

/*
 * Measures the DOS stub and looks in it for the usual message. ReadDosArea loads the start of the
 * file, finds the Rich header there, then passes both to DescribeDosStub, which needs the Rich
 * header to know where the stub ends.
 */
#include "triage/DosStub.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint64_t kDosHeaderSize = 0x40;
constexpr std::string_view kUsualMessage = "This program cannot be run in DOS mode";

}  // namespace

TDosStub DescribeDosStub(std::span<const std::uint8_t> start, std::uint64_t peOffset, const TRichHeader& rich) {
    TDosStub stub;
    if (peOffset <= kDosHeaderSize) return stub;
    // With "DanS" at 0x80 and the PE header at 0x100 the stub ends at 0x80, so Size is 0x40.
    const std::uint64_t end = rich.Present ? std::min(rich.Offset, peOffset) : peOffset;
    stub.Size = end > kDosHeaderSize ? end - kDosHeaderSize : 0;
    // start may stop short of end, at the cap or at the end of the file. Size still counts up to
    // end; only the search is limited.
    const std::uint64_t shownEnd = std::min<std::uint64_t>(end, start.size());
    if (shownEnd > kDosHeaderSize) {
        const auto* first = reinterpret_cast<const char*>(start.data()) + kDosHeaderSize;
        const std::string_view bytes(first, static_cast<std::size_t>(shownEnd - kDosHeaderSize));
        stub.UsualMessage = bytes.find(kUsualMessage) != std::string_view::npos;
    }
    return stub;
}

TDosArea ReadDosArea(BinaryFile& source, std::int64_t peOffset) {
    TDosArea area;
    if (peOffset <= 0 || !source.IsOpen()) return area;
    const auto pe = static_cast<std::uint64_t>(peOffset);
    const auto fileSize = static_cast<std::uint64_t>(std::max<std::int64_t>(source.Size(), 0));
    area.Cut = pe > kDosAreaLimit;
    std::vector<std::uint8_t> start(static_cast<std::size_t>(std::min({pe, fileSize, kDosAreaLimit})));
    // Cut to the bytes really read, so that the searches don't take the buffer's unread zeros for
    // file data.
    start.resize(source.ReadAt(0, start));
    area.Rich = FindRichHeader(start);
    area.Stub = DescribeDosStub(start, pe, area.Rich);
    return area;
}

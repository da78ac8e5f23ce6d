#include "io/BytePages.h"

#include <algorithm>

#include "io/BinaryFile.h"

void BytePages::Reset(BinaryFile* file, std::int64_t size) {
    file_ = file;
    size_ = file != nullptr ? std::max<std::int64_t>(size, 0) : 0;
    Forget();
}

void BytePages::Forget() {
    for (Page& page : pages_) {
        page.Start = -1;
        page.Bytes.clear();
        page.LastUse = 0;
    }
}

BytePages::Page& BytePages::PageAt(std::int64_t start) {
    ++uses_;
    Page* oldest = &pages_.front();
    for (Page& page : pages_) {
        if (page.Start == start) {
            page.LastUse = uses_;
            return page;
        }
        if (page.LastUse < oldest->LastUse) oldest = &page;
    }
    Page& page = *oldest;
    page.Start = start;
    page.LastUse = uses_;
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kPageSize, size_ - start));
    page.Bytes.resize(wanted);
    page.Bytes.resize(file_->ReadAt(start, page.Bytes));
    return page;
}

std::optional<std::uint8_t> BytePages::At(std::int64_t offset) {
    if (file_ == nullptr || offset < 0 || offset >= size_) return std::nullopt;
    const std::int64_t start = offset - offset % static_cast<std::int64_t>(kPageSize);
    const Page& page = PageAt(start);
    const auto index = static_cast<std::size_t>(offset - start);
    if (index >= page.Bytes.size()) return std::nullopt;
    return page.Bytes[index];
}

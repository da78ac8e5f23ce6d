#pragma once
// The image as the loader maps it: which RVAs the headers and each section
// hold, and which of them have bytes in the file. Every reader, the address
// converter and the rebuild's pointer fixes look addresses up here.
//
// The loader's rules, as pefile and the PE/COFF format apply them:
// - where File Alignment is at least 0x200, a section's raw offset is
//   rounded down to a multiple of 0x200;
// - a section's virtual address is rounded down to Section Alignment (File
//   Alignment when Section Alignment is below a page);
// - a section holds the RVAs up to its virtual size (its raw size when the
//   virtual size is 0) rounded up to Section Alignment, and never past the
//   start of the next section;
// - of those, only the ones within its raw size (rounded up to File
//   Alignment) have bytes in the file: the rest the loader fills with zeros;
//   a raw offset of 0 gives no file bytes at all;
// - the headers map one to one: an RVA below Size Of Headers (and below the
//   first section) is the file offset of the same value;
// - all sections are searched, however many, in address order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct TFileStruct;

// One section as mapped: its RVAs [VStart, VEnd), of which [VStart, VStart
// + FileBytes) come from the file at RStart.
struct MappedSection {
    std::size_t Index = 0;  // in the section table, from 0
    std::uint32_t VStart = 0;
    std::uint64_t VEnd = 0;
    std::uint64_t RStart = 0;
    std::uint64_t FileBytes = 0;
    bool RawOffsetRounded = false;       // the raw offset was rounded down to 0x200
    bool VirtualAddressRounded = false;  // the virtual address was rounded down
};

// Where one address lies.
struct AddressPlace {
    std::uint32_t Rva = 0;
    std::uint64_t Offset = 0;  // the file offset of the RVA's byte (by the section's arithmetic)
    // No section holds it: it is in the headers (offset = RVA).
    bool InHeaders = false;
    std::size_t Section = 0;  // index in the table when !InHeaders
    // The byte comes from the file; false for a virtual tail the loader fills
    // with zeros (Offset then points at whatever follows the section's data).
    bool HasFileBytes = true;
    // Bytes from here on that share this answer (the same region, with or
    // without file bytes alike); at least 1.
    std::uint64_t RunLength = 1;
    bool RawOffsetRounded = false;
};

class AddressMap {
public:
    AddressMap() = default;
    // Only the section headers that were read count (at most NumberOfSections).
    explicit AddressMap(const TFileStruct& summary);

    // nullopt: the image holds no such RVA.
    std::optional<AddressPlace> FromRva(std::uint32_t rva) const;
    // nullopt: the offset lies in no section's raw data and past the headers.
    std::optional<AddressPlace> FromOffset(std::uint64_t offset) const;

    // By virtual address; equal starts keep table order.
    std::span<const MappedSection> Sections() const { return sections_; }
    // RVAs [0, HeaderEnd()) are the headers (where no section holds them).
    std::uint32_t HeaderEnd() const { return headerEnd_; }
    // The table is not in address order.
    bool OutOfOrder() const { return outOfOrder_; }
    // Two sections' raw data overlap, or a section's raw data overlaps the headers.
    bool Overlaps() const { return overlaps_; }

private:
    std::vector<MappedSection> sections_;
    std::vector<std::uint64_t> effectiveStarts_;  // one per kept section
    std::uint32_t headerEnd_ = 0;
    bool outOfOrder_ = false;
    bool overlaps_ = false;
};

// The rounding rules on their own, for the rebuild and the tests.
std::uint64_t LoaderRawOffset(std::uint32_t pointerToRawData, std::uint32_t fileAlignment);
std::uint32_t LoaderVirtualAddress(std::uint32_t virtualAddress, std::uint32_t sectionAlignment,
                                   std::uint32_t fileAlignment);

#include "LargePeImage.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kPeOffset = 0x80;
// The section table starts at 0x80 + 24 + 0xE0 = 0x178, so (0x1000 - 0x178) / 40 = 93 section
// headers fit, and SectionCount must not exceed that.
constexpr std::uint32_t kHeadersSize = 0x1000;  // room for the section table
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kImageBase = 0x00400000;

// Little-endian: 0x14C is stored as 4C 01. Writing past the end grows the buffer, with zeros in
// any gap, so callers can fill it in any order.
void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    if (bytes.size() < offset + 2) bytes.resize(offset + 2);
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    Put16(bytes, offset, static_cast<std::uint16_t>(value));
    Put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

void PutText(Bytes& bytes, std::size_t offset, std::string_view text) {
    if (bytes.size() < offset + text.size() + 1) bytes.resize(offset + text.size() + 1);
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    bytes[offset + text.size()] = 0;
}

// Divides instead of masking, so alignment only has to be nonzero. With 0x1000, 0x1001 becomes
// 0x2000 and 0x1000 stays.
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

std::string SectionName(std::uint32_t index) {
    static constexpr std::array<std::string_view, 8> kKnown{".text", ".data",  ".rdata", ".pdata",
                                                            ".bss",  ".edata", ".rsrc",  ".xdata"};
    if (index < kKnown.size()) return std::string(kKnown[index]);
    return ".sect" + std::to_string(index);
}

// The import data as it lies from importRva on: descriptors, the lookup
// lists, the address lists, the hint/name entries and the DLL names.
Bytes BuildImportData(const LargePeShape& shape, std::uint32_t importRva) {
    Bytes data;
    // The extra descriptor here and the extra entry in each list stay zero and act as terminators.
    // By default the lookup lists start at 820, the address lists at 160980 and the names at
    // 321140.
    const std::uint32_t descriptorsSize = 20 * (shape.DllCount + 1);
    const std::uint32_t listSize = 4 * (shape.FunctionsPerDll + 1);
    const std::uint32_t lookupStart = descriptorsSize;
    const std::uint32_t addressStart = lookupStart + shape.DllCount * listSize;
    std::uint32_t next = addressStart + shape.DllCount * listSize;
    for (std::uint32_t dll = 0; dll < shape.DllCount; ++dll) {
        const std::uint32_t lookup = lookupStart + dll * listSize;
        const std::uint32_t address = addressStart + dll * listSize;
        for (std::uint32_t function = 0; function < shape.FunctionsPerDll; ++function) {
            // Hint/name entries start at even offsets. importRva is a multiple of 0x1000, so their
            // RVAs are even too.
            next = AlignUp(next, 2);
            Put32(data, lookup + 4 * function, importRva + next);
            Put32(data, address + 4 * function, importRva + next);
            Put16(data, next, static_cast<std::uint16_t>(function));
            const std::string name = LargeImageFunctionName(dll, function);
            PutText(data, next + 2, name);
            next += 2 + static_cast<std::uint32_t>(name.size()) + 1;
        }
        Put32(data, lookup + 4 * shape.FunctionsPerDll, 0);
        Put32(data, address + 4 * shape.FunctionsPerDll, 0);
        const std::string dllName = "BENCHLIB" + std::to_string(dll) + ".dll";
        const std::size_t descriptor = 20 * dll;
        Put32(data, descriptor + 0, importRva + lookup);
        Put32(data, descriptor + 12, importRva + next);
        Put32(data, descriptor + 16, importRva + address);
        PutText(data, next, dllName);
        next += static_cast<std::uint32_t>(dllName.size()) + 1;
    }
    data.resize(AlignUp(next, kFileAlignment));
    return data;
}

// The export directory as it lies from exportRva on: the directory, the
// address, name and ordinal tables, the DLL's name and the function names.
// Every function points into the first section.
Bytes BuildExportData(const LargePeShape& shape, std::uint32_t exportRva) {
    Bytes data;
    const std::uint32_t count = shape.ExportCount;
    const std::uint32_t addresses = 40;
    const std::uint32_t names = addresses + 4 * count;
    const std::uint32_t ordinals = names + 4 * count;
    std::uint32_t next = ordinals + 2 * count;
    const std::string dllName = "BENCHEXPORTS.dll";
    Put32(data, 12, exportRva + next);
    PutText(data, next, dllName);
    next += static_cast<std::uint32_t>(dllName.size()) + 1;
    Put32(data, 16, 1);  // ordinal base
    Put32(data, 20, count);
    Put32(data, 24, count);
    Put32(data, 28, exportRva + addresses);
    Put32(data, 32, exportRva + names);
    Put32(data, 36, exportRva + ordinals);
    for (std::uint32_t i = 0; i < count; ++i) {
        Put32(data, addresses + 4 * i, kSectionAlignment + 16 * (i % 4096));
        Put32(data, names + 4 * i, exportRva + next);
        Put16(data, ordinals + 2 * i, static_cast<std::uint16_t>(i));
        const std::string name = LargeImageExportName(i);
        PutText(data, next, name);
        next += static_cast<std::uint32_t>(name.size()) + 1;
    }
    data.resize(AlignUp(next, kFileAlignment));
    return data;
}

}  // namespace

// The number keeps names distinct within a DLL. For dll 2 and index 9: verb 1 is Set, noun (1 + 2)
// % 8 = 3 is Key, the number is 2009, and 9 divides by 3, giving SetKey2009ExW.
std::string LargeImageFunctionName(std::uint32_t dll, std::uint32_t index) {
    static constexpr std::array<std::string_view, 8> kVerbs{"Get",   "Set",       "Create",   "Destroy",
                                                            "Query", "Enumerate", "Register", "Open"};
    static constexpr std::array<std::string_view, 8> kNouns{"Window", "Handle",        "ProcessInformation", "Key",
                                                            "Buffer", "DeviceContext", "SecurityDescriptor", "File"};
    std::string name(kVerbs[index % kVerbs.size()]);
    name += kNouns[(index / kVerbs.size() + dll) % kNouns.size()];
    name += std::to_string(dll * 1000 + index);
    if (index % 3 == 0) name += "ExW";
    return name;
}

std::string LargeImageExportName(std::uint32_t index) {
    std::string number = std::to_string(index);
    // Fixed width, so that the names sort as their indices do.
    number.insert(0, 6 - std::min<std::size_t>(number.size(), 6), '0');
    return "Bench" + number + LargeImageFunctionName(index % 40, index % 1000);
}

LargePeWritten WriteLargePeImage(const std::string& path, const LargePeShape& shape) {
    LargePeWritten result;
    const std::uint64_t dataBytes = shape.TotalBytes > kHeadersSize ? shape.TotalBytes - kHeadersSize : 0;
    // Rounded up, so that the file is at least the size asked for.
    const auto sectionSize = AlignUp(
        static_cast<std::uint32_t>((dataBytes + shape.SectionCount - 1) / shape.SectionCount), kSectionAlignment);
    const std::uint32_t importSection = std::min(shape.ImportSectionIndex, shape.SectionCount - 1);
    const std::uint32_t importRva = kSectionAlignment + importSection * sectionSize;
    const Bytes imports = BuildImportData(shape, importRva);
    if (sectionSize < kSectionAlignment || imports.size() > sectionSize) {
        result.Error = "the requested size leaves too little room for the import data";
        return result;
    }
    const std::uint32_t exportSection = std::min(shape.ExportSectionIndex, shape.SectionCount - 1);
    const std::uint32_t exportRva = kSectionAlignment + exportSection * sectionSize;
    const Bytes exports = shape.ExportCount > 0 ? BuildExportData(shape, exportRva) : Bytes{};
    if (exports.size() > sectionSize || (shape.ExportCount > 0 && exportSection == importSection)) {
        result.Error = "the requested size leaves too little room for the export data";
        return result;
    }

    Bytes headers(kHeadersSize, 0);
    headers[0] = 'M';
    headers[1] = 'Z';
    Put32(headers, 0x3C, kPeOffset);
    PutText(headers, kPeOffset, "PE");
    const std::size_t coff = kPeOffset + 4;
    Put16(headers, coff + 0, 0x14C);
    Put16(headers, coff + 2, static_cast<std::uint16_t>(shape.SectionCount));
    Put32(headers, coff + 4, 0x5F5E1000);
    Put16(headers, coff + 16, 0xE0);
    Put16(headers, coff + 18, 0x0102);
    const std::size_t optional = kPeOffset + 24;
    const std::uint32_t imageSize = kSectionAlignment + shape.SectionCount * sectionSize;
    Put16(headers, optional + 0, 0x10B);
    Put32(headers, optional + 16, kSectionAlignment);  // entry point
    Put32(headers, optional + 20, kSectionAlignment);  // base of code
    Put32(headers, optional + 24, kSectionAlignment + sectionSize);
    Put32(headers, optional + 28, kImageBase);
    Put32(headers, optional + 32, kSectionAlignment);
    Put32(headers, optional + 36, kFileAlignment);
    Put16(headers, optional + 40, 4);  // operating system version
    Put16(headers, optional + 48, 4);  // subsystem version
    Put32(headers, optional + 56, imageSize);
    Put32(headers, optional + 60, kHeadersSize);
    Put16(headers, optional + 68, 3);  // console
    Put32(headers, optional + 72, 0x100000);
    Put32(headers, optional + 76, 0x1000);
    Put32(headers, optional + 80, 0x100000);
    Put32(headers, optional + 84, 0x1000);
    Put32(headers, optional + 92, 16);
    if (!exports.empty()) {
        Put32(headers, optional + 96, exportRva);  // export directory
        Put32(headers, optional + 96 + 4, static_cast<std::uint32_t>(exports.size()));
    }
    Put32(headers, optional + 96 + 8, importRva);  // import directory
    Put32(headers, optional + 96 + 12, 20 * (shape.DllCount + 1));
    Put32(headers, optional + 96 + 96,
          importRva + 20 * (shape.DllCount + 1) + shape.DllCount * 4 * (shape.FunctionsPerDll + 1));
    Put32(headers, optional + 96 + 100, shape.DllCount * 4 * (shape.FunctionsPerDll + 1));
    const std::size_t table = optional + 0xE0;
    for (std::uint32_t i = 0; i < shape.SectionCount; ++i) {
        const std::size_t header = table + 40 * i;
        const std::string name = i == importSection ? ".idata" : SectionName(i);
        std::copy(name.begin(), name.end(), headers.begin() + static_cast<std::ptrdiff_t>(header));
        Put32(headers, header + 8, sectionSize);
        Put32(headers, header + 12, kSectionAlignment + i * sectionSize);
        Put32(headers, header + 16, sectionSize);
        Put32(headers, header + 20, kHeadersSize + i * sectionSize);
        Put32(headers, header + 36, i == 0 ? 0x60000020u : 0xC0000040u);
    }

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        result.Error = "cannot create " + path;
        return result;
    }
    out.write(reinterpret_cast<const char*>(headers.data()), static_cast<std::streamsize>(headers.size()));
    // Section data that is not all zeros, so that nothing downstream sees a sparse file.
    Bytes chunk(sectionSize);
    for (std::uint32_t i = 0; i < shape.SectionCount; ++i) {
        if (i == importSection || (i == exportSection && !exports.empty())) {
            const Bytes& data = i == importSection ? imports : exports;
            std::fill(chunk.begin(), chunk.end(), std::uint8_t{0});
            std::copy(data.begin(), data.end(), chunk.begin());
        } else {
            for (std::size_t k = 0; k < chunk.size(); ++k)
                chunk[k] = static_cast<std::uint8_t>((k * 31 + i) ^ (k >> 9));
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    }
    out.flush();
    if (!out) {
        result.Error = "cannot write " + path + " (is the disk full?)";
        return result;
    }
    result.Ok = true;
    result.FileSize = kHeadersSize + static_cast<std::uint64_t>(shape.SectionCount) * sectionSize;
    return result;
}

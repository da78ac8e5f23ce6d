#include "HeaderBoxes.h"

std::uint32_t LoadedHeaderValue(const TFileStruct& info, int index)
{
    std::int32_t value = 0;
    switch (index) {
    case 1: value = info.EntryPoint; break;
    case 2: value = info.ImageBase; break;
    case 3: value = info.SizeOfImage; break;
    case 4: value = info.BaseOfCode; break;
    case 5: value = info.BaseOfData; break;
    case 6: value = info.SectionAlignment; break;
    case 7: value = info.FileAlignment; break;
    case 8: value = info.Subsystem; break;
    case 9: value = info.NumberOfSections; break;
    case 10: value = info.TimeDateStamp; break;
    case 11: value = info.SizeOfHeaders; break;
    case 12: value = info.Characteristics; break;
    case 13: value = info.CheckSum; break;
    case 14: value = info.SizeOfOptionalHeader; break;
    default: break;
    }
    // The summary keeps the file's bit patterns in signed fields.
    return static_cast<std::uint32_t>(value);
}

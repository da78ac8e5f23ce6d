#include "HeaderBoxes.h"

std::uint32_t LoadedHeaderValue(const TFileStruct& info, int index) {
    const HeaderField* field = FieldOfBox(index);
    if (!field) return 0;
    return static_cast<std::uint32_t>(info.FieldValues[IndexOfField(*field)]);
}

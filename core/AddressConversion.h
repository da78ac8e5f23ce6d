#pragma once
// RVA <-> file offset through a summary's section table. Signed 32-bit
// comparisons and wrapping sums; -1 means that no section holds the address.

#include <cstdint>

#include "PeSummary.h"

std::int32_t RvaToOffset(const TFileStruct& summary, std::int32_t rva);
std::int32_t OffsetToRva(const TFileStruct& summary, std::int32_t offset);

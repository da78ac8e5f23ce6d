#pragma once
// The PE images the command-line tests run on.

#include <cstdint>

#include "PeBuilder.h"

// A small console exe: four sections (one with an 8-character name), two DLLs
// imported by name and by ordinal plus one DLL with no functions, and every
// data directory the summary shows set to a distinct value.
Bytes SampleImage();

// The converter's example: the given image base and one section at VOffset
// vOffset, VSize 0x2000, ROffset 0x400, RSize 0x2000.
Bytes ConverterImage(std::uint32_t imageBase, std::uint32_t vOffset = 0x1000);

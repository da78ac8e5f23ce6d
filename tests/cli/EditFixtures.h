#pragma once
// What the editing command tests share: where the sample image keeps its
// headers, and a way to run a command on a copy of an image and get the
// bytes back.

#include <cstddef>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "PeBuilder.h"

// SampleImage(): "PE" at 0x80, the optional header of 0xE0 bytes, so the
// section table starts at 0x80 + 24 + 0xE0.
inline constexpr std::size_t kSamplePeOffset = 0x80;
inline constexpr std::size_t kSampleSectionTable = 0x178;
inline constexpr std::size_t kSectionHeaderBytes = 40;

// The offset of section header slot (from 0) in the sample image.
inline constexpr std::size_t SampleSlot(std::size_t slot) { return kSampleSectionTable + kSectionHeaderBytes * slot; }

// An image written to a temporary file, a command run on it, and the file's
// bytes afterwards.
struct EditRun {
    CliRun Run;
    Bytes After;
};

// Runs brantle-cli with command, then the file's path, then after.
EditRun RunOnCopy(const Bytes& image, const std::vector<std::string>& command,
                  const std::vector<std::string>& after = {});

// The 40 bytes of a section header slot of image.
Bytes SectionSlot(const Bytes& image, std::size_t offset);

// Sets the CheckSum field of expected, the image a write should leave, to
// that image's checksum: what every write does to a file whose stored
// checksum was not zero (the sample's, and the linkers' in the real files)
// unless the user sets it.
void PutWrittenChecksum(Bytes& expected);

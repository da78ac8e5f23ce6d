/*
 * Builds complete PE files in memory from fixed numbers, so that tests can expect exact values in
 * the output. Sections are added before the imports and directories that refer to addresses inside
 * them, and Build comes last.
 */
#include "TestImages.h"

Bytes SampleImage() {
    PeImageBuilder builder;
    PeHeaderValues& header = builder.Header();
    header.EntryPoint = 0x1010;
    header.CheckSum = 0x0001C0DE;
    header.Subsystem = 3;
    header.Characteristics = 0x010F;
    builder.AddSection(".text", 0x800, 0x1000, 0x800, 0x400, kCodeSectionFlags);
    builder.AddSection(".rdata", 0x200, 0x2000, 0x200, 0xC00, kRdataSectionFlags);
    builder.AddSection(".idata", 0x400, 0x3000, 0x400, 0xE00, kDataSectionFlags);
    // Raw data lies back to back: 0x400 + 0x800 = 0xC00, then 0xE00 and 0x1200. Resizing one
    // section moves the later ones.
    builder.AddSection("LongName", 0x100, 0x4000, 0x200, 0x1200, kDataSectionFlags);
    const ImportLayout imports = builder.AddImports(
        0x3000, {
                    {"KERNEL32.dll",
                     {ImportedFunction::ByName("ExitProcess", 0x11A),
                      ImportedFunction::ByName("GetModuleHandleA", 0x21F), ImportedFunction::ByOrdinal(0x12A)}},
                    {"USER32.dll", {ImportedFunction::ByName("MessageBoxA"), ImportedFunction::ByOrdinal(5)}},
                    {"empty.dll", {}},
                });
    builder.SetDataDirectory(kExportDirectory, 0x2100, 0x40);
    builder.SetDataDirectory(kResourceDirectory, 0x4000, 0x100);
    builder.SetDataDirectory(kTlsDirectory, 0x2180, 0x18);
    // 0x1C bytes are seven 4-byte thunks: three and a closing zero, then two and a closing zero.
    builder.SetDataDirectory(kIatDirectory, imports.ThunkRvas.front(), 0x1C);
    return builder.Build();
}

Bytes ConverterImage(std::uint32_t imageBase, std::uint32_t vOffset) {
    PeImageBuilder builder;
    builder.Header().ImageBase = imageBase;
    builder.AddSection(".text", 0x2000, vOffset, 0x2000, 0x400, kCodeSectionFlags);
    return builder.Build();
}

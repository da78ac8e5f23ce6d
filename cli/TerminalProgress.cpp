#include "TerminalProgress.h"

#include <memory>
#include <utility>

#include "io/TextUtils.h"

WholeFileProgress TerminalProgress(std::ostream& terminal, std::string name) {
    auto shown = std::make_shared<int>(-1);  // the percentage on the line, -1 for none yet
    return [&terminal, name = PrintableName(name), shown](std::uint64_t bytesRead, std::uint64_t fileSize) {
        if (fileSize <= kProgressFromBytes) return;
        if (bytesRead >= fileSize) {
            if (*shown >= 0) terminal << "\r\x1b[K" << std::flush;
            *shown = -1;
            return;
        }
        const auto percent = static_cast<int>(bytesRead * 100 / fileSize);
        if (percent == *shown) return;
        *shown = percent;
        terminal << "\rReading " << name << ": " << percent << '%' << std::flush;
    };
}

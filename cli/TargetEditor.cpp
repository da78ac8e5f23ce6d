#include "TargetEditor.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "AppendSection.h"
#include "BinaryFile.h"
#include "TargetLoader.h"

bool BeginTargetEdit(const std::string& path, TargetEdit& edit, CommandContext& context) {
    edit.Path = path;
    if (const Status outcome = LoadSummary(path, edit.Loaded); !outcome) {
        ReportError(context, outcome.error());
        return false;
    }
    edit.Header = HeaderEditsFromSummary(edit.Loaded);
    edit.Rows = SectionRowsFromSummary(edit.Loaded);
    return true;
}

bool SaveTargetEdit(const TargetEdit& edit, CommandContext& context) {
    BinaryFile target;
    if (!target.Open(edit.Path, OpenMode::ReadWrite)) {
        const std::string reason = std::strerror(errno);
        ReportError(context,
                    "Cannot save the changes to " + edit.Path + ": it cannot be opened for writing (" + reason + ").",
                    kExitFailure);
        return false;
    }
    const Status saved = edit.AppendedRow
                             ? SaveEditsAppending(target, edit.Loaded, edit.Header, edit.Rows, *edit.AppendedRow)
                             : SaveEdits(target, edit.Loaded, edit.Header, edit.Rows);
    if (!saved) {
        ReportError(context, saved.error());
        return false;
    }
    return true;
}

#include "TargetEditor.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "AppendSection.h"
#include "BinaryFile.h"
#include "TargetLoader.h"

bool BeginTargetEdit(const std::string& path, TargetEdit& edit, CommandContext& context) {
    edit.Path = path;
    if (const LoadOutcome outcome = LoadSummary(path, edit.Loaded); !outcome.Ok) {
        ReportError(context, outcome.Error, kExitFailure);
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
    const SaveOutcome saved = edit.AppendedRow
                                  ? SaveEditsAppending(target, edit.Loaded, edit.Header, edit.Rows, *edit.AppendedRow)
                                  : SaveEdits(target, edit.Loaded, edit.Header, edit.Rows);
    if (!saved.Ok) {
        ReportError(context, saved.Error, kExitFailure);
        return false;
    }
    return true;
}

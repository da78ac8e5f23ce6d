/*
 * Runs a command and turns a std::exception escaping it into a modal error box and a false result,
 * so the caller can carry on; an exception of another type passes through.
 */
#include "GeneralErrorHandler.h"

#include <new>

#include "PlatformError.h"
#include "Prompts.h"

namespace {

void ShowFailure(Prompts& prompts, QWidget* parent, const QString& text) {
    prompts.ShowMessage(parent, QStringLiteral("Error"), text, MessageIcon::Error);
}

}  // namespace

bool RunGuarded(Prompts& prompts, QWidget* parent, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const PlatformError& error) {
        // Messages are decoded as UTF-8, matching the toStdString() the platform layer builds them
        // with.
        ShowFailure(prompts, parent, QString::fromUtf8(error.what()));
    } catch (const std::bad_alloc&) {
        // "std::bad_alloc" says nothing to a user.
        ShowFailure(prompts, parent, QStringLiteral("There is not enough memory to finish this command."));
    } catch (const std::exception& error) {
        ShowFailure(prompts, parent, QString::fromUtf8(error.what()));
    }
    return false;
}

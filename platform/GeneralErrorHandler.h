#pragma once
// The application's general error handler: a command whose platform call
// fails stops there, and the failure is shown in an error box.

#include <functional>

class Prompts;
class QWidget;

// Runs command; a PlatformError (or any std::exception) it raises ends it and
// is shown through prompts in an error box titled "Error". Returns false when
// the command was ended that way.
bool RunGuarded(Prompts& prompts, QWidget* parent, const std::function<void()>& command);

#pragma once
// brantle-cli's manual page, written from the same command definitions that
// parse the command line, so the page lists exactly the commands and options
// the program accepts.

#include <string>

namespace CLI {
class App;
}

// The manual page in roff (man(7)) for the program set up in app, with every
// subcommand registered.
std::string ManualPage(const CLI::App& app);

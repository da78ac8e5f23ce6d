#pragma once
// Permission checks need a user whom permission bits bind; root ignores
// them. These helpers let a test make a file unwritable and see the code
// fail, whoever runs the tests.

#include <QString>
#include <functional>
#include <string>

struct UnprivilegedOutcome {
    bool ran = false;    // false: the check could not run without rights
    std::string result;  // what the check returned
    std::string whyNot;  // why it could not run
};

// Runs check here, or, for root, in a child process that has changed to the
// user "nobody" first; its result comes back through a pipe. The check must
// report through its result only: assertions in a child are lost.
UnprivilegedOutcome RunUnprivileged(const std::function<std::string()>& check);

// Lets every user pass through and read the folder (or read the file).
void OpenForOtherUsers(const QString& path);

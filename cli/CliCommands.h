// The commands of framewell-cli. Each returns the program's exit status.
#pragma once

#include <QStringList>

namespace CliExit {
enum : int {
    Done = 0,        // every task done
    Failed = 1,      // a conversion failed
    Usage = 2,       // bad usage or an input that cannot be used
    ListInUse = 3,   // the task list is locked by another user
    Interrupted = 130
};
}

// Parses the arguments (the program name first) and runs the command.
int RunCli(const QStringList &arguments);

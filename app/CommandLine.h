// The program's command line: --help, --version and the video files to open.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    QStringList files; // absolute paths, in the order given
    bool done = false; // --help, --version or a bad option: print `output` and end with exitCode
    int exitCode = 0;
    QString output;    // for standard output when exitCode is 0, else for standard error
};

// Reads the arguments (the program's name first). Before the QApplication exists (early),
// only --help and --version are answered, so they need no display, and options this program
// does not know are left for Qt (-platform, -style); afterwards, with the arguments Qt left,
// an unknown option is an error. Files are made absolute against the current folder;
// file: URLs are taken as their local paths.
CommandLine ReadCommandLine(const QStringList &arguments, bool early);

// The arguments as main() got them.
QStringList RawArguments(int argc, char **argv);

// Prints what the command line asked for; returns the exit code.
int FinishCommandLine(const CommandLine &commandLine);

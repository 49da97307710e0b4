/*
 * Starts the program: the command line is read first from the raw arguments and again as Qt leaves
 * them, and the windows open only if neither reading ends the run.
 */
#include "AppShell.h"
#include "CommandLine.h"
#include "DesktopIdentity.h"
#include "QtPlatform.h"
#include "SingleInstance.h"

#include <QApplication>

int main(int argc, char **argv)
{
    SetApplicationIdentity();
    // --help and --version answer before anything needs a display.
    if (const CommandLine early = ReadCommandLine(RawArguments(argc, argv), true); early.done)
        return FinishCommandLine(early);
    QApplication app(argc, argv);
    QtPlatform windows;
    Platform::setDefault(&windows);
    // QApplication has taken out the options it handles itself, such as -platform.
    const CommandLine commandLine = ReadCommandLine(QApplication::arguments(), false);
    if (commandLine.done)
        return FinishCommandLine(commandLine);
    SetWindowIdentity();
    return StartFramewell(commandLine.files);
}

#include "CliCommands.h"
#include "FwBuildInfo.h"

#include <QGuiApplication>

#include <csignal>

int main(int argc, char **argv)
{
    // A disc's menu is drawn with fonts, which need a GUI application, whichever order the
    // command and its options come in. The program never shows a window, so it draws
    // offscreen and needs no display, whatever platform the desktop names.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Framewell"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FRAMEWELL_VERSION));
    // A reader of --json that goes away must not kill a conversion half-way.
    std::signal(SIGPIPE, SIG_IGN);
    return RunCli(QCoreApplication::arguments());
}

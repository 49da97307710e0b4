#include "CliCommands.h"
#include "FwBuildInfo.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <csignal>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    // A disc's menu is drawn with fonts, which need a GUI application; it never shows a window,
    // so it needs no display either.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "disc") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Framewell"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FRAMEWELL_VERSION));
    // A reader of --json that goes away must not kill a conversion half-way.
    std::signal(SIGPIPE, SIG_IGN);
    return RunCli(QCoreApplication::arguments());
}

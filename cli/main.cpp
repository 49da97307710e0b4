#include "CliCommands.h"
#include "FwBuildInfo.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Framewell"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FRAMEWELL_VERSION));
    // A reader of --json that goes away must not kill a conversion half-way.
    std::signal(SIGPIPE, SIG_IGN);
    return RunCli(QCoreApplication::arguments());
}

#include "CliCommands.h"
#include "FwBuildInfo.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt's own warnings (a missing XDG_RUNTIME_DIR on a server) are not the terminal's business:
// the program says what matters itself. They are shown with --verbose, as the library's are.
void qtMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg || !qEnvironmentVariableIsEmpty("FRAMEWELL_VERBOSE")) {
        const QByteArray line = (text + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(qtMessages);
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

/*
 * Turns the argument list into a CommandLine that carries either the files to open or a text to
 * print before ending. ReadCommandLine sets up a new Parser on each call and takes the first case
 * that applies: help, version, early return, parse error, files. A result with done set is for
 * FinishCommandLine, which prints its text and returns its exit code.
 */
#include "CommandLine.h"

#include "FwBuildInfo.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace {

// The option objects stay beside the parser because isSet is asked with the same objects that were
// registered.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;

    Parser()
        : help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show these options and exit.")),
          version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and exit."))
    {
        parser.setApplicationDescription(
            QStringLiteral("Framewell converts, splits and joins videos into DVD, AVI, VCD, SVCD and MPEG files."));
        // As Qt's own options are written (-platform, -reverse): never read as bundled letters.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOption(help);
        parser.addOption(version);
        parser.addPositionalArgument(
            QStringLiteral("files"),
            QStringLiteral("A video to open in the Convert window, already read. Of several, the first is opened."),
            QStringLiteral("[FILE...]"));
    }
};

QString absoluteFile(const QString &argument)
{
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile())
            return QFileInfo(url.toLocalFile()).absoluteFilePath();
    }
    // Works on the text alone, so the file need not exist: clip.avi given in /home/user becomes
    // /home/user/clip.avi.
    return QFileInfo(argument).absoluteFilePath();
}

} // namespace

CommandLine ReadCommandLine(const QStringList &arguments, bool early)
{
    Parser p;
    CommandLine result;
    // parse only reports a failure, where process would print and exit. The result is checked
    // later, so --help beside an unknown option still shows the help.
    const bool parsed = p.parser.parse(arguments);
    if (p.parser.isSet(p.help)) {
        result.done = true;
        // Before the QApplication exists Qt cannot know the program's name.
        result.output = p.parser.helpText().replace(QLatin1String("<executable_name>"), QLatin1String("framewell"));
        return result;
    }
    if (p.parser.isSet(p.version)) {
        result.done = true;
        result.output = QStringLiteral("framewell " FRAMEWELL_VERSION "\n");
        return result;
    }
    // files is still empty here even when names were given; a call with early false collects them.
    if (early)
        return result;
    if (!parsed) {
        result.done = true;
        result.exitCode = 1;
        result.output = QStringLiteral("framewell: %1\nTry 'framewell --help' for the options.\n").arg(p.parser.errorText());
        return result;
    }
    for (const QString &argument : p.parser.positionalArguments())
        if (!argument.isEmpty())
            result.files << absoluteFile(argument);
    return result;
}

QStringList RawArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int FinishCommandLine(const CommandLine &commandLine)
{
    const QByteArray text = commandLine.output.toLocal8Bit();
    std::FILE *stream = commandLine.exitCode == 0 ? stdout : stderr;
    // Written by length and not as a format, so a percent sign in an echoed option comes out
    // unchanged.
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
    std::fflush(stream);
    return commandLine.exitCode;
}

/*
 * Builds output names from source paths, checks whether a chosen output path can be written, and
 * turns pipe-separated filters into the form Qt's dialogs take. The functions share no state.
 * Those that build names treat the path as plain text and find the file name through one helper,
 * so dots in folder names are left alone. The path check asks the file system and returns its
 * first finding as a text for the user.
 */
#include "OutputName.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
// Position where the file name starts: after the last "/".
qsizetype fileNameStart(const QString &path)
{
    // Without a "/" lastIndexOf gives -1, so a bare file name starts at 0.
    return path.lastIndexOf(QLatin1Char('/')) + 1;
}
} // namespace

QString DefaultOutputName(const QString &sourcePath, const QString &suffix)
{
    const qsizetype start = fileNameStart(sourcePath);
    QString name = sourcePath.mid(start);
    // The old extension stays in the name: "/v1.2/film.avi" with ".mpg" gives
    // "/v1.2/film_avi.mpg", so film.avi and film.mpg in one folder get different proposals.
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sourcePath.left(start) + name + suffix;
}

QString ChangeExtension(const QString &outputPath, const QString &ext)
{
    if (outputPath.isEmpty())
        return outputPath;
    // The search starts at the file name: "/v1.2/film" has no dot there and becomes
    // "/v1.2/film.avi" for "avi".
    const qsizetype dot = outputPath.indexOf(QLatin1Char('.'), fileNameStart(outputPath));
    if (dot < 0)
        return outputPath + QLatin1Char('.') + ext;
    return outputPath.left(dot + 1) + ext;
}

bool HasLineBreak(const QString &path)
{
    return path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'));
}

QString OutputPathProblem(const QString &path, MissingFolder missing)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo file(path);
    if (file.isDir())
        return QStringLiteral("The output \"%1\" is a folder; give a file name.").arg(path);
    const QString folder = file.absolutePath();
    const QFileInfo dir(folder);
    // A missing folder ends the check either way, since the limits and rights below can only be
    // asked of a folder that exists.
    if (!dir.exists())
        return missing == MissingFolder::Allow ? QString() : QStringLiteral("The folder of the output \"%1\" does not exist.").arg(path);
    if (!dir.isDir())
        return QStringLiteral("The output \"%1\" is inside \"%2\", which is not a folder.").arg(path, folder);
    const QByteArray nativeFolder = QFile::encodeName(folder);
    long nameMax = ::pathconf(nativeFolder.constData(), _PC_NAME_MAX);
    // pathconf gives -1 on failure or when there is no fixed limit; 255 then stands in.
    if (nameMax <= 0)
        nameMax = 255;
    // The limit counts encoded bytes, not characters: in UTF-8, 130 letters "ä" make 260 bytes and
    // exceed 255.
    const qsizetype nameBytes = QFile::encodeName(file.fileName()).size();
    if (nameBytes > nameMax)
        return QStringLiteral("The output file name \"%1\" is %2 bytes long; the folder takes names of at most %3 bytes.")
            .arg(file.fileName())
            .arg(nameBytes)
            .arg(nameMax);
    if (::access(nativeFolder.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The folder of the output \"%1\" cannot be written: %2.")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

QString MediaFileFilter()
{
    return QStringLiteral(
        "All Supported Media Files|*.mpg;*.mpeg;*.mpe;*.m1v;*.m2v;*.mpeg4;*.vob;*.avi;*.divx;*.ivf;*.wma;*.wmv;*.asf;*.rm;*.rmvb"
        "|MPEG files (*.mpg;*.mpeg;*.vob;*.mpe;*.m1v;*.m2v;*.mpeg4)|*.mpg;*.mpeg;*.vob;*.mpe;*.m1v;*.m2v;*.mpeg4"
        "|AVI Files(*.avi;*.divx;*.ivf)|*.avi;*.divx;*.ivf"
        "|Windows Media Files(*.wma;*.wmv;*.asf)|*.wma;*.wmv;*.asf"
        "|Real Media Files(*.rm;*.rmvb)|*.rm;*.rmvb"
        "|All Files|*.*");
}

QString OutputFilter(const QString &format)
{
    const QString pattern = format == QLatin1String("AVI") ? QStringLiteral("*.avi") : QStringLiteral("*.mpg");
    return format + QStringLiteral(" (") + pattern + QStringLiteral(")|") + pattern;
}

QString FileDialogFilter(const QString &pipeFilter)
{
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in pairs of description and patterns; a last part without a partner is
    // ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // "*.*" matches only names with a dot in Qt's dialogs; "*" is what it means.
        if (patterns == QLatin1String("*.*"))
            patterns = QStringLiteral("*");
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && description.endsWith(QLatin1Char(')'))) {
            QString listed = description.mid(open + 1, description.size() - open - 2);
            listed.replace(QLatin1Char(';'), QLatin1Char(' '));
            // Both sides have had ";" replaced by now, so "AVI Files(*.avi;*.divx;*.ivf)" matches
            // its patterns and is not given a second bracket. "All Files" has none and becomes
            // "All Files (*)".
            if (listed == patterns) {
                filters << description.left(open + 1) + patterns + QLatin1Char(')');
                continue;
            }
        }
        filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

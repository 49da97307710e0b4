#include "OutputName.h"

#include <QStringList>

namespace {
// Position where the file name starts: after the last "/".
qsizetype fileNameStart(const QString &path)
{
    return path.lastIndexOf(QLatin1Char('/')) + 1;
}
} // namespace

QString DefaultOutputName(const QString &sourcePath, const QString &suffix)
{
    const qsizetype start = fileNameStart(sourcePath);
    QString name = sourcePath.mid(start);
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sourcePath.left(start) + name + suffix;
}

QString ChangeExtension(const QString &outputPath, const QString &ext)
{
    if (outputPath.isEmpty())
        return outputPath;
    const qsizetype dot = outputPath.indexOf(QLatin1Char('.'), fileNameStart(outputPath));
    if (dot < 0)
        return outputPath + QLatin1Char('.') + ext;
    return outputPath.left(dot + 1) + ext;
}

bool HasLineBreak(const QString &path)
{
    return path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'));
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
            if (listed == patterns) {
                filters << description.left(open + 1) + patterns + QLatin1Char(')');
                continue;
            }
        }
        filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

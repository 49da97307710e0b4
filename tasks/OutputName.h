// Output names, file filters and the checks on chosen paths that the three task dialogs share.
#pragma once

#include <QString>

// The output name proposed for a source: the source path with every "." of its file name
// replaced by "_", then suffix (".mpg", or "(2).mpg" for a clip). The folder part is kept as it
// is, so dotted folders (~/.local, /media/v1.2) still name the source's own folder.
QString DefaultOutputName(const QString &sourcePath, const QString &suffix);

// The output name with its extension changed to ext (no dot): the file name is cut after its
// first "." and ext appended, or "." and ext appended when the file name has no "."; the folder
// part is kept. An empty name stays empty.
QString ChangeExtension(const QString &outputPath, const QString &ext);

// A path with a line break would break the one-value-per-line task-list file.
bool HasLineBreak(const QString &path);

// Why no file can be written at `path`, or empty when one can: a folder in its place, a name
// longer than its file system takes, a folder that cannot be written or (unless allowed) is
// missing. Checked before a conversion starts, so that nothing is converted for an output that
// cannot exist. The dialogs allow a missing folder: a queued task may run when the disk it
// names is mounted. An empty path is left to the caller.
enum class MissingFolder { Refuse, Allow };
QString OutputPathProblem(const QString &path, MissingFolder missing = MissingFolder::Refuse);

// Filters as the dialogs name them: descriptions and patterns joined by "|".
// The media files offered by the source browse of the three dialogs.
QString MediaFileFilter();
// The one filter of the output browse for a target format ("DVD", "AVI", ...).
QString OutputFilter(const QString &format);
// The same filter in the form the file dialogs take: "Description (*.a *.b);;...". A
// description that already ends with its patterns in brackets keeps them, space-separated.
QString FileDialogFilter(const QString &pipeFilter);

// Messages of the source and output browses.
namespace BrowseText {
inline const QString NoVideo = QStringLiteral("The file has not valid video stream.");
inline const QString TooLong =
    QStringLiteral("The file is too long: sources of 24 hours or more are not supported.");
inline const QString LineBreak =
    QStringLiteral("The path contains a line break: such paths are not supported.");
} // namespace BrowseText

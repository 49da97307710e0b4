#include "SourceProbe.h"

#include "MclDef.h"
#include "OutputName.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {
template <class T>
T field(const std::array<char, MCL_FILEINFO_SIZE> &record, int offset)
{
    T value{};
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}
} // namespace

QString SourcePathProblem(const QString &path)
{
    const qsizetype bytes = path.toUtf8().size();
    if (bytes < MCL_LIST_NAME_SIZE)
        return QString();
    return QStringLiteral("The file's path is %1 bytes long: source paths of %2 bytes or more are not supported.")
        .arg(bytes)
        .arg(int(MCL_LIST_NAME_SIZE));
}

bool ReadSourceRecord(const QString &path, SourceFacts &facts, QString *error)
{
    std::array<char, MCL_FILEINFO_SIZE> record{};
    const bool read = MclGetFileInfo(path.toUtf8().constData(), 0, record.data(), 0, 0) == 0;
    if (!read && error) {
        const char *text = MclGetErrorStr();
        *error = text ? QString::fromUtf8(text) : QString();
    }
    facts.frames = field<int32_t>(record, MCL_FILEINFO_FRAMES);
    facts.seconds = field<double>(record, MCL_FILEINFO_SECONDS);
    facts.frameRate = field<double>(record, MCL_FILEINFO_FRAMERATE);
    facts.width = field<int32_t>(record, MCL_FILEINFO_WIDTH);
    facts.height = field<int32_t>(record, MCL_FILEINFO_HEIGHT);
    return read;
}

SourceFacts ProbeSource(const QString &path)
{
    SourceFacts s;
    s.path = path;
    if (HasLineBreak(path)) {
        s.problem = BrowseText::LineBreak;
        return s;
    }
    if (const QString tooLong = SourcePathProblem(path); !tooLong.isEmpty()) {
        s.problem = tooLong;
        return s;
    }
    QString error;
    if (!ReadSourceRecord(path, s, &error)) {
        s.problem = error.isEmpty() ? QStringLiteral("The file cannot be read.") : error;
        return s;
    }
    if (!(s.frameRate > 0) || !std::isfinite(s.frameRate)) {
        s.problem = BrowseText::NoVideo;
        return s;
    }
    const double rounded = std::isnan(s.seconds) || s.seconds < 0 ? 0.0 : std::nearbyint(s.seconds);
    if (!(rounded < 86400.0)) {
        s.problem = BrowseText::TooLong;
        return s;
    }
    s.length = static_cast<int32_t>(rounded);
    if (s.length < 1)
        s.problem = QStringLiteral("The file is shorter than half a second.");
    return s;
}

/*
 * Turns a path into a SourceFacts record and, when the file cannot be a source, a reason in
 * `problem`. ProbeSource goes from cheap to costly checks: the path's text, then the engine's read
 * through ReadSourceRecord, then the rate and length. It returns at the first failure, so later
 * fields may still hold their defaults.
 */
#include "SourceProbe.h"

#include "MclDef.h"
#include "OutputName.h"

#include <QList>

#include <array>
#include <cmath>
#include <cstring>

namespace {
// memcpy reads a value at a byte offset whatever its alignment. T must have the field's size, and
// the offset must keep it inside the record.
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
    // Linux's own limits (NAME_MAX, PATH_MAX); the engine's lists take longer paths through
    // links (SourceNames).
    constexpr qsizetype NameMax = 255;
    constexpr qsizetype PathMax = 4096;
    const QByteArray bytes = path.toUtf8();
    if (bytes.size() >= PathMax)
        return QStringLiteral("The file's path is %1 bytes long: Linux takes paths shorter than %2 bytes.").arg(bytes.size()).arg(PathMax);
    // The limits count UTF-8 bytes, not letters: 128 two-byte letters make 256 bytes and are
    // refused.
    for (const QByteArray &name : bytes.split('/')) {
        if (name.size() > NameMax)
            return QStringLiteral("The file's path holds a name of %1 bytes: Linux takes names of at most %2 bytes.").arg(name.size()).arg(NameMax);
    }
    return QString();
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
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!(s.frameRate > 0) || !std::isfinite(s.frameRate)) {
        s.problem = BrowseText::NoVideo;
        return s;
    }
    // Halves go to the even number: 0.5 gives 0 and is refused below, 1.5 gives 2, 86399.5 gives
    // 86400 and is too long. The range test must precede the cast to int32_t.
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

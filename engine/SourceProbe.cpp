/*
 * Asks the engine for a file's record, copies the fields out and decides whether the file can be a
 * source. The first check that fails sets the problem and ends the probe, so later facts keep
 * their zero defaults.
 */
#include "SourceProbe.h"

#include "MclDef.h"
#include "OutputName.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {
std::mutex s_probeMutex;

// Copies the bytes because an offset in the record need not be aligned for T.
template <class T>
T field(const std::array<char, MCL_FILEINFO_SIZE> &record, int offset)
{
    T value{};
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}
} // namespace

SourceFacts ProbeSource(const QString &path)
{
    SourceFacts s;
    s.path = path;
    if (HasLineBreak(path)) {
        s.problem = BrowseText::LineBreak;
        return s;
    }
    std::array<char, MCL_FILEINFO_SIZE> record{};
    {
        // The error text is fetched and copied under the same lock, before another probe can
        // replace it.
        std::lock_guard lock(s_probeMutex);
        if (MclGetFileInfo(path.toUtf8().constData(), 0, record.data(), 0, 0) != 0) {
            const char *text = MclGetErrorStr();
            s.problem = text && *text ? QString::fromUtf8(text) : QStringLiteral("The file cannot be read.");
            return s;
        }
    }
    s.frames = field<int32_t>(record, MCL_FILEINFO_FRAMES);
    s.seconds = field<double>(record, MCL_FILEINFO_SECONDS);
    s.frameRate = field<double>(record, MCL_FILEINFO_FRAMERATE);
    s.width = field<int32_t>(record, MCL_FILEINFO_WIDTH);
    s.height = field<int32_t>(record, MCL_FILEINFO_HEIGHT);
    if (!(s.frameRate > 0) || !std::isfinite(s.frameRate)) {
        s.problem = BrowseText::NoVideo;
        return s;
    }
    // NaN and negative lengths become 0 and end as too short. 86399.5 rounds to 86400 and is
    // refused, as is infinity.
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

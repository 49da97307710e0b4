#include "Probe.h"

#include "AvOwners.h"
#include "Source.h"

#include <algorithm>
#include <cmath>

namespace mcl {

bool probeFile(const std::string &path, ProbeResult &result, std::string &errorText, const AVIOInterruptCB *interrupt)
{
    result = ProbeResult();
    AVInputUPtr ctx(openMediaFile(path, errorText, interrupt));
    if (!ctx)
        return false;
    const int v = findVideoStream(ctx.get());
    if (v < 0) {
        errorText = "The file \"" + path + "\" has no video stream that can be decoded.";
        return false;
    }
    const AVStream *st = ctx->streams[v];
    const double rate = streamFrameRate(ctx.get(), v);
    if (rate <= 0 || st->codecpar->width <= 0 || st->codecpar->height <= 0) {
        errorText = "The video of \"" + path + "\" has no usable frame size or frame rate.";
        return false;
    }
    const double seconds = presentedSeconds(ctx.get(), v, rate);
    // A frame count that includes frames an edit list hides overstates what is shown.
    int64_t frames = st->nb_frames;
    const int64_t shown = llround(seconds * rate);
    if (frames <= 0 || (seconds > 0 && frames > shown + 1))
        frames = shown;
    result.frames = int32_t(std::min<int64_t>(frames, INT32_MAX));
    result.seconds = seconds;
    result.frameRate = rate;
    const AVRational sar = streamSampleAspect(st);
    const int rotation = displayRotation(st);
    displayedSize(st->codecpar->width, st->codecpar->height, sar, rotation, result.width, result.height);
    result.displayAspect = double(st->codecpar->width) * av_q2d(sar) / st->codecpar->height;
    if (rotation == 90 || rotation == 270)
        result.displayAspect = 1.0 / result.displayAspect;
    result.hasAudio = findAudioStream(ctx.get()) >= 0;
    return true;
}

} // namespace mcl

#include "Target.h"

#include "Codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>

namespace mcl {

namespace {

constexpr int64_t DvdVbvBits = 1835008;
// Below this a fitted MPEG-2 picture is no longer worth watching; fit says so before.
constexpr int64_t MinFittedBitRate = 300000;
constexpr int64_t VcdVbvBits = 327680;

int even(double v, int lo, int hi)
{
    int n = int(std::lround(v));
    n = std::clamp(n, lo, hi);
    return n & ~1;
}

AVRational nearestMpegRate(double rate)
{
    // The frame rates an MPEG-1/2 sequence header can express.
    static const AVRational legal[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};
    AVRational best = legal[0];
    for (AVRational r : legal) {
        if (std::abs(av_q2d(r) - rate) < std::abs(av_q2d(best) - rate))
            best = r;
    }
    return best;
}

AVRational aviRate(double rate)
{
    // Rates typed with two decimals mean the NTSC fractions.
    for (AVRational r : {AVRational{24000, 1001}, AVRational{30000, 1001}, AVRational{60000, 1001}}) {
        if (std::abs(av_q2d(r) - rate) < 0.006)
            return r;
    }
    // The MPEG-4 Part 2 time base must fit in 16 bits.
    return av_d2q(rate, 60000);
}

double aspectValue(int32_t code, double squarePixels)
{
    switch (code) {
    case MCL_ASPECT_4_3: return 4.0 / 3.0;
    case MCL_ASPECT_16_9: return 16.0 / 9.0;
    case MCL_ASPECT_221_1: return 2.21;
    default: return squarePixels;
    }
}

AVRational sampleAspectFor(double displayAspect, int width, int height)
{
    AVRational sar = av_d2q(displayAspect * height / width, 255);
    return sar.num > 0 ? sar : AVRational{1, 1};
}

} // namespace

bool makePlan(const Settings &s, const ProbeResult &first, OutputPlan &p, std::string &errorText)
{
    const bool ntsc = s.tv != MCL_TV_PAL;
    p = OutputPlan();
    p.target = s.target;
    // The quality setting belongs to the MPEG targets: an AVI task never sets it, so what an
    // earlier task left there must not change an AVI file.
    p.high = s.target != Target::Avi && s.quality >= 0.5;
    p.maxBFrames = 2;
    p.closedGop = true;
    const int reqW = s.width > 0 ? s.width : first.width;
    const int reqH = s.height > 0 ? s.height : first.height;
    const double reqRate = s.frameRate > 0 ? s.frameRate : first.frameRate;

    switch (s.target) {
    case Target::Dvd:
        p.muxer = "dvd";
        p.packetSize = 2048;
        p.muxRate = 10080000;
        p.videoEncoder = "mpeg2video";
        p.width = 720;
        p.height = ntsc ? 480 : 576;
        p.frameRate = ntsc ? AVRational{30000, 1001} : AVRational{25, 1};
        p.gop = ntsc ? 18 : 15;
        // DVD-Video knows only 4:3 and 16:9 displays; wider pictures are letterboxed in 16:9.
        p.displayAspect = (s.aspect == MCL_ASPECT_16_9 || s.aspect == MCL_ASPECT_221_1) ? 16.0 / 9.0 : 4.0 / 3.0;
        p.bitRate = 6000000;
        p.maxRate = 9000000;
        p.bufferSize = DvdVbvBits;
        p.audioEncoder = "ac3";
        p.sampleRate = 48000;
        p.audioBitRate = 448000;
        p.soundStreams = int(soundStreamCount(s));
        // Each further sound stream takes its rate from the picture's peak, so that the
        // programme stays within the disc's 10.08 Mbit/s with the margin one stream leaves;
        // the average keeps a quarter of headroom below that peak (from four sound streams
        // on it is lowered), or the rate control runs over the peak: eight streams, a grainy
        // source and the average at the peak gave pictures of 6.0 Mbit/s for a 5.9 peak.
        p.maxRate -= (p.soundStreams - 1) * p.audioBitRate;
        p.bitRate = std::min(p.bitRate, p.maxRate * 3 / 4);
        break;
    case Target::Vcd:
        p.muxer = "vcd";
        p.packetSize = 2324;
        p.muxRate = 1411200;
        p.preloadUs = 440000;
        p.videoEncoder = "mpeg1video";
        p.width = 352;
        p.height = ntsc ? 240 : 288;
        p.frameRate = ntsc ? AVRational{30000, 1001} : AVRational{25, 1};
        p.gop = ntsc ? 18 : 15;
        p.displayAspect = 4.0 / 3.0;
        p.bitRate = p.maxRate = p.minRate = 1150000;
        p.bufferSize = VcdVbvBits;
        p.audioEncoder = "mp2";
        p.sampleRate = 44100;
        p.audioBitRate = 224000;
        break;
    case Target::Svcd:
        p.muxer = "svcd";
        p.packetSize = 2324;
        p.muxRate = 2822400; // a double-speed CD's sector rate
        p.videoEncoder = "mpeg2video";
        p.width = 480;
        p.height = ntsc ? 480 : 576;
        p.frameRate = ntsc ? AVRational{30000, 1001} : AVRational{25, 1};
        p.gop = ntsc ? 18 : 15;
        p.displayAspect = (s.aspect == MCL_ASPECT_16_9 || s.aspect == MCL_ASPECT_221_1) ? 16.0 / 9.0 : 4.0 / 3.0;
        p.bitRate = 2040000;
        p.maxRate = 2516000; // with 224 kbit/s of sound within the disc's rate
        p.bufferSize = DvdVbvBits;
        p.scanOffset = true;
        p.audioEncoder = "mp2";
        p.sampleRate = 44100;
        p.audioBitRate = 224000;
        break;
    case Target::Mpeg1:
    case Target::Mpeg2: {
        const bool one = s.target == Target::Mpeg1;
        p.muxer = one ? "mpeg" : "vob";
        p.videoEncoder = one ? "mpeg1video" : "mpeg2video";
        p.width = even(reqW, 16, 4094);
        p.height = even(reqH, 16, 4094);
        p.frameRate = nearestMpegRate(reqRate);
        p.gop = std::max(1, int(std::lround(av_q2d(p.frameRate) / 2)));
        p.displayAspect = aspectValue(s.aspect, double(p.width) / p.height);
        const double pixelsPerSecond = double(p.width) * p.height * av_q2d(p.frameRate);
        p.bitRate = std::clamp<int64_t>(int64_t(pixelsPerSecond * (one ? 0.4 : 0.3)), 800000, 15000000);
        p.maxRate = std::min<int64_t>(p.bitRate * 2, one ? 30000000 : 40000000);
        p.bufferSize = (p.width > 720 || p.height > 576) ? 9781248 : DvdVbvBits;
        if (one)
            p.bufferSize = std::max<int64_t>(VcdVbvBits, std::min<int64_t>(p.bufferSize, 1000 * 16 * 1024));
        p.audioEncoder = "mp2";
        p.sampleRate = one ? 44100 : 48000;
        p.audioBitRate = 224000;
        break;
    }
    case Target::Avi: {
        const AviCodec *codec = findAviCodec(s.codec);
        if (!codec) {
            errorText = "The AVI video codec '" + fourccText(s.codec) + "' is not installed on this computer.";
            return false;
        }
        p.muxer = "avi";
        p.videoEncoder = codec->encoder;
        p.videoTag = codec->code;
        p.width = even(reqW, 16, 8192);
        p.height = even(reqH, 16, 8192);
        p.frameRate = aviRate(reqRate);
        p.displayAspect = double(p.width) / p.height;
        p.maxBFrames = 0;
        p.closedGop = false;
        const AviCodecConfig config = aviCodecConfig(s, *codec);
        p.gop = std::max(1, config.keyFrameInterval);
        p.lossless = codec->lossless;
        if (codec->lossless) {
            // Every picture is whole; rate settings mean nothing here.
        } else if (config.constantQuality && codec->quality != QualityScale::None) {
            p.constantQuality = true;
            p.crf = codec->quality == QualityScale::Crf;
            p.quantiser = p.crf ? std::clamp(config.quality, 0, 51) : std::clamp(config.quality, 1, 31);
        } else if (config.bitRateKbit > 0) {
            p.bitRate = int64_t(config.bitRateKbit) * 1000;
        } else {
            p.bitRate = defaultAviBitRate(p.width, p.height, av_q2d(p.frameRate));
        }
        switch (s.audioCodec) {
        case MCL_AUDIO_MP3: p.audioEncoder = "libmp3lame"; break;
        case 0x50: p.audioEncoder = "mp2"; break;
        case 0x2000: p.audioEncoder = "ac3"; break;
        case 1: p.audioEncoder = "pcm_s16le"; break;
        default:
            errorText = "The audio codec " + std::to_string(s.audioCodec) + " is not supported for AVI.";
            return false;
        }
        p.sampleRate = s.audioRate > 0 ? s.audioRate : 44100;
        p.channels = std::clamp(s.audioChannels, 1, 2);
        p.audioBitRate = int64_t(s.audioBitRateKbit > 0 ? s.audioBitRateKbit : 128) * 1000;
        break;
    }
    }
    // A rate fitted to a disc sets the average; the peak stays the standard's. A DVD title may
    // take more than the preset's average (bits easier titles left unused) up to the quarter of
    // headroom below the peak its rate control needs; an SVCD's peak leaves no such room.
    if (s.videoBitRate > 0 && (s.target == Target::Dvd || s.target == Target::Svcd)) {
        const int64_t top = s.target == Target::Dvd ? std::max(p.bitRate, p.maxRate * 3 / 4) : p.bitRate;
        p.bitRate = std::clamp<int64_t>(s.videoBitRate, MinFittedBitRate, top);
    }
    if (!avcodec_find_encoder_by_name(p.videoEncoder.c_str())) {
        errorText = "The video encoder " + p.videoEncoder + " is not installed on this computer.";
        return false;
    }
    if (!avcodec_find_encoder_by_name(p.audioEncoder.c_str())) {
        errorText = "The audio encoder " + p.audioEncoder + " is not installed on this computer.";
        return false;
    }
    p.sampleAspect = sampleAspectFor(p.displayAspect, p.width, p.height);
    const double sourcePixels = double(std::max(1, first.width)) * std::max(1, first.height);
    p.threads = threadPlan(usableCores(), double(p.width) * p.height, sourcePixels, p.high);
    return true;
}

} // namespace mcl

// What a conversion writes: container, codecs and their parameters, from the instance's
// settings and the first source.
#pragma once

#include "Engine.h"
#include "Probe.h"
#include "Threads.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <string>
#include <vector>

namespace mcl {

// A subtitle track kept as a DVD subpicture stream: a track of the first source, or a file.
struct SubpictureStream {
    int track = 0;    // the first source's subtitle track number; 0 for a file
    std::string file; // the subtitle file, for a file
    std::string language;
    bool forced = false;
};

struct OutputPlan {
    Target target = Target::Dvd;
    std::string muxer;
    int packetSize = 0;
    int64_t muxRate = 0;   // bit/s; 0 lets the muxer compute it
    int64_t preloadUs = 0; // 0: the muxer's default

    std::string videoEncoder;
    uint32_t videoTag = 0;
    int width = 0;
    int height = 0;
    AVRational frameRate{25, 1};
    double displayAspect = 4.0 / 3.0;
    AVRational sampleAspect{1, 1};
    int64_t bitRate = 0;
    int64_t maxRate = 0;
    int64_t minRate = 0;
    int64_t bufferSize = 0;
    bool constantQuality = false;
    int quantiser = 0; // constant quality: quantiser, or x264's rate factor
    bool crf = false;
    bool lossless = false;
    int gop = 12;
    int maxBFrames = 0;
    bool closedGop = false;
    bool scanOffset = false;
    bool high = false;
    // 0: one pass; 1: the first of two, which only measures (no file, no sound); 2: the
    // second, which spends the rate over the whole title by `passStats`.
    int pass = 0;
    std::string passStats;
    ThreadPlan threads;

    std::string audioEncoder;
    int sampleRate = 44100;
    int channels = 2;
    int64_t audioBitRate = 0; // of each sound stream
    int soundStreams = 1;     // sound streams alike, each from its own track (DVD)

    // DVD only: muxed after the sound, as subpicture streams 0x20 on in this order.
    std::vector<SubpictureStream> subpictures;
};

// False with a user-worded text when the settings ask for something no encoder can do.
bool makePlan(const Settings &settings, const ProbeResult &first, OutputPlan &plan, std::string &errorText);

} // namespace mcl

// Reads a written file back with libavformat: what the engine's tests check.
#pragma once

#include <QString>

#include <vector>

struct MediaReport {
    bool ok = false;
    QString error;
    QString format;      // demuxer name, e.g. "mpeg", "avi"
    QString videoCodec;  // decoder name
    quint32 videoTag = 0;
    int width = 0;
    int height = 0;
    double frameRate = 0;
    double displayAspect = 0;
    int videoFrames = 0; // video packets, each one frame
    double videoSeconds = 0;
    QString audioCodec;
    int sampleRate = 0;
    int channels = 0;
    double audioSeconds = 0; // from the packets' durations
    qint64 videoBitRate = 0; // average, from the packets' sizes
    int longestGop = 0;      // most frames from one key frame to the next, decoded
    std::vector<int> keyFrames; // decoded frames (display order, from 0) that are key frames
    int bFrames = 0;
    int longestBRun = 0; // most B-frames in a row, in display order
    double audioPeak = 0; // largest sample, 1.0 = full scale
};

MediaReport ReadMedia(const QString &path);

// Luma of every decoded video frame, in display order, at the file's own size.
std::vector<std::vector<uint8_t>> DecodeLuma(const QString &path, int maxFrames);

// Largest sample of the sound between `from` and `to` seconds after its first sample; -1 when
// the file has no sound that can be decoded.
double AudioPeak(const QString &path, double from, double to);

// Mean absolute difference of two luma pictures of the same size.
double LumaDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

// Generates tiny fixture videos with libavcodec / libavformat for tests: a moving picture
// and, if wanted, a sine tone. Nothing is committed or downloaded.
#pragma once

#include <QString>

struct FixtureSpec {
    QString format = QStringLiteral("mp4"); // muxer name: "mp4", "avi", "mpeg", "matroska", "mpegts", ...
    QString videoCodec;                      // encoder name; empty: mpeg2video for "mpeg"/"vob", else mpeg4
    int width = 64;
    int height = 48;
    int rateNum = 25;
    int rateDen = 1;
    double seconds = 1.0;
    int sarNum = 1; // sample aspect ratio written into the stream
    int sarDen = 1;
    int gop = 12;
    bool grain = false; // random grain on every frame: hard to compress, like camera noise
    int hold = 1;       // frames each picture of the motion is shown for: above 1, slow motion
    int solidY = -1;    // 16-235: one plain colour (with solidU, solidV) instead of the motion
    int solidU = 128;
    int solidV = 128;
    bool video = true;
    bool audio = true;
    QString audioCodec; // empty: aac for "mp4", mp2 otherwise
    int sampleRate = 44100;
    int channels = 2;
};

// Writes the video to `path`; false with the reason in `error` (when given) on failure.
bool MakeFixtureVideo(const QString &path, const FixtureSpec &desc, QString *error = nullptr);

// Writes a file that is not media at all (text), for the error paths.
bool MakeNonMediaFile(const QString &path);

// Copies the first `keepFraction` of `source` to `path`, as a download cut short would.
bool MakeTruncatedCopy(const QString &source, const QString &path, double keepFraction);

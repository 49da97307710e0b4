// The engine on a second round of ordinary files: music with a cover, screen recordings, TV
// recordings whose sound or picture changes shape as they play, raw streams, slow slideshows,
// deep folders and long names; settings and error texts that must not leak between tasks or
// threads; outputs that cannot be written.
#include "EngineRun.h"
#include "MediaReport.h"
#include "Output.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Runs the ffmpeg found on the PATH and waits for it. The -y option lets it overwrite an output,
// -nostdin keeps it from waiting for a key, and -loglevel error leaves stderr with little but the
// text that ends up in *error.
bool Ffmpeg(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    // Besides a bad exit, this catches a run of more than 180 s and a program that cannot be
    // started. In that last case stderr is empty and errorString() carries the reason.
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError()) + p.errorString();
        return false;
    }
    return true;
}

// A moving picture bright everywhere, so that black bars stand out.
QString Picture(int w, int h, const QString &rate, double seconds)
{
    // The lutyuv step squeezes brightness into a high band: luma 16 becomes 124 and 235 becomes
    // 178, far above the limit of 80 in Shape(). The rate is a string so that a fraction such as
    // "1/4" can be passed.
    return QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4,lutyuv=y=val/4+120").arg(w).arg(h).arg(rate).arg(seconds);
}

QString Tone(double seconds, int rate = 48000)
{
    return QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds);
}

// Silent for its first second, a tone for the second: where the tone starts tells whether the
// sound is in step.
QString GatedTone(int rate = 48000)
{
    // The quotes keep the commas of the expression from being read as the end of the filter. The
    // tone peaks at 0.25, which leaves room above the 0.05 that converts() asks for after
    // encoding.
    return QStringLiteral("aevalsrc=exprs='if(gte(t,1),0.25*sin(2*PI*440*t),0)':s=%1:d=2").arg(rate);
}

struct Record {
    // Zeroed at the start, so fields the probe does not write read as 0.
    QByteArray bytes = QByteArray(MCL_FILEINFO_SIZE, '\0');
    template <typename T>
    T get(int offset) const
    {
        T v;
        // A copy avoids an unaligned read; the caller must keep offset + sizeof(T) within the
        // record.
        std::memcpy(&v, bytes.constData() + offset, sizeof v);
        return v;
    }
};

// Averages the brightness of a rectangle given in fractions of the picture, with the right and
// bottom edges left out: at 720 pixels wide, 0 to 0.05 covers columns 0 to 35. The luma must hold
// w * h bytes without padding between rows, as nothing checks the index.
double Mean(const std::vector<uint8_t> &luma, int w, int h, double x0, double y0, double x1, double y1)
{
    double sum = 0;
    int n = 0;
    for (int y = int(y0 * h); y < int(y1 * h); ++y) {
        for (int x = int(x0 * w); x < int(x1 * w); ++x) {
            sum += luma[size_t(y) * w + x];
            ++n;
        }
    }
    // A rectangle that rounds to no pixels gives 0, which Shape() takes for dark.
    return n ? sum / n : 0;
}

// "full", "sides" (bars left and right) or "topbottom", from where the picture is dark.
QString Shape(const std::vector<uint8_t> &luma, int w, int h, QString *where)
{
    // Each of the four strips is 5 percent deep and spans the middle 40 percent of its edge. The
    // corners are left out because they are dark with either kind of bars and would blur the
    // result.
    const double left = Mean(luma, w, h, 0, 0.3, 0.05, 0.7);
    const double right = Mean(luma, w, h, 0.95, 0.3, 1, 0.7);
    const double top = Mean(luma, w, h, 0.3, 0, 0.7, 0.05);
    const double bottom = Mean(luma, w, h, 0.3, 0.95, 0.7, 1);
    *where = QStringLiteral("left %1 right %2 top %3 bottom %4").arg(left).arg(right).arg(top).arg(bottom);
    // Black bars lie near luma 16 and the test picture above 120, so 40 and 80 leave a wide gap
    // between them. A value inside the gap counts as neither dark nor bright.
    const bool sides = left < 40 && right < 40;
    const bool ends = top < 40 && bottom < 40;
    if (sides && !ends && top > 80 && bottom > 80)
        return QStringLiteral("sides");
    if (ends && !sides && left > 80 && right > 80)
        return QStringLiteral("topbottom");
    if (left > 80 && right > 80 && top > 80 && bottom > 80)
        return QStringLiteral("full");
    // One dark side, bars all round or a half-dark edge end here. No row expects this word, so the
    // comparison fails and the four means in *where tell why.
    return QStringLiteral("other");
}

} // namespace

// Builds ordinary media files with ffmpeg, gives them to the engine and measures what comes out.
// make() creates a source on first request and hands out the same file afterwards, so tests share
// sources and need no fixed order among themselves; initTestCase() must have set the deep folder
// first. The main test probes a source, converts it through EngineRun with settings taken from
// that probe, then decodes the output to check length, sound and picture shape. The remaining
// tests look at refusals and their texts, temporary files, settings left over from an earlier
// task, and errors kept per thread.
class TestMclRealWorld : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_deep; // a folder whose path is longer than the engine's list keeps

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Joins MPEG-TS parts byte by byte, as a recording that changes at a break is.
    bool joinParts(const QString &out, const QList<QStringList> &parts, QString *error)
    {
        // A transport stream is a run of self-contained packets with no header for the whole file,
        // so parts can simply be appended.
        QByteArray joined;
        // The offset 10 + 2 * i relies on parts of 2 s each: three of them are shifted by 10, 12
        // and 14 s. A part of another length would open a gap or an overlap in the clock.
        for (int i = 0; i < parts.size(); ++i) {
            // These pieces stay in the folder beside the joined file. Their names end in .ts, so
            // the search for "*.part" in converts() does not count them.
            const QString part = out + QStringLiteral(".part%1.ts").arg(i);
            // Each part's clock goes on where the last one ended.
            if (!Ffmpeg(parts[i] + QStringList{"-output_ts_offset", QString::number(10 + 2 * i), "-f", "mpegts", part}, error))
                return false;
            QFile f(part);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            joined += f.readAll();
        }
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly) || f.write(joined) != joined.size()) {
            *error = QStringLiteral("cannot write ") + out;
            return false;
        }
        return true;
    }

    // Returns the path of the fixture, or an empty string with the reason in *error. The kind is
    // the file name as well, and its extension tells ffmpeg the container where no -f is given for
    // the output.
    QString make(const QString &kind, QString *error)
    {
        const QString out = kind == QLatin1String("deep.mp4") ? m_deep + QStringLiteral("/deep.mp4") : path(kind);
        // A file made for an earlier row is used again, so a test must not change or delete a
        // fixture.
        if (QFile::exists(out))
            return out;
        const QString lavfi = QStringLiteral("lavfi");
        QStringList args;
        // Without -shortest ffmpeg runs until the longer input ends. That leaves a picture track
        // of 0.04 s, one picture at 25 fps, beside 20 s of sound.
        if (kind == QLatin1String("cover.mp4") || kind == QLatin1String("cover.mkv")) {
            // One picture, 20 s of song.
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 0.04), "-f", lavfi, "-i", Tone(20), "-c:v", "mpeg4", "-c:a", "aac", out};
        } else if (kind == QLatin1String("song.mp3")) {
            // The attached_pic mark stores the picture as the song's cover and not as an ordinary
            // video track. The maps put the sound first and the picture second.
            args = {"-f", lavfi, "-i", Tone(20, 44100), "-f", lavfi, "-i", Picture(160, 120, "25", 0.04), "-map", "0", "-map", "1", "-c:a", "libmp3lame",
                    "-c:v", "mjpeg", "-disposition:v", "attached_pic", "-id3v2_version", "3", out};
        } else if (kind == QLatin1String("screen.mkv")) {
            // The last picture stays on screen for the last 0.5 s of sound.
            args = {"-f", lavfi, "-i", Picture(320, 240, "25", 2), "-f", lavfi, "-i", Tone(2.5), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", out};
        } else if (kind == QLatin1String("layouts.ts")) {
            QList<QStringList> parts;
            // GatedTone() starts afresh in each part, so the joined file is silent from 0, 2 and 4
            // s and sounds from 1, 3 and 5 s. Sound lost or added where the channel count changes
            // would shift that pattern.
            for (const char *channels : {"2", "6", "2"})
                parts << QStringList{"-f", lavfi, "-i", Picture(320, 240, "25", 2), "-f", lavfi, "-i", GatedTone(), "-c:v", "mpeg2video", "-c:a", "ac3", "-ac", channels};
            return joinParts(out, parts, error) ? out : QString();
        } else if (kind == QLatin1String("rates.ts")) {
            QList<QStringList> parts;
            // The tone is generated at 48000 Hz both times and resampled by -ar, so the silent
            // second and the tone stay at the same times while the stored rate changes.
            for (const char *rate : {"48000", "44100"})
                parts << QStringList{"-f", lavfi, "-i", Picture(320, 240, "25", 2), "-f", lavfi, "-i", GatedTone(), "-c:v", "mpeg2video", "-c:a", "ac3", "-ar", rate};
            return joinParts(out, parts, error) ? out : QString();
        } else if (kind == QLatin1String("aspect.ts")) {
            QList<QStringList> parts;
            // Both parts have the same 720x576 pixels; only the aspect flag in the stream changes.
            // Comparing picture sizes alone would miss the break.
            for (const char *aspect : {"4:3", "16:9"})
                parts << QStringList{"-f", lavfi, "-i", Picture(720, 576, "25", 2), "-f", lavfi, "-i", GatedTone(), "-c:v", "mpeg2video", "-aspect", aspect, "-c:a", "mp2"};
            return joinParts(out, parts, error) ? out : QString();
        } else if (kind == QLatin1String("size.ts")) {
            QList<QStringList> parts;
            // Here the pixel size itself changes, from a 4:3 picture to a 16:9 one.
            for (QPair<int, int> size : {qMakePair(320, 240), qMakePair(640, 360)})
                parts << QStringList{"-f", lavfi, "-i", Picture(size.first, size.second, "25", 2), "-f", lavfi, "-i", GatedTone(), "-c:v", "mpeg2video", "-c:a", "mp2"};
            return joinParts(out, parts, error) ? out : QString();
        } else if (kind == QLatin1String("raw.m2v")) {
            // A bare video stream has no container around it, so no total length is stored
            // anywhere and it has to be worked out from the stream. The H.264 recipe below makes
            // the same case.
            args = {"-f", lavfi, "-i", Picture(320, 240, "25", 3), "-c:v", "mpeg2video", "-f", "mpeg2video", out};
        } else if (kind == QLatin1String("raw.h264")) {
            args = {"-f", lavfi, "-i", Picture(320, 240, "25", 3), "-c:v", "libx264", "-preset", "ultrafast", "-f", "h264", out};
        } else if (kind == QLatin1String("slides.mkv")) {
            // Four pictures, one every 4 s.
            args = {"-f", lavfi, "-i", Picture(160, 120, "1/4", 16), "-f", lavfi, "-i", Tone(16), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", out};
        } else if (kind == QLatin1String("header0.mpg")) {
            // An old MPEG-1 file whose last packets' clock stands just after its first: its
            // header says 0.05 s for 5.9 s of pictures.
            const QString first = path(QStringLiteral("header0-a.mpg"));
            // Noise at a steady 8 Mbit/s makes this half second large, about 8,000,000 / 8 * 0.5 =
            // 500,000 bytes, so a good stretch at the end of the joined file carries nothing but
            // this piece's clock.
            const QString last = path(QStringLiteral("header0-b.mpg"));
            // The first piece is shifted by 10 s and the last by 9.52 s, so the last ends near
            // 9.52 + 0.5 = 10.02 s, close to where the first began. First clock taken from last
            // clock gives next to nothing, though 5.4 + 0.5 = 5.9 s of pictures are there.
            if (!Ffmpeg({"-f", lavfi, "-i", Picture(384, 288, "25", 5.4), "-f", lavfi, "-i", Tone(5.4, 44100), "-c:v", "mpeg1video", "-c:a", "mp2",
                         "-output_ts_offset", "10", "-f", "mpeg", first},
                        error)
                || !Ffmpeg({"-f", lavfi, "-i", Picture(384, 288, "25", 0.5) + QStringLiteral(",noise=alls=40:allf=t"), "-f", lavfi, "-i", Tone(0.5, 44100),
                            "-c:v", "mpeg1video", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "2M", "-c:a", "mp2", "-output_ts_offset", "9.52",
                            "-f", "mpeg", last},
                           error))
                return {};
            QFile a(first), b(last), f(out);
            // The order matters: the piece with the earlier clock must come last, or the first and
            // last clocks would no longer lie close together.
            if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || !f.open(QIODevice::WriteOnly) || f.write(a.readAll() + b.readAll()) <= 0) {
                *error = QStringLiteral("cannot write ") + out;
                return {};
            }
            return out;
        } else if (kind == QLatin1String("plain.mp4") || kind == QLatin1String("deep.mp4")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2), "-c:v", "mpeg4", "-c:a", "aac", out};
        } else {
            *error = QStringLiteral("no recipe for ") + kind;
            // A row that names an unknown fixture fails with this text.
            return {};
        }
        return Ffmpeg(args, error) ? out : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_deep = m_dir.path();
        // Counted in UTF-8 bytes, not characters. Each round adds 35 bytes, so the path ends up
        // between 300 and 334 bytes if the temporary folder's own is shorter, while each folder
        // name stays well under 255.
        while (m_deep.toUtf8().size() < 300)
            m_deep += QStringLiteral("/a-folder-of-a-folder-of-recordings");
        QVERIFY(QDir().mkpath(m_deep));
    }

    // Each file comes out as long as its picture or its sound (the longer), with its sound in
    // step, and every part of it in its own shape.
    void converts_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("target");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("sound");       // "tone", "silent", or "gated" (every 2 s: 1 s silent, 1 s tone)
        QTest::addColumn<QStringList>("shapes");  // "seconds:shape" of the output's pictures
        QTest::addColumn<QString>("outputName");  // empty: from the row

        // With its four-byte extension the name has 250 bytes, legal under the usual limit of 255
        // but with just 5 to spare for whatever a temporary name adds.
        const QString longName = QString(246, QLatin1Char('n'));
        struct Kind {
            const char *name;
            const char *fixture;
            double seconds;
            const char *sound;
            // The expected shapes are kept per target because a DVD has the display shape set in
            // the task, while the AVI takes the picture size the probe reported.
            QStringList dvd;
            QStringList avi;
        };
        // The aspect row shows the difference. On a 16:9 DVD its 4:3 part gets bars at the sides
        // and its 16:9 part fills the screen; the AVI keeps the 4:3 shape of the first part, so
        // there the second part gets bars above and below.
        const QList<Kind> kinds = {
            {"cover picture, 20 s of song, mp4", "cover.mp4", 20, "tone", {"1:full", "19.5:full"}, {"1:full", "19.5:full"}},
            {"cover picture, 20 s of song, mkv", "cover.mkv", 20, "tone", {"1:full", "19.5:full"}, {"1:full", "19.5:full"}},
            {"mp3 with an attached cover", "song.mp3", 20, "tone", {"1:full", "19.5:full"}, {"1:full", "19.5:full"}},
            {"screen recording, last picture 0.5 s", "screen.mkv", 2.5, "tone", {"1:full", "2.3:full"}, {"1:full", "2.3:full"}},
            {"ts sound stereo, 5.1, stereo", "layouts.ts", 6, "gated", {"1:full", "5:full"}, {"1:full", "5:full"}},
            {"ts sound 48 kHz then 44.1 kHz", "rates.ts", 4, "gated", {"1:full", "3:full"}, {"1:full", "3:full"}},
            {"ts sample aspect 4:3 then 16:9", "aspect.ts", 4, "gated", {"1:sides", "3:full"}, {"1:full", "3:topbottom"}},
            {"ts size 4:3 then 16:9", "size.ts", 4, "gated", {"1:full", "3:topbottom"}, {"1:full", "3:topbottom"}},
            {"raw m2v", "raw.m2v", 3, "silent", {"1:full", "2.8:full"}, {"1:full", "2.8:full"}},
            {"raw h264", "raw.h264", 3, "silent", {"1:full", "2.8:full"}, {"1:full", "2.8:full"}},
            {"mpeg-1 whose header says 0.05 s", "header0.mpg", 5.9, "tone", {"1:full", "5.7:full"}, {"1:full", "5.7:full"}},
            {"slideshow at 0.25 fps", "slides.mkv", 16, "tone", {"1:full", "15:full"}, {"1:full", "15:full"}},
            {"source under a 300-byte path", "deep.mp4", 2, "tone", {"1:full"}, {"1:full"}},
            {"250-byte output name", "plain.mp4", 2, "tone", {"1:full"}, {"1:full"}},
        };
        for (const Kind &k : kinds) {
            for (const char *target : {"dvd", "avi"}) {
                const bool dvd = std::strcmp(target, "dvd") == 0;
                // The aspect row goes to a 16:9 DVD, the others to a 4:3 one.
                const QString t = dvd ? (QLatin1String(k.fixture) == QLatin1String("aspect.ts") ? QStringLiteral("dvd 16:9") : QStringLiteral("dvd 4:3"))
                                      : QStringLiteral("avi");
                // Left empty for all but the long-name row, which makes converts() build the name
                // from the row's tag.
                QString name;
                if (QLatin1String(k.name) == QLatin1String("250-byte output name"))
                    name = longName + (dvd ? QStringLiteral(".mpg") : QStringLiteral(".avi"));
                QTest::addRow("%s, %s", k.name, target) << k.fixture << t << k.seconds << k.sound << (dvd ? k.dvd : k.avi) << name;
            }
        }
    }

    void converts()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, target);
        QFETCH(double, seconds);
        QFETCH(QString, sound);
        QFETCH(QStringList, shapes);
        QFETCH(QString, outputName);

        QString why;
        const QString source = make(fixture, &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));

        // The dialogs accept it: a length, a size and a frame rate.
        Record probe;
        QVERIFY2(MclGetFileInfo(source.toUtf8().constData(), 0, probe.bytes.data(), 0, 0) == 0, MclGetErrorStr());
        const double rate = probe.get<double>(MCL_FILEINFO_FRAMERATE);
        const int w = probe.get<int32_t>(MCL_FILEINFO_WIDTH);
        const int h = probe.get<int32_t>(MCL_FILEINFO_HEIGHT);
        const double probed = probe.get<double>(MCL_FILEINFO_SECONDS);
        QVERIFY(rate > 0 && w > 0 && h > 0);
        // One source frame plus 0.05 s: 0.09 s at 25 fps, but over 4 s for the slideshow if its
        // rate is read as 0.25.
        QVERIFY2(std::abs(probed - seconds) <= 1.0 / rate + 0.05, qPrintable(QStringLiteral("probe says %1 s").arg(probed)));
        // For 5.9 s at 25 fps, 147.5 frames are expected and 146 to 149 pass.
        QVERIFY2(std::abs(probe.get<int32_t>(MCL_FILEINFO_FRAMES) - seconds * rate) <= 1.5, qPrintable(QString::number(probe.get<int32_t>(MCL_FILEINFO_FRAMES))));

        MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = {{source}};
        // Turns "raw m2v, dvd" into "raw_m2v_dvd". Row names that differ only in punctuation would
        // therefore write to the same output file.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
        run.output = path(outputName.isEmpty() ? tag + (target == QLatin1String("avi") ? QStringLiteral(".avi") : QStringLiteral(".mpg")) : outputName);
        run.configure = [&](MclHandle e) {
            if (target == QLatin1String("avi"))
                ConfigureAvi(e, FourCC('F', 'M', 'P', '4'), w & ~1, h & ~1, rate);
            else
                ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, target == QLatin1String("dvd 16:9") ? MCL_ASPECT_16_9 : MCL_ASPECT_4_3, MCL_QUALITY_FAST);
        };
        const int32_t result = run.run(engine);
        // Freed before the checks, since a failing QVERIFY2 returns from the function at once and
        // would skip it. The result and error text are held outside the engine.
        MclFree(engine);
        QVERIFY2(result == 0, qPrintable(run.errorText));
        QCOMPARE(run.errorCalls, 0);
        // No temporary file is left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList(QStringList{QStringLiteral("*.part")}, QDir::Files | QDir::Hidden), QStringList());

        const MediaReport r = ReadMedia(run.output);
        QVERIFY2(r.ok, qPrintable(r.error));
        const double frame = 1.0 / r.frameRate;
        // The allowance is one frame at the output's own rate, 0.04 s at 25 fps; the 1e-6 absorbs
        // rounding when the difference is exactly one frame.
        QVERIFY2(std::abs(r.videoSeconds - seconds) <= frame + 1e-6, qPrintable(QStringLiteral("%1 s of pictures").arg(r.videoSeconds)));
        QVERIFY(!r.audioCodec.isEmpty());
        QVERIFY2(std::abs(r.audioSeconds - r.videoSeconds) <= 0.15, qPrintable(QStringLiteral("%1 s of sound, %2 s of pictures").arg(r.audioSeconds).arg(r.videoSeconds)));
        if (sound == QLatin1String("silent")) {
            QVERIFY2(r.audioPeak < 0.01, qPrintable(QString::number(r.audioPeak)));
        } else if (sound == QLatin1String("tone")) {
            // At the start and up to the very end.
            const double early = AudioPeak(run.output, 0.2, 0.8);
            // The window lies close to the end to catch sound that stops with the pictures: for
            // the 2.5 s screen recording it is 2.1 to 2.4 s, after its 2 s of moving pictures are
            // over.
            const double late = AudioPeak(run.output, seconds - 0.4, seconds - 0.1);
            QVERIFY2(early > 0.05 && late > 0.05, qPrintable(QStringLiteral("%1 early, %2 late").arg(early).arg(late)));
        } else {
            // Gated sources consist of 2 s parts, so 6 s give three rounds.
            for (int part = 0; part < int(std::lround(seconds / 2)); ++part) {
                // For the second part the windows are 2.15 to 2.85 s for silence and 3.15 to 3.85
                // s for the tone. If the sound slips by more than the 0.15 s margin, some of the
                // tone falls into a silent window.
                const double silent = AudioPeak(run.output, 2 * part + 0.15, 2 * part + 0.85);
                const double tone = AudioPeak(run.output, 2 * part + 1.15, 2 * part + 1.85);
                // A negative peak is rejected too, as it would otherwise pass for silence.
                QVERIFY2(silent >= 0 && silent < 0.01 && tone > 0.05,
                         qPrintable(QStringLiteral("part %1: %2 where silent, %3 where the tone is").arg(part).arg(silent).arg(tone)));
            }
        }

        // Only as many pictures are decoded as the last entry needs, so the entries must be in
        // order of time. At 25 fps "19.5" asks for 487 + 2 = 489 pictures, and the loop below then
        // looks at index 487.
        const double last = QStringView(shapes.last()).split(u':').first().toDouble();
        const auto frames = DecodeLuma(run.output, int(last * r.frameRate) + 2);
        for (const QString &s : shapes) {
            const double at = QStringView(s).split(u':').first().toDouble();
            const QString wanted = s.section(QLatin1Char(':'), 1);
            const size_t index = size_t(at * r.frameRate);
            QVERIFY2(index < frames.size(), qPrintable(QStringLiteral("no picture at %1 s").arg(at)));
            QString where;
            // Must come before Shape(), which reads width * height bytes without checking the
            // length.
            QCOMPARE(int(frames[index].size()), r.width * r.height);
            const QString got = Shape(frames[index], r.width, r.height, &where);
            QVERIFY2(got == wanted, qPrintable(QStringLiteral("at %1 s: %2, wanted %3 (%4)").arg(at).arg(got, wanted, where)));
        }
    }

    // Files a user may pick that are not videos are refused with a text that says what they are.
    void refusesWhatIsNoVideo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::addRow("png picture") << "still.png" << "still picture";
        QTest::addRow("jpeg picture") << "still.jpg" << "still picture";
        QTest::addRow("sound without a picture") << "sound.mp3" << "only sound";
    }

    void refusesWhatIsNoVideo()
    {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        const QString file = path(kind);
        QString why;
        // The extension of the row's file makes ffmpeg choose the PNG or JPEG encoder, and
        // -frames:v 1 stops it after one picture.
        const QStringList args = kind.startsWith(QLatin1String("still")) ? QStringList{"-f", "lavfi", "-i", Picture(160, 120, "1", 1), "-frames:v", "1", file}
                                                                         : QStringList{"-f", "lavfi", "-i", Tone(2, 44100), "-c:a", "libmp3lame", file};
        QVERIFY2(Ffmpeg(args, &why), qPrintable(why));
        Record probe;
        QVERIFY(MclGetFileInfo(file.toUtf8().constData(), 0, probe.bytes.data(), 0, 0) != 0);
        QCOMPARE(probe.get<double>(MCL_FILEINFO_FRAMERATE), 0.0);
        const QString text = QString::fromUtf8(MclGetErrorStr());
        QVERIFY2(text.contains(file) && text.contains(words), qPrintable(text));

        // Probe and conversion are checked apart: the conversion has to refuse the file by itself,
        // with the same words, and leave no output behind.
        MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = {{file}};
        run.output = path(QStringLiteral("refused.mpg"));
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_FAST); };
        QVERIFY(run.run(engine) != 0);
        MclFree(engine);
        QVERIFY2(run.errorText.contains(words), qPrintable(run.errorText));
        QVERIFY(!QFile::exists(run.output));
    }

    // An output that cannot be written is refused before anything is read or encoded.
    void refusesUnwritableOutputAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::addRow("a folder") << "folder" << "is a folder";
        QTest::addRow("in a missing folder") << "missing" << "does not exist";
        QTest::addRow("in a file taken for a folder") << "file" << "is not a folder";
        QTest::addRow("a name longer than 255 bytes") << "long" << "255 bytes";
    }

    void refusesUnwritableOutputAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        QString why;
        const QString source = make(QStringLiteral("plain.mp4"), &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        QString output;
        if (kind == QLatin1String("folder")) {
            output = path(QStringLiteral("a-folder.mpg"));
            // The output path itself becomes a folder, in spite of its .mpg name.
            QVERIFY(QDir().mkpath(output));
        } else if (kind == QLatin1String("missing")) {
            output = path(QStringLiteral("nowhere/out.mpg"));
        } else if (kind == QLatin1String("file")) {
            // Opening creates an ordinary file, and the output path then runs through it as if it
            // were a folder.
            QFile f(path(QStringLiteral("plain-file")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            output = f.fileName() + QStringLiteral("/out.mpg");
        } else {
            // 256 letters and the extension make 260 bytes, over the limit of 255 for one name.
            output = path(QString(256, QLatin1Char('x')) + QStringLiteral(".mpg"));
        }
        MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = {{source}};
        run.output = output;
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_FAST); };
        QVERIFY(run.run(engine) != 0);
        MclFree(engine);
        QCOMPARE(run.errorCalls, 1);
        QVERIFY2(run.errorText.contains(output) && run.errorText.contains(words), qPrintable(run.errorText));
        // The return value alone could not show when the refusal came. A frame progress code among
        // the recorded ones would mean that pictures had already been processed.
        QVERIFY2(!run.codes.contains(MCL_PROGRESS_FRAMES), "the conversion ran before the output was refused");
    }

    // The temporary name of a long output stays a legal name, and the clean-up of killed
    // conversions still finds it, and only it.
    void longOutputNamesKeepTheirTemporaries()
    {
        // Both names have 200 + 46 + 4 = 250 bytes and share the first 200. A temporary name made
        // by merely cutting off the end could come out the same for both, or let the clean-up of
        // one take the other's file.
        const QString stem = QString(200, QLatin1Char('t'));
        const std::string dest = path(stem + QString(46, QLatin1Char('a')) + QStringLiteral(".mpg")).toStdString();
        const std::string other = path(stem + QString(46, QLatin1Char('b')) + QStringLiteral(".mpg")).toStdString();
        std::string error;
        mcl::TempOutput mine, theirs;
        QVERIFY2(mine.create(dest, error), error.c_str());
        QVERIFY2(theirs.create(other, error), error.c_str());
        // Copied while both are held, because the paths are still needed after release().
        const std::string minePath = mine.path(), theirPath = theirs.path();
        QVERIFY(minePath != theirPath);
        QVERIFY(QFileInfo(QString::fromStdString(minePath)).fileName().toUtf8().size() <= 255);
        // Held: not a leftover.
        mcl::RemoveLeftoverTemps(dest);
        QVERIFY(QFile::exists(QString::fromStdString(minePath)));
        // Let go of, as a killed conversion's: removed, the other name's kept.
        mine.release();
        theirs.release();
        mcl::RemoveLeftoverTemps(dest);
        QVERIFY(!QFile::exists(QString::fromStdString(minePath)));
        QVERIFY(QFile::exists(QString::fromStdString(theirPath)));
        // The file is still on disk after release(), as the check above shows, so the test removes
        // it itself.
        QFile::remove(QString::fromStdString(theirPath));
    }

    // An AVI task gives the same file whatever the task before it set the quality to.
    void aviIgnoresTheQualityOfEarlierTasks_data()
    {
        QTest::addColumn<int>("fourcc");
        QTest::addRow("mpeg-4") << int(FourCC('F', 'M', 'P', '4'));
        QTest::addRow("h.264") << int(FourCC('H', '2', '6', '4'));
    }

    void aviIgnoresTheQualityOfEarlierTasks()
    {
        QFETCH(int, fourcc);
        QString why;
        const QString source = make(QStringLiteral("plain.mp4"), &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        // Converts the shared source on the given engine and returns the bytes of the AVI, or an
        // empty array if the run or the reading fails.
        auto avi = [&](MclHandle engine, const QString &name) {
            EngineRun run;
            run.sources = {{source}};
            run.output = path(name);
            run.configure = [&](MclHandle e) { ConfigureAvi(e, fourcc, 160, 120, 25); };
            const int32_t result = run.run(engine);
            QFile f(run.output);
            return result == 0 && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // An engine that has done nothing else gives the file to compare with.
        MclHandle fresh = MclCreate();
        const QByteArray alone = avi(fresh, QStringLiteral("alone.avi"));
        MclFree(fresh);

        MclHandle used = MclCreate();
        EngineRun dvd;
        dvd.sources = {{source}};
        dvd.output = path(QStringLiteral("before.mpg"));
        // High quality is set on the very engine that makes the second AVI, so a value kept from
        // this task would show in its bytes.
        dvd.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_HIGH); };
        QCOMPARE(dvd.run(used), 0);
        const QByteArray after = avi(used, QStringLiteral("after.avi"));
        MclFree(used);
        // Checked first, because two failed runs would give two empty arrays that compare as
        // equal.
        QVERIFY(!alone.isEmpty());
        // The comparison is byte for byte, so it also needs the AVI to hold nothing that varies
        // from run to run, such as a time or its own file name.
        QVERIFY2(after == alone, "the AVI after a DVD task at High differs from the one made alone");
    }

    // A name the source list cannot keep is refused with a text that names the limit.
    void listRefusesLongNamesSayingWhy()
    {
        const MclHandle list = MclListCreate();
        // At least 309 bytes, since the folder alone has 300 or more. The file is not created
        // here, as the refusal is about the name.
        const QByteArray name = (m_deep + QStringLiteral("/deep.mp4")).toUtf8();
        // Here 0 means that nothing was added, unlike MclGetFileInfo, where 0 is success.
        QCOMPARE(MclListAdd(list, name.constData(), MCL_LIST_ADD_ALL, 0, 0), 0);
        const QString text = QString::fromUtf8(MclGetErrorStr());
        QVERIFY2(text.contains(QStringLiteral("263 bytes")) && text.contains(QString::fromUtf8(name)), qPrintable(text));
        char buffer[MCL_LIST_NAME_SIZE];
        // The first place has no name, so the refused one was not stored in a shortened form
        // either.
        QCOMPARE(MclListGetName(list, 0, buffer), 0);
        MclListFree(list);
    }

    // Each thread reads the error of its own calls: a probe on another thread neither hides a
    // failure nor leaves one behind.
    void errorTextBelongsToItsThread()
    {
        QString why;
        const QString good = make(QStringLiteral("plain.mp4"), &why);
        QVERIFY2(!good.isEmpty(), qPrintable(why));
        const QString missing = path(QStringLiteral("missing.mpg"));
        Record record;
        // Leaves an error on this thread, which the successful probe on the other thread must not
        // clear.
        QVERIFY(MclGetFileInfo(missing.toUtf8().constData(), 0, record.bytes.data(), 0, 0) != 0);
        // Starts at -1 so that the 0 checked below can only come from the other thread.
        int32_t otherError = -1;
        // Joined at once, so the two probes do not overlap and otherError can be read without a
        // lock.
        std::thread([&] {
            Record r;
            MclGetFileInfo(good.toUtf8().constData(), 0, r.bytes.data(), 0, 0);
            otherError = MclGetError();
        }).join();
        QCOMPARE(otherError, 0);
        QVERIFY(MclGetError() != 0);
        QVERIFY2(QString::fromUtf8(MclGetErrorStr()).contains(missing), MclGetErrorStr());

        // Both at once, many times over: each sees only its own outcome.
        std::atomic<int> wrong{0};
        // Outcomes are counted instead of checked with QVERIFY, which on failure would return from
        // this lambda and not from the test.
        auto probeMany = [&](const QString &file, bool fails) {
            const QByteArray name = file.toUtf8();
            for (int i = 0; i < 30; ++i) {
                Record r;
                MclGetFileInfo(name.constData(), 0, r.bytes.data(), 0, 0);
                const bool failed = MclGetError() != 0;
                const bool named = QString::fromUtf8(MclGetErrorStr()).contains(file);
                // For the missing file both flags must be true, for the good one both false. A
                // good probe whose error text still names its file counts as wrong too.
                if (failed != fails || named != fails)
                    ++wrong;
            }
        };
        // The thread copies the lambda and its arguments, but the lambda refers to the counter by
        // reference, so both threads must be joined before the test returns.
        std::thread a(probeMany, good, false);
        std::thread b(probeMany, missing, true);
        a.join();
        b.join();
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMclRealWorld)
#include "tst_mclrealworld.moc"

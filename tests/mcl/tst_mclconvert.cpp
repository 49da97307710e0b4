// The engine's conversions: every target's standard, ranges, joins, settings taken at the
// start, callbacks on the calling thread.
#include "EngineRun.h"
#include "FixtureVideo.h"
#include "MediaReport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

class TestMclConvert : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    MclHandle m_engine = 0;
    QString m_wide;   // 16:9, 25 fps, sound
    QString m_narrow; // 4:3, 30 fps, sound

    QString make(const QString &name, const FixtureSpec &desc)
    {
        const QString path = m_dir.filePath(name);
        QString why;
        if (!MakeFixtureVideo(path, desc, &why))
            qFatal("fixture %s: %s", qPrintable(name), qPrintable(why));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = MclCreate();
        QVERIFY(m_engine != 0);
        FixtureSpec wide;
        wide.width = 128;
        wide.height = 72;
        wide.seconds = 1.0;
        // Slow motion, where B-frames pay and the encoder keeps them.
        wide.hold = 4;
        m_wide = make(QStringLiteral("wide.mp4"), wide);
        FixtureSpec narrow;
        narrow.format = QStringLiteral("avi");
        narrow.width = 64;
        narrow.height = 48;
        narrow.rateNum = 30;
        narrow.seconds = 1.0;
        narrow.sampleRate = 48000;
        narrow.channels = 1;
        narrow.hold = 4;
        m_narrow = make(QStringLiteral("narrow.avi"), narrow);
    }

    void cleanupTestCase() { MclFree(m_engine); }

    // A target that strays from its standard (size, rate, aspect, codecs, sound format,
    // container) gives discs that players refuse; a wrong length means lost or invented time.
    void targets_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("preset"); // -1: AVI
        QTest::addColumn<int>("tv");
        QTest::addColumn<int>("aspect");
        QTest::addColumn<int>("fourcc");
        QTest::addColumn<int>("setWidth");
        QTest::addColumn<int>("setHeight");
        QTest::addColumn<double>("setRate");
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("displayAspect");
        QTest::addColumn<QString>("audioCodec");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<QString>("format");

        const double ntsc = 30000.0 / 1001;
        const double wide = 16.0 / 9, narrow = 4.0 / 3;
        QTest::addRow("dvd ntsc 16:9") << "wide" << int(MCL_PRESET_DVD) << int(MCL_TV_NTSC) << int(MCL_ASPECT_16_9) << 0 << 0 << 0 << 0.0 << "mpeg2video" << 720 << 480 << ntsc << wide << "ac3" << 48000 << "mpeg";
        QTest::addRow("dvd pal 4:3") << "narrow" << int(MCL_PRESET_DVD) << int(MCL_TV_PAL) << int(MCL_ASPECT_4_3) << 0 << 0 << 0 << 0.0 << "mpeg2video" << 720 << 576 << 25.0 << narrow << "ac3" << 48000 << "mpeg";
        QTest::addRow("vcd ntsc") << "wide" << int(MCL_PRESET_VCD) << int(MCL_TV_NTSC) << int(MCL_ASPECT_1_1) << 0 << 0 << 0 << 0.0 << "mpeg1video" << 352 << 240 << ntsc << narrow << "mp2" << 44100 << "mpeg";
        QTest::addRow("vcd pal") << "narrow" << int(MCL_PRESET_VCD) << int(MCL_TV_PAL) << int(MCL_ASPECT_1_1) << 0 << 0 << 0 << 0.0 << "mpeg1video" << 352 << 288 << 25.0 << narrow << "mp2" << 44100 << "mpeg";
        QTest::addRow("svcd ntsc 4:3") << "narrow" << int(MCL_PRESET_SVCD) << int(MCL_TV_NTSC) << int(MCL_ASPECT_4_3) << 0 << 0 << 0 << 0.0 << "mpeg2video" << 480 << 480 << ntsc << narrow << "mp2" << 44100 << "mpeg";
        QTest::addRow("svcd pal 16:9") << "wide" << int(MCL_PRESET_SVCD) << int(MCL_TV_PAL) << int(MCL_ASPECT_16_9) << 0 << 0 << 0 << 0.0 << "mpeg2video" << 480 << 576 << 25.0 << wide << "mp2" << 44100 << "mpeg";
        QTest::addRow("mpeg-1 square pixels") << "narrow" << int(MCL_PRESET_MPEG1) << int(MCL_TV_PAL) << int(MCL_ASPECT_1_1) << 0 << 160 << 120 << 25.0 << "mpeg1video" << 160 << 120 << 25.0 << narrow << "mp2" << 44100 << "mpeg";
        QTest::addRow("mpeg-1 odd size, rate 29.97") << "wide" << int(MCL_PRESET_MPEG1) << int(MCL_TV_NTSC) << int(MCL_ASPECT_1_1) << 0 << 161 << 91 << 29.97 << "mpeg1video" << 160 << 90 << ntsc << wide << "mp2" << 44100 << "mpeg";
        QTest::addRow("mpeg-2 16:9, rate 23.9 to 23.976") << "narrow" << int(MCL_PRESET_MPEG2) << int(MCL_TV_NTSC) << int(MCL_ASPECT_16_9) << 0 << 176 << 144 << 23.9 << "mpeg2video" << 176 << 144 << 24000.0 / 1001 << wide << "mp2" << 48000 << "mpeg";
        const struct {
            const char *tag;
            int32_t code;
        } tags[] = {{"XVID", FourCC('X', 'V', 'I', 'D')}, {"DIVX", FourCC('D', 'I', 'V', 'X')}, {"divx", FourCC('d', 'i', 'v', 'x')},
                    {"DX50", FourCC('D', 'X', '5', '0')}, {"FMP4", FourCC('F', 'M', 'P', '4')}};
        for (const auto &t : tags) {
            QTest::addRow("avi %s", t.tag) << "narrow" << -1 << 0 << 0 << int(t.code) << 96 << 72 << 25.0 << "mpeg4" << 96 << 72 << 25.0 << narrow << "mp3" << 44100 << "avi";
        }
    }

    void targets()
    {
        QFETCH(QString, source);
        QFETCH(int, preset);
        QFETCH(int, tv);
        QFETCH(int, aspect);
        QFETCH(int, fourcc);
        QFETCH(int, setWidth);
        QFETCH(int, setHeight);
        QFETCH(double, setRate);
        QFETCH(QString, videoCodec);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, rate);
        QFETCH(double, displayAspect);
        QFETCH(QString, audioCodec);
        QFETCH(int, sampleRate);
        QFETCH(QString, format);

        EngineRun run;
        run.sources = {{source == QLatin1String("wide") ? m_wide : m_narrow}};
        run.output = m_dir.filePath(QStringLiteral("target-%1.out").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').replace(':', '-')));
        run.configure = [&](MclHandle e) {
            if (preset < 0)
                ConfigureAvi(e, fourcc, setWidth, setHeight, setRate);
            else
                ConfigureMpeg(e, preset, tv, aspect, MCL_QUALITY_FAST, setWidth, setHeight, setRate);
        };
        QCOMPARE(run.run(m_engine), 0);
        QCOMPARE(run.errorCalls, 0);
        QVERIFY(!run.callbackOffThread);
        QCOMPARE(run.lastFrames, source == QLatin1String("wide") ? 25 : 30);

        const MediaReport r = ReadMedia(run.output);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.format, format);
        QCOMPARE(r.videoCodec, videoCodec);
        if (fourcc)
            QCOMPARE(r.videoTag, quint32(fourcc));
        QCOMPARE(r.width, width);
        QCOMPARE(r.height, height);
        QVERIFY2(std::abs(r.frameRate - rate) < 0.001, qPrintable(QString::number(r.frameRate)));
        // MPEG-1 expresses the pixel shape by a table code: near, not exact.
        QVERIFY2(std::abs(r.displayAspect - displayAspect) < 0.02, qPrintable(QString::number(r.displayAspect)));
        QCOMPARE(r.audioCodec, audioCodec);
        QCOMPARE(r.sampleRate, sampleRate);
        QCOMPARE(r.channels, 2);
        // The source's tone must come through, not silence in its place.
        QVERIFY2(r.audioPeak > 0.1, qPrintable(QString::number(r.audioPeak)));
        const double frame = 1.0 / rate;
        QVERIFY2(std::abs(r.videoSeconds - 1.0) <= frame + 1e-6, qPrintable(QString::number(r.videoSeconds)));
        // Sound ends within one video frame of the pictures (plus the padding of its last
        // frame of samples).
        QVERIFY2(std::abs(r.audioSeconds - r.videoSeconds) <= frame + 0.04, qPrintable(QString::number(r.audioSeconds)));
        // The disc standards limit the GOP (18 frames NTSC, 15 PAL); the MPEG targets use
        // B-frames where they pay (slow motion), at most two in a row.
        if (preset >= 0) {
            QVERIFY(r.bFrames > 0);
            QVERIFY2(r.longestBRun <= 2, qPrintable(QString::number(r.longestBRun)));
            QVERIFY2(r.longestGop <= (tv == MCL_TV_NTSC ? 18 : 15), qPrintable(QString::number(r.longestGop)));
        }
    }

    // A cut that starts at the key frame before the range (or skips the partial GOP) shows
    // the wrong pictures and gets the length wrong.
    void rangeIsFrameAccurate()
    {
        FixtureSpec desc;
        desc.format = QStringLiteral("avi");
        desc.width = 64;
        desc.height = 48;
        desc.seconds = 2.0;
        desc.gop = 25; // key frames at 0 s and 1 s only
        const QString source = make(QStringLiteral("gop25.avi"), desc);
        EngineRun run;
        run.sources = {{source, 0.52, 1.0}};
        run.output = m_dir.filePath(QStringLiteral("range.avi"));
        run.configure = [](MclHandle e) { ConfigureAvi(e, FourCC('F', 'M', 'P', '4'), 64, 48, 25.0); };
        QCOMPARE(run.run(m_engine), 0);
        QCOMPARE(run.lastFrames, 25);
        const MediaReport r = ReadMedia(run.output);
        QCOMPARE(r.videoFrames, 25);
        QVERIFY(std::abs(r.audioSeconds - 1.0) <= 0.04 + 0.04);

        const auto src = DecodeLuma(source, 50);
        const auto out = DecodeLuma(run.output, 2);
        QCOMPARE(int(src.size()), 50);
        QVERIFY(!out.empty());
        // The first output picture is source frame 13 (0.52 s), not a neighbour.
        int best = -1;
        double bestDiff = 1e9;
        for (int i = 0; i < 50; ++i) {
            const double d = LumaDifference(out[0], src[i]);
            if (d < bestDiff) {
                bestDiff = d;
                best = i;
            }
        }
        QCOMPARE(best, 13);
    }

    // Joined sources of different sizes, rates and sound formats, one without sound, must
    // come out as one continuous file whose sound lasts as long as its pictures.
    void joinsDifferentSources()
    {
        FixtureSpec silent;
        silent.format = QStringLiteral("matroska");
        silent.width = 96;
        silent.height = 54;
        silent.rateNum = 24;
        silent.seconds = 1.0;
        silent.audio = false;
        const QString quiet = make(QStringLiteral("quiet.mkv"), silent);
        EngineRun run;
        run.sources = {{m_wide}, {quiet}, {m_narrow}};
        run.output = m_dir.filePath(QStringLiteral("join.mpg"));
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_16_9, MCL_QUALITY_FAST); };
        QCOMPARE(run.run(m_engine), 0);
        // Progress counts source frames: 25 + 24 + 30.
        QCOMPARE(run.lastFrames, 79);
        const MediaReport r = ReadMedia(run.output);
        QCOMPARE(r.videoFrames, 75);
        QVERIFY2(std::abs(r.audioSeconds - 3.0) <= 0.04 + 0.04, qPrintable(QString::number(r.audioSeconds)));
    }

    // A sound file named by the sound callback apart from the picture's file must be the
    // sound of the output, cut to the same range.
    void takesSoundFromItsOwnFile()
    {
        FixtureSpec silent;
        silent.width = 64;
        silent.height = 48;
        silent.seconds = 2.0;
        silent.audio = false;
        const QString pictures = make(QStringLiteral("pictures.mp4"), silent);
        FixtureSpec tone;
        tone.format = QStringLiteral("matroska");
        tone.video = false;
        tone.seconds = 2.0;
        tone.sampleRate = 48000;
        const QString sound = make(QStringLiteral("tone.mkv"), tone);
        EngineRun run;
        run.sources = {{pictures, 0.5, 1.0, sound}};
        run.output = m_dir.filePath(QStringLiteral("dubbed.mpg"));
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, 0); };
        QCOMPARE(run.run(m_engine), 0);
        const MediaReport r = ReadMedia(run.output);
        QCOMPARE(r.videoFrames, 25);
        QVERIFY2(std::abs(r.audioSeconds - 1.0) <= 0.08, qPrintable(QString::number(r.audioSeconds)));
        QVERIFY2(r.audioPeak > 0.1, qPrintable(QString::number(r.audioPeak)));

        // A sound file that is missing is named in the error.
        EngineRun missing;
        const QString gone = m_dir.filePath(QStringLiteral("gone.mkv"));
        missing.sources = {{pictures, -1, -1, gone}};
        missing.output = m_dir.filePath(QStringLiteral("undubbed.mpg"));
        missing.configure = run.configure;
        QVERIFY(missing.run(m_engine) != 0);
        QVERIFY2(missing.errorText.contains(gone), qPrintable(missing.errorText));
        QVERIFY(!QFile::exists(missing.output));
    }

    // Settings made during a conversion (a dialog open over the running queue) must not
    // change the running conversion, above all not its output name.
    void settingsAreTakenAtStart()
    {
        EngineRun run;
        run.sources = {{m_wide}};
        run.output = m_dir.filePath(QStringLiteral("first.mpg"));
        const QString other = m_dir.filePath(QStringLiteral("second.avi"));
        bool changed = false;
        int probeRate = 0;
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, MCL_QUALITY_FAST); };
        run.onProgress = [&](MclHandle e, int, int) {
            if (changed)
                return;
            changed = true;
            MclVideoSetFileName(e, other.toUtf8().constData());
            MclVideoSetFileFormat(e, MCL_FILE_FORMAT_AVI);
            MclVideoSetCodec(e, FourCC('X', 'V', 'I', 'D'));
            std::vector<unsigned char> rec(MCL_FILEINFO_SIZE, 0);
            MclGetFileInfo(m_narrow.toUtf8().constData(), 0, rec.data(), 0, 0);
            double rate = 0;
            memcpy(&rate, rec.data() + MCL_FILEINFO_FRAMERATE, sizeof rate);
            probeRate = int(std::lround(rate));
            const MclHandle list = MclCodecsVideoCreate(6, 100, 100, 24);
            QVERIFY(MclCodecsGetCount(list) > 0);
            MclCodecsFree(list);
        };
        QCOMPARE(run.run(m_engine), 0);
        QVERIFY(changed);
        QCOMPARE(probeRate, 30);
        QVERIFY(QFile::exists(run.output));
        QVERIFY(!QFile::exists(other));
        QCOMPARE(ReadMedia(run.output).videoCodec, QStringLiteral("mpeg1video"));
        // ... and they hold for the next one.
        EngineRun next;
        next.sources = {{m_wide}};
        next.output = other;
        next.configure = [](MclHandle) {};
        QCOMPARE(next.run(m_engine), 0);
        QCOMPARE(ReadMedia(other).videoCodec, QStringLiteral("mpeg4"));
    }

    // A disc's fitted rate must shape the conversion it was set for and then be gone: a rate
    // that leaked into the next task would starve a picture nobody fitted.
    void fittedRateHoldsForOneConversion()
    {
        FixtureSpec grain;
        grain.width = 320;
        grain.height = 240;
        grain.seconds = 2.0;
        grain.grain = true;
        const QString source = make(QStringLiteral("grain.mp4"), grain);
        const auto convert = [&](const QString &name, int32_t rate) {
            EngineRun run;
            run.sources = {{source}};
            run.output = m_dir.filePath(name);
            run.configure = [rate](MclHandle e) {
                ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_FAST);
                if (rate > 0)
                    MclVideoSetBitRate(e, rate);
            };
            if (run.run(m_engine) != 0)
                return qint64(-1);
            return ReadMedia(run.output).videoBitRate;
        };
        const qint64 fitted = convert(QStringLiteral("fitted.mpg"), 1500000);
        const qint64 after = convert(QStringLiteral("after.mpg"), 0);
        const QString rates = QStringLiteral("fitted %1, after %2").arg(fitted).arg(after);
        // Two seconds are too short for the rate control to settle: the fitted file's rate is
        // near the one asked for, the next one's far above it.
        QVERIFY2(fitted > 1000000 && fitted < 3000000, qPrintable(rates));
        QVERIFY2(after > 2 * fitted, qPrintable(rates));
    }

    // Each instance keeps its own settings.
    void instancesKeepTheirOwnSettings()
    {
        const MclHandle a = MclCreate();
        const MclHandle b = MclCreate();
        ConfigureMpeg(a, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, 0);
        ConfigureMpeg(b, MCL_PRESET_SVCD, MCL_TV_NTSC, MCL_ASPECT_4_3, 0);
        EngineRun run;
        run.sources = {{m_narrow}};
        run.output = m_dir.filePath(QStringLiteral("instance-a.mpg"));
        QCOMPARE(run.run(a), 0);
        QCOMPARE(ReadMedia(run.output).height, 288);
        MclFree(a);
        MclFree(b);
    }
};

QTEST_GUILESS_MAIN(TestMclConvert)
#include "tst_mclconvert.moc"

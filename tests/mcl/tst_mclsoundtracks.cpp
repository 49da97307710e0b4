// Several sound tracks kept side by side: on a DVD each chosen track is its own AC-3 stream,
// in the order given and as long as the picture, also over a Join, a range and a separate
// sound file; a number a source lacks fails naming it; other targets keep the first listed; and
// dvdauthor makes a title with every stream.
#include "EngineRun.h"
#include "MediaReport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool Ffmpeg(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError()) + p.errorString();
        return false;
    }
    return true;
}

// A moving picture of `seconds` with three sound tracks: 440 Hz German, 880 Hz English,
// 1320 Hz French, each at another sample rate so that every one is resampled.
QStringList ThreeTracks(double seconds, const QString &out)
{
    const QString d = QString::number(seconds);
    return {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + d,
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d,
            "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=" + d,
            "-f", "lavfi", "-i", "sine=frequency=1320:sample_rate=32000:duration=" + d,
            "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "mp2", "-b:a", "128k",
            "-metadata:s:a:0", "language=deu", "-metadata:s:a:1", "language=eng", "-metadata:s:a:2", "language=fra", out};
}

// One stream of an output as decoded: the sound's first channel, or the picture's frame count.
struct Stream {
    int id = 0; // the MPEG stream id (0x80 for the first AC-3 stream of a DVD)
    QString codec;
    double start = 0; // seconds, the first packet's time stamp
    int rate = 0;
    std::vector<float> samples;
    int frames = 0;
    double frameRate = 0;
    double seconds() const { return rate > 0 ? double(samples.size()) / rate : frameRate > 0 ? frames / frameRate : 0; }
    // From the zero crossings over one second from `from` seconds after the stream's start;
    // -1 when the sound is shorter.
    double frequency(double from) const
    {
        const size_t a = size_t(from * rate), b = a + size_t(rate);
        if (rate <= 0 || samples.size() < b)
            return -1;
        int crossings = 0;
        for (size_t i = a + 1; i < b; ++i)
            if ((samples[i - 1] < 0) != (samples[i] < 0))
                ++crossings;
        return crossings / 2.0;
    }
};

struct Decoded {
    Stream video;
    std::vector<Stream> sounds; // by stream id
};

Decoded Decode(const QString &path)
{
    Decoded out;
    AVFormatContext *in = nullptr;
    const QByteArray name = path.toUtf8();
    if (avformat_open_input(&in, name.constData(), nullptr, nullptr) < 0)
        return out;
    if (avformat_find_stream_info(in, nullptr) < 0) {
        avformat_close_input(&in);
        return out;
    }
    std::vector<AVCodecContext *> decoders(in->nb_streams, nullptr);
    std::vector<Stream> streams(in->nb_streams);
    std::vector<bool> started(in->nb_streams, false);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream *st = in->streams[i];
        streams[i].id = st->id;
        streams[i].codec = QString::fromLatin1(avcodec_get_name(st->codecpar->codec_id));
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            streams[i].frameRate = av_q2d(st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate);
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
        AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec && avcodec_parameters_to_context(dec, st->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0)
            decoders[i] = dec;
        else
            avcodec_free_context(&dec);
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto take = [&](unsigned s) {
        while (avcodec_receive_frame(decoders[s], frame) >= 0) {
            streams[s].rate = frame->sample_rate;
            const int channels = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i) {
                float v = 0;
                switch (frame->format) {
                case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float *>(frame->data[0])[i]; break;
                case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float *>(frame->data[0])[i * channels]; break;
                case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t *>(frame->data[0])[i] / 32768.0f; break;
                case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t *>(frame->data[0])[i * channels] / 32768.0f; break;
                default: break;
                }
                streams[s].samples.push_back(v);
            }
        }
    };
    while (av_read_frame(in, pkt) >= 0) {
        const unsigned s = unsigned(pkt->stream_index);
        if (s < streams.size()) {
            if (!started[s] && pkt->pts != AV_NOPTS_VALUE) {
                started[s] = true;
                streams[s].start = double(pkt->pts) * av_q2d(in->streams[s]->time_base);
            }
            if (in->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                ++streams[s].frames;
            if (decoders[s] && avcodec_send_packet(decoders[s], pkt) >= 0)
                take(s);
        }
        av_packet_unref(pkt);
    }
    for (unsigned s = 0; s < streams.size(); ++s) {
        if (decoders[s] && avcodec_send_packet(decoders[s], nullptr) >= 0)
            take(s);
        avcodec_free_context(&decoders[s]);
        const AVMediaType type = in->streams[s]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && out.video.frames == 0)
            out.video = streams[s];
        else if (type == AVMEDIA_TYPE_AUDIO)
            out.sounds.push_back(streams[s]);
    }
    std::sort(out.sounds.begin(), out.sounds.end(), [](const Stream &a, const Stream &b) { return a.id < b.id; });
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&in);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<int32_t>)
Q_DECLARE_METATYPE(QList<SourceItem>)

class TstMclSoundTracks : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir{QDir::tempPath() + "/fwsound-XXXXXX"};
    QString path(const QString &name) const { return m_dir.filePath(name); }

    int32_t convert(const QList<SourceItem> &sources, const QString &output, int preset, const std::vector<int32_t> &tracks, QString *errorText = nullptr)
    {
        const MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = sources;
        run.output = output;
        run.configure = [&](MclHandle e) {
            if (preset == MCL_FILE_FORMAT_AVI)
                ConfigureAvi(e, FourCC('X', 'V', 'I', 'D'), 320, 240, 25);
            else
                ConfigureMpeg(e, preset, MCL_TV_NTSC, MCL_ASPECT_4_3, MCL_QUALITY_FAST, 320, 240, 25);
            MclAudioSetTracks(e, tracks.data(), int32_t(tracks.size()));
        };
        const int32_t result = run.run(engine);
        if (errorText)
            *errorText = run.errorText;
        MclFree(engine);
        return result;
    }

    // Every sound stream lasts as long as the picture and starts with it, within a frame.
    static void verifyInStep(const Decoded &d)
    {
        const double frame = 1.0 / d.video.frameRate;
        for (const Stream &s : d.sounds) {
            QVERIFY2(std::abs(s.seconds() - d.video.seconds()) <= frame,
                     qPrintable(QStringLiteral("stream 0x%1 lasts %2 s, the picture %3 s").arg(s.id, 0, 16).arg(s.seconds()).arg(d.video.seconds())));
            QVERIFY2(std::abs(s.start - d.video.start) <= frame,
                     qPrintable(QStringLiteral("stream 0x%1 starts at %2 s, the picture at %3 s").arg(s.id, 0, 16).arg(s.start).arg(d.video.start)));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("FW_KEEP"));
        QString error;
        QVERIFY2(Ffmpeg(ThreeTracks(4, path("three.mkv")), &error), qPrintable(error));
        QVERIFY2(Ffmpeg(ThreeTracks(3, path("three_short.mkv")), &error), qPrintable(error));
        // One sound track, and none.
        QVERIFY2(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                         "-c:v", "mpeg4", "-c:a", "mp2", path("one.mkv")},
                        &error),
                 qPrintable(error));
        QVERIFY2(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "mpeg4", path("silent.mkv")}, &error),
                 qPrintable(error));
        // A 3 s picture with a 440 Hz track that ends after 2 s and an 880 Hz one that starts
        // 0.5 s late.
        QVERIFY2(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                         "-itsoffset", "0.5", "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=2.5", "-map", "0:v", "-map", "1:a",
                         "-map", "2:a", "-c:v", "mpeg4", "-c:a", "mp2", path("uneven.mkv")},
                        &error),
                 qPrintable(error));
    }

    void dvdStreamsInGivenOrder_data()
    {
        QTest::addColumn<QList<SourceItem>>("sources");
        QTest::addColumn<std::vector<int32_t>>("tracks");
        QTest::addColumn<QList<double>>("frequencies"); // of each stream, in order
        QTest::addColumn<double>("seconds");

        QTest::addRow("two of three") << QList<SourceItem>{{path("three.mkv")}} << std::vector<int32_t>{2, 1} << QList<double>{880, 440} << 4.0;
        QTest::addRow("all three backwards") << QList<SourceItem>{{path("three.mkv")}} << std::vector<int32_t>{3, 2, 1} << QList<double>{1320, 880, 440} << 4.0;
        QTest::addRow("one track twice") << QList<SourceItem>{{path("three.mkv")}} << std::vector<int32_t>{3, 3} << QList<double>{1320, 1320} << 4.0;
        QTest::addRow("range from 1.2 s") << QList<SourceItem>{{path("three.mkv"), 1.2, 2.0}} << std::vector<int32_t>{2, 1} << QList<double>{880, 440} << 2.0;
        // The 2 s picture is held while the 4 s sound goes on, as with one track.
        QTest::addRow("separate sound file") << QList<SourceItem>{{path("silent.mkv"), -1, -1, path("three.mkv")}} << std::vector<int32_t>{3, 1}
                                             << QList<double>{1320, 440} << 4.0;
    }

    // Catches streams in another order than asked (the first is the disc's default), a track
    // left out or read twice, and sound that drifts from the picture or ends before it.
    void dvdStreamsInGivenOrder()
    {
        QFETCH(QList<SourceItem>, sources);
        QFETCH(std::vector<int32_t>, tracks);
        QFETCH(QList<double>, frequencies);
        QFETCH(double, seconds);
        const QString out = path(QStringLiteral("dvd_%1.mpg").arg(QTest::currentDataTag()).replace(' ', '_'));
        QString error;
        QCOMPARE(convert(sources, out, MCL_PRESET_DVD, tracks, &error), 0);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const Decoded d = Decode(out);
        QCOMPARE(int(d.sounds.size()), frequencies.size());
        QVERIFY(std::abs(d.video.seconds() - seconds) < 0.1);
        for (int k = 0; k < frequencies.size(); ++k) {
            const Stream &s = d.sounds[size_t(k)];
            QCOMPARE(s.id, 0x80 + k);
            QCOMPARE(s.codec, QStringLiteral("ac3"));
            QCOMPARE(s.rate, 48000);
            const double f = s.frequency(0.5);
            QVERIFY2(std::abs(f - frequencies[k]) < frequencies[k] * 0.02, qPrintable(QStringLiteral("stream %1: %2 Hz").arg(k).arg(f)));
        }
        verifyInStep(d);
    }

    // Catches a Join whose later source loses its place in a stream or its step with the
    // picture: each stream carries its track through both sources.
    void joinKeepsEachStream()
    {
        const QString out = path("join.mpg");
        QString error;
        QCOMPARE(convert({{path("three.mkv")}, {path("three_short.mkv")}}, out, MCL_PRESET_DVD, {3, 1}, &error), 0);
        const Decoded d = Decode(out);
        QCOMPARE(int(d.sounds.size()), 2);
        QVERIFY(std::abs(d.video.seconds() - 7.0) < 0.1);
        const QList<double> wanted{1320, 440};
        for (int k = 0; k < 2; ++k) {
            // Within the first source, and within the second.
            for (double from : {1.0, 5.0}) {
                const double f = d.sounds[size_t(k)].frequency(from);
                QVERIFY2(std::abs(f - wanted[k]) < wanted[k] * 0.02, qPrintable(QStringLiteral("stream %1 at %2 s: %3 Hz").arg(k).arg(from).arg(f)));
            }
        }
        verifyInStep(d);
    }

    // Catches a stream cut short, or padded at the wrong end, when its track ends early or
    // starts late: each is as long as the picture, with silence where its track has no sound.
    void tracksOfUnequalLength()
    {
        const QString out = path("uneven.mpg");
        QCOMPARE(convert({{path("uneven.mkv")}}, out, MCL_PRESET_DVD, {2, 1}), 0);
        const Decoded d = Decode(out);
        QCOMPARE(int(d.sounds.size()), 2);
        QVERIFY(std::abs(d.video.seconds() - 3.0) < 0.1);
        verifyInStep(d);
        auto peak = [](const Stream &s, double from, double to) {
            float most = 0;
            for (size_t i = size_t(from * s.rate); i < std::min(s.samples.size(), size_t(to * s.rate)); ++i)
                most = std::max(most, std::abs(s.samples[i]));
            return most;
        };
        const Stream &late = d.sounds[0], &early = d.sounds[1];
        QVERIFY(peak(late, 0.0, 0.4) < 0.01);
        QVERIFY(std::abs(late.frequency(1.5) - 880) < 880 * 0.02);
        QVERIFY(std::abs(early.frequency(0.5) - 440) < 440 * 0.02);
        QVERIFY(peak(early, 2.1, 2.9) < 0.01);
    }

    void missingTrackNamesSource_data()
    {
        QTest::addColumn<QList<SourceItem>>("sources");
        QTest::addColumn<std::vector<int32_t>>("tracks");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("says");

        QTest::addRow("the first source lacks it") << QList<SourceItem>{{path("three.mkv")}} << std::vector<int32_t>{1, 4} << "three.mkv" << "it has 3";
        QTest::addRow("a joined source lacks it") << QList<SourceItem>{{path("three.mkv")}, {path("one.mkv")}} << std::vector<int32_t>{1, 2}
                                                  << "one.mkv" << "it has 1";
        QTest::addRow("a source without sound") << QList<SourceItem>{{path("silent.mkv")}} << std::vector<int32_t>{1, 2} << "silent.mkv"
                                                << "it has no sound";
    }

    // Catches a missing track passed over in silence, or a text that does not say which
    // source of a Join lacks it; no output is left.
    void missingTrackNamesSource()
    {
        QFETCH(QList<SourceItem>, sources);
        QFETCH(std::vector<int32_t>, tracks);
        QFETCH(QString, named);
        QFETCH(QString, says);
        const QString out = path("missing.mpg");
        QString error;
        QVERIFY(convert(sources, out, MCL_PRESET_DVD, tracks, &error) != 0);
        QVERIFY2(error.contains(QDir::toNativeSeparators(path(named))) && error.contains(says), qPrintable(error));
        QVERIFY(!QFileInfo::exists(out));
    }

    void otherTargetsKeepFirst_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("name");
        QTest::addRow("vcd") << int(MCL_PRESET_VCD) << "first.mpg";
        QTest::addRow("mpeg-2") << int(MCL_PRESET_MPEG2) << "first2.mpg";
        QTest::addRow("avi") << int(MCL_FILE_FORMAT_AVI) << "first.avi";
    }

    // Catches a target that cannot carry several sound streams writing them anyway, or
    // keeping another track than the first listed.
    void otherTargetsKeepFirst()
    {
        QFETCH(int, preset);
        QFETCH(QString, name);
        QCOMPARE(convert({{path("three.mkv")}}, path(name), preset, {3, 1}), 0);
        const Decoded d = Decode(path(name));
        QCOMPARE(int(d.sounds.size()), 1);
        QVERIFY2(std::abs(d.sounds[0].frequency(1.0) - 1320) < 1320 * 0.02, qPrintable(QString::number(d.sounds[0].frequency(1.0))));
    }

    // Catches a choice that leaks into the next conversion: on the same engine, without the
    // call, one stream of the default (first) track.
    void choiceHoldsForOneConversion()
    {
        const MclHandle engine = MclCreate();
        for (int round = 0; round < 2; ++round) {
            EngineRun run;
            run.sources = {SourceItem{path("three.mkv")}};
            run.output = path(QStringLiteral("round%1.mpg").arg(round));
            run.configure = [&](MclHandle e) {
                ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_NTSC, MCL_ASPECT_4_3, MCL_QUALITY_FAST);
                const int32_t tracks[] = {3, 2};
                if (round == 0)
                    MclAudioSetTracks(e, tracks, 2);
            };
            QCOMPARE(run.run(engine), 0);
        }
        MclFree(engine);
        QCOMPARE(int(Decode(path("round0.mpg")).sounds.size()), 2);
        const Decoded second = Decode(path("round1.mpg"));
        QCOMPARE(int(second.sounds.size()), 1);
        QVERIFY(std::abs(second.sounds[0].frequency(1.0) - 440) < 10);
    }

    // Catches streams a DVD player would not offer: dvdauthor makes a title of the output
    // with two sound entries and the disc's tables list both.
    void dvdauthorTakesBothStreams()
    {
        if (QStandardPaths::findExecutable("dvdauthor").isEmpty() || QStandardPaths::findExecutable("lsdvd").isEmpty())
            QSKIP("dvdauthor or lsdvd is not installed");
        QTemporaryDir work(QDir::tempPath() + "/fwsounddvd-XXXXXX");
        QVERIFY(work.isValid());
        QCOMPARE(convert({{path("three.mkv")}}, work.filePath("title.mpg"), MCL_PRESET_DVD, {2, 1}), 0);
        QFile xml(work.filePath("dvd.xml"));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write("<dvdauthor><titleset><titles><video format=\"ntsc\" aspect=\"4:3\"/><audio lang=\"en\"/><audio lang=\"de\"/>"
                  "<pgc><vob file=\"title.mpg\"/></pgc></titles></titleset></dvdauthor>\n");
        xml.close();
        auto run = [&](const QString &program, const QStringList &args, QByteArray *output = nullptr) {
            QProcess p;
            p.setWorkingDirectory(work.path());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VIDEO_FORMAT", "NTSC");
            p.setProcessEnvironment(env);
            p.start(program, args);
            const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            const QByteArray all = p.readAllStandardOutput() + p.readAllStandardError();
            if (output)
                *output = all;
            if (!ok)
                qWarning("%s", all.constData());
            return ok;
        };
        QVERIFY(run("dvdauthor", {"-o", "disc", "-x", "dvd.xml"}));
        QVERIFY(run("dvdauthor", {"-o", "disc", "-T"}));
        QByteArray listed;
        QVERIFY(run("lsdvd", {"-a", "disc"}, &listed));
        QVERIFY2(listed.contains("Audio streams: 02"), listed.constData());
        QVERIFY2(listed.contains("Stream id: 0x80") && listed.contains("Stream id: 0x81"), listed.constData());
    }
};

QTEST_GUILESS_MAIN(TstMclSoundTracks)
#include "tst_mclsoundtracks.moc"

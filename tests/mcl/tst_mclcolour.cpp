// Colours as the source shows them: colour bars of every kind of source people have (HD tagged
// and untagged, standard definition, full range, HDR PQ and HLG) converted to standard- and
// high-definition targets, and read back the way a player decodes each file.
#include "EngineRun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <vector>

namespace {

bool Ffmpeg(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError()) + p.errorString();
        return false;
    }
    return true;
}

using Rgb = std::array<double, 3>;

// One decoded picture as RGB, 8 bits a channel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED; // as the file tags it
    QString error;

    // Where the picture is inside black bars: rows and columns with some light in them.
    QRect active() const
    {
        auto lit = [&](int x, int y) {
            const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
            return std::max({p[0], p[1], p[2]}) > 40;
        };
        int top = height, bottom = -1, left = width, right = -1;
        for (int y = 0; y < height; ++y) {
            int n = 0;
            for (int x = 0; x < width; ++x)
                n += lit(x, y);
            if (n > width / 20) {
                top = std::min(top, y);
                bottom = y;
            }
        }
        for (int x = 0; x < width; ++x) {
            int n = 0;
            for (int y = 0; y < height; ++y)
                n += lit(x, y);
            if (n > height / 20) {
                left = std::min(left, x);
                right = x;
            }
        }
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }

    // Mean colour of a box around (x, y), both relative to the active picture.
    Rgb patch(double x, double y, double halfW, double halfH) const
    {
        const QRect a = active();
        const int x0 = a.left() + int((x - halfW) * a.width()), x1 = a.left() + int((x + halfW) * a.width());
        const int y0 = a.top() + int((y - halfH) * a.height()), y1 = a.top() + int((y + halfH) * a.height());
        Rgb sum{0, 0, 0};
        int n = 0;
        for (int yy = y0; yy <= y1; ++yy) {
            for (int xx = x0; xx <= x1; ++xx) {
                const uint8_t *p = &rgb[(size_t(yy) * width + xx) * 3];
                for (int c = 0; c < 3; ++c)
                    sum[size_t(c)] += p[c];
                ++n;
            }
        }
        for (double &v : sum)
            v /= std::max(1, n);
        return sum;
    }
};

// Decodes picture `index` and turns it into RGB as a player does: with the matrix and range
// the file states, and for an untagged picture BT.601 below 720 lines, BT.709 from 720 up.
Picture DecodeAsPlayer(const QString &path, int index)
{
    Picture pic;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        pic.error = QStringLiteral("cannot open ") + path;
        return pic;
    }
    AVCodecContext *dec = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const AVCodec *codec = nullptr;
    const int stream = avformat_find_stream_info(ctx, nullptr) >= 0 ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0) : -1;
    bool got = false;
    if (stream >= 0 && (dec = avcodec_alloc_context3(codec)) && avcodec_parameters_to_context(dec, ctx->streams[stream]->codecpar) >= 0
        && avcodec_open2(dec, codec, nullptr) >= 0) {
        int seen = 0;
        bool eof = false;
        while (!got) {
            int err = avcodec_receive_frame(dec, frame);
            if (err == 0) {
                got = seen++ == index;
                if (!got)
                    av_frame_unref(frame);
                continue;
            }
            if (err != AVERROR(EAGAIN) || eof)
                break;
            if (av_read_frame(ctx, pkt) < 0) {
                eof = true;
                avcodec_send_packet(dec, nullptr);
            } else {
                if (pkt->stream_index == stream)
                    avcodec_send_packet(dec, pkt);
                av_packet_unref(pkt);
            }
        }
    }
    if (got) {
        pic.width = frame->width;
        pic.height = frame->height;
        pic.matrix = frame->colorspace;
        pic.rgb.resize(size_t(pic.width) * pic.height * 3);
        AVColorSpace matrix = frame->colorspace;
        if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RESERVED)
            matrix = frame->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        const bool full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
        SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height, AV_PIX_FMT_RGB24,
                                         SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        sws_setColorspaceDetails(sws, sws_getCoefficients(int(matrix)), full, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        uint8_t *dst[4] = {pic.rgb.data(), nullptr, nullptr, nullptr};
        int stride[4] = {pic.width * 3, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        sws_freeContext(sws);
    } else {
        pic.error = QStringLiteral("no picture %1 in %2").arg(index).arg(path);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ctx);
    return pic;
}

// The patches of the HD colour bars, relative to the picture, with the box read from each.
struct Patch {
    const char *name;
    double x, y, halfW, halfH;
    bool bar75; // one of the 75 % bars of the top row
};

constexpr double Bar(int i) { return 0.125 + (i + 0.5) * 0.75 / 7; }

const Patch Patches[] = {
    {"grey 40%", 0.0625, 0.3, 0.03, 0.1, false},  {"grey 75%", Bar(0), 0.3, 0.025, 0.1, true},
    {"yellow 75%", Bar(1), 0.3, 0.025, 0.1, true}, {"cyan 75%", Bar(2), 0.3, 0.025, 0.1, true},
    {"green 75%", Bar(3), 0.3, 0.025, 0.1, true},  {"magenta 75%", Bar(4), 0.3, 0.025, 0.1, true},
    {"red 75%", Bar(5), 0.3, 0.025, 0.1, true},    {"blue 75%", Bar(6), 0.3, 0.025, 0.1, true},
    {"cyan", 0.0625, 0.625, 0.03, 0.015, false},  {"white 75%", 0.5, 0.625, 0.1, 0.015, false},
    {"blue", 0.9375, 0.625, 0.03, 0.015, false},  {"yellow", 0.0625, 0.708, 0.03, 0.015, false},
    {"red", 0.9375, 0.708, 0.03, 0.015, false},   {"grey 15%", 0.0625, 0.875, 0.03, 0.06, false},
    {"black", 0.2, 0.875, 0.03, 0.06, false},      {"white", 0.39, 0.875, 0.05, 0.06, false},
};

QString Text(const Rgb &c) { return QStringLiteral("%1,%2,%3").arg(c[0], 0, 'f', 1).arg(c[1], 0, 'f', 1).arg(c[2], 0, 'f', 1); }

double Saturation(const Rgb &c) { return *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end()); }

// The output's tags as a player reads them: BT.601 for standard definition, BT.709 for HD,
// or none where the format has no place for them (MPEG-1).
bool Bt601(AVColorSpace m) { return m == AVCOL_SPC_SMPTE170M || m == AVCOL_SPC_BT470BG; }

} // namespace

class TestMclColour : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    MclHandle m_engine = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Colour bars as a camera, a phone or a DVD rip would give them, 10 pictures long.
    bool makeFixtures(QString *error)
    {
        const QString bars = QStringLiteral("smptehdbars=size=%1:rate=25:duration=0.4");
        const QStringList x264{"-c:v", "libx264", "-preset", "veryfast", "-crf", "8"};
        const QStringList tag709{"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
        // The bars' numbers are BT.709's.
        if (!Ffmpeg(QStringList{"-f", "lavfi", "-i", bars.arg("1920x1080"), "-pix_fmt", "yuv420p"} + x264 + tag709 + QStringList{path("hd709.mp4")}, error))
            return false;
        if (!Ffmpeg(QStringList{"-f", "lavfi", "-i", bars.arg("1280x720"), "-pix_fmt", "yuv420p"} + x264 + QStringList{path("untagged720.mp4")}, error))
            return false;
        // A PAL DVD's picture: 4:3 on 720x576, BT.601 numbers.
        if (!Ffmpeg(QStringList{"-f", "lavfi", "-i", bars.arg("720x576"), "-vf", "scale=in_color_matrix=bt709:out_color_matrix=bt601,setsar=16/15",
                                "-pix_fmt", "yuv420p"}
                        + x264 + QStringList{"-colorspace", "bt470bg", "-color_primaries", "bt470bg", "-color_trc", "bt709", path("sd601.mp4")},
                    error))
            return false;
        if (!Ffmpeg(QStringList{"-f", "lavfi", "-i", bars.arg("1920x1080"), "-vf",
                                "scale=in_color_matrix=bt709:out_color_matrix=bt709:in_range=tv:out_range=pc", "-pix_fmt", "yuvj420p"}
                        + x264 + tag709 + QStringList{"-color_range", "pc", path("full709.mp4")},
                    error))
            return false;
        // The same bars in HDR, SDR white at 100 nits, as phones record.
        for (const char *transfer : {"smpte2084", "arib-std-b67"}) {
            const QString filter = QStringLiteral("zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=linear:npl=100:p=bt709,format=gbrpf32le,"
                                                  "zscale=p=bt2020:t=%1:m=bt2020nc:r=tv:npl=100,format=yuv420p10le")
                                       .arg(transfer);
            if (!Ffmpeg({"-f", "lavfi", "-i", bars.arg("1280x720"), "-vf", filter, "-c:v", "libx265", "-x265-params", "log-level=error:crf=8",
                         "-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc", transfer, path(QStringLiteral("%1.mkv").arg(transfer))},
                        error))
                return false;
        }
        return true;
    }

    int32_t convert(const QStringList &sources, const QString &out, int preset, QString *error)
    {
        EngineRun run;
        for (const QString &s : sources)
            run.sources.append(SourceItem{s});
        run.output = out;
        run.configure = [preset](MclHandle e) {
            if (preset == MCL_PRESET_MPEG2)
                ConfigureMpeg(e, preset, MCL_TV_PAL, MCL_ASPECT_16_9, MCL_QUALITY_FAST, 1920, 1080, 25);
            else
                ConfigureMpeg(e, preset, preset == MCL_PRESET_VCD ? MCL_TV_NTSC : MCL_TV_PAL, MCL_ASPECT_16_9, MCL_QUALITY_FAST);
        };
        const int32_t result = run.run(m_engine);
        *error = run.errorText;
        return result;
    }

    // Every patch of `out` against `src`: within 3 of it for SDR; for HDR against the SDR
    // original, the 75 % bars bright and every coloured patch nearly as saturated.
    static void comparePatches(const Picture &src, const Picture &out, bool hdr)
    {
        for (const Patch &p : Patches) {
            const Rgb want = src.patch(p.x, p.y, p.halfW, p.halfH);
            const Rgb got = out.patch(p.x, p.y, p.halfW, p.halfH);
            const QString where = QStringLiteral("%1: source %2, output %3").arg(p.name, Text(want), Text(got));
            if (!hdr) {
                for (size_t c = 0; c < 3; ++c)
                    QVERIFY2(std::abs(got[c] - want[c]) <= 3, qPrintable(where));
                continue;
            }
            if (p.bar75) {
                for (size_t c = 0; c < 3; ++c) {
                    if (want[c] >= 150)
                        QVERIFY2(got[c] >= 150, qPrintable(where));
                }
            }
            if (Saturation(want) >= 60)
                QVERIFY2(Saturation(got) >= 0.8 * Saturation(want), qPrintable(where));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(makeFixtures(&error), qPrintable(error));
        m_engine = MclCreate();
        QVERIFY(m_engine != 0);
    }

    void cleanupTestCase() { MclFree(m_engine); }

    // An HD source's BT.709 numbers left in a standard-definition output shift every colour a
    // player shows (red 172 comes out 157); HDR left as it is comes out grey; a full-range or
    // untagged source read with the wrong range or matrix shifts its levels.
    void barsKeepTheirColours_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("preset");
        QTest::addColumn<bool>("hdr");
        const struct {
            const char *name;
            const char *file;
            bool hdr;
        } sources[] = {
            {"709 1080p", "hd709.mp4", false},  {"untagged 720p", "untagged720.mp4", false}, {"601 576p", "sd601.mp4", false},
            {"709 full range", "full709.mp4", false}, {"HDR PQ", "smpte2084.mkv", true},    {"HDR HLG", "arib-std-b67.mkv", true},
        };
        const struct {
            const char *name;
            int preset;
        } targets[] = {{"DVD", MCL_PRESET_DVD}, {"VCD", MCL_PRESET_VCD}, {"MPEG-2 1080p", MCL_PRESET_MPEG2}};
        for (const auto &s : sources) {
            for (const auto &t : targets)
                QTest::addRow("%s to %s", s.name, t.name) << QString::fromLatin1(s.file) << t.preset << s.hdr;
        }
    }

    void barsKeepTheirColours()
    {
        QFETCH(QString, source);
        QFETCH(int, preset);
        QFETCH(bool, hdr);
        const QString out = path(QStringLiteral("%1.%2.mpg").arg(source).arg(preset));
        QString error;
        QCOMPARE(convert({path(source)}, out, preset, &error), 0);

        const Picture got = DecodeAsPlayer(out, 3);
        QVERIFY2(got.error.isEmpty(), qPrintable(got.error));
        // MPEG-2 says which matrix it holds; MPEG-1 has no place for it, and players take its
        // standard-definition pictures as BT.601.
        if (preset == MCL_PRESET_DVD)
            QVERIFY2(Bt601(got.matrix), av_color_space_name(got.matrix));
        else if (preset == MCL_PRESET_MPEG2)
            QCOMPARE(got.matrix, AVCOL_SPC_BT709);
        else
            QVERIFY(got.matrix == AVCOL_SPC_UNSPECIFIED || Bt601(got.matrix));

        // HDR is held against the SDR bars it was made from.
        const Picture want = DecodeAsPlayer(hdr ? path(QStringLiteral("hd709.mp4")) : path(source), 3);
        QVERIFY2(want.error.isEmpty(), qPrintable(want.error));
        comparePatches(want, got, hdr);
    }

    // A join of an HD, an HDR and a standard-definition source: each part is converted from
    // its own colours, not from those of the first.
    void joinConvertsEachSource()
    {
        const QString out = path(QStringLiteral("join.mpg"));
        QString error;
        QCOMPARE(convert({path("hd709.mp4"), path("smpte2084.mkv"), path("sd601.mp4")}, out, MCL_PRESET_DVD, &error), 0);
        const Picture reference = DecodeAsPlayer(path("hd709.mp4"), 3);
        const Picture sd = DecodeAsPlayer(path("sd601.mp4"), 3);
        // 10 pictures each, at 25 fps as the sources.
        const Picture first = DecodeAsPlayer(out, 3);
        const Picture second = DecodeAsPlayer(out, 13);
        const Picture third = DecodeAsPlayer(out, 23);
        for (const Picture *p : {&reference, &sd, &first, &second, &third})
            QVERIFY2(p->error.isEmpty(), qPrintable(p->error));
        comparePatches(reference, first, false);
        comparePatches(reference, second, true);
        comparePatches(sd, third, false);
    }

    // A recording whose colour description changes mid-file (a programme in BT.709, then one
    // in BT.601): the second part is converted from its own colours, not the first part's.
    void colourChangeMidFile()
    {
        const QString bars = QStringLiteral("smptehdbars=size=1920x1080:rate=25:duration=0.4");
        const QString first = path("part709.ts"), second = path("part601.ts"), joined = path("changing.ts");
        QString error;
        QVERIFY2(Ffmpeg({"-f", "lavfi", "-i", bars, "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-crf", "8", "-colorspace", "bt709",
                         "-color_primaries", "bt709", "-color_trc", "bt709", "-output_ts_offset", "10", first},
                        &error),
                 qPrintable(error));
        QVERIFY2(Ffmpeg({"-f", "lavfi", "-i", bars, "-vf", "scale=in_color_matrix=bt709:out_color_matrix=bt601", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                         "-preset", "veryfast", "-crf", "8", "-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m",
                         "-output_ts_offset", "10.4", second},
                        &error),
                 qPrintable(error));
        QFile a(first), b(second), out(joined);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        out.write(a.readAll() + b.readAll());
        out.close();
        // Each part decoded with its own tags shows the same bars.
        const Picture reference = DecodeAsPlayer(first, 3);
        QCOMPARE(DecodeAsPlayer(joined, 13).matrix, AVCOL_SPC_SMPTE170M);

        const QString mpg = path("changing.mpg");
        QCOMPARE(convert({joined}, mpg, MCL_PRESET_DVD, &error), 0);
        const Picture before = DecodeAsPlayer(mpg, 3);
        const Picture after = DecodeAsPlayer(mpg, 13);
        for (const Picture *p : {&reference, &before, &after})
            QVERIFY2(p->error.isEmpty(), qPrintable(p->error));
        comparePatches(reference, before, false);
        comparePatches(reference, after, false);
    }
};

QTEST_GUILESS_MAIN(TestMclColour)
#include "tst_mclcolour.moc"

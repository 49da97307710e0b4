// The engine on the kinds of files people really have: clocks that start hours in, cut and
// rotated files, anamorphic and interlaced pictures, cover art, several sound tracks, sound
// that starts late or ends early, the common containers and codecs, damaged files, and
// things that are not files at all.
#include "EngineRun.h"
#include "JobConfig.h"
#include "MediaReport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Runs the ffmpeg command line; false with its complaint in `error`.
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

// A moving test picture that is bright everywhere, so that black bars stand out; a white band
// marks its stored top.
QString Picture(int w, int h, const QString &rate, double seconds)
{
    return QStringLiteral("testsrc=size=%1x%2:rate=%3:duration=%4,lutyuv=y=val/4+120,drawbox=x=0:y=0:w=iw:h=ih/5:color=white:t=fill")
        .arg(w)
        .arg(h)
        .arg(rate)
        .arg(seconds);
}

QString Tone(double seconds, int rate = 48000)
{
    return QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds);
}

// Copies `in` to an MP4 at `out` whose picture must be turned `clockwise` degrees to be shown,
// as phones store it.
bool Rotated(const QString &in, const QString &out, int clockwise, QString *error)
{
    AVFormatContext *src = nullptr;
    AVFormatContext *dst = nullptr;
    bool ok = false;
    const QByteArray inName = in.toUtf8();
    const QByteArray outName = out.toUtf8();
    if (avformat_open_input(&src, inName.constData(), nullptr, nullptr) == 0 && avformat_find_stream_info(src, nullptr) >= 0
        && avformat_alloc_output_context2(&dst, nullptr, "mp4", outName.constData()) >= 0) {
        ok = true;
        for (unsigned i = 0; i < src->nb_streams && ok; ++i) {
            AVStream *st = avformat_new_stream(dst, nullptr);
            ok = st && avcodec_parameters_copy(st->codecpar, src->streams[i]->codecpar) >= 0;
            if (!ok)
                break;
            st->codecpar->codec_tag = 0;
            st->time_base = src->streams[i]->time_base;
            if (src->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                auto *matrix = reinterpret_cast<int32_t *>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
                ok = matrix != nullptr;
                if (ok)
                    av_display_rotation_set(matrix, clockwise);
            }
        }
        ok = ok && avio_open(&dst->pb, outName.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(dst, nullptr) >= 0;
        AVPacket *pkt = av_packet_alloc();
        while (ok && av_read_frame(src, pkt) >= 0) {
            av_packet_rescale_ts(pkt, src->streams[pkt->stream_index]->time_base, dst->streams[pkt->stream_index]->time_base);
            ok = av_interleaved_write_frame(dst, pkt) >= 0;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        ok = ok && av_write_trailer(dst) >= 0;
    }
    if (dst) {
        if (dst->pb)
            avio_closep(&dst->pb);
        avformat_free_context(dst);
    }
    avformat_close_input(&src);
    if (!ok)
        *error = QStringLiteral("cannot write the rotated copy");
    return ok;
}

struct Probe {
    QByteArray bytes = QByteArray(MCL_FILEINFO_SIZE, '\0');
    int32_t get(int offset) const
    {
        int32_t v;
        std::memcpy(&v, bytes.constData() + offset, sizeof v);
        return v;
    }
    double seconds() const
    {
        double v;
        std::memcpy(&v, bytes.constData() + MCL_FILEINFO_SECONDS, sizeof v);
        return v;
    }
};

// How long the picture of a written file lasts by its own time stamps: from the first to the
// end of the last (AVI stamps pictures by their place, so an empty one in between counts).
double PictureSpan(const QString &file)
{
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, file.toUtf8().constData(), nullptr, nullptr) < 0)
        return -1;
    double span = -1;
    const int v = avformat_find_stream_info(ctx, nullptr) >= 0 ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    if (v >= 0) {
        const AVStream *st = ctx->streams[v];
        const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
        const int64_t frame = av_rescale_q(1, av_inv_q(rate), st->time_base);
        int64_t first = INT64_MAX, end = INT64_MIN;
        AVPacket *pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == v && pkt->pts != AV_NOPTS_VALUE) {
                first = std::min(first, pkt->pts);
                end = std::max(end, pkt->pts + (pkt->duration > 0 ? pkt->duration : frame));
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        if (first != INT64_MAX)
            span = double(end - first) * av_q2d(st->time_base);
    }
    avformat_close_input(&ctx);
    return span;
}

// Writes the bytes of `parts`, one after the other, to `out`, as a recording glued or cut
// together byte by byte.
bool Concatenate(const QStringList &parts, const QString &out, QString *error)
{
    QByteArray joined;
    for (const QString &part : parts) {
        QFile f(part);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read ") + part;
            return false;
        }
        joined += f.readAll();
    }
    QFile f(out);
    if (!f.open(QIODevice::WriteOnly) || f.write(joined) != joined.size()) {
        *error = QStringLiteral("cannot write ") + out;
        return false;
    }
    return true;
}

// Mean luma of a rectangle given in fractions of the picture.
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
    return n ? sum / n : 0;
}

} // namespace

class TestMclSources : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    MclHandle m_engine = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Makes the fixture a row names; its path, or empty with the reason in `error`.
    QString make(const QString &kind, QString *error)
    {
        const QString out = path(kind + (kind.contains('.') ? QString() : QStringLiteral(".bin")));
        if (QFile::exists(out))
            return out;
        const QString lavfi = QStringLiteral("lavfi");
        QStringList args;
        if (kind == QLatin1String("ts10h.ts")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2), "-c:v", "mpeg2video", "-c:a", "mp2", "-output_ts_offset", "36000", out};
        } else if (kind == QLatin1String("wrap.ts")) {
            // The 33-bit clock wraps 1.7 s in.
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 3), "-f", lavfi, "-i", Tone(3), "-c:v", "mpeg2video", "-c:a", "mp2", "-output_ts_offset", "95442", out};
        } else if (kind == QLatin1String("joined.ts")) {
            // Two recordings glued byte by byte: the clock jumps back 980 s in the middle.
            QByteArray joined;
            for (const char *offset : {"1000", "20"}) {
                const QString part = path(QStringLiteral("part%1.ts").arg(QLatin1String(offset)));
                if (!Ffmpeg({"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2), "-c:v", "mpeg2video", "-c:a", "mp2", "-output_ts_offset", offset, part}, error))
                    return {};
                QFile f(part);
                if (!f.open(QIODevice::ReadOnly))
                    return {};
                joined += f.readAll();
            }
            QFile f(out);
            if (!f.open(QIODevice::WriteOnly) || f.write(joined) != joined.size()) {
                *error = QStringLiteral("cannot write ") + out;
                return {};
            }
            return out;
        } else if (kind == QLatin1String("576i.ts")) {
            // Fields 20 ms apart of a bar moving 16 pixels a field: woven, every edge combs.
            args = {"-f", lavfi, "-i",
                    "color=gray:size=352x288:rate=50:duration=1[bg];color=white:size=40x288:rate=50[bar];[bg][bar]overlay=x='mod(n*16,300)':shortest=1,"
                    "tinterlace=mode=interleave_top",
                    "-f", lavfi, "-i", Tone(1), "-c:v", "mpeg2video", "-b:v", "4M", "-flags", "+ildct+ilme", "-top", "1", "-c:a", "mp2", out};
        } else if (kind == QLatin1String("late5.mkv") || kind == QLatin1String("late5.mp4")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2), "-c:v", "mpeg4", "-c:a", "aac", "-output_ts_offset", "5", out};
        } else if (kind == QLatin1String("whole3.mp4")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 3), "-f", lavfi, "-i", Tone(3), "-c:v", "mpeg4", "-g", "25", "-bf", "2", "-c:a", "aac", out};
        } else if (kind == QLatin1String("editlist.mp4")) {
            // Cut inside a 12 s GOP: its edit list hides the first 7.4 s of frames.
            const QString whole = make(QStringLiteral("longgop.mp4"), error);
            if (whole.isEmpty())
                return {};
            args = {"-ss", "7.4", "-i", whole, "-c", "copy", out};
        } else if (kind == QLatin1String("shortsound.mkv")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 3), "-f", lavfi, "-i", Tone(1), "-c:v", "mpeg4", "-c:a", "libmp3lame", out};
        } else if (kind == QLatin1String("latesound.mkv")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 3), "-itsoffset", "1.5", "-f", lavfi, "-i", Tone(1.5), "-c:v", "mpeg4", "-c:a", "libmp3lame", out};
        } else if (kind == QLatin1String("phone.mp4") || kind == QLatin1String("phone270.mp4")) {
            const QString plain = path(QStringLiteral("landscape.mp4"));
            if (!QFile::exists(plain) && !Ffmpeg({"-f", lavfi, "-i", Picture(160, 96, "30", 2), "-f", lavfi, "-i", Tone(2), "-c:v", "mpeg4", "-c:a", "aac", plain}, error))
                return {};
            return Rotated(plain, out, kind == QLatin1String("phone.mp4") ? 90 : 270, error) ? out : QString();
        } else if (kind == QLatin1String("anamorphic.mpg")) {
            args = {"-f", lavfi, "-i", Picture(720, 480, "30000/1001", 1), "-f", lavfi, "-i", Tone(1), "-c:v", "mpeg2video", "-aspect", "16:9", "-c:a", "mp2", "-f", "vob", out};
        } else if (kind == QLatin1String("cover.mp4")) {
            args = {"-f", lavfi, "-i", "color=black:size=64x64:rate=1:duration=1", "-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2),
                    "-map", "0", "-map", "1", "-map", "2", "-c:v:0", "mjpeg", "-c:v:1", "mpeg4", "-c:a", "aac", "-disposition:v:0", "attached_pic", out};
        } else if (kind == QLatin1String("stillfirst.mkv")) {
            // A one-picture track first, the real picture marked as the default.
            args = {"-f", lavfi, "-i", "color=black:size=64x64:rate=1:duration=1", "-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2),
                    "-map", "0", "-map", "1", "-map", "2", "-c:v:0", "mjpeg", "-c:v:1", "mpeg4", "-c:a", "libmp3lame", "-disposition:v:0", "0", "-disposition:v:1", "default", out};
        } else if (kind == QLatin1String("twosound.mkv")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", "anullsrc=r=48000:cl=stereo:d=2", "-f", lavfi, "-i", Tone(2),
                    "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a", "libmp3lame", "-disposition:a:0", "0", "-disposition:a:1", "default", "-t", "2", out};
        } else if (kind == QLatin1String("vp9.webm")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2), "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k",
                    "-c:a", "libopus", out};
        } else if (kind == QLatin1String("hevc10.mkv")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2), "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
                    "-pix_fmt", "yuv420p10le", "-c:a", "aac", out};
        } else if (kind == QLatin1String("wmv.wmv")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2, 44100), "-c:v", "wmv2", "-c:a", "wmav2", out};
        } else if (kind == QLatin1String("flash.flv")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2, 44100), "-c:v", "flv", "-c:a", "libmp3lame", out};
        } else if (kind == QLatin1String("prores.mov")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 2), "-f", lavfi, "-i", Tone(2), "-c:v", "prores_ks", "-profile:v", "0", "-c:a", "pcm_s24le", out};
        } else if (kind == QLatin1String("anim.gif")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "10", 2), out};
        } else if (kind == QLatin1String("1080i.ts")) {
            args = {"-f", lavfi, "-i", Picture(1920, 1080, "25", 1), "-f", lavfi, "-i", Tone(1), "-c:v", "mpeg2video", "-b:v", "8M", "-flags", "+ildct+ilme", "-top", "1",
                    "-c:a", "mp2", out};
        } else if (kind == QLatin1String("longgop.mp4")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 12), "-f", lavfi, "-i", Tone(12), "-c:v", "mpeg4", "-g", "300", "-bf", "2", "-c:a", "aac", out};
        } else if (kind == QLatin1String("dv169.dv")) {
            args = {"-f", lavfi, "-i", Picture(720, 576, "25", 1), "-f", lavfi, "-i", Tone(1), "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-aspect", "16:9", "-c:a", "pcm_s16le",
                    "-ac", "2", out};
        } else if (kind == QLatin1String("h264aac.mp4")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "30000/1001", 2), "-f", lavfi, "-i", Tone(2, 44100), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", out};
        } else if (kind == QLatin1String("break.ts")) {
            // An advertising break moves the programme (service 1) to new PIDs: its PMT goes
            // from version 0 to 1, the picture from PID 0x100 to 0x200, the sound from 0x101 to
            // 0x201, its clock running on.
            QStringList parts;
            for (const char *pid : {"0x100", "0x200"}) {
                const bool second = qstrcmp(pid, "0x200") == 0;
                parts << path(QStringLiteral("break-%1.ts").arg(QLatin1String(pid)));
                if (!Ffmpeg({"-f", lavfi, "-i", Picture(160, 120, "25", 5), "-f", lavfi, "-i", Tone(5), "-c:v", "mpeg2video", "-c:a", "mp2", "-mpegts_service_id", "1",
                             "-mpegts_start_pid", pid, "-tables_version", second ? "1" : "0", "-output_ts_offset", second ? "5" : "0", parts.last()},
                            error))
                    return {};
            }
            return Concatenate(parts, out, error) ? out : QString();
        } else if (kind == QLatin1String("radiotv.ts")) {
            // The first service is a radio station (sound only, silent here), the second
            // television with its own sound.
            args = {"-f", lavfi, "-i", "anullsrc=r=48000:cl=stereo:d=3", "-f", lavfi, "-i", Picture(160, 120, "25", 3), "-f", lavfi, "-i", Tone(3),
                    "-map", "0:a", "-map", "1:v", "-map", "2:a", "-c:v", "mpeg2video", "-c:a", "mp2",
                    "-program", "title=Radio:program_num=1:st=0", "-program", "title=TV:program_num=2:st=1:st=2", out};
        } else if (kind == QLatin1String("five4.mp4")) {
            // 5.4 s of pictures, its sound going on to 6 s.
            args = {"-f", lavfi, "-i", Picture(160, 120, "25", 5.4), "-f", lavfi, "-i", Tone(6), "-c:v", "mpeg4", "-c:a", "aac", out};
        } else if (kind == QLatin1String("fps1.mp4")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "1", 5), "-f", lavfi, "-i", Tone(5), "-c:v", "mpeg4", "-c:a", "aac", out};
        } else if (kind == QLatin1String("fps1.ts")) {
            args = {"-f", lavfi, "-i", Picture(160, 120, "1", 5), "-f", lavfi, "-i", Tone(5), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "mp2", out};
        } else if (kind == QLatin1String("slides025.mp4")) {
            // Three pictures, one every 4 s.
            args = {"-f", lavfi, "-i", Picture(160, 120, "1/4", 12), "-f", lavfi, "-i", Tone(12), "-c:v", "mpeg4", "-c:a", "aac", out};
        } else if (kind == QLatin1String("h263.3gp")) {
            // 8 kHz AAC: its last frame of 1024 samples (0.128 s) is mostly padding.
            args = {"-f", lavfi, "-i", Picture(176, 144, "25", 5), "-f", lavfi, "-i", Tone(5, 8000), "-c:v", "h263", "-c:a", "aac", "-ac", "1", "-f", "3gp", out};
        } else if (kind == QLatin1String("square.3g2")) {
            // The container says square pixels ('pasp' 1:1), H.263's own header 12:11.
            args = {"-f", lavfi, "-i", Picture(176, 144, "15", 2), "-f", lavfi, "-i", Tone(2, 8000), "-c:v", "h263", "-c:a", "aac", "-ac", "1", "-f", "3g2", out};
        } else if (kind == QLatin1String("short08.mpg")) {
            // 0.8 s of MPEG-1 (24 pictures) whose clock, read at its end, stands 0.28 s after
            // its start: what its header gives is no length.
            const QString first = path(QStringLiteral("short08-a.mpg"));
            const QString last = path(QStringLiteral("short08-b.mpg"));
            if (!Ffmpeg({"-f", lavfi, "-i", Picture(720, 576, "30", 0.3), "-c:v", "mpeg1video", "-output_ts_offset", "10", "-f", "mpeg", first}, error)
                || !Ffmpeg({"-f", lavfi, "-i", Picture(720, 576, "30", 0.5) + QStringLiteral(",noise=alls=60:allf=t"), "-c:v", "mpeg1video", "-q:v", "1", "-g", "1",
                            "-output_ts_offset", "9.75", "-f", "mpeg", last},
                           error))
                return {};
            return Concatenate({first, last}, out, error) ? out : QString();
        } else {
            *error = QStringLiteral("no recipe for ") + kind;
            return {};
        }
        return Ffmpeg(args, error) ? out : QString();
    }

    // Settings calls as the job configuration makes them for `target`, with the size the
    // probe reported where the target takes the source's size.
    static void configure(MclHandle e, const QString &target, int sourceW, int sourceH)
    {
        if (target == QLatin1String("mpeg-1"))
            ConfigureMpeg(e, MCL_PRESET_MPEG1, MCL_TV_PAL, MCL_ASPECT_1_1, MCL_QUALITY_FAST, 160, 120, 25);
        else if (target == QLatin1String("mpeg-2"))
            ConfigureMpeg(e, MCL_PRESET_MPEG2, MCL_TV_PAL, MCL_ASPECT_16_9, MCL_QUALITY_FAST, sourceW & ~1, sourceH & ~1, 25);
        else if (target == QLatin1String("dvd 4:3"))
            ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_NTSC, MCL_ASPECT_4_3, MCL_QUALITY_FAST);
        else if (target == QLatin1String("dvd 16:9"))
            ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_NTSC, MCL_ASPECT_16_9, MCL_QUALITY_FAST);
        else if (target == QLatin1String("vcd"))
            ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, MCL_QUALITY_FAST);
        else if (target == QLatin1String("svcd"))
            ConfigureMpeg(e, MCL_PRESET_SVCD, MCL_TV_NTSC, MCL_ASPECT_4_3, MCL_QUALITY_FAST);
        else if (target.startsWith(QLatin1String("avi")))
            ConfigureAvi(e, FourCC('F', 'M', 'P', '4'), sourceW, sourceH, 25);
        // A rate the encoder does not have: it takes its nearest, the sound must follow.
        if (target == QLatin1String("avi 96 kHz"))
            MclAudioSetFormat(e, 96000, 2, 16);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = MclCreate();
        QVERIFY(m_engine != 0);
    }

    void cleanupTestCase() { MclFree(m_engine); }

    // Each kind of file must come out as long as it presents (within a frame), with its sound
    // present and in step, and its picture in its display shape.
    void realFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("target");
        QTest::addColumn<double>("start"); // < 0: the whole file
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("probeWidth"); // the size the dialogs are told; 0: not checked
        QTest::addColumn<int>("probeHeight");
        QTest::addColumn<double>("seconds"); // of the output
        QTest::addColumn<QString>("sound");  // tone, silent, late (silent for its first 1.5 s)
        QTest::addColumn<QString>("shape");  // full, sides (bars left and right), upright (sides, and the stored top on the right)

        QTest::addRow("mpeg-ts capture 10 h in") << "ts10h.ts" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("mpeg-ts whose clock wraps") << "wrap.ts" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 3.0 << "tone" << "full";
        QTest::addRow("mpeg-ts whose clock jumps back") << "joined.ts" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 4.0 << "tone" << "full";
        QTest::addRow("matroska starting at 5 s") << "late5.mkv" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("mp4 starting at 5 s") << "late5.mp4" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("range of a file starting at 5 s") << "late5.mkv" << "mpeg-1" << 0.5 << 1.0 << 160 << 120 << 1.0 << "tone" << "full";
        QTest::addRow("mp4 cut by stream copy, edit list") << "editlist.mp4" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 4.6 << "tone" << "full";
        QTest::addRow("sound shorter than the picture") << "shortsound.mkv" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 3.0 << "tone" << "full";
        QTest::addRow("sound starting 1.5 s late") << "latesound.mkv" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 3.0 << "late" << "full";
        for (const char *target : {"dvd 4:3", "vcd", "svcd", "mpeg-1", "mpeg-2", "avi"})
            QTest::addRow("rotated phone video, %s", target) << "phone.mp4" << target << -1.0 << -1.0 << 96 << 160 << 2.0 << "tone" << (qstrcmp(target, "avi") ? "upright" : "full");
        QTest::addRow("phone video turned the other way") << "phone270.mp4" << "dvd 4:3" << -1.0 << -1.0 << 96 << 160 << 2.0 << "tone" << "sides";
        QTest::addRow("anamorphic 16:9 mpeg-2 program stream") << "anamorphic.mpg" << "dvd 16:9" << -1.0 << -1.0 << 853 << 480 << 1.0 << "tone" << "full";
        QTest::addRow("anamorphic 16:9 dv") << "dv169.dv" << "dvd 16:9" << -1.0 << -1.0 << 1024 << 576 << 1.0 << "tone" << "full";
        QTest::addRow("cover art beside the picture") << "cover.mp4" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("still picture first, real one default") << "stillfirst.mkv" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("two sound tracks, the second default") << "twosound.mkv" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("webm vp9 with opus") << "vp9.webm" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("10-bit hevc in matroska") << "hevc10.mkv" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("wmv") << "wmv.wmv" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("flv") << "flash.flv" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("prores mov with 24-bit pcm") << "prores.mov" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("animated gif") << "anim.gif" << "mpeg-1" << -1.0 << -1.0 << 160 << 120 << 2.0 << "silent" << "full";
        QTest::addRow("interlaced 1080i") << "1080i.ts" << "dvd 16:9" << -1.0 << -1.0 << 1920 << 1080 << 1.0 << "tone" << "full";
        QTest::addRow("h.264 mp4 at 29.97") << "h264aac.mp4" << "avi" << -1.0 << -1.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("2 s from the middle of a 300-frame gop") << "longgop.mp4" << "mpeg-1" << 5.0 << 2.0 << 160 << 120 << 2.0 << "tone" << "full";
        QTest::addRow("range past the end") << "whole3.mp4" << "mpeg-1" << 2.0 << 10.0 << 160 << 120 << 1.0 << "tone" << "full";
        QTest::addRow("sound rate the encoder lacks") << "whole3.mp4" << "avi 96 kHz" << -1.0 << -1.0 << 160 << 120 << 3.0 << "tone" << "full";
    }

    void realFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, target);
        QFETCH(double, start);
        QFETCH(double, length);
        QFETCH(int, probeWidth);
        QFETCH(int, probeHeight);
        QFETCH(double, seconds);
        QFETCH(QString, sound);
        QFETCH(QString, shape);

        QString why;
        const QString source = make(fixture, &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));

        Probe probe;
        QCOMPARE(MclGetFileInfo(source.toUtf8().constData(), 0, probe.bytes.data(), 0, 0), 0);
        const int w = probe.get(MCL_FILEINFO_WIDTH);
        const int h = probe.get(MCL_FILEINFO_HEIGHT);
        if (probeWidth > 0) {
            QCOMPARE(w, probeWidth);
            QCOMPARE(h, probeHeight);
        }
        // A clock that jumps is only found by reading the whole file, which the probe does not.
        if (start < 0 && fixture != QLatin1String("joined.ts"))
            QVERIFY2(std::abs(probe.seconds() - seconds) < 0.1, qPrintable(QString::number(probe.seconds())));

        EngineRun run;
        run.sources = {{source, start, length}};
        run.output = path(QStringLiteral("out-%1.out").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"))));
        run.configure = [&](MclHandle e) { configure(e, target, w, h); };
        QCOMPARE(run.run(m_engine), 0);
        QCOMPARE(run.errorCalls, 0);

        const MediaReport r = ReadMedia(run.output);
        QVERIFY2(r.ok, qPrintable(r.error));
        const double frame = 1.0 / r.frameRate;
        QVERIFY2(std::abs(r.videoSeconds - seconds) <= frame + 1e-6, qPrintable(QStringLiteral("%1 s of pictures").arg(r.videoSeconds)));
        QVERIFY(!r.audioCodec.isEmpty());
        QVERIFY2(std::abs(r.audioSeconds - r.videoSeconds) <= 0.15, qPrintable(QStringLiteral("%1 s of sound, %2 s of pictures").arg(r.audioSeconds).arg(r.videoSeconds)));
        if (target == QLatin1String("avi 96 kHz"))
            QCOMPARE(r.sampleRate, 48000);
        if (sound == QLatin1String("tone")) {
            QVERIFY2(r.audioPeak > 0.05, qPrintable(QString::number(r.audioPeak)));
        } else if (sound == QLatin1String("silent")) {
            QVERIFY2(r.audioPeak < 0.01, qPrintable(QString::number(r.audioPeak)));
        } else {
            const double before = AudioPeak(run.output, 0, 1.3);
            const double after = AudioPeak(run.output, 1.8, r.videoSeconds - 0.2);
            QVERIFY2(before >= 0 && before < 0.01, qPrintable(QString::number(before)));
            QVERIFY2(after > 0.05, qPrintable(QString::number(after)));
        }

        // Bars where, and only where, the shapes differ.
        const auto frames = DecodeLuma(run.output, 12);
        QVERIFY(!frames.empty());
        const auto &luma = frames.back();
        const int ow = r.width, oh = r.height;
        QCOMPARE(int(luma.size()), ow * oh);
        const double left = Mean(luma, ow, oh, 0, 0.3, 0.06, 0.7);
        const double right = Mean(luma, ow, oh, 0.94, 0.3, 1, 0.7);
        const double top = Mean(luma, ow, oh, 0.4, 0, 0.6, 0.06);
        const double bottom = Mean(luma, ow, oh, 0.4, 0.94, 0.6, 1);
        const QString where = QStringLiteral("left %1 right %2 top %3 bottom %4").arg(left).arg(right).arg(top).arg(bottom);
        const bool sides = shape != QLatin1String("full");
        QVERIFY2((left < 40) == sides && (right < 40) == sides, qPrintable(where));
        QVERIFY2(top > 80 && bottom > 80, qPrintable(where));
        if (shape == QLatin1String("upright")) {
            // Turned clockwise, the stored top (the white band, a fifth of it) is on the right.
            auto column = [&](int x) {
                double sum = 0;
                for (int y = oh * 3 / 10; y < oh * 7 / 10; ++y)
                    sum += luma[size_t(y) * ow + x];
                return sum / (oh * 7 / 10 - oh * 3 / 10);
            };
            int x0 = 0, x1 = ow - 1;
            while (x0 < ow - 1 && column(x0) < 40)
                ++x0;
            while (x1 > x0 && column(x1) < 40)
                --x1;
            const double a = double(x0) / ow, b = double(x1 + 1) / ow;
            const double inner = Mean(luma, ow, oh, a + (b - a) * 0.3, 0.3, a + (b - a) * 0.6, 0.7);
            const double band = Mean(luma, ow, oh, a + (b - a) * 0.85, 0.3, a + (b - a) * 0.95, 0.7);
            QVERIFY2(band > inner + 20, qPrintable(QStringLiteral("band %1, inside %2, picture from %3 to %4 of %5").arg(band).arg(inner).arg(x0).arg(x1).arg(ow)));
        }
    }

    // Broadcast recordings: the programme whose picture is converted is followed across a
    // break that moves it to new PIDs (nothing after the break was lost), and its own sound
    // is taken, not the sound of a radio service before it.
    void broadcastRecordings_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<double>("seconds");
        QTest::addRow("programme moves to new PIDs after a break") << "break.ts" << 10.0;
        QTest::addRow("radio service first, television second") << "radiotv.ts" << 3.0;
    }
    void broadcastRecordings()
    {
        QFETCH(QString, fixture);
        QFETCH(double, seconds);
        QString why;
        const QString source = make(fixture, &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        // The length the dialogs are told counts the programme after the break too.
        Probe probe;
        QCOMPARE(MclGetFileInfo(source.toUtf8().constData(), 0, probe.bytes.data(), 0, 0), 0);
        QVERIFY2(std::abs(probe.seconds() - seconds) < 0.1, qPrintable(QStringLiteral("probed %1 s").arg(probe.seconds())));
        EngineRun run;
        run.sources = {{source}};
        run.output = path(QStringLiteral("broadcast-%1.mpg").arg(QFileInfo(fixture).baseName()));
        run.configure = [](MclHandle e) { configure(e, QStringLiteral("mpeg-1"), 160, 120); };
        QCOMPARE(run.run(m_engine), 0);
        const MediaReport r = ReadMedia(run.output);
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY2(std::abs(r.videoSeconds - seconds) <= 2.0 / r.frameRate, qPrintable(QStringLiteral("%1 s of pictures").arg(r.videoSeconds)));
        QVERIFY2(std::abs(r.audioSeconds - r.videoSeconds) <= 0.15, qPrintable(QStringLiteral("%1 s of sound").arg(r.audioSeconds)));
        // The programme's tone is heard to the end, after the break too.
        for (const double from : {0.5, seconds - 1.5}) {
            const double peak = AudioPeak(run.output, from, from + 1.0);
            QVERIFY2(peak > 0.05, qPrintable(QStringLiteral("peak %1 from %2 s").arg(peak).arg(from)));
        }
        // The picture after the break moves on.
        const auto frames = DecodeLuma(run.output, int(seconds * 25));
        QVERIFY(frames.size() >= size_t(seconds * 25) - 2);
        QVERIFY(LumaDifference(frames[frames.size() - 1], frames[frames.size() - 13]) > 1.0);
    }

    // Lengths: a range cuts picture and sound at its end; a slow picture rate's last picture
    // counts once (the probe, and AVI, which places pictures by count); codec padding of the
    // sound holds no picture; a short MPEG-1 whose clock says nothing of its length is measured.
    void lengths_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("target"); // "avi": at the source's own rate
        QTest::addColumn<double>("start");   // < 0: the whole file
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("probeSeconds"); // < 0: not checked
        QTest::addColumn<double>("seconds");      // the output's picture, by its time stamps
        QTest::addRow("range 0-5 of 5.4 s, sound to 6 s, to avi") << "five4.mp4" << "avi" << 0.0 << 5.0 << 6.0 << 5.0;
        QTest::addRow("range 0-5 of 5.4 s, sound to 6 s, to mpeg-1") << "five4.mp4" << "mpeg-1" << 0.0 << 5.0 << 6.0 << 5.0;
        QTest::addRow("1 fps, 5 pictures, to avi") << "fps1.mp4" << "avi" << -1.0 << -1.0 << 5.0 << 5.0;
        QTest::addRow("1 fps in mpeg-ts, probed") << "fps1.ts" << "mpeg-1" << -1.0 << -1.0 << 5.0 << 5.0;
        QTest::addRow("slideshow at 0.25 fps to avi") << "slides025.mp4" << "avi" << -1.0 << -1.0 << 12.0 << 12.0;
        QTest::addRow("h.263 3gp with 8 kHz aac") << "h263.3gp" << "mpeg-1" << -1.0 << -1.0 << 5.0 << 5.0;
        QTest::addRow("0.8 s mpeg-1 without a length") << "short08.mpg" << "mpeg-1" << -1.0 << -1.0 << 0.8 << 0.8;
    }
    void lengths()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, target);
        QFETCH(double, start);
        QFETCH(double, length);
        QFETCH(double, probeSeconds);
        QFETCH(double, seconds);
        QString why;
        const QString source = make(fixture, &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        Probe probe;
        QCOMPARE(MclGetFileInfo(source.toUtf8().constData(), 0, probe.bytes.data(), 0, 0), 0);
        if (probeSeconds >= 0)
            QVERIFY2(std::abs(probe.seconds() - probeSeconds) < 0.05, qPrintable(QStringLiteral("probed %1 s").arg(probe.seconds())));
        double rate = 0;
        std::memcpy(&rate, probe.bytes.constData() + MCL_FILEINFO_FRAMERATE, sizeof rate);
        const int w = probe.get(MCL_FILEINFO_WIDTH);
        const int h = probe.get(MCL_FILEINFO_HEIGHT);

        EngineRun run;
        run.sources = {{source, start, length}};
        run.output = path(QStringLiteral("length-%1.%2")
                              .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_")))
                              .arg(target == QLatin1String("avi") ? "avi" : "mpg"));
        run.configure = [&](MclHandle e) {
            if (target == QLatin1String("avi"))
                ConfigureAvi(e, FourCC('F', 'M', 'P', '4'), w & ~1, h & ~1, rate);
            else
                configure(e, target, w, h);
        };
        QCOMPARE(run.run(m_engine), 0);
        const MediaReport r = ReadMedia(run.output);
        QVERIFY2(r.ok, qPrintable(r.error));
        // AVI by its time stamps, which place pictures by count; MPEG by its pictures (a
        // program stream stamps only some of them).
        const double span = target == QLatin1String("avi") ? PictureSpan(run.output) : r.videoSeconds;
        QVERIFY2(std::abs(span - seconds) <= 0.5 / r.frameRate + 1e-6, qPrintable(QStringLiteral("%1 s of pictures").arg(span)));
        // The sound follows the picture: as long, give or take its encoder's frame.
        QVERIFY2(std::abs(r.audioSeconds - seconds) <= 0.06, qPrintable(QStringLiteral("%1 s of sound").arg(r.audioSeconds)));
    }

    // The container's pixel shape wins over the codec's: a 3G2 that says square pixels for
    // H.263's 176x144 is shown 11:9 (full frame at its own size), not 4:3 between bars.
    void containerPixelShapeWins()
    {
        QString why;
        const QString source = make(QStringLiteral("square.3g2"), &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        Probe probe;
        QCOMPARE(MclGetFileInfo(source.toUtf8().constData(), 0, probe.bytes.data(), 0, 0), 0);
        QCOMPARE(probe.get(MCL_FILEINFO_WIDTH), 176);
        QCOMPARE(probe.get(MCL_FILEINFO_HEIGHT), 144);
        EngineRun run;
        run.sources = {{source}};
        run.output = path(QStringLiteral("square.avi"));
        run.configure = [](MclHandle e) { ConfigureAvi(e, FourCC('F', 'M', 'P', '4'), 176, 144, 15); };
        QCOMPARE(run.run(m_engine), 0);
        const auto frames = DecodeLuma(run.output, 5);
        QVERIFY(!frames.empty());
        const auto &luma = frames.back();
        QCOMPARE(int(luma.size()), 176 * 144);
        const double top = Mean(luma, 176, 144, 0.4, 0, 0.6, 0.04);
        const double bottom = Mean(luma, 176, 144, 0.4, 0.96, 0.6, 1);
        QVERIFY2(top > 80 && bottom > 80, qPrintable(QStringLiteral("top %1 bottom %2").arg(top).arg(bottom)));
    }

    // The size the probe reports is the one the job configuration's aspect choice reads.
    void aspectChoiceFollowsTheDisplayedSize_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("aspect");
        QTest::addRow("anamorphic 16:9 dvd rip") << "anamorphic.mpg" << int(MCL_ASPECT_16_9);
        QTest::addRow("portrait phone video") << "phone.mp4" << int(MCL_ASPECT_1_1);
    }

    void aspectChoiceFollowsTheDisplayedSize()
    {
        QFETCH(QString, fixture);
        QFETCH(int, aspect);
        QString why;
        const QString source = make(fixture, &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        Probe probe;
        QCOMPARE(MclGetFileInfo(source.toUtf8().constData(), 0, probe.bytes.data(), 0, 0), 0);
        TTaskInfo task;
        task.ConvertTo = QStringLiteral("DVD");
        task.SourceX = probe.get(MCL_FILEINFO_WIDTH);
        task.SourceY = probe.get(MCL_FILEINFO_HEIGHT);
        QCOMPARE(AspectRatioCode(task), aspect);
    }

    // A single picture for a menu comes upright, in its display shape, with black bars where
    // it does not fill the box: catches a stretched anamorphic picture and a phone video on
    // its side (the white band marks the stored top).
    void framePicture_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QRect>("picture"); // where it lies in the 160x120 box
        QTest::addColumn<QString>("band");  // the side the stored top shows on
        QTest::addRow("anamorphic 16:9") << "anamorphic.mpg" << QRect(0, 15, 160, 90) << "top";
        QTest::addRow("phone turned clockwise") << "phone.mp4" << QRect(44, 0, 72, 120) << "right";
        QTest::addRow("phone turned the other way") << "phone270.mp4" << QRect(44, 0, 72, 120) << "left";
    }
    void framePicture()
    {
        QFETCH(QString, fixture);
        QFETCH(QRect, picture);
        QFETCH(QString, band);
        QString why;
        const QString source = make(fixture, &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        const int w = 160, h = 120;
        QByteArray rgb(w * h * 3, 'x');
        const double at = 0.5;
        QCOMPARE(MclGetFramesRgb(source.toUtf8().constData(), &at, 1, w, h, reinterpret_cast<uint8_t *>(rgb.data())), 0);
        const auto light = [&](const QRect &r) {
            double sum = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    sum += uchar(rgb[(y * w + x) * 3 + 1]);
            return sum / (r.width() * r.height());
        };
        // Bars black, the picture bright, two pixels in from each edge for the scaler's blur.
        const QRect inner = picture.adjusted(2, 2, -2, -2);
        QVERIFY2(light(inner) > 100, qPrintable(QString::number(light(inner))));
        if (picture.top() > 0)
            QVERIFY(light(QRect(0, 0, w, picture.top() - 2)) < 20 && light(QRect(0, picture.bottom() + 3, w, h - picture.bottom() - 3)) < 20);
        if (picture.left() > 0)
            QVERIFY(light(QRect(0, 0, picture.left() - 2, h)) < 20 && light(QRect(picture.right() + 3, 0, w - picture.right() - 3, h)) < 20);
        const int strip = 6;
        const QRect top(inner.left(), inner.top(), inner.width(), strip), bottom(inner.left(), inner.bottom() - strip + 1, inner.width(), strip);
        const QRect left(inner.left(), inner.top(), strip, inner.height()), right(inner.right() - strip + 1, inner.top(), strip, inner.height());
        const QRect marked = band == QLatin1String("top") ? top : band == QLatin1String("right") ? right : left;
        const QRect opposite = band == QLatin1String("top") ? bottom : band == QLatin1String("right") ? left : right;
        QVERIFY2(light(marked) > light(opposite) + 20, qPrintable(QStringLiteral("%1 vs %2").arg(light(marked)).arg(light(opposite))));
    }

    // Several times in one call: each its own picture (the test picture moves), a repeated
    // time the same one, a time past the end the last picture; times out of order are refused.
    void framePicturesAtSeveralTimes()
    {
        QString why;
        const QString source = make(QStringLiteral("phone.mp4"), &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        const int w = 48, h = 48, one = w * h * 3;
        const double times[] = {0.2, 0.2, 1.5, 9.0};
        QByteArray rgb(4 * one, 'x');
        QCOMPARE(MclGetFramesRgb(source.toUtf8().constData(), times, 4, w, h, reinterpret_cast<uint8_t *>(rgb.data())), 0);
        const auto picture = [&](int i) { return rgb.mid(i * one, one); };
        QCOMPARE(picture(0), picture(1));
        QVERIFY(picture(0) != picture(2));
        QVERIFY(picture(3) != QByteArray(one, '\0'));
        const double backwards[] = {1.0, 0.5};
        QVERIFY(MclGetFramesRgb(source.toUtf8().constData(), backwards, 2, w, h, reinterpret_cast<uint8_t *>(rgb.data())) != 0);
    }

    // A missing file gives no picture and says which file.
    void framePictureOfMissingFile()
    {
        QByteArray rgb(32 * 24 * 3, 'x');
        const QString missing = m_dir.filePath(QStringLiteral("gone.mp4"));
        const double at = 1;
        QVERIFY(MclGetFramesRgb(missing.toUtf8().constData(), &at, 1, 32, 24, reinterpret_cast<uint8_t *>(rgb.data())) != 0);
        QVERIFY2(QString::fromUtf8(MclGetErrorStr()).contains(QLatin1String("gone.mp4")), MclGetErrorStr());
        QCOMPARE(rgb, QByteArray(32 * 24 * 3, '\0'));
    }

    // A 2 s cut out of the middle of a long GOP starts on the very frame asked for.
    void cutInsideALongGopIsFrameAccurate()
    {
        QString why;
        const QString source = make(QStringLiteral("longgop.mp4"), &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        EngineRun run;
        run.sources = {{source, 5.0, 2.0}};
        run.output = path(QStringLiteral("longgop-cut.mpg"));
        run.configure = [](MclHandle e) { configure(e, QStringLiteral("mpeg-1"), 160, 120); };
        QCOMPARE(run.run(m_engine), 0);
        const auto src = DecodeLuma(source, 140);
        const auto out = DecodeLuma(run.output, 1);
        QCOMPARE(int(src.size()), 140);
        QVERIFY(!out.empty());
        int best = -1;
        double bestDiff = 1e9;
        for (int i = 100; i < 140; ++i) {
            const double d = LumaDifference(out[0], src[size_t(i)]);
            if (d < bestDiff) {
                bestDiff = d;
                best = i;
            }
        }
        QCOMPARE(best, 125);
    }

    // Interlaced pictures are woven back into whole ones: no combing at moving edges.
    void interlacedIsDeinterlaced()
    {
        QString why;
        const QString source = make(QStringLiteral("576i.ts"), &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        EngineRun run;
        run.sources = {{source}};
        run.output = path(QStringLiteral("576i.mpg"));
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_MPEG2, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_FAST, 352, 288, 25); };
        QCOMPARE(run.run(m_engine), 0);
        // Mean difference of neighbouring lines, which woven fields of a moving picture
        // make large at every moving edge.
        auto comb = [](const std::vector<std::vector<uint8_t>> &frames) {
            double sum = 0;
            double n = 0;
            for (const auto &f : frames) {
                for (int y = 0; y + 1 < 288; ++y) {
                    for (int x = 0; x < 352; ++x)
                        sum += std::abs(int(f[size_t(y) * 352 + x]) - int(f[size_t(y + 1) * 352 + x]));
                    n += 352;
                }
            }
            return sum / n;
        };
        const auto woven = DecodeLuma(source, 20);
        const auto out = DecodeLuma(run.output, 20);
        QCOMPARE(int(out.size()), 20);
        QVERIFY2(comb(woven) > 5, qPrintable(QString::number(comb(woven))));
        QVERIFY2(comb(out) < comb(woven) / 4, qPrintable(QStringLiteral("%1 against %2 woven").arg(comb(out)).arg(comb(woven))));
    }

    // Damaged files fail with the early end; things that are not files are refused at once,
    // by the probe as by the conversion.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::addRow("truncated matroska") << "mkv" << "ends early";
        QTest::addRow("truncated mp4, index first") << "mp4" << "ends early";
        QTest::addRow("fifo") << "fifo" << "not a regular file";
        QTest::addRow("folder") << "folder" << "not a regular file";
    }

    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        QString source;
        QString why;
        if (kind == QLatin1String("mkv") || kind == QLatin1String("mp4")) {
            const QString whole = path(QStringLiteral("whole6.") + kind);
            QStringList args = {"-f", "lavfi", "-i", Picture(160, 120, "25", 6), "-f", "lavfi", "-i", Tone(6), "-c:v", "mpeg4", "-c:a", "libmp3lame"};
            if (kind == QLatin1String("mp4"))
                args << "-movflags" << "+faststart";
            QVERIFY2(Ffmpeg(args << whole, &why), qPrintable(why));
            QFile in(whole);
            QVERIFY(in.open(QIODevice::ReadOnly));
            source = path(QStringLiteral("cut6.") + kind);
            QFile cut(source);
            QVERIFY(cut.open(QIODevice::WriteOnly));
            cut.write(in.read(in.size() / 2));
        } else if (kind == QLatin1String("fifo")) {
            source = path(QStringLiteral("pipe.mpg"));
            QCOMPARE(::mkfifo(source.toUtf8().constData(), 0600), 0);
        } else {
            source = path(QStringLiteral("folder.mpg"));
            QVERIFY(QDir().mkpath(source));
        }
        QElapsedTimer clock;
        clock.start();
        if (kind == QLatin1String("fifo") || kind == QLatin1String("folder")) {
            Probe probe;
            QVERIFY(MclGetFileInfo(source.toUtf8().constData(), 0, probe.bytes.data(), 0, 0) != 0);
            QVERIFY2(QString::fromUtf8(MclGetErrorStr()).contains(source), MclGetErrorStr());
        }
        EngineRun run;
        run.sources = {{source}};
        run.output = path(QStringLiteral("refused-%1.mpg").arg(kind));
        run.configure = [](MclHandle e) { configure(e, QStringLiteral("mpeg-1"), 160, 120); };
        QVERIFY(run.run(m_engine) != 0);
        QCOMPARE(run.errorCalls, 1);
        QVERIFY2(run.errorText.contains(source) && run.errorText.contains(words), qPrintable(run.errorText));
        QVERIFY(!QFile::exists(run.output));
        if (kind == QLatin1String("fifo") || kind == QLatin1String("folder"))
            QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // A stream-copied cut is whole, not "ends early".
    void cutWithEditListConvertsWhole()
    {
        QString why;
        const QString source = make(QStringLiteral("editlist.mp4"), &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        Probe probe;
        QCOMPARE(MclGetFileInfo(source.toUtf8().constData(), 0, probe.bytes.data(), 0, 0), 0);
        QCOMPARE(probe.get(MCL_FILEINFO_FRAMES), 115);
        EngineRun run;
        run.sources = {{source}};
        run.output = path(QStringLiteral("editlist.avi"));
        run.configure = [](MclHandle e) { configure(e, QStringLiteral("avi"), 160, 120); };
        QCOMPARE(run.run(m_engine), 0);
        QCOMPARE(run.lastFrames, 115);
    }

    // Abort ends a conversion quickly whether the source is being opened or read.
    void abortIsQuick_data()
    {
        QTest::addColumn<int>("atCode");
        QTest::addRow("while opening") << int(MCL_PROGRESS_STARTING);
        QTest::addRow("while reading") << int(MCL_PROGRESS_FRAMES);
    }

    void abortIsQuick()
    {
        QFETCH(int, atCode);
        QString why;
        const QString source = make(QStringLiteral("1080i.ts"), &why);
        QVERIFY2(!source.isEmpty(), qPrintable(why));
        EngineRun run;
        run.sources = {{source}, {source}, {source}};
        run.output = path(QStringLiteral("aborted.mpg"));
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_16_9, MCL_QUALITY_HIGH); };
        QElapsedTimer clock;
        qint64 abortedAt = -1;
        run.onProgress = [&](MclHandle e, int code, int) {
            if (code == atCode && abortedAt < 0) {
                abortedAt = clock.nsecsElapsed();
                MclAbort(e);
            }
        };
        clock.start();
        QVERIFY(run.run(m_engine) != 0);
        QVERIFY(abortedAt >= 0);
        const double ms = double(clock.nsecsElapsed() - abortedAt) / 1e6;
        QVERIFY2(ms < 250, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QCOMPARE(run.errorCalls, 0);
        QVERIFY(!QFile::exists(run.output));
    }
};

QTEST_GUILESS_MAIN(TestMclSources)
#include "tst_mclsources.moc"

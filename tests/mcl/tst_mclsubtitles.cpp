// Sound and subtitle tracks: the chosen sound is the one heard, subtitles of every kind are in
// the picture exactly while their line is on (also in a range from mid-film), text in an old
// character set comes out as the same letters, and the track list names what a file holds.
#include "EngineRun.h"
#include "MediaReport.h"
#include "SubtitleText.h"
#include "Subpictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double Seconds = 4;
// The two lines every subtitle fixture shows, in seconds of the film.
struct Line {
    double start, end;
};
const QList<Line> Lines{{1.0, 2.0}, {3.0, 3.6}};
// How far a subpicture may start or end from its line: less than a frame at 25 fps (a line
// starts on the nearest frame; the fixtures' tracks run 10 ms after their pictures).
constexpr double FrameTolerance = 0.03;

const QString SrtText = QStringLiteral(
    "1\n00:00:01,000 --> 00:00:02,000\nÀ côté du café, déjà vu: élève, naïve, garçon.\n\n"
    "2\n00:00:03,000 --> 00:00:03,600\nÉté français: où êtes-vous, señor Müller?\n\n");

const QString AssText = QStringLiteral(
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Top,Liberation Sans,40,&H000000FF,&H000000FF,&H00000000,&H00000000,1,0,0,0,100,100,0,0,1,2,0,8,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:02.00,Top,,0,0,0,,Styled line at the top\n"
    "Dialogue: 0,0:00:03.00,0:00:03.60,Top,,0,0,0,,Second styled line\n");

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

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A flat grey picture, so that anything in it is a subtitle, with an English 440 Hz and a
// German 1000 Hz sound.
QStringList Inputs()
{
    return {"-f", "lavfi", "-i", QStringLiteral("color=c=gray:s=320x240:r=25:d=%1").arg(Seconds),
            "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(Seconds),
            "-f", "lavfi", "-i", QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=%1").arg(Seconds)};
}

const QStringList Video{"-c:v", "mpeg4", "-q:v", "3", "-g", "25"};

// Where a picture subtitle lies on the display its track is made for.
struct Placement {
    AVCodecID codec = AV_CODEC_ID_DVD_SUBTITLE;
    int canvasW = 320, canvasH = 240; // the encoder's display
    int x = 60, y = 190, w = 200, h = 30;
    const char *container = "matroska";
    bool clears = false; // an empty page ends each line, as broadcasts do
    bool subtitlePage = true; // teletext: the page is marked as subtitles
};

// Teletext as DVB carries it (EN 300 472): packets of 42 bytes, each bit-reversed in an EBU
// data unit, addresses and page flags Hamming 8/4 coded, letters with odd parity.
uint8_t Reversed(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= uint8_t(0x80 >> i);
    return r;
}

uint8_t Hamming(int nibble)
{
    static const uint8_t code[16] = {0x15, 0x02, 0x49, 0x5e, 0x64, 0x73, 0x38, 0x2f, 0xd0, 0xc7, 0x8c, 0x9b, 0xa1, 0xb6, 0xfd, 0xea};
    return code[nibble & 15];
}

uint8_t OddParity(char c)
{
    const uint8_t b = uint8_t(c) & 0x7f;
    return __builtin_popcount(b) % 2 ? b : uint8_t(b | 0x80);
}

// One packet (row) of magazine 8, which is sent as magazine 0.
void TeletextUnit(QByteArray &pes, int row, const uint8_t (&data)[40])
{
    uint8_t p[42];
    p[0] = Hamming((row & 1) << 3);
    p[1] = Hamming(row >> 1);
    std::memcpy(p + 2, data, 40);
    pes += char(0x03); // EBU teletext subtitle data
    pes += char(0x2c);
    pes += char(0xe0 | (7 + row % 16)); // field and line
    pes += char(0xe4);                  // framing code
    for (uint8_t b : p)
        pes += char(Reversed(b));
}

// A page header; page 0xff is the filler that ends the page before it. Only pages marked as
// subtitles are meant to be shown over the picture.
void TeletextHeader(QByteArray &pes, int page, bool subtitle)
{
    uint8_t d[40];
    d[0] = Hamming(page & 15);
    d[1] = Hamming(page >> 4);
    d[2] = Hamming(0);
    d[3] = Hamming(0x8); // erase page
    d[4] = Hamming(0);
    d[5] = Hamming(subtitle ? 0x8 : 0); // subtitle page
    d[6] = Hamming(subtitle ? 0x1 : 0); // header suppressed
    d[7] = Hamming(0);
    for (int i = 8; i < 40; ++i)
        d[i] = OddParity(' ');
    TeletextUnit(pes, 0, d);
}

void TeletextRow(QByteArray &pes, int row, const QByteArray &text)
{
    uint8_t d[40];
    for (uint8_t &c : d)
        c = OddParity(' ');
    // White letters between start and end boxes, as subtitle pages have them.
    const QByteArray boxed = "\x07\x0b\x0b" + text + "\x0a\x0a";
    for (int i = 0; i < boxed.size() && i + 2 < 40; ++i)
        d[i + 2] = OddParity(boxed[i]);
    TeletextUnit(pes, row, d);
}

// A PES payload showing `text` on page 888 (an empty page clears it), stuffed to the sizes
// DVB allows.
QByteArray TeletextPage(const QByteArray &text, bool subtitle)
{
    QByteArray pes(1, char(0x10)); // EBU data
    TeletextHeader(pes, 0x88, subtitle);
    if (!text.isEmpty()) {
        TeletextRow(pes, 20, text);
        TeletextRow(pes, 22, text);
    }
    TeletextHeader(pes, 0xff, false);
    while ((pes.size() + 45) % 184 != 0) {
        pes += char(0xff);
        pes += char(0x2c);
        pes += QByteArray(44, char(0xff));
    }
    return pes;
}

// Adds a DVD subtitle track (pictures) showing the two lines to a copy of `in`, made with
// FFmpeg's own dvdsub encoder (or the encoder `placement` names).
bool AddDvdSubtitles(const QString &in, const QString &out, QString *error, const Placement &placement = {})
{
    AVFormatContext *src = nullptr;
    AVFormatContext *dst = nullptr;
    AVCodecContext *enc = nullptr;
    AVPacket *pkt = av_packet_alloc();
    bool ok = false;
    const QByteArray inName = in.toUtf8(), outName = out.toUtf8();
    do {
        if (avformat_open_input(&src, inName.constData(), nullptr, nullptr) < 0 || avformat_find_stream_info(src, nullptr) < 0)
            break;
        if (avformat_alloc_output_context2(&dst, nullptr, placement.container, outName.constData()) < 0)
            break;
        bool streams = true;
        for (unsigned i = 0; i < src->nb_streams; ++i) {
            AVStream *st = avformat_new_stream(dst, nullptr);
            streams = streams && st && avcodec_parameters_copy(st->codecpar, src->streams[i]->codecpar) >= 0;
            if (st) {
                st->codecpar->codec_tag = 0;
                st->time_base = src->streams[i]->time_base;
                av_dict_copy(&st->metadata, src->streams[i]->metadata, 0);
                st->disposition = src->streams[i]->disposition;
            }
        }
        const bool teletext = placement.codec == AV_CODEC_ID_DVB_TELETEXT;
        const AVCodec *codec = teletext ? avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE) : avcodec_find_encoder(placement.codec);
        enc = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!streams || !enc)
            break;
        enc->width = placement.canvasW;
        enc->height = placement.canvasH;
        enc->time_base = AVRational{1, 1000};
        if (avcodec_open2(enc, codec, nullptr) < 0)
            break;
        AVStream *sst = avformat_new_stream(dst, nullptr);
        if (!sst || avcodec_parameters_from_context(sst->codecpar, enc) < 0)
            break;
        if (teletext) {
            // No encoder: the packets are made here.
            sst->codecpar->codec_id = AV_CODEC_ID_DVB_TELETEXT;
            sst->codecpar->width = sst->codecpar->height = 0;
        }
        sst->time_base = std::strcmp(placement.container, "mpegts") == 0 ? AVRational{1, 90000} : AVRational{1, 1000};
        av_dict_set(&sst->metadata, "language", "eng", 0);
        if (avio_open(&dst->pb, outName.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(dst, nullptr) < 0)
            break;
        // A white bar with a black border in the lower part of the picture.
        const int w = placement.w, h = placement.h;
        std::vector<uint8_t> index(size_t(w * h), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3)
                    index[size_t(y * w + x)] = 2;
        uint32_t palette[4] = {0x00000000, 0xffffffff, 0xff000000, 0xff808080};
        bool written = true;
        const int64_t start = src->start_time != AV_NOPTS_VALUE ? src->start_time : 0;
        for (int i = 0; teletext && written && i < 2 * int(Lines.size()); ++i) {
            const Line &line = Lines[i / 2];
            const QByteArray pes = TeletextPage(i % 2 ? QByteArray() : QByteArray(i ? "Second line" : "First teletext line"), placement.subtitlePage);
            if (av_new_packet(pkt, int(pes.size())) < 0) {
                written = false;
                break;
            }
            std::memcpy(pkt->data, pes.constData(), size_t(pes.size()));
            pkt->stream_index = sst->index;
            pkt->pts = pkt->dts = av_rescale_q(int64_t((i % 2 ? line.end : line.start) * AV_TIME_BASE) + start, AV_TIME_BASE_Q, sst->time_base);
            written = av_interleaved_write_frame(dst, pkt) >= 0;
        }
        for (const Line &line : teletext ? QList<Line>() : Lines) {
            AVSubtitleRect rect{};
            rect.type = SUBTITLE_BITMAP;
            rect.x = placement.x;
            rect.y = placement.y;
            rect.w = w;
            rect.h = h;
            rect.nb_colors = 4;
            rect.data[0] = index.data();
            rect.linesize[0] = w;
            rect.data[1] = reinterpret_cast<uint8_t *>(palette);
            AVSubtitleRect *rects[1] = {&rect};
            AVSubtitle sub{};
            sub.num_rects = 1;
            sub.rects = rects;
            sub.start_display_time = 0;
            sub.end_display_time = uint32_t(std::lround((line.end - line.start) * 1000));
            sub.pts = int64_t(line.start * AV_TIME_BASE);
            uint8_t buf[65536];
            const int size = avcodec_encode_subtitle(enc, buf, sizeof buf, &sub);
            if (size <= 0 || av_new_packet(pkt, size) < 0) {
                written = false;
                break;
            }
            std::memcpy(pkt->data, buf, size_t(size));
            pkt->stream_index = sst->index;
            // The film's time starts where its source's does (late in a transport stream).
            pkt->pts = pkt->dts = av_rescale_q(sub.pts + start, AV_TIME_BASE_Q, sst->time_base);
            pkt->duration = av_rescale_q(sub.end_display_time, AVRational{1, 1000}, sst->time_base);
            written = written && av_interleaved_write_frame(dst, pkt) >= 0;
            if (!placement.clears)
                continue;
            AVSubtitle clear{};
            clear.end_display_time = 1;
            clear.pts = int64_t(line.end * AV_TIME_BASE);
            const int cleared = avcodec_encode_subtitle(enc, buf, sizeof buf, &clear);
            if (cleared <= 0 || av_new_packet(pkt, cleared) < 0) {
                written = false;
                break;
            }
            std::memcpy(pkt->data, buf, size_t(cleared));
            pkt->stream_index = sst->index;
            pkt->pts = pkt->dts = av_rescale_q(clear.pts + start, AV_TIME_BASE_Q, sst->time_base);
            written = written && av_interleaved_write_frame(dst, pkt) >= 0;
        }
        while (written && av_read_frame(src, pkt) >= 0) {
            AVStream *to = dst->streams[pkt->stream_index];
            av_packet_rescale_ts(pkt, src->streams[pkt->stream_index]->time_base, to->time_base);
            pkt->pos = -1;
            written = av_interleaved_write_frame(dst, pkt) >= 0;
        }
        ok = written && av_write_trailer(dst) >= 0;
    } while (false);
    if (!ok)
        *error = QStringLiteral("could not add a DVD subtitle track to %1").arg(in);
    av_packet_free(&pkt);
    avcodec_free_context(&enc);
    if (dst) {
        avio_closep(&dst->pb);
        avformat_free_context(dst);
    }
    avformat_close_input(&src);
    return ok;
}

// Frequency of the output's sound from its zero crossings, over a second from its middle.
double ToneFrequency(const QString &path)
{
    AVFormatContext *in = nullptr;
    const QByteArray name = path.toUtf8();
    if (avformat_open_input(&in, name.constData(), nullptr, nullptr) < 0 || avformat_find_stream_info(in, nullptr) < 0)
        return -1;
    const AVCodec *codec = nullptr;
    const int a = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext *dec = a >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    double result = -1;
    if (dec && avcodec_parameters_to_context(dec, in->streams[a]->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0) {
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        std::vector<float> samples;
        auto take = [&] {
            while (avcodec_receive_frame(dec, frame) >= 0) {
                for (int i = 0; i < frame->nb_samples; ++i) {
                    float v = 0;
                    if (frame->format == AV_SAMPLE_FMT_S16P || frame->format == AV_SAMPLE_FMT_S16)
                        v = reinterpret_cast<const int16_t *>(frame->data[0])[frame->format == AV_SAMPLE_FMT_S16 ? i * frame->ch_layout.nb_channels : i];
                    else if (frame->format == AV_SAMPLE_FMT_FLTP)
                        v = reinterpret_cast<const float *>(frame->data[0])[i];
                    samples.push_back(v);
                }
            }
        };
        while (av_read_frame(in, pkt) >= 0) {
            if (pkt->stream_index == a && avcodec_send_packet(dec, pkt) >= 0)
                take();
            av_packet_unref(pkt);
        }
        avcodec_send_packet(dec, nullptr);
        take();
        const int rate = dec->sample_rate;
        const size_t from = size_t(rate / 2), to = from + size_t(rate);
        if (samples.size() >= to) {
            int crossings = 0;
            for (size_t i = from + 1; i < to; ++i)
                if ((samples[i - 1] < 0) != (samples[i] < 0))
                    ++crossings;
            result = crossings / 2.0;
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&dec);
    avformat_close_input(&in);
    return result;
}

enum class Part { Lower, Upper };

// Mean luma difference of two pictures in one third of the frame.
double PartDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int width, int height, Part part)
{
    const int from = part == Part::Lower ? height * 2 / 3 : 0;
    const int to = part == Part::Lower ? height : height / 3;
    double sum = 0;
    for (int y = from; y < to; ++y)
        for (int x = 0; x < width; ++x)
            sum += std::abs(int(a[size_t(y * width + x)]) - int(b[size_t(y * width + x)]));
    return sum / (double(to - from) * width);
}

struct Choice {
    int audio = MCL_TRACK_AUTO;
    int subtitles = MCL_TRACK_AUTO;
    QString file; // name inside the fixture folder
};


// One subpicture of a DVD output as a player decodes it: when it shows, in seconds of the
// picture, and which of the frame's pixels it covers.
struct Subpicture {
    double start = 0, end = 0;
    bool forced = false;
    std::vector<uint8_t> mask; // frame-sized, 1 where it is not transparent
};

struct SubpictureReport {
    int width = 0, height = 0;
    QList<int> ids;                  // MPEG stream ids, in stream order
    QList<QList<Subpicture>> streams; // in stream order
};

SubpictureReport DecodeSubpictures(const QString &path)
{
    SubpictureReport r;
    AVFormatContext *in = nullptr;
    const QByteArray name = path.toUtf8();
    if (avformat_open_input(&in, name.constData(), nullptr, nullptr) < 0 || avformat_find_stream_info(in, nullptr) < 0)
        return r;
    const int v = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) {
        avformat_close_input(&in);
        return r;
    }
    const AVStream *video = in->streams[v];
    r.width = video->codecpar->width;
    r.height = video->codecpar->height;
    const double origin = video->start_time != AV_NOPTS_VALUE ? video->start_time * av_q2d(video->time_base) : 0;
    std::vector<AVCodecContext *> decoders(in->nb_streams, nullptr);
    std::vector<int> order(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if (in->streams[i]->codecpar->codec_id != AV_CODEC_ID_DVD_SUBTITLE)
            continue;
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], in->streams[i]->codecpar);
        avcodec_open2(decoders[i], codec, nullptr);
        order[i] = int(r.streams.size());
        r.ids << in->streams[i]->id;
        r.streams << QList<Subpicture>();
    }
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(in, pkt) >= 0) {
        AVCodecContext *dec = decoders[size_t(pkt->stream_index)];
        AVSubtitle sub{};
        int got = 0;
        if (dec && avcodec_decode_subtitle2(dec, &sub, &got, pkt) >= 0 && got) {
            const double at = pkt->pts * av_q2d(in->streams[pkt->stream_index]->time_base) - origin;
            Subpicture s;
            s.start = at + sub.start_display_time / 1000.0;
            s.end = at + sub.end_display_time / 1000.0;
            s.mask.assign(size_t(r.width) * size_t(r.height), 0);
            for (unsigned i = 0; i < sub.num_rects; ++i) {
                const AVSubtitleRect *rect = sub.rects[i];
                s.forced = s.forced || (rect->flags & AV_SUBTITLE_FLAG_FORCED);
                const auto *palette = reinterpret_cast<const uint32_t *>(rect->data[1]);
                for (int y = 0; y < rect->h; ++y)
                    for (int x = 0; x < rect->w; ++x)
                        if ((palette[rect->data[0][y * rect->linesize[0] + x]] >> 24) != 0 && rect->y + y < r.height && rect->x + x < r.width)
                            s.mask[size_t((rect->y + y) * r.width + rect->x + x)] = 1;
            }
            if (sub.num_rects > 0)
                r.streams[order[size_t(pkt->stream_index)]] << s;
            avsubtitle_free(&sub);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (AVCodecContext *dec : decoders)
        avcodec_free_context(&dec);
    avformat_close_input(&in);
    return r;
}

// How well two masks agree: the pixels both cover over the pixels either covers.
double Overlap(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    size_t both = 0, either = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either ? double(both) / double(either) : 0;
}

// The pixels a burned-in line changed: its letters with their outline.
std::vector<uint8_t> BurnedMask(const std::vector<uint8_t> &with, const std::vector<uint8_t> &without)
{
    std::vector<uint8_t> mask(with.size());
    for (size_t i = 0; i < with.size(); ++i)
        mask[i] = std::abs(int(with[i]) - int(without[i])) > 24;
    return mask;
}

struct StreamChoice {
    QList<int> tracks;
    QStringList files; // names inside the fixture folder
};

} // namespace

// An ASS script of the usual size with `events` as its lines.
QByteArray AssScript(const QByteArray &events, const QByteArray &style = "Default,Liberation Sans,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1",
                     const QByteArray &size = "PlayResX: 384\nPlayResY: 288\n")
{
    return "[Script Info]\nScriptType: v4.00+\n" + size + "\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
           "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
           "Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: " + style + "\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, "
           "MarginR, MarginV, Effect, Text\n" + events;
}

QByteArray Dialogue(const QByteArray &text, const QByteArray &from = "0:00:01.00", const QByteArray &to = "0:00:03.00")
{
    return "Dialogue: 0," + from + "," + to + ",Default,,0,0,0,," + text + "\n";
}

// The peak memory of this process so far, in megabytes.
double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

Q_DECLARE_METATYPE(Choice)
Q_DECLARE_METATYPE(StreamChoice)
Q_DECLARE_METATYPE(Part)
Q_DECLARE_METATYPE(QList<Line>)

class TstMclSubtitles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir{QDir::tempPath() + "/fwsubs-XXXXXX"};
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // VCD, the smallest target: what matters is where and when lines appear.
    int32_t convert(const QString &source, const QString &output, double start, const Choice &choice, QString *errorText = nullptr)
    {
        const MclHandle engine = MclCreate();
        EngineRun run;
        SourceItem item{source};
        if (start > 0) {
            item.start = start;
            item.length = Seconds - start;
        }
        run.sources = {item};
        run.output = output;
        run.configure = [&](MclHandle e) {
            ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, MCL_QUALITY_FAST);
            if (choice.audio != MCL_TRACK_AUTO)
                MclAudioSetTrack(e, choice.audio);
            if (choice.subtitles != MCL_TRACK_AUTO)
                MclSubtitleSetTrack(e, choice.subtitles);
            if (!choice.file.isEmpty())
                MclSubtitleSetFile(e, path(choice.file).toUtf8().constData());
        };
        const int32_t result = run.run(engine);
        if (errorText)
            *errorText = run.errorText;
        MclFree(engine);
        return result;
    }

    // Converts `source` with and without subtitles and checks that they are in `part` of the
    // picture exactly while a line of `shown` is on, and that the sound is `frequency`.
    void verifyShown(const QString &source, const Choice &choice, double start, double frequency, Part part, const QList<Line> &shown)
    {
        const QString out = path(QStringLiteral("out_%1.mpg").arg(QTest::currentDataTag()).replace(' ', '_'));
        const QString bare = out + ".bare.mpg";
        QString error;
        QCOMPARE(convert(path(source), out, start, choice, &error), 0);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(std::abs(ToneFrequency(out) - frequency) < frequency * 0.03);

        Choice without = choice;
        without.subtitles = MCL_SUBTITLES_NONE;
        without.file.clear();
        QCOMPARE(convert(path(source), bare, start, without), 0);
        const MediaReport report = ReadMedia(out);
        const auto with = DecodeLuma(out, 1000);
        const auto plain = DecodeLuma(bare, 1000);
        QVERIFY(!with.empty());
        QCOMPARE(with.size(), plain.size());
        const double rate = report.frameRate;
        int onFrames = 0;
        for (size_t i = 0; i < with.size(); ++i) {
            const double t = double(i) / rate;
            bool on = false, off = true;
            for (const Line &l : shown) {
                on = on || (t >= l.start + 0.05 && t < l.end - 0.05);
                off = off && (t < l.start - 0.05 || t >= l.end + 0.05);
            }
            const double d = PartDifference(with[i], plain[i], report.width, report.height, part);
            if (on) {
                ++onFrames;
                QVERIFY2(d > 1.0, qPrintable(QStringLiteral("no subtitle at %1 s (difference %2)").arg(t).arg(d)));
            } else if (off) {
                QVERIFY2(d < 0.5, qPrintable(QStringLiteral("a subtitle at %1 s (difference %2)").arg(t).arg(d)));
            }
        }
        QVERIFY(shown.isEmpty() || onFrames > 0);
    }


    // DVD of `source` with the subtitle streams of `streams` and, when given, one track or file
    // burned in; 16:9 when `wide`.
    int32_t convertDvd(const QString &source, const QString &output, const StreamChoice &streams, const Choice &burned, bool wide,
                       QString *errorText = nullptr, QString *notes = nullptr)
    {
        const MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = {SourceItem{source}};
        run.output = output;
        run.configure = [&](MclHandle e) {
            ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, wide ? MCL_ASPECT_16_9 : MCL_ASPECT_4_3, MCL_QUALITY_FAST);
            MclSubtitleSetTrack(e, burned.subtitles == MCL_TRACK_AUTO ? MCL_SUBTITLES_NONE : burned.subtitles);
            if (!burned.file.isEmpty())
                MclSubtitleSetFile(e, path(burned.file).toUtf8().constData());
            const std::vector<int32_t> numbers(streams.tracks.begin(), streams.tracks.end());
            MclSubtitleSetStreams(e, numbers.data(), int32_t(numbers.size()));
            for (const QString &file : streams.files)
                MclSubtitleAddStreamFile(e, path(file).toUtf8().constData());
        };
        const int32_t result = run.run(engine);
        if (errorText)
            *errorText = run.errorText;
        if (notes)
            *notes = QString::fromUtf8(MclGetNotes(engine));
        MclFree(engine);
        return result;
    }

    void makeTwoTextTracks()
    {
        if (QFile::exists(path("two_texts.mkv")))
            return;
        QString error;
        QVERIFY(WriteFile(path("de.srt"), "1\n00:00:01,000 --> 00:00:02,000\nGuten Tag, wie geht es Ihnen heute Abend?\n\n"
                                          "2\n00:00:03,000 --> 00:00:03,600\nDanke, sehr gut, und Ihnen auch?\n\n"));
        QVERIFY(WriteFile(path("en.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHi!\n\n2\n00:00:03,000 --> 00:00:03,600\nFine.\n\n"));
        QVERIFY2(Ffmpeg(Inputs() + QStringList{"-i", path("de.srt"), "-i", path("en.srt"), "-map", "0:v", "-map", "1:a", "-map", "3:s", "-map", "4:s"} + Video
                            + QStringList{"-c:a", "mp2", "-c:s", "srt", "-metadata:s:s:0", "language=deu", "-metadata:s:s:1", "language=eng",
                                          path("two_texts.mkv")},
                        &error),
                 qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("FW_KEEP"));
        QString error;
        QVERIFY(WriteFile(path("lines.srt"), SrtText.toUtf8()));
        QVERIFY(WriteFile(path("styled.ass"), AssText.toUtf8()));
        // Two sounds, the German one the default, and an English text track.
        QVERIFY2(Ffmpeg(Inputs() + QStringList{"-i", path("lines.srt"), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s"} + Video
                            + QStringList{"-c:a", "mp2", "-c:s", "srt", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=deu",
                                          "-disposition:a:0", "0", "-disposition:a:1", "default", "-metadata:s:s:0", "language=eng",
                                          "-disposition:s:0", "0", path("two_sounds.mkv")},
                        &error),
                 qPrintable(error));
        // MP4 text (mov_text).
        QVERIFY2(Ffmpeg(Inputs() + QStringList{"-i", path("lines.srt"), "-map", "0:v", "-map", "1:a", "-map", "3:s"} + Video
                            + QStringList{"-c:a", "aac", "-c:s", "mov_text", "-metadata:s:s:0", "language=eng", path("mp4text.mp4")},
                        &error),
                 qPrintable(error));
        // A forced English track with English sound, and one in German with English sound.
        for (const QString &lang : {QStringLiteral("eng"), QStringLiteral("deu")})
            QVERIFY2(Ffmpeg(Inputs() + QStringList{"-i", path("lines.srt"), "-map", "0:v", "-map", "1:a", "-map", "3:s"} + Video
                                + QStringList{"-c:a", "mp2", "-c:s", "srt", "-metadata:s:a:0", "language=eng", "-metadata:s:s:0",
                                              "language=" + lang, "-disposition:s:0", "forced", path("forced_" + lang + ".mkv")},
                            &error),
                     qPrintable(error));
        // Pictures only, for the DVD subtitles and the files beside the film.
        QVERIFY2(Ffmpeg(Inputs() + QStringList{"-map", "0:v", "-map", "1:a"} + Video + QStringList{"-c:a", "mp2", path("plain.mkv")}, &error),
                 qPrintable(error));
        QVERIFY2(AddDvdSubtitles(path("plain.mkv"), path("dvdsub.mkv"), &error), qPrintable(error));
        QVERIFY(QDir().mkpath(path("beside")));
        QVERIFY2(Ffmpeg(Inputs() + QStringList{"-map", "0:v", "-map", "1:a"} + Video + QStringList{"-c:a", "aac", path("beside/film.mp4")}, &error),
                 qPrintable(error));
        // Windows-1252, as most old subtitle files are; for these letters the same bytes as Latin-1.
        QVERIFY(WriteFile(path("beside/film.srt"), SrtText.toLatin1()));
        QVERIFY(WriteFile(path("beside/film.de.forced.ass"), AssText.toUtf8()));
        QVERIFY(WriteFile(path("not_subtitles.srt"), QByteArray(4000, '\x7f')));
        // Lists that name another file, dressed as subtitle files.
        QVERIFY(WriteFile(path("list.srt"), "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\nlines.srt\n#EXT-X-ENDLIST\n"));
        QVERIFY(WriteFile(path("concat.srt"), "ffconcat version 1.0\nfile lines.srt\n"));
        // UTF-16 with its byte order mark, both ways round.
        QByteArray le("\xff\xfe", 2), be("\xfe\xff", 2);
        for (const QChar c : SrtText) {
            const char16_t u = c.unicode();
            le += char(u & 0xff);
            le += char(u >> 8);
            be += char(u >> 8);
            be += char(u & 0xff);
        }
        QVERIFY(WriteFile(path("utf16le.srt"), le));
        QVERIFY(WriteFile(path("utf16be.srt"), be));
        QVERIFY(WriteFile(path("styled.vtt"), "WEBVTT\n\nSTYLE\n::cue {\n  color: yellow;\n}\n\nNOTE made by the test\n\n"
                                              "00:00:01.000 --> 00:00:02.000\nFirst line\n\nNOTE between the cues\n\n"
                                              "00:00:03.000 --> 00:00:03.600\nSecond line\n"));
        // A broadcast's picture size, with DVB subtitles placed for the standard 720x576 display
        // their track does not name (FFmpeg's encoder writes no display definition, as many
        // broadcasters do not): a bar in its lower part.
        QVERIFY2(Ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=gray:s=1920x1080:r=25:d=%1").arg(Seconds), "-f", "lavfi", "-i",
                         QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(Seconds), "-c:v", "mpeg2video", "-q:v", "4", "-g",
                         "12", "-c:a", "mp2", path("hd.ts")},
                        &error),
                 qPrintable(error));
        Placement dvb;
        dvb.codec = AV_CODEC_ID_DVB_SUBTITLE;
        dvb.canvasW = 720;
        dvb.canvasH = 576;
        dvb.x = 60;
        dvb.y = 470;
        dvb.w = 600;
        dvb.h = 50;
        dvb.container = "mpegts";
        dvb.clears = true;
        QVERIFY2(AddDvdSubtitles(path("hd.ts"), path("dvbsub.ts"), &error, dvb), qPrintable(error));
        Placement teletext;
        teletext.codec = AV_CODEC_ID_DVB_TELETEXT;
        teletext.container = "mpegts";
        QVERIFY2(AddDvdSubtitles(path("hd.ts"), path("teletext.ts"), &error, teletext), qPrintable(error));
        teletext.subtitlePage = false;
        QVERIFY2(AddDvdSubtitles(path("hd.ts"), path("teletext_pages.ts"), &error, teletext), qPrintable(error));
        QVERIFY(WriteFile(path("no_cues.vtt"), "WEBVTT\n\nSTYLE\n::cue { color: red }\n\nNOTE nothing else\n"));
    }

    void chosenTracks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<Part>("part");
        QTest::addColumn<QList<Line>>("shown"); // in seconds of the output

        const QList<Line> none;
        const QList<Line> fromMid{{3.0 - 2.5, 3.6 - 2.5}};
        QTest::addRow("mkv default sound is the German one, no subtitles") << "two_sounds.mkv" << Choice{} << 0.0 << 1000.0 << Part::Lower << none;
        QTest::addRow("mkv English sound and English text") << "two_sounds.mkv" << Choice{1, 1} << 0.0 << 440.0 << Part::Lower << Lines;
        QTest::addRow("mkv English text from mid-film") << "two_sounds.mkv" << Choice{1, 1} << 2.5 << 440.0 << Part::Lower << fromMid;
        QTest::addRow("mkv subtitles none") << "two_sounds.mkv" << Choice{2, MCL_SUBTITLES_NONE} << 0.0 << 1000.0 << Part::Lower << none;
        QTest::addRow("mp4 text track") << "mp4text.mp4" << Choice{0, 1} << 0.0 << 440.0 << Part::Lower << Lines;
        QTest::addRow("mkv DVD pictures") << "dvdsub.mkv" << Choice{0, 1} << 0.0 << 440.0 << Part::Lower << Lines;
        QTest::addRow("mkv DVD pictures from mid-film") << "dvdsub.mkv" << Choice{0, 1} << 2.5 << 440.0 << Part::Lower << fromMid;
        QTest::addRow("srt in Windows-1252 beside mp4") << "beside/film.mp4" << Choice{0, 2} << 0.0 << 440.0 << Part::Lower << Lines;
        QTest::addRow("srt beside mp4 from mid-film") << "beside/film.mp4" << Choice{0, 2} << 2.5 << 440.0 << Part::Lower << fromMid;
        QTest::addRow("ass file keeps its top style") << "plain.mkv" << Choice{0, 0, "styled.ass"} << 0.0 << 440.0 << Part::Upper << Lines;
        QTest::addRow("forced track in the sound's language") << "forced_eng.mkv" << Choice{} << 0.0 << 440.0 << Part::Lower << Lines;
        QTest::addRow("forced track in another language") << "forced_deu.mkv" << Choice{} << 0.0 << 440.0 << Part::Lower << none;
        QTest::addRow("forced file in another language beside") << "beside/film.mp4" << Choice{} << 0.0 << 440.0 << Part::Upper << none;
        QTest::addRow("srt in UTF-16 little-endian") << "plain.mkv" << Choice{0, 0, "utf16le.srt"} << 0.0 << 440.0 << Part::Lower << Lines;
        QTest::addRow("srt in UTF-16 big-endian") << "plain.mkv" << Choice{0, 0, "utf16be.srt"} << 0.0 << 440.0 << Part::Lower << Lines;
        QTest::addRow("WebVTT with STYLE and NOTE blocks") << "plain.mkv" << Choice{0, 0, "styled.vtt"} << 0.0 << 440.0 << Part::Lower << Lines;
        QTest::addRow("WebVTT from mid-film") << "plain.mkv" << Choice{0, 0, "styled.vtt"} << 2.5 << 440.0 << Part::Lower << fromMid;
    }

    void broadcastRecordings_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<double>("start");
        QTest::addColumn<Part>("part");
        QTest::addColumn<QList<Line>>("shown");
        QTest::addColumn<bool>("wide"); // the line spans most of the picture's width

        const QList<Line> fromMid{{3.0 - 2.5, 3.6 - 2.5}};
        QTest::addRow("1080 DVB without display definition") << "dvbsub.ts" << Choice{0, 1} << 0.0 << Part::Lower << Lines << true;
        QTest::addRow("1080 DVB from mid-film") << "dvbsub.ts" << Choice{0, 1} << 2.5 << Part::Lower << fromMid << true;
        QTest::addRow("1080 teletext subtitle page") << "teletext.ts" << Choice{0, 1} << 0.0 << Part::Lower << Lines << false;
        QTest::addRow("1080 teletext from mid-film") << "teletext.ts" << Choice{0, 1} << 2.5 << Part::Lower << fromMid << false;
    }

    // Catches DVB subtitles laid out for the picture's size instead of the 720x576 display
    // they are made for (on an HD recording they landed small in the upper half), and
    // teletext subtitles silently dropped.
    void broadcastRecordings()
    {
        QFETCH(QString, source);
        QFETCH(Choice, choice);
        QFETCH(double, start);
        QFETCH(Part, part);
        QFETCH(QList<Line>, shown);
        QFETCH(bool, wide);
        verifyShown(source, choice, start, 440.0, part, shown);
        if (QTest::currentTestFailed() || !wide || start > 0)
            return;
        // The bar spans 600 of the display's 720 columns: scaled with the picture, not kept at
        // its pixel size.
        const QString out = path(QStringLiteral("out_%1.mpg").arg(QTest::currentDataTag()).replace(' ', '_'));
        const MediaReport report = ReadMedia(out);
        const auto with = DecodeLuma(out, 1000), plain = DecodeLuma(out + ".bare.mpg", 1000);
        const size_t at = size_t(1.5 * report.frameRate);
        int left = report.width, right = -1;
        for (int y = report.height * 2 / 3; y < report.height; ++y)
            for (int x = 0; x < report.width; ++x)
                if (std::abs(int(with[at][size_t(y * report.width + x)]) - int(plain[at][size_t(y * report.width + x)])) > 40) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        QVERIFY2(right - left > report.width * 0.7, qPrintable(QStringLiteral("the bar spans %1 to %2 of %3").arg(left).arg(right).arg(report.width)));
    }

    // Catches the wrong sound, subtitles missing, late, early, off their place or shown when
    // nobody asked, and ranges that show the film's first lines instead of their own.
    void chosenTracks()
    {
        QFETCH(QString, source);
        QFETCH(Choice, choice);
        QFETCH(double, start);
        QFETCH(double, frequency);
        QFETCH(Part, part);
        QFETCH(QList<Line>, shown);
        verifyShown(source, choice, start, frequency, part, shown);
    }

    // Catches text read in the wrong character set: the Windows-1252 file beside the film must
    // give the very picture of the same lines written in UTF-8.
    void oldCharacterSetGivesTheSameLetters()
    {
        QVERIFY(WriteFile(path("utf8.srt"), SrtText.toUtf8()));
        QVERIFY(WriteFile(path("mangled.srt"), QString::fromLatin1(SrtText.toUtf8()).toUtf8()));
        const QString fromOld = path("cp1252.mpg"), fromUtf8 = path("utf8.mpg"), fromMangled = path("mangled.mpg");
        QCOMPARE(convert(path("beside/film.mp4"), fromOld, 0, Choice{0, 2}), 0);
        QCOMPARE(convert(path("beside/film.mp4"), fromUtf8, 0, Choice{0, 0, "utf8.srt"}), 0);
        QCOMPARE(convert(path("beside/film.mp4"), fromMangled, 0, Choice{0, 0, "mangled.srt"}), 0);
        const MediaReport report = ReadMedia(fromOld);
        const auto a = DecodeLuma(fromOld, 1000), b = DecodeLuma(fromUtf8, 1000), c = DecodeLuma(fromMangled, 1000);
        QVERIFY(a.size() > 40 && a.size() == b.size() && b.size() == c.size());
        // 1.5 s: the first line, full of accented letters.
        const size_t at = size_t(1.5 * report.frameRate);
        QVERIFY(PartDifference(a[at], b[at], report.width, report.height, Part::Lower) < 0.2);
        // The comparison can tell letters apart: the same bytes read the wrong way differ.
        QVERIFY(PartDifference(b[at], c[at], report.width, report.height, Part::Lower) > 0.5);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QString>("named");

        QTest::addRow("file that is not subtitles") << "plain.mkv" << Choice{0, 0, "not_subtitles.srt"} << "not_subtitles.srt";
        QTest::addRow("subtitle file that is missing") << "plain.mkv" << Choice{0, 0, "missing.srt"} << "missing.srt";
        QTest::addRow("playlist dressed as srt") << "plain.mkv" << Choice{0, 0, "list.srt"} << "list.srt\" is not a subtitle file";
        QTest::addRow("file list dressed as srt") << "plain.mkv" << Choice{0, 0, "concat.srt"} << "concat.srt\" is not a subtitle file";
        QTest::addRow("subtitle track the source lacks") << "two_sounds.mkv" << Choice{0, 2} << "no subtitle track 2";
        QTest::addRow("sound track the source lacks") << "two_sounds.mkv" << Choice{3, 0} << "no sound track 3";
    }

    // Catches bad choices that convert silently without what was asked for, or fail without
    // saying which file.
    void refused()
    {
        QFETCH(QString, source);
        QFETCH(Choice, choice);
        QFETCH(QString, named);
        QString error;
        const QString out = path("refused.mpg");
        QVERIFY(convert(path(source), out, 0, choice, &error) != 0);
        QVERIFY2(error.contains(named), qPrintable(error));
        QVERIFY(!QFile::exists(out));
    }

    void hostileSubtitleFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("megabytes"); // what the conversion may add to the peak
        QTest::addColumn<QString>("note");     // in the engine's notes; empty: none

        QTest::addRow("huge letters") << AssScript(Dialogue("{\\fs400\\fscx5000\\fscy5000}W")) << "huge.ass" << 150.0 << "";
        QTest::addRow("letters grown by relative sizes") << AssScript(Dialogue("{" + QByteArray("\\fs+10").repeated(300) + "}Some words of text")) << "grown.ass"
                                                         << 150.0 << "";
        QTest::addRow("huge border, shadow and blur") << AssScript(Dialogue("{\\bord5000\\shad5000\\blur5000\\be1000}Text")) << "blur.ass"
                                                      << 150.0 << "";
        QTest::addRow("huge drawing") << AssScript(Dialogue("{\\p1}m 0 0 l 100000000 0 100000000 100000000 0 100000000{\\p0}")) << "drawing.ass"
                                      << 150.0 << "";
        QTest::addRow("style of enormous size")
            << AssScript(Dialogue("Text"), "Default,Liberation Sans,100000,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100000,100000,0,0,1,100000,0,2,10,10,10,1")
            << "style.ass" << 150.0 << "";
        QTest::addRow("script a pixel wide") << AssScript(Dialogue("Text"), {}, "PlayResX: 1\nPlayResY: 100000\n") << "narrow.ass" << 150.0 << "";
        QByteArray blurred;
        for (int i = 0; i < 64; ++i)
            blurred += Dialogue("{\\fs144\\fscx200\\fscy200\\bord14\\blur14\\shad14\\pos(" + QByteArray::number(150 + i) + ",280)}"
                                + QByteArray("Letters of the largest size allowed, blurred, bordered and shadowed ").repeated(3));
        QTest::addRow("many lines of the largest blurred letters") << AssScript(blurred) << "blurred.ass" << 150.0 << "left out";
        QTest::addRow("thousand lines at once") << AssScript(Dialogue("{\\fs40}Line of text").repeated(1000)) << "crowd.ass" << 150.0 << "left out";
        QByteArray longLine = "1\n00:00:01,000 --> 00:00:03,000\n";
        while (longLine.size() < (1 << 20))
            longLine += "word ";
        QTest::addRow("1 MB single-line srt") << longLine << "long.srt" << 60.0 << "";
        QByteArray many = SrtText.toUtf8();
        // Four lines each, after the eight of the two shown.
        for (int i = 0; 8 + 4 * i < 100000; ++i) {
            const int at = 10 + i;
            many += QStringLiteral("%1\n%2:%3:%4,000 --> %2:%3:%4,900\n").arg(i + 3).arg(at / 3600, 2, 10, QChar('0')).arg(at / 60 % 60, 2, 10, QChar('0')).arg(at % 60, 2, 10, QChar('0')).toUtf8()
                + QByteArray("A line of a long film, long enough to make the file about five megabytes in all, ").repeated(2) + "\n\n";
        }
        QTest::addRow("5 MB srt of 100,000 lines") << many << "many.srt" << 60.0 << "";
    }

    // Catches subtitle files that make a conversion run for minutes and take gigabytes: each
    // converts, shows something, stays within a generous memory bound and says what it left out.
    void hostileSubtitleFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(double, megabytes);
        QFETCH(QString, note);
        QVERIFY(WriteFile(path(name), content));
        const QString out = path("hostile_" + name + ".mpg");
        const double before = PeakMegabytes();
        const MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = {SourceItem{path("plain.mkv")}};
        run.output = out;
        run.configure = [&](MclHandle e) {
            ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, MCL_QUALITY_FAST);
            MclSubtitleSetFile(e, path(name).toUtf8().constData());
        };
        QCOMPARE(run.run(engine), 0);
        const QString notes = QString::fromUtf8(MclGetNotes(engine));
        MclFree(engine);
        const double grown = PeakMegabytes() - before;
        QVERIFY2(grown < megabytes, qPrintable(QStringLiteral("the peak grew by %1 MB").arg(grown)));
        if (note.isEmpty())
            QVERIFY2(notes.isEmpty(), qPrintable(notes));
        else
            QVERIFY2(notes.contains(note) && notes.contains(name), qPrintable(notes));
        if (!QFile::exists(path("bare.mpg")))
            QCOMPARE(convert(path("plain.mkv"), path("bare.mpg"), 0, Choice{0, MCL_SUBTITLES_NONE}), 0);
        const MediaReport report = ReadMedia(out);
        const auto with = DecodeLuma(out, 1000), plain = DecodeLuma(path("bare.mpg"), 1000);
        QCOMPARE(with.size(), plain.size());
        const size_t at = size_t(1.5 * report.frameRate);
        const double shown = PartDifference(with[at], plain[at], report.width, report.height, Part::Lower)
            + PartDifference(with[at], plain[at], report.width, report.height, Part::Upper);
        QVERIFY2(shown > 0.5, qPrintable(QStringLiteral("nothing shown (difference %1)").arg(shown)));
    }

    // Catches a Stop that waits for the subtitles: aborted while hostile lines are drawn, the
    // conversion ends promptly with nothing left in the output's folder.
    void abortWhileHostileLinesAreDrawn()
    {
        QVERIFY(QDir().mkpath(path("aborted")));
        QVERIFY(WriteFile(path("aborted.ass"), AssScript(Dialogue("{\\fs400\\fscx5000\\fscy5000\\blur5000}" + QByteArray("W").repeated(500), "0:00:00.00",
                                                                  "0:00:04.00"))));
        const MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = {SourceItem{path("plain.mkv")}};
        run.output = path("aborted/out.mpg");
        run.configure = [&](MclHandle e) {
            ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, MCL_QUALITY_FAST);
            MclSubtitleSetFile(e, path("aborted.ass").toUtf8().constData());
        };
        QElapsedTimer sinceAbort;
        run.onProgress = [&](MclHandle e, int code, int frames) {
            if (code == MCL_PROGRESS_FRAMES && frames > 0 && !sinceAbort.isValid()) {
                sinceAbort.start();
                MclAbort(e);
            }
        };
        QVERIFY(run.run(engine) != 0);
        MclFree(engine);
        QVERIFY(sinceAbort.isValid());
        QVERIFY2(sinceAbort.elapsed() < 10000, qPrintable(QStringLiteral("%1 ms after the abort").arg(sinceAbort.elapsed())));
        QCOMPARE(QDir(path("aborted")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    }

    void boundedLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bounded"); // for a script 384x288
        QTest::addColumn<double>("budget");   // square pixels of the script the line may cover

        QTest::addRow("ordinary tags kept as written") << "{\\fs20\\fscx90\\bord2.5\\blur1\\pos(10,20)}Hello" << "{\\fs20\\fscx90\\bord2.5\\blur1\\pos(10,20)}Hello" << HUGE_VAL;
        QTest::addRow("font size to half the height") << "{\\fs400}W" << "{\\fs144}W" << HUGE_VAL;
        QTest::addRow("scales to 200 percent") << "{\\fscx5000\\fscy-5000}W" << "{\\fscx200\\fscy-200}W" << HUGE_VAL;
        QTest::addRow("borders and shadows to a twentieth") << "{\\bord500\\xshad-90\\ybord20}W" << "{\\bord14.4\\xshad-14.4\\ybord14.4}W" << HUGE_VAL;
        QTest::addRow("blur and edge blur") << "{\\blur100\\be500}W" << "{\\blur14.4\\be20}W" << HUGE_VAL;
        QTest::addRow("inside an animation") << "{\\t(0,500,\\fscx900\\fs999)}W" << "{\\t(0,500,\\fscx200\\fs144)}W" << HUGE_VAL;
        QTest::addRow("relative sizes dropped") << "{\\fs+10\\fs-3\\fs30}W" << "{\\fs30}W" << HUGE_VAL;
        QTest::addRow("drawing coordinates") << "{\\p1}m 0 0 l 5000 -9000{\\p0}" << "{\\p1}m 0 0 l 768 -768{\\p0}" << HUGE_VAL;
        QTest::addRow("number after blanks") << "{\\fs  400\\bord\t90}W" << "{\\fs144\\bord14.4}W" << HUGE_VAL;
        QTest::addRow("number with an exponent") << "{\\fs1e9\\fscx2E+4}W" << "{\\fs144\\fscx200}W" << HUGE_VAL;
        QTest::addRow("vector clip coordinates") << "{\\clip(m 0 0 l 100000 0 100000 1e9)}W" << "{\\clip(m 0 0 l 768 0 768 768)}W" << HUGE_VAL;
        QTest::addRow("rectangle clip kept") << "{\\clip(0,0,100000,20)}W" << "{\\clip(0,0,100000,20)}W" << HUGE_VAL;
        QTest::addRow("drawing level") << "{\\p30}m 0 0" << "{\\p4}m 0 0" << HUGE_VAL;
        // Eight pictures' worth: ten letters the height of the picture (290 x 290 with their
        // outline) fit, the eleventh does not.
        const double screens = mcl::SubtitleLimits::MaxInkScreens * 384 * 288;
        QTest::addRow("letters beyond the area cut") << "{\\fs144\\fscx200\\fscy200}" + QString(20, 'W') << "{\\fs144\\fscx200\\fscy200}" + QString(10, 'W') << screens;
        QTest::addRow("spaces and breaks cost nothing") << "{\\fs144\\fscx200\\fscy200}WWWWW \\N WWWWW\\hW" << "{\\fs144\\fscx200\\fscy200}WWWWW \\N WWWWW\\h" << screens;
        QTest::addRow("animated size counts at its largest") << "{\\fscx200\\fscy200\\t(\\fs144)\\fs10}" + QString(20, 'W') << "{\\fscx200\\fscy200\\t(\\fs144)\\fs10}" + QString(10, 'W') << screens;
        QTest::addRow("reset to the style") << "{\\fs144\\fscx200\\fscy200\\r}" + QString(20, 'W') << "{\\fs144\\fscx200\\fscy200\\r}" + QString(20, 'W') << screens;
        QTest::addRow("drawing beyond the area left out") << "{\\fscx200\\fscy200\\p1}m 0 0 l 768 768 0 768{\\p0}Text" << "{\\fscx200\\fscy200\\p1}" << screens;
        QTest::addRow("text is not a tag") << "fs400 \\fs400 100000" << "fs400 \\fs400 100000" << HUGE_VAL;
    }

    // Catches override tags that let one line cost without bound (in size or in the area its
    // letters cover), and bounds that change the lines of ordinary files.
    void boundedLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, bounded);
        QFETCH(double, budget);
        QCOMPARE(QString::fromStdString(mcl::boundedLineText(text.toStdString(), 384, 288, mcl::InkSizes{}, budget)), bounded);
    }

    // Catches the cut of a long line falling inside a tag block or a letter.
    void longLineCutOutsideTags()
    {
        std::string text = std::string(mcl::SubtitleLimits::MaxLineBytes - 3, 'a') + "{\\fs20}" + "\xc3\xa9\xc3\xa9" + std::string(100000, 'b');
        const std::string bounded = mcl::boundedLineText(text, 384, 288);
        QVERIFY(bounded.size() <= mcl::SubtitleLimits::MaxLineBytes);
        QCOMPARE(bounded, std::string(mcl::SubtitleLimits::MaxLineBytes - 3, 'a'));
        const std::string letters = std::string(mcl::SubtitleLimits::MaxLineBytes - 1, 'a') + "\xc3\xa9";
        QCOMPARE(mcl::boundedLineText(letters, 384, 288), std::string(mcl::SubtitleLimits::MaxLineBytes - 1, 'a'));
    }

    // Catches FFmpeg's own lines on the terminal: they go to the log file when one is set, and
    // nowhere once it is taken back.
    void libraryLinesGoToTheLog()
    {
        const QString log = path("engine.log"), err = path("stderr.txt");
        QCOMPARE(MclSetLogFile(log.toUtf8().constData()), 0);
        std::fflush(stderr);
        const int saved = dup(2);
        QFile errFile(err);
        QVERIFY(errFile.open(QIODevice::WriteOnly));
        dup2(errFile.handle(), 2);
        static const AVClass decoderClass = {"mpeg2video", av_default_item_name, nullptr, LIBAVUTIL_VERSION_INT};
        const AVClass *cls = &decoderClass;
        const AVClass **object = &cls;
        av_log(object, AV_LOG_ERROR, "Invalid frame dimensions %dx%d.\n", 0, 0);
        QCOMPARE(MclSetLogFile(nullptr), 0);
        av_log(object, AV_LOG_ERROR, "After the log was taken back.\n");
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        errFile.close();
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        QVERIFY2(written.contains("[mpeg2video @ 0x") && written.contains("] Invalid frame dimensions 0x0."), written.constData());
        QVERIFY(!written.contains("After the log"));
        QFile e(err);
        QVERIFY(e.open(QIODevice::ReadOnly));
        QCOMPARE(e.readAll(), QByteArray());
        QVERIFY(MclSetLogFile(path("no/such/folder/engine.log").toUtf8().constData()) != 0);
        QVERIFY(QString::fromUtf8(MclGetErrorStr()).contains("engine.log"));
    }

    // Catches FRAMEWELL_VERBOSE ignored, or left on: with it, library lines reach standard
    // error; without it again, nothing does.
    void verboseLinesGoToStandardError()
    {
        static const AVClass decoderClass = {"mpeg2video", av_default_item_name, nullptr, LIBAVUTIL_VERSION_INT};
        const AVClass *cls = &decoderClass;
        const AVClass **object = &cls;
        const QString err = path("verbose.txt");
        std::fflush(stderr);
        const int saved = dup(2);
        QFile errFile(err);
        QVERIFY(errFile.open(QIODevice::WriteOnly));
        dup2(errFile.handle(), 2);
        qputenv("FRAMEWELL_VERBOSE", "1");
        MclFree(MclCreate());
        av_log(object, AV_LOG_WARNING, "Shown when verbose.\n");
        qunsetenv("FRAMEWELL_VERBOSE");
        MclFree(MclCreate());
        av_log(object, AV_LOG_WARNING, "Never shown.\n");
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        errFile.close();
        QFile e(err);
        QVERIFY(e.open(QIODevice::ReadOnly));
        const QByteArray written = e.readAll();
        QVERIFY2(written.contains("[mpeg2video @ 0x") && written.contains("] Shown when verbose."), written.constData());
        QVERIFY(!written.contains("Never shown"));
    }

    // Catches a choice that leaks into the next task: the second conversion on the same
    // engine, without choice calls, has the default sound and no subtitles.
    void choiceHoldsForOneConversion()
    {
        const MclHandle engine = MclCreate();
        for (int round = 0; round < 2; ++round) {
            EngineRun run;
            run.sources = {SourceItem{path("two_sounds.mkv")}};
            run.output = path(QStringLiteral("round%1.mpg").arg(round));
            run.configure = [&](MclHandle e) {
                ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, MCL_QUALITY_FAST);
                if (round == 0) {
                    MclAudioSetTrack(e, 1);
                    MclSubtitleSetTrack(e, 1);
                }
            };
            QCOMPARE(run.run(engine), 0);
        }
        MclFree(engine);
        QVERIFY(std::abs(ToneFrequency(path("round0.mpg")) - 440) < 15);
        QVERIFY(std::abs(ToneFrequency(path("round1.mpg")) - 1000) < 30);
        const MediaReport report = ReadMedia(path("round1.mpg"));
        const auto first = DecodeLuma(path("round0.mpg"), 1000), second = DecodeLuma(path("round1.mpg"), 1000);
        const size_t at = size_t(1.5 * report.frameRate);
        QVERIFY(PartDifference(first[at], second[at], report.width, report.height, Part::Lower) > 1.0);
    }

    void leftOutWithNote_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QString>("note");

        QTest::addRow("WebVTT without cues") << "plain.mkv" << Choice{0, 0, "no_cues.vtt"} << "no_cues.vtt\" holds no lines";
        QTest::addRow("teletext without subtitle pages") << "teletext_pages.ts" << Choice{0, 1} << "teletext_pages.ts\" holds no lines";
    }

    // Catches subtitles that were asked for and silently left out: the conversion succeeds
    // without them, and the engine's note names the track's file.
    void leftOutWithNote()
    {
        QFETCH(QString, source);
        QFETCH(Choice, choice);
        QFETCH(QString, note);
        const MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = {SourceItem{path(source)}};
        run.output = path("noted.mpg");
        run.configure = [&](MclHandle e) {
            ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, MCL_QUALITY_FAST);
            if (choice.subtitles != MCL_TRACK_AUTO)
                MclSubtitleSetTrack(e, choice.subtitles);
            if (!choice.file.isEmpty())
                MclSubtitleSetFile(e, path(choice.file).toUtf8().constData());
        };
        QCOMPARE(run.run(engine), 0);
        const QString notes = QString::fromUtf8(MclGetNotes(engine));
        MclFree(engine);
        QVERIFY2(notes.contains(note) && notes.contains("without subtitles"), qPrintable(notes));
        QVERIFY(ReadMedia(path("noted.mpg")).ok);
    }

    // Catches a source refused (or subtitles silently dropped) when its forced subtitle file
    // cannot be read: it converts, and the engine's note names the file.
    void unreadableSubtitlesConvertWithNote()
    {
        QVERIFY(QDir().mkpath(path("broken")));
        QVERIFY(QFile::copy(path("beside/film.mp4"), path("broken/film.mp4")));
        QVERIFY(WriteFile(path("broken/film.forced.srt"), QByteArray(3000, '\x7f')));
        const MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = {SourceItem{path("broken/film.mp4")}};
        run.output = path("broken.mpg");
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, MCL_QUALITY_FAST); };
        QCOMPARE(run.run(engine), 0);
        const QString notes = QString::fromUtf8(MclGetNotes(engine));
        QVERIFY2(notes.contains("film.forced.srt"), qPrintable(notes));
        MclFree(engine);
        QVERIFY(ReadMedia(path("broken.mpg")).ok);
    }


    void subpictureStreams_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<StreamChoice>("streams");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("different"); // each stream's lines differ from the next one's

        QTest::addRow("two text tracks") << "two_texts.mkv" << StreamChoice{{1, 2}, {}} << false << false << true;
        QTest::addRow("forced text track on 16:9") << "forced_eng.mkv" << StreamChoice{{1}, {}} << true << true << false;
        QTest::addRow("DVD picture track") << "dvdsub.mkv" << StreamChoice{{1}, {}} << false << false << false;
        QTest::addRow("DVB pictures of a 1080 recording") << "dvbsub.ts" << StreamChoice{{1}, {}} << true << false << false;
        QTest::addRow("styled file added as a stream") << "plain.mkv" << StreamChoice{{}, {"styled.ass"}} << false << false << false;
        QTest::addRow("file beside the film and a file added") << "beside/film.mp4" << StreamChoice{{2}, {"styled.ass"}} << false << false << true;
    }

    // Catches subtitle streams missing, in the wrong order or at the wrong time, shown between
    // lines, drawn elsewhere or other than the same line burned in, and the forced mark lost.
    void subpictureStreams()
    {
        QFETCH(QString, source);
        QFETCH(StreamChoice, streams);
        QFETCH(bool, wide);
        QFETCH(bool, forced);
        QFETCH(bool, different);
        makeTwoTextTracks();
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '_').replace(':', '_');
        const QString out = path("streams_" + tag + ".vob"), bare = path("streams_" + tag + ".bare.vob");
        QString error, notes;
        QCOMPARE(convertDvd(path(source), out, streams, Choice{}, wide, &error, &notes), 0);
        QVERIFY2(notes.isEmpty(), qPrintable(notes));
        QCOMPARE(convertDvd(path(source), bare, {}, Choice{}, wide), 0);
        const SubpictureReport report = DecodeSubpictures(out);
        const int count = int(streams.tracks.size() + streams.files.size());
        QCOMPARE(report.streams.size(), count);
        QCOMPARE(report.width, 720);
        QCOMPARE(report.height, 576);
        for (int k = 0; k < count; ++k)
            QCOMPARE(report.ids[k] & 0xff, 0x20 + k);
        const auto plain = DecodeLuma(bare, 1000);
        for (int k = 0; k < count; ++k) {
            const QList<Subpicture> &shown = report.streams[k];
            // Something during each line, nothing between them.
            for (const Line &l : Lines) {
                const bool on = std::any_of(shown.begin(), shown.end(), [&](const Subpicture &s) { return s.start <= l.start + FrameTolerance && s.end >= l.end - FrameTolerance; });
                QString seen;
                for (const Subpicture &p : shown)
                    seen += QStringLiteral(" %1-%2").arg(p.start).arg(p.end);
                QVERIFY2(on, qPrintable(QStringLiteral("stream %1: nothing from %2 to %3 s; shown:%4").arg(k).arg(l.start).arg(l.end).arg(seen)));
            }
            for (const Subpicture &s : shown) {
                const bool inLine = std::any_of(Lines.begin(), Lines.end(), [&](const Line &l) { return s.start >= l.start - FrameTolerance && s.end <= l.end + FrameTolerance; });
                QVERIFY2(inLine, qPrintable(QStringLiteral("stream %1 shows from %2 to %3 s").arg(k).arg(s.start).arg(s.end)));
                QCOMPARE(s.forced, forced);
            }
            // The same line burned in changes the same pixels.
            Choice burned;
            if (k < streams.tracks.size())
                burned.subtitles = streams.tracks[k];
            else
                burned.file = streams.files[k - streams.tracks.size()];
            const QString burnedOut = path(QStringLiteral("burned_%1_%2.vob").arg(tag).arg(k));
            QCOMPARE(convertDvd(path(source), burnedOut, {}, burned, wide), 0);
            const auto with = DecodeLuma(burnedOut, 1000);
            QCOMPARE(with.size(), plain.size());
            for (const Line &l : Lines) {
                const double mid = (l.start + l.end) / 2;
                const auto s = std::find_if(shown.begin(), shown.end(), [&](const Subpicture &p) { return p.start <= mid && p.end > mid; });
                QVERIFY(s != shown.end());
                const size_t frame = size_t(std::lround(mid * 25));
                const double overlap = Overlap(s->mask, BurnedMask(with[frame], plain[frame]));
                QVERIFY2(overlap > 0.7, qPrintable(QStringLiteral("stream %1 at %2 s: overlap %3 with the burned line").arg(k).arg(mid).arg(overlap)));
                if (different && k + 1 < count) {
                    // The comparison tells lines apart: the next stream's line is another.
                    const auto other = std::find_if(report.streams[k + 1].begin(), report.streams[k + 1].end(),
                                                    [&](const Subpicture &p) { return p.start <= mid && p.end > mid; });
                    QVERIFY(other != report.streams[k + 1].end());
                    QVERIFY(Overlap(other->mask, BurnedMask(with[frame], plain[frame])) < overlap - 0.2);
                }
            }
        }
    }

    // Catches joined sources whose lines keep their own clock (shown at the start of the
    // output) or the range's (a mid-film start's first line lost): the second source's lines
    // follow the first's, shifted by where it starts in the output.
    void joinedSourcesContinueTheStreams()
    {
        makeTwoTextTracks();
        const MclHandle engine = MclCreate();
        EngineRun run;
        SourceItem second{path("two_texts.mkv")};
        second.start = 2.5;
        second.length = Seconds - 2.5;
        run.sources = {SourceItem{path("two_texts.mkv")}, second};
        run.output = path("joined_streams.vob");
        run.configure = [](MclHandle e) {
            ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_FAST);
            MclSubtitleSetTrack(e, MCL_SUBTITLES_NONE);
            const int32_t numbers[1] = {2};
            MclSubtitleSetStreams(e, numbers, 1);
        };
        QCOMPARE(run.run(engine), 0);
        MclFree(engine);
        const SubpictureReport report = DecodeSubpictures(path("joined_streams.vob"));
        QCOMPARE(report.streams.size(), 1);
        const QList<Line> expected{{1.0, 2.0}, {3.0, 3.6}, {Seconds + 0.5, Seconds + 1.1}};
        QCOMPARE(report.streams[0].size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const Subpicture &s = report.streams[0][i];
            QVERIFY2(std::abs(s.start - expected[i].start) < FrameTolerance && std::abs(s.end - expected[i].end) < FrameTolerance,
                     qPrintable(QStringLiteral("line %1 shown from %2 to %3 s").arg(i).arg(s.start).arg(s.end)));
        }
    }

    void fourColours_data()
    {
        QTest::addColumn<quint32>("fill");
        QTest::addColumn<quint32>("edge");
        QTest::addColumn<bool>("edgeGiven");
        QTest::addColumn<quint32>("outline"); // the outline colour expected

        QTest::addRow("white letters without outline get black") << 0xffffffffu << 0u << false << 0xff000000u;
        QTest::addRow("dark letters without outline get white") << 0xff202040u << 0u << false << 0xffffffffu;
        QTest::addRow("the style's outline is kept") << 0xffffff00u << 0xff000080u << true << 0xff000080u;
        QTest::addRow("an outline like the letters is replaced") << 0xffffffffu << 0xffe0e0e0u << true << 0xff000000u;
    }

    // Catches subpictures that do not read on every picture: letters without an outline of at
    // least two pixels, an outline that does not stand apart from them, or more than four
    // colours.
    void fourColours()
    {
        QFETCH(quint32, fill);
        QFETCH(quint32, edge);
        QFETCH(bool, edgeGiven);
        QFETCH(quint32, outline);
        // A letter's stroke: 10x6 pixels of fill with a softened column on each side.
        mcl::Coverage c;
        c.reset(100, 400, 120, 420);
        for (int y = 7; y < 13; ++y)
            for (int x = 4; x < 16; ++x)
                c.fill[size_t(y * 20 + x)] = (x == 4 || x == 15) ? 100 : 255;
        c.fillColour = fill;
        c.edgeColour = edge;
        c.edgeGiven = edgeGiven;
        const mcl::Subpicture s = mcl::reduceToFour(c, mcl::outlineWidth(576));
        QCOMPARE(mcl::outlineWidth(576), 2);
        QCOMPARE(s.palette[0] >> 24, 0u);
        QCOMPARE(s.palette[1], fill);
        QCOMPARE(s.palette[2], outline);
        // Cropped to the stroke and two pixels of outline around it.
        QCOMPARE(s.x, 102);
        QCOMPARE(s.y, 405);
        QCOMPARE(s.w, 16);
        QCOMPARE(s.h, 10);
        auto at = [&](int x, int y) { return s.index[size_t((y - s.y) * s.w + (x - s.x))]; };
        QCOMPARE(at(110, 410), uint8_t(1));
        QCOMPARE(at(104, 410), uint8_t(3)); // the softened edge: between
        QCOMPARE(at(102, 410), uint8_t(2));
        QCOMPARE(at(103, 410), uint8_t(2));
        QCOMPARE(at(110, 405), uint8_t(2));
        QCOMPARE(at(110, 406), uint8_t(2));
        QCOMPARE(at(102, 405), uint8_t(0)); // a round corner
        for (uint8_t v : s.index)
            QVERIFY(v < 4);
    }

    // Catches a subtitle stream asked for that the first source lacks turned into a quiet
    // conversion without it: it fails, naming the source, and writes nothing.
    void missingSubpictureTrackFails()
    {
        makeTwoTextTracks();
        QString error;
        const QString out = path("missing_stream.vob");
        QVERIFY(convertDvd(path("two_texts.mkv"), out, StreamChoice{{1, 3}, {}}, Choice{}, false, &error) != 0);
        QVERIFY2(error.contains("two_texts.mkv") && error.contains("no subtitle track 3"), qPrintable(error));
        QVERIFY(!QFile::exists(out));
    }

    // Catches a track without lines that fails the conversion or vanishes silently: its stream
    // is there, empty, and the note names the file.
    void subpictureStreamWithoutLines()
    {
        QString error, notes;
        const QString out = path("no_lines_stream.vob");
        QCOMPARE(convertDvd(path("plain.mkv"), out, StreamChoice{{}, {"no_cues.vtt"}}, Choice{}, false, &error, &notes), 0);
        QVERIFY2(notes.contains("no_cues.vtt\" holds no lines"), qPrintable(notes));
        const SubpictureReport report = DecodeSubpictures(out);
        QCOMPARE(report.streams.size(), 1);
        QVERIFY(report.streams[0].isEmpty());
    }

    void hostileSubtitleStreams_data() { hostileSubtitleFiles_data(); }

    // Catches hostile subtitle files that cost without bound once drawn for a stream: each
    // converts within the same memory bound, notes what it left out and shows its first line.
    void hostileSubtitleStreams()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(double, megabytes);
        QFETCH(QString, note);
        QVERIFY(WriteFile(path(name), content));
        const QString out = path("hostile_stream_" + name + ".vob");
        const double before = PeakMegabytes();
        QString error, notes;
        QCOMPARE(convertDvd(path("plain.mkv"), out, StreamChoice{{}, {name}}, Choice{}, false, &error, &notes), 0);
        const double grown = PeakMegabytes() - before;
        QVERIFY2(grown < megabytes, qPrintable(QStringLiteral("the peak grew by %1 MB").arg(grown)));
        if (note.isEmpty())
            QVERIFY2(notes.isEmpty(), qPrintable(notes));
        else
            QVERIFY2(notes.contains(note) && notes.contains(name), qPrintable(notes));
        const SubpictureReport report = DecodeSubpictures(out);
        QCOMPARE(report.streams.size(), 1);
        const auto &shown = report.streams[0];
        QVERIFY(std::any_of(shown.begin(), shown.end(), [](const Subpicture &s) { return s.start <= 1.5 && s.end > 1.5; }));
    }

    // Catches the stream calls changing what is written without them: ignored by other
    // presets, and taken back (count 0, empty file name) they leave the DVD as it was.
    void withoutStreamsNothingChanges()
    {
        makeTwoTextTracks();
        auto convertWith = [&](int preset, bool asked, const QString &out) {
            const MclHandle engine = MclCreate();
            EngineRun run;
            run.sources = {SourceItem{path("two_texts.mkv")}};
            run.output = out;
            run.configure = [&](MclHandle e) {
                ConfigureMpeg(e, preset, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_FAST);
                const int32_t numbers[2] = {1, 2};
                if (asked) {
                    MclSubtitleSetStreams(e, numbers, 2);
                    MclSubtitleAddStreamFile(e, path("lines.srt").toUtf8().constData());
                }
                if (asked && preset == MCL_PRESET_DVD) {
                    MclSubtitleSetStreams(e, numbers, 0);
                    MclSubtitleAddStreamFile(e, "");
                }
            };
            const int32_t result = run.run(engine);
            MclFree(engine);
            return result;
        };
        auto md5 = [](const QString &file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : QByteArray();
        };
        for (const int preset : {MCL_PRESET_VCD, MCL_PRESET_DVD}) {
            const QString a = path(QStringLiteral("unasked_%1.mpg").arg(preset)), b = path(QStringLiteral("asked_%1.mpg").arg(preset));
            QCOMPARE(convertWith(preset, false, a), 0);
            QCOMPARE(convertWith(preset, true, b), 0);
            QCOMPARE(md5(b), md5(a));
        }
    }

    // Catches tracks listed without their language, flags or numbers, and subtitle files
    // beside the film that are not found or not told apart.
    void trackList()
    {
        auto list = [](const QString &file) {
            QStringList rows;
            const MclHandle tracks = MclTracksCreate(file.toUtf8().constData());
            for (int i = 0; i < MclTracksGetCount(tracks); ++i) {
                MclTrackInfo t;
                if (!MclTracksGetInfo(tracks, i, &t))
                    continue;
                rows << QStringLiteral("%1 %2 %3 %4%5%6 %7").arg(t.kind == MCL_TRACK_SOUND ? "sound" : "subtitles").arg(t.number).arg(t.language)
                            .arg(t.isDefault ? "default" : "").arg(t.forced ? "forced" : "").arg(t.picture ? "picture" : "")
                            .arg(QFileInfo(QString::fromUtf8(t.file)).fileName());
            }
            MclTracksFree(tracks);
            return rows;
        };
        QCOMPARE(list(path("two_sounds.mkv")), (QStringList{"sound 1 eng  ", "sound 2 deu default ", "subtitles 1 eng  "}));
        QCOMPARE(list(path("dvdsub.mkv")), (QStringList{"sound 1   ", "subtitles 1 eng picture "}));
        QCOMPARE(list(path("beside/film.mp4")),
                 (QStringList{"sound 1  default ", "subtitles 1 de forced film.de.forced.ass", "subtitles 2   film.srt"}));
        QCOMPARE(MclTracksCreate(path("missing.mkv").toUtf8().constData()), 0);
        QVERIFY(QString::fromUtf8(MclGetErrorStr()).contains("missing.mkv"));
    }
};

QTEST_GUILESS_MAIN(TstMclSubtitles)
#include "tst_mclsubtitles.moc"

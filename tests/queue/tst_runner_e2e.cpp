// The queue runner with the real engine on a generated video: a Convert task and a two-clip
// Split task, outputs probed with libavformat.
#include "FixtureVideo.h"
#include "RunnerWidgets.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

namespace {
// The frame rate given to the engine as the source's rate, and the base of the length tolerances:
// one frame is 1 / 25 = 0.04 s.
constexpr int Fps = 25;
constexpr double Seconds = 2.0;

// A non-empty error means the probe stopped early and the other fields may still hold their
// defaults, so callers check it first.
struct OutputInfo {
    QString error;
    QString format;
    int width = 0;
    int height = 0;
    double seconds = 0; // first video timestamp to the end of the last video frame
};

// Demuxes the whole file: the video's span comes from its packets, not from the header's guess.
OutputInfo probeOutput(const QString &path)
{
    OutputInfo info;
    AVFormatContext *ctx = nullptr;
    // On failure libavformat frees the context itself and leaves ctx null, so this return needs no
    // cleanup and can come before the guard below.
    if (avformat_open_input(&ctx, path.toUtf8().constData(), nullptr, nullptr) < 0) {
        info.error = QStringLiteral("cannot open ") + path;
        return info;
    }
    // Closes the input on every return from here on. It holds the address of ctx because
    // avformat_close_input also sets the pointer to null.
    struct Close {
        AVFormatContext **c;
        ~Close() { avformat_close_input(c); }
    } close{&ctx};
    // MPEG program streams carry no global header, so the frame size is known only after some
    // packets have been parsed. Those packets are buffered, and av_read_frame still delivers them
    // below.
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        info.error = QStringLiteral("no stream info in ") + path;
        return info;
    }
    const int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) {
        info.error = QStringLiteral("no video in ") + path;
        return info;
    }
    const AVStream *st = ctx->streams[v];
    info.format = QString::fromLatin1(ctx->iformat->name);
    info.width = st->codecpar->width;
    info.height = st->codecpar->height;
    // A zero numerator means the average rate is unknown; inverting it would give a useless frame
    // length, so the base rate stands in.
    const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    // Length of one frame in stream ticks, for packets without a duration: at 25 fps and a time
    // base of 1/90000 it is 3600.
    const int64_t frameTicks = av_rescale_q(1, av_inv_q(rate), st->time_base);
    // Packets arrive in decoding order, so with B-frames the last packet need not have the latest
    // timestamp; hence the running minimum and maximum. The start values also mark "nothing seen
    // yet".
    int64_t first = INT64_MAX, end = INT64_MIN;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        if (pkt->stream_index == v && pkt->pts != AV_NOPTS_VALUE) {
            first = std::min(first, pkt->pts);
            end = std::max(end, pkt->pts + (pkt->duration > 0 ? pkt->duration : frameTicks));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // Without any timestamp the span stays 0, and the extreme start values are never subtracted.
    // Subtracting the first timestamp removes a start offset: 50 frames of 3600 ticks starting at
    // 45000 end at 225000, giving 180000 / 90000 = 2.0 s.
    if (first != INT64_MAX)
        info.seconds = double(end - first) * av_q2d(st->time_base);
    return info;
}
} // namespace

// Each test writes a fixture video into its own temporary folder, builds a task by hand, adds it
// to the table as Waiting, selects its row and clicks the runner's start. The status is read as
// soon as the click returns, so the run has to be over by then. The files written are then judged
// through probeOutput rather than by what the runner reports.
class TestRunnerEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // A real conversion through RunTask: the output has the target's container, frame size and
    // length (within one frame per clip), and progress reaches 99% before 100% on "Completed".
    void convertAndSplit()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath("source.mpg");
        FixtureSpec desc;
        desc.format = QStringLiteral("mpeg");
        desc.seconds = Seconds;
        desc.rateNum = Fps;
        QString error;
        QVERIFY2(MakeFixtureVideo(source, desc, &error), qPrintable(error));

        RunnerWidgets w(MclCreate());
        QVERIFY(w.state.EngineHandle != 0);
        auto task = [&](int32_t kind, const QList<std::pair<int, int>> &ranges, const QString &name) {
            auto t = std::make_unique<TTaskInfo>();
            t->ConvertTo = QStringLiteral("VCD");
            t->TV = QStringLiteral("PAL");
            t->X = 352;
            t->Y = 288;
            t->Framerate = 25;
            t->SourceX = desc.width;
            t->SourceY = desc.height;
            t->SourceFramerate = Fps;
            t->Task = kind;
            t->RealFrame = static_cast<int32_t>(Seconds * Fps);
            t->Duration = SecondsToTime(static_cast<int32_t>(Seconds));
            // Advances only in the Split branch below, so clips are named clip(1).mpg,
            // clip(2).mpg, while a Convert task uses the plain name.
            int n = 0;
            for (const auto &[from, to] : ranges) {
                auto item = std::make_unique<TItemInfo>();
                item->Source = source;
                item->Dest = kind == TaskSplit ? dir.filePath(QStringLiteral("%1(%2).mpg").arg(name).arg(++n))
                                               : dir.filePath(name + QStringLiteral(".mpg"));
                // A negative start stands for the whole source: {-1, -1} gives IsFull with both
                // times clamped to 0, while {0, 1} gives a one-second clip.
                item->IsFull = from < 0;
                item->FromTime = std::max(from, 0);
                item->ToTime = std::max(to, 0);
                t->Items.push_back(std::move(item));
            }
            return w.table.addTask(std::move(t), Status::Waiting);
        };
        const int convertRow = task(TaskConvert, {{-1, -1}}, QStringLiteral("whole"));
        const int splitRow = task(TaskSplit, {{0, 1}, {1, 2}}, QStringLiteral("clip"));

        for (const int row : {convertRow, splitRow}) {
            // A new spy for each row keeps the first task's values out of the second one's check.
            QSignalSpy bar(w.ProgressBar1, &QProgressBar::valueChanged);
            w.select(row);
            w.runner->ExeFirstClick();
            QCOMPARE(w.table.status(row), Status::Completed);
            QCOMPARE(w.LProcess->text(), QStringLiteral("100%"));
            QList<int> values;
            for (const auto &args : bar)
                values << args.at(0).toInt();
            // At least two values are required so that last() is still valid after the final 100
            // is removed.
            QVERIFY2(values.size() >= 2 && values.last() == 100, qPrintable(w.LStatus->text()));
            values.removeLast();
            QVERIFY2(values.contains(99), qPrintable(QStringLiteral("last value before 100: %1").arg(values.last())));
            // With the final 100 gone, the maximum must be 99, so a run such as 0, 100, 99, 100
            // fails for reaching 100 too early.
            QVERIFY(*std::max_element(values.cbegin(), values.cend()) == 99);
        }

        const struct {
            const char *file;
            double seconds;
        } outputs[] = {{"whole.mpg", Seconds}, {"clip(1).mpg", 1.0}, {"clip(2).mpg", 1.0}};
        for (const auto &o : outputs) {
            const OutputInfo info = probeOutput(dir.filePath(QString::fromLatin1(o.file)));
            QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
            QCOMPARE(info.format, QStringLiteral("mpeg"));
            QCOMPARE(info.width, 352);
            QCOMPARE(info.height, 288);
            // One frame either way: a 1 s clip may last from 0.96 to 1.04 s. The 1e-6 absorbs
            // floating-point rounding at the limit.
            QVERIFY2(std::fabs(info.seconds - o.seconds) <= 1.0 / Fps + 1e-6,
                     qPrintable(QStringLiteral("%1 lasts %2 s").arg(o.file).arg(info.seconds)));
        }
    }

    // Clips as the Split dialog lays them out, in whole seconds: the clip that ends at the
    // source's (rounded) length reaches its real end, and no AVI clip lasts a frame longer
    // than its range.
    void clipLengths_data()
    {
        QTest::addColumn<double>("sourceSeconds");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QList<int>>("bounds"); // clip i from bounds[i] to bounds[i + 1]
        QTest::addColumn<QList<double>>("seconds");
        // 5.4 s rounds to a length of 5, which equals the last bound, so the second clip runs on
        // to the real end: 5.4 - 2 = 3.4 s, not 3.
        QTest::addRow("5.4 s into 2, the last clip to the end") << 5.4 << "VCD" << QList<int>{0, 2, 5} << QList<double>{2.0, 3.4};
        QTest::addRow("5.4 s into 2 to avi") << 5.4 << "AVI" << QList<int>{0, 2, 5} << QList<double>{2.0, 3.4};
        // The last bound, 8, lies short of the 10 s length, so the final clip must stop at its own
        // end time.
        QTest::addRow("10 s into 4 to avi, 2 s each") << 10.0 << "AVI" << QList<int>{0, 2, 4, 6, 8} << QList<double>{2.0, 2.0, 2.0, 2.0};
    }
    void clipLengths()
    {
        QFETCH(double, sourceSeconds);
        QFETCH(QString, target);
        QFETCH(QList<int>, bounds);
        QFETCH(QList<double>, seconds);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath("source.mp4");
        FixtureSpec desc;
        desc.seconds = sourceSeconds;
        desc.rateNum = Fps;
        QString error;
        QVERIFY2(MakeFixtureVideo(source, desc, &error), qPrintable(error));

        RunnerWidgets w(MclCreate());
        auto t = std::make_unique<TTaskInfo>();
        const bool avi = target == QLatin1String("AVI");
        t->ConvertTo = target;
        t->TV = avi ? QString() : QStringLiteral("PAL");
        // Four characters packed with the first in the lowest byte, the order AVI uses for codec
        // tags. The VCD rows leave it at 0.
        t->Codec = avi ? int32_t('F' | 'M' << 8 | 'P' << 16 | '4' << 24) : 0;
        t->X = avi ? desc.width : 352;
        t->Y = avi ? desc.height : 288;
        t->Framerate = 25;
        t->SourceX = desc.width;
        t->SourceY = desc.height;
        t->SourceFramerate = Fps;
        t->Task = TaskSplit;
        // Rounded to whole seconds while TotalFrame keeps the fraction: 5.4 s gives a length of 5
        // but 135 frames.
        t->TotalLen = static_cast<int32_t>(std::nearbyint(sourceSeconds));
        t->TotalFrame = static_cast<int32_t>(sourceSeconds * Fps);
        t->RealFrame = t->TotalFrame;
        t->Duration = SecondsToTime(t->TotalLen);
        // Neighbouring clips share a bound, so three bounds make two clips.
        for (int i = 0; i + 1 < bounds.size(); ++i) {
            auto item = std::make_unique<TItemInfo>();
            item->Source = source;
            item->Dest = dir.filePath(QStringLiteral("clip(%1).%2").arg(i + 1).arg(avi ? "avi" : "mpg"));
            item->IsFull = false;
            item->FromTime = bounds[i];
            item->ToTime = bounds[i + 1];
            t->Items.push_back(std::move(item));
        }
        const int row = w.table.addTask(std::move(t), Status::Waiting);
        w.select(row);
        w.runner->ExeFirstClick();
        QCOMPARE(w.table.status(row), Status::Completed);
        for (int i = 0; i < seconds.size(); ++i) {
            const QString file = dir.filePath(QStringLiteral("clip(%1).%2").arg(i + 1).arg(avi ? "avi" : "mpg"));
            const OutputInfo info = probeOutput(file);
            QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
            // Half a frame, 0.02 s, is tighter than in convertAndSplit: a 2 s clip with one extra
            // frame lasts 2.04 s and fails.
            QVERIFY2(std::fabs(info.seconds - seconds[i]) <= 0.5 / Fps + 1e-6, qPrintable(QStringLiteral("clip %1 lasts %2 s").arg(i + 1).arg(info.seconds)));
        }
    }

    // A source whose path is longer than the engine's list names (but one Linux accepts) is
    // converted like any other; nothing of ours stays behind.
    void longSourcePath()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString folder = dir.path();
        // The length is spread over several folders because Linux limits a single name to 255
        // bytes. These add 303 characters and the file name 125 more, on top of the temporary
        // folder's path.
        for (const char c : {'a', 'b', 'c'})
            folder += QLatin1Char('/') + QString(100, QLatin1Char(c));
        QVERIFY(QDir().mkpath(folder));
        const QString source = folder + QLatin1Char('/') + QString(120, QLatin1Char('s')) + QStringLiteral(".mpg");
        // Guards the premise, counted in UTF-8 bytes: if the limit grew past this path, the test
        // would pass without exercising the long-name case.
        QVERIFY(source.toUtf8().size() >= MCL_LIST_NAME_SIZE);
        FixtureSpec desc;
        desc.format = QStringLiteral("mpeg");
        desc.seconds = 1.0;
        QString error;
        QVERIFY2(MakeFixtureVideo(source, desc, &error), qPrintable(error));

        RunnerWidgets w(MclCreate());
        auto t = std::make_unique<TTaskInfo>();
        t->ConvertTo = QStringLiteral("VCD");
        t->TV = QStringLiteral("PAL");
        t->X = 352;
        t->Y = 288;
        t->Framerate = 25;
        t->Task = TaskConvert;
        t->RealFrame = Fps;
        t->Duration = SecondsToTime(1);
        auto item = std::make_unique<TItemInfo>();
        item->Source = source;
        item->Dest = dir.filePath(QStringLiteral("out.mpg"));
        item->IsFull = true;
        t->Items.push_back(std::move(item));
        const int row = w.table.addTask(std::move(t), Status::Waiting);
        w.select(row);
        w.runner->ExeFirstClick();
        QVERIFY2(w.table.status(row) == Status::Completed, qPrintable(w.table.statusToolTip(row)));
        const OutputInfo info = probeOutput(dir.filePath(QStringLiteral("out.mpg")));
        QVERIFY2(info.error.isEmpty(), qPrintable(info.error));
        QVERIFY2(std::fabs(info.seconds - 1.0) <= 1.0 / Fps + 1e-6, qPrintable(QString::number(info.seconds)));
        // Looks in the system's temporary folder, not in dir. The runner is still alive here, so
        // the cleanup must happen by the end of the run and not wait for its destructor.
        QVERIFY(QDir::temp().entryList({QStringLiteral("framewell-sources-*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestRunnerEndToEnd)
#include "tst_runner_e2e.moc"

// Thread counts of a conversion follow the cores the process may use, and a conversion on one
// core (as under taskset) works and gives the same standard-conforming file.
#include "EngineRun.h"
#include "FixtureVideo.h"
#include "MediaReport.h"
#include "Threads.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>

// Checks the thread planning arithmetic against a table, then runs real conversions under
// restricted and normal CPU affinity. Qt Test calls the private slots in the order they are
// declared, feeding each one the rows of its _data slot where there is one. The conversion tests
// make a source video in a temporary directory, run an engine on it and inspect the output. The
// affinity mask is the state these tests share, so the slot that narrows it has to put it back
// before the next slot counts cores.
class TestMclThreads : public QObject {
    Q_OBJECT

private slots:
    void plan_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<double>("outputPixels");
        QTest::addColumn<double>("sourcePixels");
        QTest::addColumn<bool>("high");
        QTest::addColumn<int>("decoder");
        QTest::addColumn<int>("scaler");
        QTest::addColumn<int>("encoder");

        // The areas are 2073600 and 345600 pixels, so the 1080p to DVD rows have an output one
        // sixth the size of the source. At 16 cores that lowers the expected encoder count from 8
        // to 2, while decoder and scaler stay the same.
        const double hd = 1920.0 * 1080, dvd = 720.0 * 480;
        QTest::addRow("one core") << 1 << dvd << hd << false << 1 << 1 << 1;
        // A count of zero must still give one thread per stage.
        QTest::addRow("no cores reported") << 0 << dvd << hd << false << 1 << 1 << 1;
        QTest::addRow("2 cores, 1080p to DVD") << 2 << dvd << hd << false << 3 << 1 << 1;
        QTest::addRow("2 cores, same size") << 2 << hd << hd << false << 3 << 1 << 1;
        QTest::addRow("2 cores, enlarged twice") << 2 << 2 * dvd << dvd << false << 3 << 1 << 2;
        QTest::addRow("4 cores, 1080p to DVD") << 4 << dvd << hd << false << 5 << 2 << 1;
        QTest::addRow("8 cores, 1080p to DVD") << 8 << dvd << hd << false << 9 << 4 << 1;
        QTest::addRow("8 cores, same size") << 8 << hd << hd << false << 9 << 4 << 4;
        QTest::addRow("16 cores, 1080p to DVD") << 16 << dvd << hd << false << 16 << 4 << 2;
        QTest::addRow("16 cores, same size") << 16 << hd << hd << false << 16 << 4 << 8;
        QTest::addRow("2 cores, 1080p to DVD at High") << 2 << dvd << hd << true << 3 << 1 << 1;
        QTest::addRow("2 cores, same size at High") << 2 << hd << hd << true << 3 << 1 << 2;
        QTest::addRow("1 core, 1080p to DVD at High") << 1 << dvd << hd << true << 1 << 1 << 1;
        QTest::addRow("8 cores, 1080p to DVD at High") << 8 << dvd << hd << true << 9 << 4 << 4;
        // The output has 675 times the pixels of the source here, so this row pins the upper
        // limits: 64 cores still give 16, 4 and 16.
        QTest::addRow("64 cores, tiny source enlarged") << 64 << hd << 64.0 * 48 << false << 16 << 4 << 16;
    }

    void plan()
    {
        QFETCH(int, cores);
        QFETCH(double, outputPixels);
        QFETCH(double, sourcePixels);
        QFETCH(bool, high);
        const mcl::ThreadPlan t = mcl::threadPlan(cores, outputPixels, sourcePixels, high);
        QTEST(t.decoder, "decoder");
        QTEST(t.scaler, "scaler");
        QTEST(t.encoder, "encoder");
    }

    void usableCoresFollowsAffinity()
    {
        cpu_set_t all;
        // This mask is both the expected core count and what is restored at the end.
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        QCOMPARE(mcl::usableCores(), CPU_COUNT(&all));
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the lowest CPU the process is allowed, not simply CPU 0: with CPUs 2 and 3
        // allowed, the mask holds only 2. The kernel rejects a mask without any permitted CPU.
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &all)) {
                CPU_SET(i, &one);
                break;
            }
        }
        QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
        // Kept for a check after the mask is restored. A failing QCOMPARE returns from the slot at
        // once, which would leave this thread pinned and make the later two-core test skip itself.
        const int pinned = mcl::usableCores();

        // The engine's threads inherit the mask; the whole conversion runs on that core.
        QTemporaryDir dir;
        FixtureSpec wanted;
        wanted.width = 128;
        wanted.height = 72;
        wanted.seconds = 1.0;
        wanted.hold = 4; // slow motion, where the encoder keeps its B-frames
        QString why;
        const QString source = dir.filePath(QStringLiteral("one-core.mp4"));
        const bool made = MakeFixtureVideo(source, wanted, &why);
        MclHandle engine = MclCreate();
        EngineRun run;
        run.sources = {{source}};
        run.output = dir.filePath(QStringLiteral("one-core.mpg"));
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_NTSC, MCL_ASPECT_16_9, MCL_QUALITY_FAST); };
        // Without a source the run is skipped; the checks below look at made before result, so the
        // fixture's own error is the one reported.
        const int32_t result = made ? run.run(engine) : -1;
        MclFree(engine);
        sched_setaffinity(0, sizeof all, &all);

        QCOMPARE(pinned, 1);
        QVERIFY2(made, qPrintable(why));
        QCOMPARE(result, 0);
        const MediaReport r = ReadMedia(run.output);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.width, 720);
        QCOMPARE(r.height, 480);
        QVERIFY(r.bFrames > 0);
        QVERIFY(r.longestBRun <= 2);
        // 18 frames is the DVD limit for a group of pictures in NTSC.
        QVERIFY(r.longestGop <= 18);
    }

    // Slices encoded on several threads must not make the file depend on their timing: the
    // same job twice gives the same bytes (High uses two encoder threads from two cores on).
    void sameFileTwiceOnSeveralThreads_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addRow("fast") << int(MCL_QUALITY_FAST);
        QTest::addRow("high") << int(MCL_QUALITY_HIGH);
    }

    void sameFileTwiceOnSeveralThreads()
    {
        QFETCH(int, quality);
        if (mcl::usableCores() < 2)
            QSKIP("needs two cores");
        QTemporaryDir dir;
        FixtureSpec wanted;
        wanted.width = 320;
        wanted.height = 240;
        wanted.seconds = 2.0;
        wanted.grain = true;
        QString why;
        const QString source = dir.filePath(QStringLiteral("moving.mp4"));
        QVERIFY2(MakeFixtureVideo(source, wanted, &why), qPrintable(why));
        QByteArray files[2];
        for (int i = 0; i < 2; ++i) {
            // A new engine for each pass keeps state from the first run out of the second.
            MclHandle engine = MclCreate();
            EngineRun run;
            run.sources = {{source}};
            run.output = dir.filePath(QStringLiteral("out%1.mpg").arg(i));
            run.configure = [quality](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_NTSC, MCL_ASPECT_4_3, quality); };
            const int32_t result = run.run(engine);
            // Freed before the result is checked, since a failed check leaves the slot.
            MclFree(engine);
            QCOMPARE(result, 0);
            QFile f(run.output);
            QVERIFY(f.open(QIODevice::ReadOnly));
            files[i] = f.readAll();
        }
        // Two empty files would compare equal and pass the next check.
        QVERIFY(!files[0].isEmpty());
        QVERIFY2(files[0] == files[1], "the same job gave two different files");
    }
};

QTEST_GUILESS_MAIN(TestMclThreads)
#include "tst_mclthreads.moc"

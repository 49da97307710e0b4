// TaskToEngine: the exact engine calls, their order and values for each target.
#include "FakeMcl.h"
#include "FwError.h"
#include "JobConfig.h"

#include <QTest>

// One row's input, copied field by field into a TTaskInfo by taskToEngine(). The wanted output
// size (x, y) is apart from the source's shape (sourceX, sourceY): the disc rows hold the first at
// 720x576 and vary only the second.
struct Job {
    QString convertTo;
    QString tv;
    int x, y;
    double rate;
    int quality;
    int sourceX, sourceY;
};
// QTest keeps the "job" column as a QVariant, so the struct has to be a known metatype.
Q_DECLARE_METATYPE(Job)

class TestJobConfig : public QObject {
    Q_OBJECT

private slots:
    // Each target gets exactly its calls: AVI's eight, the preset and TV codes, frame size and
    // rate only for MPEG-1/2 (unrounded), and the aspect code from the source shape.
    void taskToEngine_data()
    {
        QTest::addColumn<Job>("job");
        QTest::addColumn<QStringList>("calls");
        // The lists are compared in order, so this call has to come first for every target. The
        // log text leaves the engine handle out, which is why none appears here.
        const QString keep = QStringLiteral("MclVideoSetKeepDuration(-1)");
        // Built by the same helper that fills task.Codec, so input and expected number cannot
        // drift apart.
        const int xvid = FakeMcl::fourCC("XVID");
        QTest::addRow("avi: eight calls, nothing else")
            << Job{"AVI", "", 640, 480, 29.97, 1, 720, 480}
            << QStringList({keep, "MclVideoSetFileFormat(6)", QStringLiteral("MclVideoSetCodec(%1)").arg(xvid),
                            "MclVideoSetFormat(640,480,24)", "MclVideoSetFrameRate(29.97)", "MclAudioSetCodec(85)",
                            "MclAudioSetFormat(44100,2,16)", "MclAudioSetBitRate(128)"});
        // The task carries a size and a rate here too; their absence from the list is what the row
        // checks.
        QTest::addRow("vcd ntsc: four calls")
            << Job{"VCD", "NTSC", 352, 240, 29.97, 1, 720, 480}
            << QStringList({keep, "MclSetFormatPreset(0,1)", "MclVideoSetAspectRatio(1)", "MclVideoSetQuality(1)"});
        QTest::addRow("mpeg-1 pal: own size and rate")
            << Job{"MPEG-1", "PAL", 320, 240, 25, 0, 720, 576}
            << QStringList({keep, "MclSetFormatPreset(5,0)", "MclVideoSetFormat(320,240,24)",
                            "MclVideoSetFrameRate(25)", "MclVideoSetAspectRatio(1)", "MclVideoSetQuality(0)"});
        // A 640x480 source (1.33) still gives code 3 here, while the DVD rows below give code 2
        // for 720x480 (1.5): the source shape has no say in this row.
        QTest::addRow("mpeg-2 from 4:3 still 16:9")
            << Job{"MPEG-2", "NTSC", 640, 480, 29.97, 1, 640, 480}
            << QStringList({keep, "MclSetFormatPreset(6,1)", "MclVideoSetFormat(640,480,24)",
                            "MclVideoSetFrameRate(29.97)", "MclVideoSetAspectRatio(3)", "MclVideoSetQuality(1)"});
        // For a PAL disc at quality 0 only the preset and the aspect code differ between rows; the
        // fixed 0 after the preset is the PAL code.
        auto disc = [&](int preset, int aspect) {
            return QStringList({keep, QStringLiteral("MclSetFormatPreset(%1,0)").arg(preset),
                                QStringLiteral("MclVideoSetAspectRatio(%1)").arg(aspect), "MclVideoSetQuality(0)"});
        };
        // The pairs close in on each change of code as width divided by height grows. DVD goes
        // from 1 at 1.15 to 2 at 1.16, from 2 at 1.5 to 3 at 1.56, and from 3 at 1.99 to 4 at 2.4.
        // A zero height or an all-zero size has no ratio and expects 2.
        struct Shape {
            const char *name;
            const char *format;
            int preset, sx, sy, aspect;
        } shapes[] = {
            {"svcd 720x480", "SVCD", 1, 720, 480, 2},   {"svcd 1280x720", "SVCD", 1, 1280, 720, 3},
            {"svcd r=1.56", "SVCD", 1, 156, 100, 3},    {"dvd 720x480", "DVD", 2, 720, 480, 2},
            {"dvd 1280x720", "DVD", 2, 1280, 720, 3},   {"dvd 640x640", "DVD", 2, 640, 640, 1},
            {"dvd 1920x800", "DVD", 2, 1920, 800, 4},   {"dvd r=1.56", "DVD", 2, 156, 100, 3},
            {"dvd r=1.99", "DVD", 2, 199, 100, 3},      {"dvd r=1.16", "DVD", 2, 116, 100, 2},
            {"dvd r=1.15", "DVD", 2, 115, 100, 1},      {"dvd unknown shape", "DVD", 2, 720, 0, 2},
            {"svcd unknown shape", "SVCD", 1, 0, 0, 2},
        };
        for (const auto &s : shapes)
            QTest::addRow("%s", s.name) << Job{s.format, "PAL", 720, 576, 25, 0, s.sx, s.sy}
                                        << disc(s.preset, s.aspect);
    }
    void taskToEngine()
    {
        QFETCH(Job, job);
        QFETCH(QStringList, calls);
        auto &fake = FakeMcl::reset();
        // Created after reset(), so the handle is registered with the fake under test; clearing
        // the log then drops the MclCreate entry from the comparison.
        const MclHandle engine = MclCreate();
        fake.log.clear();
        TTaskInfo task;
        task.ConvertTo = job.convertTo;
        task.TV = job.tv;
        task.Codec = FakeMcl::fourCC("XVID");
        task.X = job.x;
        task.Y = job.y;
        task.Framerate = job.rate;
        task.Quality = job.quality;
        task.SourceX = job.sourceX;
        task.SourceY = job.sourceY;
        task.Items.push_back(std::make_unique<TItemInfo>());
        TaskToEngine(engine, task);
        QCOMPARE(fake.log, calls);
        // Since the handle is not part of the log text, a call made with a wrong one shows up only
        // in this counter.
        QCOMPARE(fake.badEngineCalls, 0);
    }

    // A disc's fitted rate reaches the engine last, and only for the targets it is made for; a
    // task without one makes the same calls as ever.
    void fittedRate_data()
    {
        QTest::addColumn<QString>("convertTo");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("lastCall");
        QTest::addRow("dvd fitted") << "DVD" << 4500000 << "MclVideoSetBitRate(4500000)";
        QTest::addRow("svcd fitted") << "SVCD" << 1800000 << "MclVideoSetBitRate(1800000)";
        // A rate of 0 means no fitted rate, so the ordinary last call stays last.
        QTest::addRow("dvd without") << "DVD" << 0 << "MclVideoSetQuality(0)";
        QTest::addRow("vcd ignores it") << "VCD" << 900000 << "MclVideoSetQuality(0)";
        QTest::addRow("mpeg-2 ignores it") << "MPEG-2" << 900000 << "MclVideoSetQuality(0)";
        QTest::addRow("avi ignores it") << "AVI" << 900000 << "MclAudioSetBitRate(128)";
    }
    void fittedRate()
    {
        QFETCH(QString, convertTo);
        QFETCH(int, rate);
        QFETCH(QString, lastCall);
        auto &fake = FakeMcl::reset();
        const MclHandle engine = MclCreate();
        fake.log.clear();
        TTaskInfo task;
        task.ConvertTo = convertTo;
        task.TV = QStringLiteral("PAL");
        task.Codec = FakeMcl::fourCC("XVID");
        task.X = 720;
        task.Y = 576;
        task.Framerate = 25;
        task.VideoBitRate = rate;
        task.Items.push_back(std::make_unique<TItemInfo>());
        TaskToEngine(engine, task);
        QCOMPARE(fake.log.last(), lastCall);
        // Looking at the last entry alone would miss an extra call made earlier, so the count has
        // to be exactly 1 where the rate applies and 0 elsewhere.
        QCOMPARE(fake.count(QStringLiteral("MclVideoSetBitRate")), lastCall.startsWith(QLatin1String("MclVideoSetBitRate")) ? 1 : 0);
    }

    // Names outside the tables never reach the engine as made-up codes.
    void unknownNamesAreRefused_data()
    {
        QTest::addColumn<QString>("convertTo");
        QTest::addColumn<QString>("tv");
        // Each row spoils one name and keeps the other valid. The lower-case "dvd" shows that
        // target names are matched case-sensitively.
        QTest::addRow("target") << "dvd" << "PAL";
        QTest::addRow("tv standard") << "DVD" << "SECAM";
    }
    void unknownNamesAreRefused()
    {
        QFETCH(QString, convertTo);
        QFETCH(QString, tv);
        auto &fake = FakeMcl::reset();
        TTaskInfo task;
        task.ConvertTo = convertTo;
        task.TV = tv;
        task.Items.push_back(std::make_unique<TItemInfo>());
        QVERIFY(!JobProblem(task).isEmpty());
        QVERIFY_THROWS_EXCEPTION(FwError, TaskToEngine(MclCreate(), task));
        // The one entry comes from the MclCreate() in the line above, so the exception has to be
        // thrown before the first setting reaches the engine.
        QCOMPARE(fake.log, QStringList({"MclCreate()"}));
    }
};

QTEST_GUILESS_MAIN(TestJobConfig)
#include "tst_jobconfig.moc"

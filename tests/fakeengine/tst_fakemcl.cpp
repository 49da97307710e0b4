// The fake engine's own contract, which the runner and dialog tests rely on.
#include "FakeMcl.h"

#include <QCoreApplication>
#include <QTest>

#include <cstring>
#include <thread>

namespace {
MclHandle g_engine = 0;
MclHandle g_list = 0;
QStringList g_progress;
int g_actions = 0;

void sourceProc(MclHandle source, int32_t index)
{
    char name[MCL_LIST_NAME_SIZE];
    if (MclListGetName(g_list, index, name)) {
        MclSourceSetFile(source, name);
        if (index == 1) {
            MclSourceSetStartTime(g_engine, 30);
            MclSourceSetLenTime(g_engine, 65);
        }
    } else {
        MclSourceFinished(source);
    }
}

void progressProc(int32_t, int32_t code, int32_t frames, int32_t)
{
    g_progress << QStringLiteral("%1:%2").arg(code).arg(frames);
    QCoreApplication::processEvents();
}

void errorProc(int32_t, int32_t, int32_t *result)
{
    *result = MCL_ERROR_END_CONVERSION;
}
} // namespace

class TestFakeMcl : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        FakeMcl::reset();
        g_progress.clear();
        g_actions = 0;
        g_engine = MclCreate();
        g_list = MclListCreate();
        MclListAdd(g_list, "/v/a.mpg", MCL_LIST_ADD_ALL, 0, 0);
        MclListAdd(g_list, "/v/b.mpg", MCL_LIST_ADD_ALL, 0, 0);
        MclAssignVideoSource(g_engine, sourceProc);
        MclAssignAudioSource(g_engine, sourceProc);
        MclAssignProgress(g_engine, progressProc);
        MclAssignError(g_engine, errorProc);
    }

    // A conversion asks video then audio sources until finished, records what it got, and runs
    // a test action inside the progress callback's event processing, not after it.
    void conversionAsksSourcesAndRunsActionsInsideCallback()
    {
        auto &fake = FakeMcl::instance();
        fake.conversions.enqueue(FakeConversion().frames(10).frames(20, [] {
            ++g_actions;
            QCOMPARE(g_progress.size(), 2); // inside the second report, before the third
        }).frames(30));
        MclVideoSetFileName(g_engine, "/out/x.mpg");
        QCOMPARE(MclConvert(g_engine), 0);
        QCOMPARE(g_actions, 1);
        QCOMPARE(fake.actionsRunLate, 0);
        QCOMPARE(g_progress, QStringList({"3:10", "3:20", "3:30"}));
        QCOMPARE(fake.converted.size(), 1);
        const auto &rec = fake.converted.first();
        QCOMPARE(rec.videoFileName, QStringLiteral("/out/x.mpg"));
        QCOMPARE(rec.videoFiles(), QStringList({"/v/a.mpg", "/v/b.mpg"}));
        QCOMPARE(rec.audioFiles(), rec.videoFiles());
        QCOMPARE(rec.video.size(), 3);
        QVERIFY(rec.video[2].finished);
        QVERIFY(!rec.video[0].hasStart);
        QVERIFY(rec.video[1].hasStart && rec.video[1].hasLength);
        QCOMPARE(rec.video[1].start, 30.0);
        QCOMPARE(rec.video[1].length, 65.0);
        QCOMPARE(fake.misplacedSourceCalls, 0);
        QCOMPARE(fake.badEngineCalls, 0);
        QVERIFY(fake.log.contains("MclSourceSetLenTime(65)"));
    }

    // MclAbort from inside the callback ends the script early and leaves the abort error.
    void abortEndsScriptEarly()
    {
        auto &fake = FakeMcl::instance();
        fake.conversions.enqueue(FakeConversion().frames(1, [] { MclAbort(g_engine); }).frames(2).frames(3));
        QCOMPARE(MclConvert(g_engine), fake.abortError);
        QCOMPARE(g_progress, QStringList({"3:1"}));
        QVERIFY(fake.converted.first().aborted);
        QCOMPARE(MclGetError(), fake.abortError);
        // Idle abort is harmless and the next conversion starts clean.
        MclAbort(g_engine);
        QCOMPARE(MclConvert(g_engine), 0);
        QCOMPARE(MclGetError(), 0);
    }

    // An error step ends the conversion when the callback stores 2; failAtEnd skips the callback.
    void errorsSetTheErrorState()
    {
        auto &fake = FakeMcl::instance();
        fake.conversions.enqueue(FakeConversion().frames(1).error(7, "Cannot write /out").frames(2));
        fake.conversions.enqueue(FakeConversion().frames(1).failAtEnd(3, "Disk full"));
        QCOMPARE(MclConvert(g_engine), 7);
        QCOMPARE(QString::fromUtf8(MclGetErrorStr()), QStringLiteral("Cannot write /out"));
        QCOMPARE(g_progress, QStringList({"3:1"}));
        QCOMPARE(MclConvert(g_engine), 3);
        QCOMPARE(QString::fromUtf8(MclGetErrorStr()), QStringLiteral("Disk full"));
    }

    // As the engine's, the error state is the calling thread's: a probe on another thread
    // neither hides this thread's failure nor shows its own.
    void errorStateIsPerThread()
    {
        auto &fake = FakeMcl::instance();
        fake.setProbe("/v/fine.mpg", 250, 10.0, 25.0, 720, 576);
        char rec[MCL_FILEINFO_SIZE];
        QVERIFY(MclGetFileInfo("/v/gone.mpg", 0, rec, 0, 0) != 0);
        int32_t other = -1;
        QString otherText = QStringLiteral("unset");
        std::thread([&] {
            char r[MCL_FILEINFO_SIZE];
            MclGetFileInfo("/v/fine.mpg", 0, r, 0, 0);
            other = MclGetError();
            otherText = QString::fromUtf8(MclGetErrorStr());
        }).join();
        QCOMPARE(other, 0);
        QCOMPARE(otherText, QString());
        QVERIFY(MclGetError() != 0);
        QVERIFY(QString::fromUtf8(MclGetErrorStr()).contains("/v/gone.mpg"));
    }

    // Log entries leave out the engine handle and write doubles in shortest form.
    void logFormat()
    {
        auto &fake = FakeMcl::reset();
        const MclHandle e = MclCreate();
        MclSetFormatPreset(e, 2, 1);
        MclVideoSetFrameRate(e, 29.97);
        MclVideoSetQuality(e, 1);
        MclVideoSetCodec(e, FakeMcl::fourCC("XVID"));
        QCOMPARE(fake.log, QStringList({"MclCreate()", "MclSetFormatPreset(2,1)", "MclVideoSetFrameRate(29.97)",
                                        "MclVideoSetQuality(1)",
                                        QStringLiteral("MclVideoSetCodec(%1)").arg(FakeMcl::fourCC("XVID"))}));
        QCOMPARE(fake.lastVideoCodec, 'X' | 'V' << 8 | 'I' << 16 | 'D' << 24);
    }

    // Probes and codec lists answer from the script; unknown files fail with frame rate 0.
    void probesAndCodecs()
    {
        auto &fake = FakeMcl::instance();
        fake.setProbe("/v/a.mpg", 250, 10.0, 25.0, 720, 576);
        char rec[MCL_FILEINFO_SIZE];
        QCOMPARE(MclGetFileInfo("/v/a.mpg", 0, rec, 0, 0), 0);
        int32_t frames, w;
        double rate;
        std::memcpy(&frames, rec + MCL_FILEINFO_FRAMES, 4);
        std::memcpy(&rate, rec + MCL_FILEINFO_FRAMERATE, 8);
        std::memcpy(&w, rec + MCL_FILEINFO_WIDTH, 4);
        QCOMPARE(frames, 250);
        QCOMPARE(rate, 25.0);
        QCOMPARE(w, 720);
        QVERIFY(MclGetFileInfo("/v/none.mpg", 0, rec, 0, 0) != 0);
        std::memcpy(&rate, rec + MCL_FILEINFO_FRAMERATE, 8);
        QCOMPARE(rate, 0.0);
        QVERIFY(QString::fromUtf8(MclGetErrorStr()).contains("/v/none.mpg"));

        fake.addCodec("XviD MPEG-4 Codec", "XVID");
        fake.addCodec("DivX 5", "DX50");
        const MclHandle list = MclCodecsVideoCreate(6, 100, 100, 24);
        QCOMPARE(MclCodecsGetCount(list), 2);
        char info[MCL_CODECINFO_SIZE];
        QVERIFY(MclCodecsGetInfo(list, info, 1));
        QCOMPARE(QString::fromUtf8(info + MCL_CODECINFO_NAME), QStringLiteral("DivX 5"));
        int32_t code;
        std::memcpy(&code, info + MCL_CODECINFO_CODE, 4);
        QCOMPARE(code, FakeMcl::fourCC("DX50"));
        QCOMPARE(MclCodecsGetInfo(list, info, 2), 0);
        MclCodecsFree(list);
        MclVideoAviCodecConfigDlg(g_engine);
        QCOMPARE(fake.codecConfigDialogs, 1);
    }
};

QTEST_GUILESS_MAIN(TestFakeMcl)
#include "tst_fakemcl.moc"

// The MPEG encoder's own behaviour: a title given a bit budget ends at its size over two
// passes, whose progress reads as one conversion and which stop cleanly in either pass; a
// hard cut starts a new GOP.
#include "EngineRun.h"
#include "FixtureVideo.h"
#include "MediaReport.h"
#include "Target.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

class TestMclEncode : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    MclHandle m_engine = 0;
    QString m_grain; // hard to compress: the rate control has to work for its budget
    QString m_clean; // easy: one pass leaves much of the budget unused
    static constexpr double Seconds = 4.0;
    static constexpr int Frames = 100; // 25 fps

    QString make(const QString &name, const FixtureSpec &desc)
    {
        const QString path = m_dir.filePath(name);
        QString why;
        if (!MakeFixtureVideo(path, desc, &why))
            qFatal("fixture %s: %s", qPrintable(name), qPrintable(why));
        return path;
    }

    QStringList leftovers() const
    {
        return QDir(m_dir.path()).entryList({QStringLiteral("*.part"), QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = MclCreate();
        QVERIFY(m_engine != 0);
        FixtureSpec grain;
        grain.width = 320;
        grain.height = 240;
        grain.seconds = Seconds;
        grain.grain = true;
        m_grain = make(QStringLiteral("grain.mp4"), grain);
        FixtureSpec clean;
        clean.width = 320;
        clean.height = 240;
        clean.seconds = Seconds;
        m_clean = make(QStringLiteral("clean.mp4"), clean);
    }

    void cleanupTestCase() { MclFree(m_engine); }

    // A fitted disc is planned from each title's budget: a title that overshoots does not fit,
    // one that undershoots leaves picture unused on the disc.
    void budgetedTitleLandsOnItsSize_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<bool>("grainy");
        QTest::addColumn<int>("rate");
        QTest::addRow("dvd grain 2 Mbit/s") << int(MCL_PRESET_DVD) << true << 2000000;
        QTest::addRow("dvd clean 1 Mbit/s") << int(MCL_PRESET_DVD) << false << 1000000;
        QTest::addRow("svcd grain 1.2 Mbit/s") << int(MCL_PRESET_SVCD) << true << 1200000;
    }

    void budgetedTitleLandsOnItsSize()
    {
        QFETCH(int, preset);
        QFETCH(bool, grainy);
        QFETCH(int, rate);
        EngineRun run;
        run.sources = {{grainy ? m_grain : m_clean}};
        run.output = m_dir.filePath(QStringLiteral("budget.mpg"));
        run.configure = [&](MclHandle e) {
            ConfigureMpeg(e, preset, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_HIGH);
            MclVideoSetBitRate(e, rate);
        };
        QVERIFY2(run.run(m_engine) == 0, qPrintable(run.errorText));
        const MediaReport media = ReadMedia(run.output);
        QVERIFY2(media.ok, qPrintable(media.error));
        QCOMPARE(media.videoFrames, Frames);
        const double share = double(media.videoBitRate) / rate;
        QVERIFY2(std::abs(share - 1.0) <= 0.01, qPrintable(QStringLiteral("%1 bit/s of %2").arg(media.videoBitRate).arg(rate)));
        QFile::remove(run.output);
    }

    // Catches a fitted rate that breaks the standard (a DVD average too near its peak for the
    // rate control, an SVCD over its own) or that is held to the preset's rate, so that the
    // last titles of a disc cannot take the bits easier titles left.
    void fittedAverageBounds_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("soundStreams");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<qint64>("average");
        const int dvd = int(mcl::Target::Dvd), svcd = int(mcl::Target::Svcd);
        QTest::addRow("dvd below its rate") << dvd << 1 << qint64(4500000) << qint64(4500000);
        QTest::addRow("dvd above its rate") << dvd << 1 << qint64(6500000) << qint64(6500000);
        QTest::addRow("dvd at most 3/4 of the peak") << dvd << 1 << qint64(9000000) << qint64(6750000);
        QTest::addRow("dvd, three sound streams") << dvd << 3 << qint64(9000000) << qint64((9000000 - 2 * 448000) * 3 / 4);
        QTest::addRow("dvd, the least") << dvd << 1 << qint64(100000) << qint64(300000);
        QTest::addRow("svcd held to its rate") << svcd << 1 << qint64(2500000) << qint64(2040000);
    }
    void fittedAverageBounds()
    {
        QFETCH(int, target);
        QFETCH(int, soundStreams);
        QFETCH(qint64, asked);
        QFETCH(qint64, average);
        mcl::Settings s;
        s.target = mcl::Target(target);
        s.tv = MCL_TV_PAL;
        s.videoBitRate = asked;
        for (int i = 1; soundStreams > 1 && i <= soundStreams; ++i)
            s.audioTracks.push_back(i);
        mcl::ProbeResult first;
        first.width = 1920;
        first.height = 1080;
        first.frameRate = 25;
        first.displayAspect = 16.0 / 9.0;
        first.hasAudio = true;
        mcl::OutputPlan plan;
        std::string why;
        QVERIFY2(mcl::makePlan(s, first, plan, why), why.c_str());
        QCOMPARE(plan.bitRate, average);
        QVERIFY(plan.bitRate < plan.maxRate);
    }

    // Two passes read the sources twice: the count the window shows (and reckons the time
    // left from) must still only grow and end at the source's frames.
    void progressOverTwoPasses()
    {
        EngineRun run;
        run.sources = {{m_clean}};
        run.output = m_dir.filePath(QStringLiteral("progress.mpg"));
        run.configure = [](MclHandle e) {
            ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_HIGH);
            MclVideoSetBitRate(e, 1500000);
        };
        QList<int> counts;
        run.onProgress = [&](MclHandle, int code, int frames) {
            if (code == MCL_PROGRESS_FRAMES)
                counts.append(frames);
        };
        QVERIFY2(run.run(m_engine) == 0, qPrintable(run.errorText));
        QVERIFY(!counts.isEmpty());
        for (int i = 1; i < counts.size(); ++i)
            QVERIFY2(counts[i] >= counts[i - 1], qPrintable(QStringLiteral("%1 after %2").arg(counts[i]).arg(counts[i - 1])));
        QVERIFY(*std::max_element(counts.begin(), counts.end()) <= Frames);
        QCOMPARE(counts.last(), Frames);
        // Both passes are seen: the count passes through the middle, not only its end.
        QVERIFY(std::any_of(counts.begin(), counts.end(), [](int n) { return n > 0 && n < Frames / 2; }));
        QFile::remove(run.output);
    }

    // A new scene predicted from the last one's pictures is blocky until the next GOP; the
    // GOP it starts must still keep the disc's limit, and a scene without cuts must get no
    // more I-pictures than its GOPs need.
    void hardCutStartsAGop_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("cut");
        QTest::addRow("dvd fast, cut") << int(MCL_PRESET_DVD) << int(MCL_QUALITY_FAST) << true;
        QTest::addRow("dvd high, cut") << int(MCL_PRESET_DVD) << int(MCL_QUALITY_HIGH) << true;
        QTest::addRow("vcd fast, cut") << int(MCL_PRESET_VCD) << int(MCL_QUALITY_FAST) << true;
        QTest::addRow("dvd fast, no cut") << int(MCL_PRESET_DVD) << int(MCL_QUALITY_FAST) << false;
    }

    void hardCutStartsAGop()
    {
        QFETCH(int, preset);
        QFETCH(int, quality);
        QFETCH(bool, cut);
        // 37 pictures of a moving pattern, then 25 of a plain colour: the cut is at 37, between
        // the I-pictures of the 15-picture GOPs (0, 15, 30, 45).
        FixtureSpec before;
        before.width = 320;
        before.height = 240;
        before.seconds = 1.48;
        before.audio = false;
        FixtureSpec after = before;
        after.seconds = 1.0;
        after.solidY = 180;
        after.solidU = 60;
        const QString first = make(QStringLiteral("before.mp4"), before);
        const QString second = make(QStringLiteral("after.mp4"), after);
        FixtureSpec whole = before;
        whole.seconds = 2.48;
        const QString uncut = make(QStringLiteral("uncut.mp4"), whole);
        EngineRun run;
        run.sources = cut ? QList<SourceItem>{{first}, {second}} : QList<SourceItem>{{uncut}};
        run.output = m_dir.filePath(QStringLiteral("cut.mpg"));
        run.configure = [&](MclHandle e) { ConfigureMpeg(e, preset, MCL_TV_PAL, MCL_ASPECT_4_3, quality); };
        QVERIFY2(run.run(m_engine) == 0, qPrintable(run.errorText));
        const MediaReport media = ReadMedia(run.output);
        QVERIFY2(media.ok, qPrintable(media.error));
        QCOMPARE(media.videoFrames, 62);
        QStringList keys;
        for (int k : media.keyFrames)
            keys << QString::number(k);
        const QString seen = keys.join(QLatin1Char(' '));
        QVERIFY2(media.longestGop <= 15, qPrintable(seen));
        const bool atCut = std::find(media.keyFrames.begin(), media.keyFrames.end(), 37) != media.keyFrames.end();
        QVERIFY2(atCut == cut, qPrintable(seen));
        if (!cut)
            QVERIFY2(media.keyFrames.size() <= 5, qPrintable(seen));
        QFile::remove(run.output);
    }

    // A stop in either pass must end the conversion and leave no file: the first pass writes
    // none, the second its temporary one.
    void abortInEitherPass_data()
    {
        QTest::addColumn<int>("abortAt");
        QTest::addRow("first pass") << Frames / 8;
        QTest::addRow("second pass") << Frames * 3 / 4;
    }

    void abortInEitherPass()
    {
        QFETCH(int, abortAt);
        EngineRun run;
        run.sources = {{m_grain}};
        run.output = m_dir.filePath(QStringLiteral("aborted.mpg"));
        run.configure = [](MclHandle e) {
            ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_HIGH);
            MclVideoSetBitRate(e, 1500000);
        };
        bool aborted = false;
        run.onProgress = [&](MclHandle e, int code, int frames) {
            if (code == MCL_PROGRESS_FRAMES && frames >= abortAt && !aborted) {
                aborted = true;
                MclAbort(e);
            }
        };
        QVERIFY(run.run(m_engine) != 0);
        QVERIFY(aborted);
        QVERIFY(run.lastFrames < Frames);
        QVERIFY2(run.errorCalls == 0, qPrintable(run.errorText));
        QVERIFY(!QFile::exists(run.output));
        QVERIFY(leftovers().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMclEncode)
#include "tst_mclencode.moc"

// TaskToEngine: the exact engine calls, their order and values for each target.
#include "FakeMcl.h"
#include "FwError.h"
#include "JobConfig.h"
#include "TrackChoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

struct Job {
    QString convertTo;
    QString tv;
    int x, y;
    double rate;
    int quality;
    int sourceX, sourceY;
};
// QTest keeps column values in QVariant, so Job must be a known metatype. The macro has to stand
// at global scope, after the complete struct and before addColumn<Job> and QFETCH use it.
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
        // The first call expected for every target, so each list below begins with it.
        const QString keep = QStringLiteral("MclVideoSetKeepDuration(-1)");
        // Taken from the same helper that fills task.Codec in the test, so row and task agree
        // without a number written out here.
        const int xvid = FakeMcl::fourCC("XVID");
        // The job also carries a quality of 1 and a source shape, yet no preset, aspect or quality
        // call may appear for AVI.
        QTest::addRow("avi: eight calls, nothing else")
            << Job{"AVI", "", 640, 480, 29.97, 1, 720, 480}
            << QStringList({keep, "MclVideoSetFileFormat(6)", QStringLiteral("MclVideoSetCodec(%1)").arg(xvid),
                            "MclVideoSetFormat(640,480,24)", "MclVideoSetFrameRate(29.97)", "MclAudioSetCodec(85)",
                            "MclAudioSetFormat(44100,2,16)", "MclAudioSetBitRate(128)"});
        // The job's 352x240 and 29.97 must not show up as calls. The aspect stays 1 although the
        // 720x480 source would give 2 on a DVD.
        QTest::addRow("vcd ntsc: four calls")
            << Job{"VCD", "NTSC", 352, 240, 29.97, 1, 720, 480}
            << QStringList({keep, "MclSetFormatPreset(0,1)", "MclVideoSetAspectRatio(1)", "MclVideoSetQuality(1)"});
        // The second preset argument follows the TV standard: 0 for PAL here, 1 for NTSC in the
        // rows around it. Size and rate come after the preset and before the aspect.
        QTest::addRow("mpeg-1 pal: own size and rate")
            << Job{"MPEG-1", "PAL", 320, 240, 25, 0, 720, 576}
            << QStringList({keep, "MclSetFormatPreset(5,0)", "MclVideoSetFormat(320,240,24)",
                            "MclVideoSetFrameRate(25)", "MclVideoSetAspectRatio(1)", "MclVideoSetQuality(0)"});
        // 640/480 is 1.33, which a DVD row would turn into code 2; MPEG-2 is expected to give 3
        // whatever the source's shape.
        QTest::addRow("mpeg-2 from 4:3 still 16:9")
            << Job{"MPEG-2", "NTSC", 640, 480, 29.97, 1, 640, 480}
            << QStringList({keep, "MclSetFormatPreset(6,1)", "MclVideoSetFormat(640,480,24)",
                            "MclVideoSetFrameRate(29.97)", "MclVideoSetAspectRatio(3)", "MclVideoSetQuality(1)"});
        // Builds the list for SVCD and DVD rows. The 0 in the preset call and the quality of 0 are
        // fixed because every shape below runs as PAL with quality 0.
        auto disc = [&](int preset, int aspect) {
            return QStringList({keep, QStringLiteral("MclSetFormatPreset(%1,0)").arg(preset),
                                QStringLiteral("MclVideoSetAspectRatio(%1)").arg(aspect), "MclVideoSetQuality(0)"});
        };
        // The aspect code depends on sx/sy. For DVD the rows pin both sides of the first limit:
        // 115/100 gives 1 and 116/100 gives 2. Then 1.5 still gives 2, 1.56 to 1.99 give 3, and
        // 1920/800 = 2.4 gives 4. A height of 0 has no ratio and must give 2.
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
        // The size and rate are the same in every row and must not reach the engine for a disc.
        // The name goes through "%s" because addRow takes a printf format.
        for (const auto &s : shapes)
            QTest::addRow("%s", s.name) << Job{s.format, "PAL", 720, 576, 25, 0, s.sx, s.sy}
                                        << disc(s.preset, s.aspect);
    }
    void taskToEngine()
    {
        QFETCH(Job, job);
        QFETCH(QStringList, calls);
        // Must come before MclCreate, so that calls logged for an earlier row cannot leak into
        // this one.
        auto &fake = FakeMcl::reset();
        const MclHandle engine = MclCreate();
        // Drops the entry MclCreate itself logged; it would otherwise head the list and fail every
        // row.
        fake.log.clear();
        TTaskInfo task;
        task.ConvertTo = job.convertTo;
        task.TV = job.tv;
        // Set for every target, though only the AVI row expects MclVideoSetCodec, so the other
        // rows also prove that a codec is not passed on.
        task.Codec = FakeMcl::fourCC("XVID");
        task.X = job.x;
        task.Y = job.y;
        task.Framerate = job.rate;
        task.Quality = job.quality;
        task.SourceX = job.sourceX;
        task.SourceY = job.sourceY;
        // The item has no Source and the test registers no tracks, so even the DVD rows expect no
        // track calls.
        task.Items.push_back(std::make_unique<TItemInfo>());
        TaskToEngine(engine, task);
        QCOMPARE(settingCalls(fake.log), calls);
        QCOMPARE(fake.badEngineCalls, 0);
    }

    // A disc's fitted rate reaches the engine last, and only for the targets it is made for; a
    // task without one makes the same calls as ever.
    void fittedRate_data()
    {
        QTest::addColumn<QString>("convertTo");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("lastCall");
        // The rate must arrive unchanged, digit for digit.
        QTest::addRow("dvd fitted") << "DVD" << 4500000 << "MclVideoSetBitRate(4500000)";
        QTest::addRow("svcd fitted") << "SVCD" << 1800000 << "MclVideoSetBitRate(1800000)";
        // A rate of 0 means none was fitted, so the quality call stays last.
        QTest::addRow("dvd without") << "DVD" << 0 << "MclVideoSetQuality(0)";
        QTest::addRow("vcd ignores it") << "VCD" << 900000 << "MclVideoSetQuality(0)";
        QTest::addRow("mpeg-2 ignores it") << "MPEG-2" << 900000 << "MclVideoSetQuality(0)";
        // AVI ends with its sound rate instead of the quality call, and the 900000 must not turn
        // up as a video rate.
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
        // Quality is left unset, so the rows ending in MclVideoSetQuality(0) rely on the record's
        // default being 0.
        task.VideoBitRate = rate;
        task.Items.push_back(std::make_unique<TItemInfo>());
        TaskToEngine(engine, task);
        // The probe calls are filtered out first; a DVD task may log them, and they say nothing
        // about the order of the settings.
        QCOMPARE(settingCalls(fake.log).last(), lastCall);
        // Looking at the last call alone would miss a rate sent twice or too early. The expected
        // count is 1 only where the row's last call is the video rate; "MclAudioSetBitRate(128)"
        // has another prefix and gives 0.
        QCOMPARE(fake.count(QStringLiteral("MclVideoSetBitRate")), lastCall.startsWith(QLatin1String("MclVideoSetBitRate")) ? 1 : 0);
    }

    // Names outside the tables never reach the engine as made-up codes.
    void unknownNamesAreRefused_data()
    {
        QTest::addColumn<QString>("convertTo");
        QTest::addColumn<QString>("tv");
        // Target names are matched with their case: "DVD" is accepted elsewhere, "dvd" is not.
        // Each row has just one wrong name, so each check is tested by itself.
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
        // The handle is created inside the throwing expression, so its entry is expected. Nothing
        // else in the log proves that neither JobProblem nor TaskToEngine made a recorded call.
        QCOMPARE(fake.log, QStringList({"MclCreate()"}));
    }

    // A task's track choice becomes the track calls after the output settings; a language is
    // looked up in the first source's tracks, a file is checked to hold subtitles, and a
    // choice the source cannot give is refused before anything reaches the engine.
    void trackChoice_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("subtitles");
        QTest::addColumn<QStringList>("calls"); // after the VCD calls; empty: refused
        QTest::addRow("sound by number") << "2" << "" << QStringList{"MclAudioSetTrack(2)"};
        // "ger" and "deu" are both ISO 639-2 codes for German; the source lists its track as
        // "deu", so the lookup has to treat them as equal.
        QTest::addRow("sound by language, other code") << "ger" << "" << QStringList{"MclAudioSetTrack(2)"};
        QTest::addRow("sound by language name") << "English" << "" << QStringList{"MclAudioSetTrack(1)"};
        QTest::addRow("subtitles none") << "" << "none" << QStringList{"MclSubtitleSetTrack(-1)"};
        // Both subtitle tracks are "eng". Track 1 comes first but has its forced flag set, so 2 is
        // expected.
        QTest::addRow("subtitles by language: the full track, not the forced one") << "" << "eng" << QStringList{"MclSubtitleSetTrack(2)"};
        QTest::addRow("subtitle file beside") << "1" << "/films/film.srt" << QStringList{"MclAudioSetTrack(1)", "MclSubtitleSetFile(/films/film.srt)"};
        QTest::addRow("language the source lacks") << "fra" << "" << QStringList{};
        QTest::addRow("file that holds no subtitles") << "" << "/films/film.mkv" << QStringList{};
        QTest::addRow("missing file") << "" << "/films/none.srt" << QStringList{};
        // -1 is what the engine gets for "none" in subtitles, but it must not pass as a sound
        // track number.
        QTest::addRow("neither number nor language") << "-1" << "" << QStringList{};
    }
    void trackChoice()
    {
        QFETCH(QString, sound);
        QFETCH(QString, subtitles);
        QFETCH(QStringList, calls);
        // "/films/" stands for a folder of the test's own: a subtitle file must be there.
        QVERIFY(m_dir.isValid());
        const QString films = m_dir.path() + QStringLiteral("/films/");
        QVERIFY(QDir().mkpath(films));
        // The files stay empty: opening them for writing is enough to make them exist, and their
        // tracks come from the fake's table.
        for (const QString name : {QStringLiteral("film.srt"), QStringLiteral("film.mkv")}) {
            QFile f(films + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        subtitles.replace(QLatin1String("/films/"), films);
        // The same replacement as in the task's own path, done in place, so that the expected text
        // names the real folder.
        for (QString &c : calls)
            c.replace(QLatin1String("/films/"), films);
        auto &fake = FakeMcl::reset();
        // The key must equal the item's Source exactly, as the fake finds its tracks by path.
        fake.tracks[films + QStringLiteral("film.mkv")] = {
            {MCL_TRACK_SOUND, 1, false, false, false, "eng", "", "aac", ""},
            {MCL_TRACK_SOUND, 2, true, false, false, "deu", "", "ac3", ""},
            {MCL_TRACK_SUBTITLES, 1, false, true, false, "eng", "", "subrip", ""},
            {MCL_TRACK_SUBTITLES, 2, false, false, false, "eng", "", "subrip", ""},
        };
        fake.tracks[films + QStringLiteral("film.srt")] = {{MCL_TRACK_SUBTITLES, 1, false, false, false, "", "", "subrip", films + "film.srt"}};
        const MclHandle engine = MclCreate();
        fake.log.clear();
        TTaskInfo task;
        task.ConvertTo = QStringLiteral("VCD");
        task.TV = QStringLiteral("PAL");
        task.AudioTrack = sound;
        task.SubtitleTrack = subtitles;
        task.Items.push_back(std::make_unique<TItemInfo>());
        task.Items.back()->Source = films + QStringLiteral("film.mkv");
        if (calls.isEmpty()) {
            QVERIFY(!JobProblem(task).isEmpty());
            // JobProblem may have logged calls of its own; only those made by TaskToEngine should
            // count below.
            fake.log.clear();
            QVERIFY_THROWS_EXCEPTION(FwError, TaskToEngine(engine, task));
            QCOMPARE(fake.calls("MclAudioSetTrack").size() + fake.calls("MclSubtitleSetTrack").size() + fake.calls("MclSubtitleSetFile").size(), 0);
            return;
        }
        QVERIFY2(JobProblem(task).isEmpty(), qPrintable(JobProblem(task)));
        // Also keeps the count of freed lists to those TaskToEngine made.
        fake.log.clear();
        TaskToEngine(engine, task);
        QStringList engineCalls;
        for (const QString &c : fake.log)
            if (!c.startsWith(QLatin1String("MclTracks")))
                engineCalls << c;
        // Track calls must follow the four VCD settings, not mix with them.
        QCOMPARE(engineCalls, QStringList({"MclVideoSetKeepDuration(-1)", "MclSetFormatPreset(0,0)", "MclVideoSetAspectRatio(1)", "MclVideoSetQuality(0)"}) + calls);
        // Every list the lookup made is freed again.
        QCOMPARE(fake.count("MclTracksFree"), fake.count("MclTracksGetCount"));
    }

    // A DVD keeps its source's tracks side by side: every sound track (default first) and
    // every subtitle track as streams unless the task names them; the forced lines become a
    // stream and are no longer burned in. Other targets keep one track.
    void dvdStreams_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("soundList");
        QTest::addColumn<QString>("streams");
        QTest::addColumn<QString>("burn");
        QTest::addColumn<QStringList>("calls"); // the track calls; empty: refused
        // Sound track 2 is flagged as default, so it goes ahead of 1. Subtitles keep their source
        // order, with the forced track 1 among them, and -1 switches burning in off.
        const QStringList all{"MclAudioSetTracks(2,1)", "MclSubtitleSetStreams(1,2,3)", "MclSubtitleSetTrack(-1)"};
        QTest::addRow("every track, default sound first") << "DVD" << "" << "" << "" << "" << all;
        QTest::addRow("all") << "DVD" << "" << "all" << "" << "" << all;
        // An explicit list overrides the default-first order: "eng,deu" finds tracks 1 and 2 and
        // stays in that order.
        QTest::addRow("by language, in the order given")
            << "DVD" << "" << "eng,deu" << "none" << "" << QStringList{"MclAudioSetTracks(1,2)"};
        // A single sound track uses the singular call, and "none" for streams leaves out the
        // subtitle calls altogether.
        QTest::addRow("by number, one track") << "DVD" << "1" << "" << "none" << "" << QStringList{"MclAudioSetTrack(1)"};
        // "eng" finds subtitle track 2 as the stream, while the burned-in choice of 1 is kept
        // instead of being switched off with -1.
        QTest::addRow("chosen streams and one burned in")
            << "DVD" << "" << "2" << "eng" << "1"
            << QStringList{"MclAudioSetTrack(2)", "MclSubtitleSetStreams(2)", "MclSubtitleSetTrack(1)"};
        QTest::addRow("subtitle file as a stream")
            << "DVD" << "" << "all" << "/films/film.srt" << ""
            << QStringList{"MclAudioSetTracks(2,1)", "MclSubtitleAddStreamFile(/films/film.srt)", "MclSubtitleSetTrack(-1)"};
        // An empty list here expects an accepted task without any track call; refusal is marked by
        // the word "refused".
        QTest::addRow("other targets keep one") << "VCD" << "" << "all" << "" << "" << QStringList{};
        // One missing language refuses the whole list, even though "eng" is there.
        QTest::addRow("a language the source lacks") << "DVD" << "" << "eng,fra" << "" << "" << QStringList{"refused"};
        QTest::addRow("a subtitle number the source lacks") << "DVD" << "" << "" << "1,7" << "" << QStringList{"refused"};
    }
    void dvdStreams()
    {
        QFETCH(QString, target);
        QFETCH(QString, sound);
        QFETCH(QString, soundList);
        QFETCH(QString, streams);
        QFETCH(QString, burn);
        QFETCH(QStringList, calls);
        QVERIFY(m_dir.isValid());
        const QString films = m_dir.path() + QStringLiteral("/films/");
        QVERIFY(QDir().mkpath(films));
        for (const QString name : {QStringLiteral("film.srt"), QStringLiteral("film.mkv")}) {
            QFile f(films + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        streams.replace(QLatin1String("/films/"), films);
        for (QString &c : calls)
            c.replace(QLatin1String("/films/"), films);
        auto &fake = FakeMcl::reset();
        fake.tracks[films + QStringLiteral("film.mkv")] = {
            {MCL_TRACK_SOUND, 1, false, false, false, "eng", "", "aac", ""},
            {MCL_TRACK_SOUND, 2, true, false, false, "deu", "", "ac3", ""},
            {MCL_TRACK_SUBTITLES, 1, false, true, false, "deu", "", "subrip", ""},
            {MCL_TRACK_SUBTITLES, 2, false, false, false, "eng", "", "subrip", ""},
            {MCL_TRACK_SUBTITLES, 3, false, false, false, "fra", "", "subrip", films + "film.fr.srt"},
        };
        fake.tracks[films + QStringLiteral("film.srt")] = {{MCL_TRACK_SUBTITLES, 1, false, false, false, "", "", "subrip", films + "film.srt"}};
        const MclHandle engine = MclCreate();
        TTaskInfo task;
        task.ConvertTo = target;
        task.TV = QStringLiteral("PAL");
        task.AudioTrack = sound;
        task.AudioTracks = soundList;
        task.SubtitleStreams = streams;
        task.SubtitleTrack = burn;
        task.Items.push_back(std::make_unique<TItemInfo>());
        task.Items.back()->Source = films + QStringLiteral("film.mkv");
        if (calls == QStringList{"refused"}) {
            QVERIFY(!JobProblem(task).isEmpty());
            QVERIFY_THROWS_EXCEPTION(FwError, TaskToEngine(engine, task));
            return;
        }
        QVERIFY2(JobProblem(task).isEmpty(), qPrintable(JobProblem(task)));
        fake.log.clear();
        TaskToEngine(engine, task);
        QStringList trackCalls;
        // Keeps only the sound and subtitle settings, as taskToEngine already covers the others.
        for (const QString &c : fake.log)
            if (c.startsWith(QLatin1String("MclAudioSet")) || c.startsWith(QLatin1String("MclSubtitle")))
                trackCalls << c;
        QCOMPARE(trackCalls, calls);
        QCOMPARE(fake.count("MclTracksFree"), fake.count("MclTracksGetCount"));
    }

    // A Join keeps the sound tracks every source has, found by language in each, and says
    // which it left out; its sources' numbers go to the engine as each source is asked for.
    void joinKeepsCommonTracks()
    {
        auto &fake = FakeMcl::reset();
        // These files are never created; the plan works from the track lists registered under
        // their paths.
        const QString a = m_dir.path() + QStringLiteral("/a.mkv"), b = m_dir.path() + QStringLiteral("/b.mkv");
        fake.tracks[a] = {{MCL_TRACK_SOUND, 1, true, false, false, "deu", "", "aac", ""},
                          {MCL_TRACK_SOUND, 2, false, false, false, "eng", "", "aac", ""},
                          {MCL_TRACK_SOUND, 3, false, false, false, "fra", "", "aac", ""}};
        fake.tracks[b] = {{MCL_TRACK_SOUND, 1, true, false, false, "eng", "", "aac", ""},
                          {MCL_TRACK_SOUND, 2, false, false, false, "ger", "", "aac", ""}};
        TTaskInfo task;
        task.ConvertTo = QStringLiteral("DVD");
        task.Task = TaskJoin;
        for (const QString &source : {a, b}) {
            task.Items.push_back(std::make_unique<TItemInfo>());
            task.Items.back()->Source = source;
        }
        DvdStreamPlan plan;
        QString problem;
        QVERIFY2(PlanDvdStreams(task, plan, problem), qPrintable(problem));
        // One inner list per source, each in the same language order. German is track 1 in a and
        // track 2 in b, English the reverse, giving {1,2} and {2,1}. So b's own default, English,
        // does not come first.
        QCOMPARE(plan.sound, (QList<QList<int32_t>>{{1, 2}, {2, 1}}));
        // The codes are spelled as in the first source, "deu" and not b's "ger".
        QCOMPARE(plan.soundLanguages, (QStringList{"deu", "eng"}));
        QCOMPARE(plan.notes.size(), 1);
        QVERIFY2(plan.notes.front().contains(QLatin1String("fra")) && plan.notes.front().contains(b), qPrintable(plan.notes.front()));
        QCOMPARE(plan.subtitleStreams(), 0);
    }

private:
    // The calls that set something: a DVD task also reads its source's tracks (probe calls
    // any thread may make) to keep them side by side.
    static QStringList settingCalls(const QStringList &log)
    {
        // Copies entries in their logged order, since the callers compare sequence as well as
        // content.
        QStringList out;
        for (const QString &c : log)
            if (!c.startsWith(QLatin1String("MclTracks")) && !c.startsWith(QLatin1String("MclGetError")))
                out << c;
        return out;
    }

    // One folder shared by all tests and removed with the object; mkpath succeeds on a folder that
    // already exists, so rows can reuse it.
    QTemporaryDir m_dir;
};

// Needs only a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestJobConfig)
#include "tst_jobconfig.moc"

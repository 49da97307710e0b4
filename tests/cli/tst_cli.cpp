// framewell-cli run as a process on generated fixtures: outputs read back, the saved queue, the
// exit statuses, the JSON lines, an interrupt, the task-list lock and GNU parallel.
#include "FixtureVideo.h"
#include "ProcessRun.h"
#include "MediaReport.h"
#include "TaskListLock.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Takes the time limit before the working folder, the reverse of runProcess, so a folder alone
// cannot be passed without a time. A run that exceeds the limit comes back with exitCode -1 and
// both outputs empty, which no test here accepts as a result. PATH stays as it is in the test's
// own environment.
Result cli(const QStringList &args, int timeoutMs = 120000, const QString &workDir = QString())
{
    return runProcess(QStringLiteral(FRAMEWELL_CLI), args, workDir, timeoutMs);
}

// Parses strictly: a single bad line throws away the good ones too, so a caller that checks the
// count or asks for a non-empty list notices any stray text on standard output.
QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        // Output that ends in a newline splits into a last, empty piece: "a\nb\n" gives "a", "b"
        // and "". Empty pieces are therefore skipped and not counted as bad lines.
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {}; // a line that is no JSON object fails the caller's checks
        objects << doc.object();
    }
    return objects;
}

// Files of a folder whose names hold none of the given sources' names: what the program left.
QStringList filesIn(const QString &dir)
{
    // Hidden is needed because QDir leaves out names that start with a dot by default, and the
    // window program's test looks for temporary outputs as .*.part. A folder that does not exist
    // gives an empty list as well.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// Each test starts framewell-cli as a child process and judges it by exit status, by its two
// outputs and by the files it leaves. Sources are made once in initTestCase and shared through
// m_dir. Without -o an output lands beside its source, so in the same folder; tests therefore
// remove their outputs, as a leftover could pass for the result of a later run. Task lists get
// names of their own in m_dir, given with --list, to keep one test's queue out of another's.
class TstCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Paths of sources lasting 1 s, 3 s and 30 s. m_long stays empty until interruptLeavesNothing
    // first needs it, so runs of the other tests do not spend time on making it.
    QString m_one, m_three, m_long;
    QString m_cut; // its header promises 4 s, the file holds less: found only while converting

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Ends the whole test program through qFatal when the video cannot be made. QVERIFY is no use
    // here: it leaves with a bare return, which a function that returns a QString cannot have.
    QString fixture(const QString &name, double seconds, int width = 64, int height = 48)
    {
        FixtureSpec wanted;
        wanted.seconds = seconds;
        wanted.width = width;
        wanted.height = height;
        QString error;
        const QString p = path(name);
        if (!MakeFixtureVideo(p, wanted, &error))
            qFatal("fixture %s: %s", qPrintable(name), qPrintable(error));
        return p;
    }

private slots:
    // Qt Test calls this before any other test or data function, so the data functions may already
    // put m_one, m_three and m_cut into their rows. If a check here fails, the tests are not run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFileInfo::exists(QStringLiteral(FRAMEWELL_CLI)));
        m_one = fixture(QStringLiteral("one.mp4"), 1.0);
        m_three = fixture(QStringLiteral("three.mp4"), 3.0);
        FixtureSpec avi;
        avi.format = QStringLiteral("avi");
        avi.seconds = 4;
        const QString whole = path(QStringLiteral("whole.avi"));
        m_cut = path(QStringLiteral("cut.avi"));
        // The && keeps the order: the short copy is cut only from a whole file that was really
        // made.
        QVERIFY(MakeFixtureVideo(whole, avi) && MakeTruncatedCopy(whole, m_cut, 0.4));
    }

    // Each target with its options gives a file of that kind at the size the dialogs would set.
    void convert_data()
    {
        // The source is 64x48 and lasts 1 s, so a size of 720x480, 352x288 or 160x120 can only
        // come from the target or from --size, while the AVI row expects the source's own size
        // back.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // With no options at all the target is an NTSC DVD. The output name is the source's with
        // its dot turned into an underscore and the target's extension added: one.mp4 becomes
        // one_mp4.mpg.
        QTest::addRow("default dvd ntsc") << QStringList{} << QStringLiteral("one_mp4.mpg") << QStringLiteral("mpeg") << 720 << 480;
        // The target is in lower case here and in upper case in other tests, so both spellings
        // have to be accepted.
        QTest::addRow("vcd pal") << QStringList{QStringLiteral("--target"), QStringLiteral("vcd"), QStringLiteral("--tv"), QStringLiteral("pal")}
                                 << QStringLiteral("one_mp4.mpg") << QStringLiteral("mpeg") << 352 << 288;
        QTest::addRow("mpeg-1 sized") << QStringList{QStringLiteral("--target"), QStringLiteral("MPEG-1"), QStringLiteral("--size"), QStringLiteral("160x120"), QStringLiteral("--fps"), QStringLiteral("25")}
                                      << QStringLiteral("one_mp4.mpg") << QStringLiteral("mpeg") << 160 << 120;
        QTest::addRow("avi at the source's size") << QStringList{QStringLiteral("--target"), QStringLiteral("AVI"), QStringLiteral("--quality"), QStringLiteral("high")}
                                                  << QStringLiteral("one_mp4.avi") << QStringLiteral("avi") << 64 << 48;
    }
    void convert()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, output);
        QFETCH(QString, format);
        QFETCH(int, width);
        QFETCH(int, height);
        const QString out = path(output);
        // Three of the rows write the same one_mp4.mpg, and a failed check returns before the
        // removal at the end. Without this line a file from the row before could be measured in
        // place of this one's.
        QFile::remove(out);
        const Result r = cli(QStringList{QStringLiteral("convert")} + options + QStringList{m_one});
        QCOMPARE(r.exitCode, 0);
        const MediaReport m = ReadMedia(out);
        QVERIFY2(m.ok, qPrintable(m.error));
        QCOMPARE(m.format, format);
        QCOMPARE(m.width, width);
        QCOMPARE(m.height, height);
        // Length is compared with a margin, since a stream is made of whole frames and seldom
        // lasts exactly the time asked for.
        QVERIFY(qAbs(m.videoSeconds - 1.0) < 0.3);
        QFile::remove(out);
    }

    // A range converts only that part of the source, into the output named by -o; a range the
    // user typed cuts picture and sound at its end even where it ends in the source's last,
    // partial second (0-5 of 5.4 s is 5 s, not the whole file).
    void convertRange_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<double>("sourceSeconds");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("tolerance");
        // The two ends of a range may be written differently: 0:00:01 is a clock time and 2 a
        // plain number of seconds, which leaves 2 - 1 = 1 s of the 3 s source.
        QTest::addRow("inside") << "0:00:01-2" << 3.0 << 1.0 << 0.3;
        // Running on to the end of the source would give 5.4 s, 0.4 s too much. The margin of 0.1
        // s keeps that clearly apart from a cut at 5 s.
        QTest::addRow("to the last whole second of 5.4 s") << "0:00:00-0:00:05" << 5.4 << 5.0 << 0.1;
    }
    void convertRange()
    {
        QFETCH(QString, range);
        QFETCH(double, sourceSeconds);
        QFETCH(double, seconds);
        QFETCH(double, tolerance);
        // Comparing doubles with == is sound here, as the value is the very 3.0 written in the
        // data row and has not been calculated. Any other length gets a fixture of its own.
        const QString source = sourceSeconds == 3.0 ? m_three : fixture(QStringLiteral("five and a bit.mp4"), sourceSeconds);
        const QString out = path(QStringLiteral("range out.mpg"));
        const Result r = cli({QStringLiteral("convert"), QStringLiteral("--range"), range, QStringLiteral("-o"), out, source});
        QCOMPARE(r.exitCode, 0);
        const MediaReport m = ReadMedia(out);
        QVERIFY2(m.ok, qPrintable(m.error));
        QVERIFY2(qAbs(m.videoSeconds - seconds) < tolerance, qPrintable(QString::number(m.videoSeconds)));
        // Sound is measured separately from the picture, because a cut applied to only one of them
        // would still give the right length for the other.
        QVERIFY2(qAbs(m.audioSeconds - seconds) < tolerance, qPrintable(QString::number(m.audioSeconds)));
        QFile::remove(out);
    }

    // Split lays 3 s out as three clips of 1 s named after the source, as the Split dialog does.
    void splitIntoThree()
    {
        const Result r = cli({QStringLiteral("split"), QStringLiteral("--clips"), QStringLiteral("3"), m_three});
        QCOMPARE(r.exitCode, 0);
        for (int i = 1; i <= 3; ++i) {
            // The clip number follows the source's name in brackets and counts from 1:
            // three_mp4(1).mpg up to three_mp4(3).mpg.
            const QString out = path(QStringLiteral("three_mp4(%1).mpg").arg(i));
            const MediaReport m = ReadMedia(out);
            QVERIFY2(m.ok, qPrintable(out + QLatin1Char(' ') + m.error));
            QVERIFY2(qAbs(m.videoSeconds - 1.0) < 0.3, qPrintable(QString::number(m.videoSeconds)));
            QFile::remove(out);
        }
    }

    // Join of three sources gives one output as long as all three.
    void joinThree()
    {
        // The same source is given twice and must count twice: 1 + 3 + 1 = 5 s. If the repeat were
        // dropped the result would be 4 s, well outside the margin of 0.5 s.
        const QString out = path(QStringLiteral("joined.mpg"));
        const Result r = cli({QStringLiteral("join"), QStringLiteral("--target"), QStringLiteral("MPEG-2"),
                              QStringLiteral("-o"), out, m_one, m_three, m_one});
        QCOMPARE(r.exitCode, 0);
        const MediaReport m = ReadMedia(out);
        QVERIFY2(m.ok, qPrintable(m.error));
        QVERIFY2(qAbs(m.videoSeconds - 5.0) < 0.5, qPrintable(QString::number(m.videoSeconds)));
        QFile::remove(out);
    }

    // --queue only adds to the saved queue; run then converts it and leaves nothing waiting.
    void queueThenRun()
    {
        const QString list = path(QStringLiteral("queue.ini"));
        const QString out = path(QStringLiteral("queued.mpg"));
        Result r = cli({QStringLiteral("convert"), QStringLiteral("--queue"), QStringLiteral("--list"), list,
                        QStringLiteral("--target"), QStringLiteral("VCD"), QStringLiteral("-o"), out, m_one});
        QCOMPARE(r.exitCode, 0);
        // The exit status alone would not tell queueing from converting; the absent output does.
        QVERIFY(!QFileInfo::exists(out));
        r = cli({QStringLiteral("list"), QStringLiteral("--list"), list, QStringLiteral("--json")});
        QCOMPARE(r.exitCode, 0);
        QList<QJsonObject> rows = jsonLines(r.out);
        // This check has to come before rows[0]: QCOMPARE returns from the test when the count is
        // wrong, so an empty list is never indexed.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][QStringLiteral("status")].toString(), QStringLiteral("Waiting"));
        QCOMPARE(rows[0][QStringLiteral("output")].toString(), out);

        r = cli({QStringLiteral("run"), QStringLiteral("--list"), list});
        QCOMPARE(r.exitCode, 0);
        const MediaReport m = ReadMedia(out);
        QVERIFY2(m.ok, qPrintable(m.error));
        // A width of 352 shows that the VCD target went through the saved list, since run was
        // given no target and the default DVD would be 720 wide.
        QCOMPARE(m.width, 352);
        r = cli({QStringLiteral("list"), QStringLiteral("--list"), list});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.trimmed().isEmpty()); // completed tasks are not kept
        QFile::remove(out);
    }

    // probe names the sound and the subtitle file beside the film; the choice made with
    // --audio and --subtitles goes into the saved task, list shows it, and run burns it in.
    void trackChoice()
    {
        // The film gets a folder of its own because subtitles are found by lying beside it under
        // its name, film.en.srt next to film.mp4. The shared m_one is copied so that no other test
        // sees a source with subtitles.
        QVERIFY(QDir().mkpath(path(QStringLiteral("tracks"))));
        const QString film = path(QStringLiteral("tracks/film.mp4"));
        // QFile::copy refuses to overwrite, so an existing copy has to go first.
        QFile::remove(film);
        QVERIFY(QFile::copy(m_one, film));
        QFile srt(path(QStringLiteral("tracks/film.en.srt")));
        QVERIFY(srt.open(QIODevice::WriteOnly));
        // The one cue runs from 0.1 s to 0.9 s, inside the 1 s film.
        srt.write("1\n00:00:00,100 --> 00:00:00,900\nHello\n");
        // Closing writes out what QFile still holds in its buffer; the child process would
        // otherwise find an empty or partial file.
        srt.close();

        Result r = cli({QStringLiteral("probe"), film});
        QCOMPARE(r.exitCode, 0);
        const QString text = QString::fromLocal8Bit(r.out);
        // The texts are matched with their exact spacing, so a change to the columns that probe
        // prints has to be made here too.
        QVERIFY2(text.contains(QStringLiteral("sound     1")) && text.contains(QStringLiteral("subtitles 1  en  subrip  film.en.srt")), qPrintable(text));

        const QString list = path(QStringLiteral("tracks.ini"));
        const QString out = path(QStringLiteral("tracks.mpg"));
        // The two ways of naming a track are both used: the sound by its number, the subtitles by
        // their language, which comes from the middle part of film.en.srt.
        r = cli({QStringLiteral("convert"), QStringLiteral("--queue"), QStringLiteral("--list"), list, QStringLiteral("--target"), QStringLiteral("VCD"),
                 QStringLiteral("--audio"), QStringLiteral("1"), QStringLiteral("--subtitles"), QStringLiteral("en"), QStringLiteral("-o"), out, film});
        QCOMPARE(r.exitCode, 0);
        r = cli({QStringLiteral("list"), QStringLiteral("--list"), list});
        QVERIFY2(r.out.contains("[sound 1, subtitles en]"), r.out.constData());
        r = cli({QStringLiteral("list"), QStringLiteral("--list"), list, QStringLiteral("--json")});
        const QList<QJsonObject> rows = jsonLines(r.out);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][QStringLiteral("subtitles")].toString(), QStringLiteral("en"));
        r = cli({QStringLiteral("run"), QStringLiteral("--list"), list});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(ReadMedia(out).ok);
        QFile::remove(out);
    }

    // Every exit status the program promises.
    void exitStatus_data()
    {
        // The rows cover 0 for done, 1 for a conversion that failed and 2 for a request refused
        // beforehand. Status 3 needs a held task list and 130 a signal, so these have tests of
        // their own further down.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        const QString bad = path(QStringLiteral("text.avi"));
        MakeNonMediaFile(bad);
        QTest::addRow("done") << QStringList{QStringLiteral("convert"), QStringLiteral("--target"), QStringLiteral("VCD"),
                                             QStringLiteral("-o"), path(QStringLiteral("ok.mpg")), m_one} << 0;
        // The cut file can be opened and passes the checks made before the start, so its fault
        // shows only during the work. That is what separates status 1 from the 2 of a file that is
        // no video at all.
        QTest::addRow("conversion failed") << QStringList{QStringLiteral("convert"), QStringLiteral("-o"),
                                                          path(QStringLiteral("cut.mpg")), m_cut} << 1;
        QTest::addRow("output folder missing") << QStringList{QStringLiteral("convert"), QStringLiteral("-o"),
                                                              path(QStringLiteral("no/such/folder/x.mpg")), m_one} << 2;
        QTest::addRow("output is a folder") << QStringList{QStringLiteral("convert"), QStringLiteral("-o"), m_dir.path(), m_one} << 2;
        // Deeper than the engine's source list carries (names under 264 bytes): converted
        // through a link; a name longer than Linux takes (255 bytes) is refused.
        QString deep = m_dir.path();
        // Length is counted in UTF-8 bytes, as the file system does, not in characters. Each turn
        // adds 24 bytes: from a folder of 20 bytes, twelve turns give 20 + 288 = 308. Every single
        // folder name stays at 23 bytes, far below the limit of 255 for one name, so only the path
        // as a whole is long.
        while (deep.toUtf8().size() < 300)
            deep += QStringLiteral("/folder-with-a-long-name");
        QVERIFY(QDir().mkpath(deep));
        const QString deepSource = deep + QStringLiteral("/one.mp4");
        QFile::remove(deepSource);
        QVERIFY(QFile::copy(m_one, deepSource));
        QTest::addRow("source deeper than the engine's list names") << QStringList{QStringLiteral("convert"), QStringLiteral("-o"),
                                                                                   path(QStringLiteral("deepok.mpg")), deepSource} << 0;
        // The name is 256 letters plus .mp4, 260 bytes in all. No such file can be created, so the
        // row only passes its path.
        QTest::addRow("source path too long") << QStringList{QStringLiteral("convert"), QStringLiteral("-o"),
                                                             path(QStringLiteral("deep.mpg")), deep + QLatin1Char('/') + QString(256, QLatin1Char('n')) + QStringLiteral(".mp4")} << 2;
        QTest::addRow("unknown option") << QStringList{QStringLiteral("convert"), QStringLiteral("--bogus"), m_one} << 2;
        QTest::addRow("unknown command") << QStringList{QStringLiteral("shuffle")} << 2;
        QTest::addRow("no command") << QStringList{} << 2;
        QTest::addRow("bad target") << QStringList{QStringLiteral("convert"), QStringLiteral("--target"), QStringLiteral("VHS"), m_one} << 2;
        // No target is given, so this is a DVD, whose picture size is fixed by the format; --size
        // is refused and not silently ignored.
        QTest::addRow("size of a fixed format") << QStringList{QStringLiteral("convert"), QStringLiteral("--size"), QStringLiteral("320x240"), m_one} << 2;
        // The range ends at 9 s but the source lasts 1 s. It is refused, not shortened to what is
        // there.
        QTest::addRow("range past the end") << QStringList{QStringLiteral("convert"), QStringLiteral("--range"), QStringLiteral("0-9"), m_one} << 2;
        QTest::addRow("missing input") << QStringList{QStringLiteral("convert"), path(QStringLiteral("none.avi"))} << 2;
        QTest::addRow("not a video") << QStringList{QStringLiteral("convert"), bad} << 2;
        QTest::addRow("join of one") << QStringList{QStringLiteral("join"), m_one} << 2;
        QTest::addRow("sound language the source lacks") << QStringList{QStringLiteral("convert"), QStringLiteral("--audio"), QStringLiteral("fra"), m_one} << 2;
        QTest::addRow("subtitle file that is not one") << QStringList{QStringLiteral("convert"), QStringLiteral("--subtitles"), bad, m_one} << 2;
        QTest::addRow("subtitles that are nothing") << QStringList{QStringLiteral("convert"), QStringLiteral("--subtitles"), QStringLiteral("-3"), m_one} << 2;
        QTest::addRow("track choice for list") << QStringList{QStringLiteral("list"), QStringLiteral("--audio"), QStringLiteral("2")} << 2;
        // The first entry is good and the second is not: one bad entry refuses the whole list.
        QTest::addRow("sound list with a word that is no language")
            << QStringList{QStringLiteral("convert"), QStringLiteral("--audio"), QStringLiteral("1,xyzzy"), m_one} << 2;
        // The list has nine entries, one more than the eight sound streams DVD-Video allows.
        QTest::addRow("more sound tracks than a DVD holds")
            << QStringList{QStringLiteral("convert"), QStringLiteral("--audio"), QStringLiteral("1,2,3,4,5,6,7,8,9"), m_one} << 2;
        // Two subtitle tracks are asked of a VCD, where the choice is drawn into the picture and
        // so can only be one.
        QTest::addRow("subtitle list where only one is burned in")
            << QStringList{QStringLiteral("convert"), QStringLiteral("--target"), QStringLiteral("VCD"), QStringLiteral("--subtitles"), QStringLiteral("1,2"), m_one} << 2;
        QTest::addRow("burning nothing") << QStringList{QStringLiteral("convert"), QStringLiteral("--burn-subtitles"), QStringLiteral("none"), m_one} << 2;
        QTest::addRow("two ways to burn") << QStringList{QStringLiteral("convert"), QStringLiteral("--target"), QStringLiteral("VCD"), QStringLiteral("--subtitles"),
                                                         QStringLiteral("1"), QStringLiteral("--burn-subtitles"), QStringLiteral("1"), m_one} << 2;
        QTest::addRow("unknown codec") << QStringList{QStringLiteral("convert"), QStringLiteral("--target"), QStringLiteral("AVI"),
                                                      QStringLiteral("--codec"), QStringLiteral("zzzz"), m_one} << 2;
    }
    void exitStatus()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        // A crash or a timeout gives -1, which is in no row, so a program that dies cannot pass
        // for one that refused its arguments.
        const Result r = cli(args);
        QVERIFY2(r.exitCode == status, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(QString::fromLocal8Bit(r.err))));
        // Only the row named "done" writes this file; for the others the removal finds nothing and
        // its result does not matter.
        QFile::remove(path(QStringLiteral("ok.mpg")));
        // Refused before anything ran: no output, no temporary file.
        if (status == 2)
            QVERIFY(!QFileInfo::exists(path(QStringLiteral("deep.mpg"))));
    }

    // Nobody sees the clip rows here: the last clip runs to the source's end, whatever the
    // rounding of the step (7 s in 3 clips: 2 s, 2 s and 3 s).
    void splitCoversWholeSource()
    {
        // The step is 7 / 3 rounded down to 2 whole seconds, so the clips are 0-2, 2-4 and 4-7.
        // Three clips of 2 s would lose the last second, and equal clips of 2.33 s would miss the
        // expected 2 s by more than the margin of 0.3 s.
        const QString seven = fixture(QStringLiteral("seven.mp4"), 7.0);
        const Result r = cli({QStringLiteral("split"), QStringLiteral("--clips"), QStringLiteral("3"), QStringLiteral("--target"),
                              QStringLiteral("VCD"), seven});
        QCOMPARE(r.exitCode, 0);
        const double expected[] = {2.0, 2.0, 3.0};
        for (int i = 1; i <= 3; ++i) {
            const QString out = path(QStringLiteral("seven_mp4(%1).mpg").arg(i));
            const MediaReport m = ReadMedia(out);
            QVERIFY2(m.ok, qPrintable(out + QLatin1Char(' ') + m.error));
            QVERIFY2(qAbs(m.videoSeconds - expected[i - 1]) < 0.3, qPrintable(QStringLiteral("clip %1: %2 s").arg(i).arg(m.videoSeconds)));
            QFile::remove(out);
        }
    }

    // A file named like an option: the error says how to name it, -- names it, --help tells.
    void inputStartingWithDash()
    {
        const QString dashed = path(QStringLiteral("-x.mp4"));
        QFile::remove(dashed);
        QVERIFY(QFile::copy(m_one, dashed));
        // The working folder is set so that the file can be given by its bare name. With a full
        // path the argument would start with a slash and never look like an option.
        Result r = cli({QStringLiteral("convert"), QStringLiteral("-x.mp4")}, 120000, m_dir.path());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("put -- before it"), r.err.constData());
        const QString out = path(QStringLiteral("dashed.mpg"));
        // Everything after -- is taken as an input, so the options, -o among them, have to stand
        // before it.
        r = cli({QStringLiteral("convert"), QStringLiteral("--target"), QStringLiteral("VCD"), QStringLiteral("-o"), out,
                 QStringLiteral("--"), QStringLiteral("-x.mp4")},
                120000, m_dir.path());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(ReadMedia(out).ok);
        QFile::remove(out);
        r = cli({QStringLiteral("--help")});
        QVERIFY(r.out.contains("Put -- before inputs whose names start with a dash"));
    }

    // --json writes only JSON objects on standard output, ending with the final status.
    void jsonLinesEndWithStatus_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("exitCode");
        // Two wordings are in play: the closing end line says done or failed for the whole run,
        // while the status line before it says Completed or Failed for the task. A script that
        // reads the output relies on both.
        QTest::addRow("done") << m_three << path(QStringLiteral("json.mpg")) << QStringLiteral("done") << 0;
        QTest::addRow("failed") << m_cut << path(QStringLiteral("json.mpg")) << QStringLiteral("failed") << 1;
    }
    void jsonLinesEndWithStatus()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(QString, status);
        QFETCH(int, exitCode);
        const Result r = cli({QStringLiteral("convert"), QStringLiteral("--json"), QStringLiteral("-o"), output, input});
        QCOMPARE(r.exitCode, exitCode);
        const QList<QJsonObject> lines = jsonLines(r.out);
        // This also guards the index below: with fewer than two lines, size() - 2 would be
        // negative.
        QVERIFY2(lines.size() >= 3, r.out.constData()); // start, status, end at least
        QCOMPARE(lines.first()[QStringLiteral("event")].toString(), QStringLiteral("start"));
        QCOMPARE(lines.last()[QStringLiteral("event")].toString(), QStringLiteral("end"));
        QCOMPARE(lines.last()[QStringLiteral("status")].toString(), status);
        QCOMPARE(lines.last()[QStringLiteral("exit")].toInt(), exitCode);
        // The order is part of what is promised: the task's own status comes directly before the
        // end line, with no progress line between them.
        const QJsonObject taskStatus = lines[lines.size() - 2];
        QCOMPARE(taskStatus[QStringLiteral("event")].toString(), QStringLiteral("status"));
        if (exitCode == 0) {
            QCOMPARE(taskStatus[QStringLiteral("status")].toString(), QStringLiteral("Completed"));
            bool sawProgress = false;
            for (const QJsonObject &o : lines)
                if (o[QStringLiteral("event")].toString() == QLatin1String("progress")) {
                    sawProgress = true;
                    // These five keys must be in every progress line, not just in one. The key
                    // itself serves as the message, so a failure names the one that is absent.
                    for (const char *key : {"task", "percent", "frames", "fps", "elapsed"})
                        QVERIFY2(o.contains(QLatin1String(key)), key);
                }
            QVERIFY(sawProgress);
        } else {
            QCOMPARE(taskStatus[QStringLiteral("status")].toString(), QStringLiteral("Failed"));
            QVERIFY(!taskStatus[QStringLiteral("error")].toString().isEmpty());
        }
        QFile::remove(output);
    }

    // Ctrl+C in the middle of a run: exit 130, no output and no temporary file left, and the
    // saved queue still holds the task, waiting.
    void interruptLeavesNothing_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::addRow("convert") << false;
        QTest::addRow("run") << true;
    }
    void interruptLeavesNothing()
    {
        QFETCH(bool, queued);
        // Made once and kept for the second row. Thirty seconds at 320x240 in high quality give
        // the signal time to arrive while frames are still being converted.
        if (m_long.isEmpty())
            m_long = fixture(QStringLiteral("long.mp4"), 30.0, 320, 240);
        // A new folder for each row holds nothing but what the conversion writes, so after the
        // interrupt it must be entirely empty.
        QTemporaryDir outDir;
        const QString out = outDir.filePath(QStringLiteral("long.mpg"));
        const QString list = path(QStringLiteral("interrupt.ini"));
        // A list left by an earlier run would add its tasks to this one and break the count of one
        // row below.
        QFile::remove(list);
        // --json stands before the command name here and after it in other tests; both places have
        // to work.
        QStringList args{QStringLiteral("--json")};
        if (queued) {
            QCOMPARE(cli({QStringLiteral("convert"), QStringLiteral("--queue"), QStringLiteral("--list"), list,
                          QStringLiteral("--quality"), QStringLiteral("high"), QStringLiteral("-o"), out, m_long}).exitCode, 0);
            args << QStringLiteral("run") << QStringLiteral("--list") << list;
        } else {
            args << QStringLiteral("convert") << QStringLiteral("--quality") << QStringLiteral("high")
                 << QStringLiteral("-o") << out << m_long;
        }
        // QProcess is used directly because runProcess returns only when the program has ended,
        // and the signal has to be sent while it runs.
        QProcess p;
        p.setProcessEnvironment(bareEnvironment());
        p.start(QStringLiteral(FRAMEWELL_CLI), args);
        QVERIFY(p.waitForStarted());
        // Interrupt once frames are being converted.
        QByteArray seen;
        // The expression is evaluated again at each try, and each time adds what has newly
        // arrived. Searching all that was collected also finds the word when it was split between
        // two reads, and nothing is lost for the JSON check later.
        QTRY_VERIFY_WITH_TIMEOUT((seen += p.readAllStandardOutput()).contains("\"progress\""), 60000);
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(10000));
        // A process killed by the signal itself would be reported as CrashExit. NormalExit with
        // 130, which is 128 + 2 for SIGINT, shows that the program caught it and ended by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        // The closing line is written after the signal, so the rest has to be read once the
        // process has ended; without it the last line would be an earlier one.
        seen += p.readAllStandardOutput();
        const QList<QJsonObject> lines = jsonLines(seen);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.last()[QStringLiteral("status")].toString(), QStringLiteral("interrupted"));
        QCOMPARE(filesIn(outDir.path()), QStringList());
        if (queued) {
            const Result r = cli({QStringLiteral("list"), QStringLiteral("--list"), list, QStringLiteral("--json")});
            const QList<QJsonObject> rows = jsonLines(r.out);
            QCOMPARE(rows.size(), 1);
            // The task had begun when it was interrupted, yet it must be saved as Waiting, so that
            // the next run takes it up again.
            QCOMPARE(rows[0][QStringLiteral("status")].toString(), QStringLiteral("Waiting"));
        }
    }

    // While another holds the task list, run and --queue say so and exit 3, changing nothing.
    void lockedListExitsThree()
    {
        const QString list = path(QStringLiteral("locked.ini"));
        QVERIFY(cli({QStringLiteral("convert"), QStringLiteral("--queue"), QStringLiteral("--list"), list, m_one}).exitCode == 0);
        QFile file(list);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        {
            // The test process itself holds the lock, under the name that the refused programs
            // then print. The block limits how long it is held: it must be free again for the
            // checks that follow.
            TaskListLock lock;
            QVERIFY(lock.tryLock(list, QStringLiteral("framewell")));
            Result r = cli({QStringLiteral("run"), QStringLiteral("--list"), list});
            QCOMPARE(r.exitCode, 3);
            QVERIFY2(r.err.contains("in use by framewell"), r.err.constData());
            r = cli({QStringLiteral("convert"), QStringLiteral("--queue"), QStringLiteral("--list"), list, m_one});
            QCOMPARE(r.exitCode, 3);
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Comparing byte for byte catches a refused program that still rewrote the list, even with
        // the same tasks in it.
        QCOMPARE(file.readAll(), before);
        // Released: the next one gets it.
        QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("--list"), list}).exitCode, 0);
        TaskListLock again;
        QVERIFY(again.tryLock(list, QStringLiteral("test")));
    }

    // The real programs together: a running window holds the task list (a run exits 3), and a
    // second start hands its files to that window and ends at once.
    void windowHoldsListAndTakesFiles()
    {
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        // XDG_RUNTIME_DIR has to belong to the user and be closed to everybody else, so the folder
        // gets rights for the owner only.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("FRAMEWELL_POWEROFF_COMMAND"), QStringLiteral("/bin/false"));
        // The window works out this path from XDG_CONFIG_HOME. The terminal program runs without
        // the changed environment, so it has to be told the path with --list.
        const QString list = home.filePath(QStringLiteral("config/Framewell/TarnelTaskList.ini"));

        QProcess window;
        window.setProcessEnvironment(env);
        window.start(QStringLiteral(FRAMEWELL_APP), QStringList());
        QVERIFY(window.waitForStarted());
        // The socket shows that the window is up. QDir lists sockets only with QDir::System;
        // without the flag this would wait until the time runs out. The task list must already be
        // locked by then, because the run below is expected to be refused at once.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(home.filePath(QStringLiteral("runtime"))).entryList({QStringLiteral("framewell-*.socket")}, QDir::System).isEmpty(), 20000);

        Result r = cli({QStringLiteral("run"), QStringLiteral("--list"), list});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("Framewell window"), r.err.constData());

        QProcess second;
        // The same environment leads the second start to the same runtime folder, and so to the
        // first window's socket.
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(FRAMEWELL_APP), QStringList{m_one, m_three});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Handing the files over must not end or replace the first window.
        QCOMPARE(window.state(), QProcess::Running);

        // On Linux this is SIGKILL, so the window gets no chance to tidy up. That the list can be
        // locked afterwards shows the lock does not depend on an orderly end.
        window.kill();
        window.waitForFinished();
        // The lock goes with the process, however it ended.
        QCOMPARE(cli({QStringLiteral("list"), QStringLiteral("--list"), list}).exitCode, 0);
        TaskListLock lock;
        QVERIFY(lock.tryLock(list, QStringLiteral("test")));
    }

    // GNU parallel runs four conversions side by side, two at a time: four good outputs.
    void gnuParallel()
    {
        const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
        if (parallel.isEmpty())
            QSKIP("GNU parallel is not installed");
        QTemporaryDir dir;
        QStringList inputs;
        for (int i = 1; i <= 4; ++i) {
            FixtureSpec wanted;
            wanted.seconds = 1.0;
            // The space in the name checks that the path reaches the program as one argument after
            // passing through parallel.
            const QString input = dir.filePath(QStringLiteral("clip %1.mp4").arg(i));
            QVERIFY(MakeFixtureVideo(input, wanted));
            inputs << input;
        }
        QProcess p;
        p.setProcessEnvironment(bareEnvironment());
        // With --halt never the remaining jobs go on after a failure, and parallel's exit status
        // is 0 only if all of them succeeded. Each input after ::: is added to the end of the
        // command, one for each job. --will-cite suppresses the citation notice.
        p.start(parallel, QStringList{QStringLiteral("--will-cite"), QStringLiteral("-j2"), QStringLiteral("--halt"),
                                      QStringLiteral("never"), QStringLiteral(FRAMEWELL_CLI), QStringLiteral("convert"),
                                      QStringLiteral("--target"), QStringLiteral("VCD"), QStringLiteral(":::")}
                              + inputs);
        QVERIFY(p.waitForFinished(180000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        for (int i = 1; i <= 4; ++i) {
            const MediaReport m = ReadMedia(dir.filePath(QStringLiteral("clip %1_mp4.mpg").arg(i)));
            QVERIFY2(m.ok, qPrintable(m.error));
            QCOMPARE(m.width, 352);
        }
        // Nothing but the outputs: no settings, no task list, no leftovers.
        QCOMPARE(filesIn(dir.path()).size(), 8);
    }
};

// Creates a QCoreApplication and no windows, so the tests run without a display. The window
// program started above is given the offscreen platform for the same reason.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"

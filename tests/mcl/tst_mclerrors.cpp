// The engine's failures and aborts: reported once, on the calling thread, in words naming the
// file, and never leaving a partial output or touching an existing one.
#include "EngineRun.h"
#include "FixtureVideo.h"
#include "MediaReport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Drives whole conversions that must fail, be aborted or start beside leftover temporary files,
// then checks the return code, the callbacks and what is left on disk. One engine handle and one
// temporary folder, made in initTestCase, serve most of the tests, so a failed or aborted run must
// leave the engine fit for the next one. The shared folder also means that a temporary file left
// by one row fails the leftover check of that row and of those after it. The test of the clean-up
// itself works in a folder of its own, because it plants such files on purpose.
class TestMclErrors : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    MclHandle m_engine = 0;
    // A small readable source. Rows whose fault lies elsewhere (output path, codec, second source)
    // use it so that the source can't be what fails.
    QString m_good;

    // The names start with a dot, so QDir::Hidden is needed: without it the list would be empty
    // and the checks for leftovers would pass whatever was there. The entries come sorted by name,
    // which the exact comparison in leftoversRemovedLockedKept depends on.
    QStringList leftovers(const QString &dir) const
    {
        return QDir(dir).entryList(QStringList{QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = MclCreate();
        FixtureSpec desc;
        desc.width = 64;
        desc.height = 48;
        m_good = m_dir.filePath(QStringLiteral("good.mp4"));
        QString why;
        QVERIFY2(MakeFixtureVideo(m_good, desc, &why), qPrintable(why));
    }

    void cleanupTestCase() { MclFree(m_engine); }

    // Each failure must reach the user as one error callback with a sentence naming the file,
    // end the conversion, and leave no output behind (and an existing output untouched).
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("named"); // the file the text must name
        QTest::addRow("non-media source") << "text" << "source";
        QTest::addRow("truncated mp4 without its index") << "truncated-mp4" << "source";
        QTest::addRow("truncated avi") << "truncated-avi" << "source";
        QTest::addRow("missing source") << "missing" << "source";
        QTest::addRow("missing second source of a join") << "missing-second" << "source";
        QTest::addRow("output folder missing") << "no-folder" << "output";
        QTest::addRow("output under a file") << "under-file" << "output";
        QTest::addRow("output is the source") << "same" << "output";
        QTest::addRow("output is the source, other spelling") << "same-spelled" << "output";
        QTest::addRow("codec not installed") << "bad-codec" << "";
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, named);
        // Gives each row its own file names, since the rows share one folder: "truncated avi"
        // reads src-truncated_avi.avi and writes out-truncated_avi.mpg.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        QString source = m_dir.filePath(QStringLiteral("src-%1.avi").arg(tag));
        QString output = m_dir.filePath(QStringLiteral("out-%1.mpg").arg(tag));
        QList<SourceItem> sources;
        // Zero selects the MPEG set-up in the configure callback below; any other value selects
        // AVI with that codec.
        int32_t codec = 0;
        QString why;
        if (kind == QLatin1String("text")) {
            QVERIFY(MakeNonMediaFile(source));
        } else if (kind == QLatin1String("truncated-mp4")) {
            const QString whole = m_dir.filePath(QStringLiteral("whole.mp4"));
            QVERIFY(QFile::exists(m_good) && QFile::copy(m_good, whole));
            // Reassigned so that the later check looks for the name of the cut file in the error
            // text, not that of the whole one.
            source = m_dir.filePath(QStringLiteral("cut.mp4"));
            QVERIFY(MakeTruncatedCopy(whole, source, 0.5));
        } else if (kind == QLatin1String("truncated-avi")) {
            FixtureSpec desc;
            desc.format = QStringLiteral("avi");
            desc.seconds = 4;
            const QString whole = m_dir.filePath(QStringLiteral("whole.avi"));
            QVERIFY2(MakeFixtureVideo(whole, desc, &why), qPrintable(why));
            QVERIFY(MakeTruncatedCopy(whole, source, 0.4));
        } else if (kind == QLatin1String("missing")) {
            // nothing at `source`
        } else if (kind == QLatin1String("missing-second")) {
            // The good file goes in first and the missing one is appended after the branches, so
            // the error must name the second source of the join.
            sources << SourceItem{m_good};
        } else if (kind == QLatin1String("no-folder")) {
            source = m_good;
            output = m_dir.filePath(QStringLiteral("no/such/folder/out.mpg"));
        } else if (kind == QLatin1String("under-file")) {
            source = m_good;
            // Uses a regular file as if it were a folder, a path that can't be created.
            output = m_good + QStringLiteral("/out.mpg");
        } else if (kind == QLatin1String("same")) {
            // Works on a copy, because the other rows and tests still need m_good if the engine
            // were to overwrite its source.
            QVERIFY(QFile::copy(m_good, source));
            output = source;
        } else if (kind == QLatin1String("same-spelled")) {
            QVERIFY(QFile::copy(m_good, source));
            // Leads to the same file by a detour: with the folder /tmp/abc the output becomes
            // /tmp/abc/./../abc/src-<tag>.avi. Comparing the two paths as plain text would miss
            // that they are one file.
            output = m_dir.path() + QStringLiteral("/./../") + QFileInfo(m_dir.path()).fileName() + QStringLiteral("/src-") + tag + QStringLiteral(".avi");
        } else if (kind == QLatin1String("bad-codec")) {
            source = m_good;
            codec = FourCC('Z', 'Z', 'Z', 'Z');
        }
        sources << SourceItem{source};
        // Taken before the run, because in the rows where the output is the source the file
        // already exists and must survive with its size unchanged.
        const bool outputExisted = QFile::exists(output);
        const qint64 sizeBefore = QFileInfo(output).size();

        EngineRun run;
        run.sources = sources;
        run.output = output;
        run.configure = [&](MclHandle e) {
            if (codec)
                ConfigureAvi(e, codec, 64, 48, 25);
            else
                ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, 0);
        };
        QVERIFY(run.run(m_engine) != 0);
        // Exactly one: a failure that is never reported and one reported twice both fail here.
        QCOMPARE(run.errorCalls, 1);
        QVERIFY(run.errorCode != 0);
        QVERIFY(!run.callbackOffThread);
        if (named == QLatin1String("source"))
            QVERIFY2(run.errorText.contains(source), qPrintable(run.errorText));
        else if (named == QLatin1String("output"))
            QVERIFY2(run.errorText.contains(output), qPrintable(run.errorText));
        else
            QVERIFY2(run.errorText.contains(QLatin1String("ZZZZ")), qPrintable(run.errorText));
        QCOMPARE(QFile::exists(output), outputExisted);
        if (outputExisted)
            QCOMPARE(QFileInfo(output).size(), sizeBefore);
        QVERIFY(leftovers(m_dir.path()).isEmpty());
    }

    // An abort in the middle must end the conversion soon, leave no file (temporary or final)
    // and leave an existing destination as it was.
    void abortLeavesNoFile()
    {
        FixtureSpec desc;
        desc.width = 320;
        desc.height = 240;
        desc.seconds = 8;
        const QString source = m_dir.filePath(QStringLiteral("long.mp4"));
        QString why;
        QVERIFY2(MakeFixtureVideo(source, desc, &why), qPrintable(why));
        const QString output = m_dir.filePath(QStringLiteral("aborted.mpg"));
        {
            // The inner block closes the file, and so flushes it, before the conversion starts.
            QFile old(output);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("previous result");
        }
        EngineRun run;
        run.sources = {{source}};
        run.output = output;
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_DVD, MCL_TV_PAL, MCL_ASPECT_4_3, MCL_QUALITY_HIGH); };
        bool aborted = false;
        run.onProgress = [&](MclHandle e, int code, int frames) {
            // Progress may still arrive after the request, so the flag keeps the abort to a single
            // call.
            if (code == MCL_PROGRESS_FRAMES && frames >= 10 && !aborted) {
                aborted = true;
                MclAbort(e);
            }
        };
        QVERIFY(run.run(m_engine) != 0);
        QVERIFY(aborted);
        // Eight seconds at 25 fps are 200 frames, so a count below that shows the run stopped
        // before its end.
        QVERIFY(run.lastFrames < 200);
        // An abort gives a non-zero result but is not an error: the user asked for it, so no error
        // callback may come.
        QCOMPARE(run.errorCalls, 0);
        QFile kept(output);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("previous result"));
        QVERIFY(leftovers(m_dir.path()).isEmpty());

        // An abort while idle is harmless: the next conversion runs to its end.
        MclAbort(m_engine);
        // Would fail if the idle abort request were remembered and applied to the next run.
        EngineRun again;
        again.sources = {{m_good}};
        again.output = m_dir.filePath(QStringLiteral("after-abort.mpg"));
        again.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, 0); };
        QCOMPARE(again.run(m_engine), 0);
        QVERIFY(QFile::exists(again.output));
    }

    // Catches leftovers of a killed conversion staying forever, a clean-up that removes the
    // temporary file of a conversion still writing (held by its lock), or one that touches
    // other files: the engine's own temporary must be locked while it is written.
    void leftoversRemovedLockedKept()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("out.mpg"));
        const auto make = [&](const QString &name) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("half a file");
        };
        make(QStringLiteral(".out.mpg.0badc0de.part"));   // left by a killed conversion
        make(QStringLiteral(".out.mpg.1234abcd.part"));   // a conversion elsewhere still writes it
        make(QStringLiteral(".other.mpg.0badc0de.part")); // another destination's
        make(QStringLiteral(".out.mpg.notahex!.part"));   // not a name the engine makes
        const QByteArray held = QFile::encodeName(dir.filePath(QStringLiteral(".out.mpg.1234abcd.part")));
        // Stands in for another conversion. A flock lock belongs to the open file description, so
        // it conflicts with a separate open of the same file even within this process.
        const int holder = ::open(held.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);

        // Long enough that progress is reported while the file is being written.
        FixtureSpec desc;
        desc.width = 64;
        desc.height = 48;
        desc.seconds = 6;
        const QString source = dir.filePath(QStringLiteral("six-seconds.mp4"));
        QString why;
        QVERIFY2(MakeFixtureVideo(source, desc, &why), qPrintable(why));
        EngineRun run;
        run.sources = {{source}};
        run.output = output;
        run.configure = [](MclHandle e) { ConfigureMpeg(e, MCL_PRESET_VCD, MCL_TV_PAL, MCL_ASPECT_1_1, 0); };
        QStringList seenWhileWriting;
        // -1 until a temporary file of the engine's own has been probed, then 1 if it was locked
        // and 0 if not.
        int ownLocked = -1;
        run.onProgress = [&](MclHandle, int code, int) {
            // Looks again at each frame report until there is a verdict, since the file may not
            // exist yet at the first one.
            if (code != MCL_PROGRESS_FRAMES || ownLocked >= 0)
                return;
            seenWhileWriting = leftovers(dir.path());
            for (const QString &name : std::as_const(seenWhileWriting)) {
                if (!name.startsWith(QLatin1String(".out.mpg.")) || name == QLatin1String(".out.mpg.1234abcd.part")
                    || name == QLatin1String(".out.mpg.notahex!.part"))
                    continue;
                const int fd = ::open(QFile::encodeName(dir.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
                // Only EWOULDBLOCK proves that someone else holds the lock; a failed open or
                // another error counts as not locked. If the probe does get the lock, closing the
                // descriptor gives it up again.
                ownLocked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 1 : 0;
                if (fd >= 0)
                    ::close(fd);
            }
        };
        QCOMPARE(run.run(m_engine), 0);
        ::close(holder);

        // Checked against the listing made during the run, so the stale file must be gone while
        // the new one is being written, not just at the end.
        QVERIFY2(!seenWhileWriting.contains(QStringLiteral(".out.mpg.0badc0de.part")), qPrintable(seenWhileWriting.join(' ')));
        QCOMPARE(ownLocked, 1);
        // The engine's own temporary must be gone as well, leaving just the locked file, the other
        // destination's and the one with the foreign name.
        QCOMPARE(leftovers(dir.path()), (QStringList{".other.mpg.0badc0de.part", ".out.mpg.1234abcd.part", ".out.mpg.notahex!.part"}));
        QVERIFY(ReadMedia(output).ok);
    }

    // Calls with handles that are not (or no longer) valid must not crash.
    void staleHandlesAreHarmless()
    {
        // Freed at once, so the list calls below get a handle that was valid once, while the
        // numbers further down are made up.
        const MclHandle list = MclListCreate();
        MclListFree(list);
        char buffer[MCL_LIST_NAME_SIZE] = {};
        QCOMPARE(MclListGetName(list, 0, buffer), 0);
        MclListAdd(list, "x", MCL_LIST_ADD_ALL, 0, 0);
        MclVideoSetFileName(12345678, "x");
        QVERIFY(MclConvert(12345678) != 0);
        MclAbort(12345678);
        QCOMPARE(MclCodecsGetCount(999999), 0);
    }
};

QTEST_GUILESS_MAIN(TestMclErrors)
#include "tst_mclerrors.moc"

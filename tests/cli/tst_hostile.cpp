// framewell-cli handed hostile names, files and options: nothing a name holds reaches a shell or
// a tool's syntax, nothing but our own work folders is removed, and bad requests are refused
// with the usage status before anything is converted. The disc runs are traced with strace to
// see every program started and every file removed.
#include "FixtureVideo.h"
#include "ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

Result run(const QString &program, const QStringList &args, const QString &workDir = QString())
{
    return runProcess(program, args, workDir);
}

struct Trace {
    QStringList programs; // every execve that succeeded
    QStringList removed;  // every path unlinked or removed as a folder
    QStringList opened;   // every path opened
};

// The syscalls that matter here, read from strace's output: paths as strace quotes them, with
// -xx escaping every byte so that a name with quotes or bars stays one field.
QString unquote(const QString &field)
{
    QByteArray bytes;
    const QByteArray in = field.toLatin1();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bytes += char(in.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            bytes += in[i];
        }
    }
    return QFile::decodeName(bytes);
}

Trace readTrace(const QString &file)
{
    Trace t;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    static const QRegularExpression exec(QStringLiteral("execve\\(\"([^\"]*)\".*\\) = 0"));
    static const QRegularExpression unlink(QStringLiteral("(?:unlink|rmdir)\\(\"([^\"]*)\"\\) = 0"));
    static const QRegularExpression unlinkat(QStringLiteral("unlinkat\\([^,]*, \"([^\"]*)\", [^)]*\\) = 0"));
    static const QRegularExpression openat(QStringLiteral("openat\\([^,]*, \"([^\"]*)\", [^)]*\\) = \\d"));
    for (const QString &line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'))) {
        if (const auto m = exec.match(line); m.hasMatch())
            t.programs << unquote(m.captured(1));
        else if (const auto u = unlink.match(line); u.hasMatch())
            t.removed << unquote(u.captured(1));
        else if (const auto a = unlinkat.match(line); a.hasMatch())
            t.removed << unquote(a.captured(1));
        else if (const auto o = openat.match(line); o.hasMatch())
            t.opened << unquote(o.captured(1));
    }
    return t;
}

QStringList leftIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TstHostile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_clip;   // 2 s, sound
    QString m_silent; // 2 s, no sound
    QString m_dvdForm;

    QString fixture(const QString &name, double seconds, bool audio)
    {
        FixtureSpec wanted;
        wanted.seconds = seconds;
        wanted.audio = audio;
        QString error;
        const QString p = m_dir.filePath(name);
        if (!MakeFixtureVideo(p, wanted, &error))
            qFatal("fixture %s: %s", qPrintable(name), qPrintable(error));
        return p;
    }

    Result cli(const QStringList &args, const QString &trace = QString(), const QString &workDir = QString())
    {
        if (trace.isEmpty())
            return run(QStringLiteral(FRAMEWELL_CLI), args, workDir);
        return run(QStringLiteral("strace"),
                   QStringList{QStringLiteral("-f"), QStringLiteral("-xx"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
                               QStringLiteral("-e"), QStringLiteral("trace=execve,unlink,unlinkat,rmdir,openat"), QStringLiteral(FRAMEWELL_CLI)}
                       + args,
                   workDir);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char *tool : {"dvdauthor", "spumux", "genisoimage", "vcdimager", "lsdvd", "vcdxrip", "strace", "ffmpeg"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/setup.sh installs the test packages)").arg(QLatin1String(tool))));
        m_clip = fixture(QStringLiteral("clip.mp4"), 2, true);
        m_silent = fixture(QStringLiteral("silent.mp4"), 2, false);
        m_dvdForm = m_dir.filePath(QStringLiteral("dvd.mpg"));
        const Result r = run(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=size=720x480:rate=30000/1001:duration=2"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                              QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=2"), QStringLiteral("-target"),
                              QStringLiteral("ntsc-dvd"), QStringLiteral("-y"), m_dvdForm});
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

    // Names that are syntax to a shell, to dvdauthor's or vcdimager's files or to a CUE sheet
    // are only data: the disc is made, no shell or other program but the disc tools starts,
    // the command in the name never runs, and the image's own files are where they belong.
    void hostileNames_data()
    {
        QTest::addColumn<QString>("input"); // the kept DVD stream's name, or empty for clip.mp4
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QStringList>("expected"); // what the output folder holds afterwards
        const QString pipe = QStringLiteral("x;cd ..;touch PWNED;cat dvd.mpg;|");
        QTest::addRow("kept input ending in a bar") << pipe << "DVD" << "d.iso" << QStringList{"d.iso", "in"};
        QTest::addRow("xml quote and ampersand") << "a\"&b<'.mpg" << "DVD" << "d&<\">.iso" << QStringList{"d&<\">.iso", "in"};
        QTest::addRow("cue with a quote") << QString() << "VCD" << "q\"uote.cue" << QStringList{"in", "q\"uote.bin", "q\"uote.cue"};
        QTest::addRow("cue with a quote and a blank") << QString() << "VCD" << "my \"best\".cue" << QStringList{"in", "my \"best\".cue", "my _best_.bin"};
        QTest::addRow("bar in the image name") << QString() << "SVCD" << "img;ls|.cue" << QStringList{"img;ls|.bin", "img;ls|.cue", "in"};
    }
    void hostileNames()
    {
        QFETCH(QString, input);
        QFETCH(QString, target);
        QFETCH(QString, image);
        QFETCH(QStringList, expected);
        QTemporaryDir out;
        QVERIFY(QDir(out.path()).mkdir(QStringLiteral("in")));
        const QString source = QDir(out.path()).filePath(QStringLiteral("in/") + (input.isEmpty() ? QStringLiteral("clip.mp4") : input));
        QVERIFY(QFile::copy(input.isEmpty() ? m_clip : m_dvdForm, source));
        const QString trace = m_dir.filePath(QStringLiteral("trace.txt"));
        const Result r = cli({QStringLiteral("disc"), QStringLiteral("--target"), target, QStringLiteral("-o"), out.filePath(image), source}, trace,
                             QDir(out.path()).filePath(QStringLiteral("in")));
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(leftIn(out.path()), expected);
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("PWNED"))));
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("in/PWNED"))));

        const Trace t = readTrace(trace);
        QFile::remove(trace);
        QVERIFY(!t.programs.isEmpty());
        const QStringList allowed{QStringLiteral(FRAMEWELL_CLI), QStringLiteral("dvdauthor"), QStringLiteral("spumux"),
                                  QStringLiteral("genisoimage"), QStringLiteral("vcdimager")};
        for (const QString &program : t.programs) {
            const QString name = QFileInfo(program).fileName();
            QVERIFY2(program == QLatin1String(FRAMEWELL_CLI) || allowed.contains(name), qPrintable(program));
        }
        // Removed: only what lies in our own work folders (the engine's partial outputs live
        // there too). A tool names its files relative to the work folder it runs in.
        for (const QString &removed : t.removed)
            QVERIFY2(removed.startsWith(out.filePath(QStringLiteral(".framewell-disc-"))) || removed.startsWith(out.filePath(QStringLiteral(".framewell-titles-")))
                         || (QDir::isRelativePath(removed) && !removed.contains(QLatin1String(".."))),
                     qPrintable(removed));

        // Opened: the system's files, the source's folder and the output's, and what the tools
        // name relative to the work folder they run in; nothing else of the user's.
        const QStringList system{QStringLiteral("/usr/"), QStringLiteral("/lib"), QStringLiteral("/etc/"), QStringLiteral("/proc/"),
                                 QStringLiteral("/sys/"), QStringLiteral("/dev/"), QStringLiteral("/var/cache/fontconfig/")};
        for (const QString &opened : t.opened) {
            const bool ok = std::any_of(system.begin(), system.end(), [&](const QString &p) { return opened.startsWith(p); })
                            || opened == QLatin1String(FRAMEWELL_CLI) || opened == out.path() || opened.startsWith(out.path() + QLatin1Char('/'))
                            || (QDir::isRelativePath(opened) && !opened.contains(QLatin1String("..")));
            QVERIFY2(ok, qPrintable(opened));
        }

        if (target == QLatin1String("DVD")) {
            const Result l = run(QStringLiteral("lsdvd"), {out.filePath(image)});
            QVERIFY2(l.out.contains("Title: 01"), l.out.constData());
        } else {
            // The CUE as a CD reader reads it: its BIN found and its tracks ripped. The reader
            // also looks for NAME.bin beside NAME.cue, so a sheet whose BIN had to be renamed is
            // read under that name.
            QString cue = out.filePath(image);
            if (!expected.contains(QFileInfo(cue).completeBaseName() + QStringLiteral(".bin"))) {
                QFile sheet(cue);
                QVERIFY(sheet.open(QIODevice::ReadOnly));
                const QByteArray first = sheet.readLine().trimmed();
                QCOMPARE(first, QByteArray("FILE \"") + QFile::encodeName(expected.last()) + "\" BINARY");
                cue = out.filePath(QFileInfo(expected.last()).completeBaseName() + QStringLiteral(".cue"));
                QVERIFY(QFile::copy(out.filePath(image), cue));
            }
            QTemporaryDir rip;
            const Result x = run(QStringLiteral("vcdxrip"), {QStringLiteral("--cue-file"), cue, QStringLiteral("-o"), QStringLiteral("rip.xml")},
                                 rip.path());
            QVERIFY2(x.exitCode == 0, x.err.constData());
            QCOMPARE(QDir(rip.path()).entryList({QStringLiteral("*.mpg")}, QDir::Files).size(), 1);
        }
    }

    // The clean-up of killed runs takes only folders that carry our mark and our exact name:
    // the user's ".framewell-disc-my photos" and an unmarked folder of our pattern stay, a
    // marked leftover of a killed run goes.
    void cleanUpTakesOnlyOurs()
    {
        QTemporaryDir out;
        const QDir d(out.path());
        const auto folder = [&](const QString &name, bool marked) {
            QVERIFY(d.mkpath(name));
            QFile keep(d.filePath(name + QStringLiteral("/photo.jpg")));
            QVERIFY(keep.open(QIODevice::WriteOnly));
            keep.write("a photo");
            if (marked) {
                QFile mark(d.filePath(name + QStringLiteral("/.framewell-work")));
                QVERIFY(mark.open(QIODevice::WriteOnly));
                mark.write("Framewell work folder: removed when its run ends.\n");
            }
        };
        folder(QStringLiteral(".framewell-disc-my photos"), false);
        folder(QStringLiteral(".framewell-titles-Ab3dE9"), false);
        folder(QStringLiteral(".framewell-disc-my photos2"), true);
        folder(QStringLiteral(".framewell-disc-zZ9yY8"), true);
        const Result r = cli({QStringLiteral("disc"), QStringLiteral("--no-menu"), QStringLiteral("-o"), out.filePath(QStringLiteral("d.iso")), m_clip});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(leftIn(out.path()), QStringList({QStringLiteral(".framewell-disc-my photos"), QStringLiteral(".framewell-disc-my photos2"),
                                                  QStringLiteral(".framewell-titles-Ab3dE9"), QStringLiteral("d.iso")}));
        QVERIFY(d.exists(QStringLiteral(".framewell-disc-my photos/photo.jpg")));
    }

    // Refused before anything runs, exit 2, the input named, nothing written.
    void hostileOptions_data()
    {
        QTest::addColumn<QStringList>("args"); // %clip, %silent, %out and %dir are put in
        QTest::addColumn<QString>("says");
        QTest::addRow("convert --audio 99") << QStringList{"convert", "--audio", "99", "-o", "%out/a.mpg", "%clip"} << "no sound track 99; it has 1";
        QTest::addRow("disc --audio 99") << QStringList{"disc", "--audio", "99", "-o", "%out/a.iso", "%clip"} << "no sound track 99; it has 1";
        QTest::addRow("convert --subtitles 5") << QStringList{"convert", "--subtitles", "5", "-o", "%out/a.mpg", "%clip"} << "no subtitle track 5; it has 0";
        QTest::addRow("--audio 1 of a silent file") << QStringList{"convert", "--audio", "1", "-o", "%out/a.mpg", "%silent"} << "silent.mp4: the source has no sound";
        QTest::addRow("join, second silent") << QStringList{"join", "--audio", "1", "-o", "%out/a.mpg", "%clip", "%silent"} << "silent.mp4: the source has no sound";
        QTest::addRow("disc --subtitles missing") << QStringList{"disc", "--subtitles", "%dir/missing.srt", "-o", "%out/a.iso", "%clip"} << "does not exist";
        QTest::addRow("--subtitles a folder") << QStringList{"disc", "--subtitles", "%dir/", "-o", "%out/a.iso", "%clip"} << "is a folder";
        QTest::addRow("--subtitles /dev/zero") << QStringList{"convert", "--subtitles", "/dev/zero", "-o", "%out/a.mpg", "%clip"} << "not a regular file";
        QTest::addRow("--subtitles a fifo") << QStringList{"convert", "--subtitles", "%dir/pipe.srt", "-o", "%out/a.mpg", "%clip"} << "not a regular file";
        QTest::addRow("--fit empty") << QStringList{"disc", "--fit=", "-o", "%out/a.iso", "%clip"} << "--fit takes";
        QTest::addRow("image is a folder") << QStringList{"disc", "-o", "%out/folder.iso", "%clip"} << "is a folder";
        QTest::addRow("image name of 256 bytes") << QStringList{"disc", "-o", "%out/" + QString(252, 'n') + ".iso", "%clip"} << "255 bytes";
        QStringList hundred{"disc", "-o", "%out/a.iso"};
        for (int i = 0; i < 100; ++i)
            hundred << "%clip";
        QTest::addRow("100 titles") << hundred << "at most 99 titles";
    }
    void hostileOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        QTemporaryDir out;
        QVERIFY(QDir(out.path()).mkdir(QStringLiteral("folder.iso")));
        const QString fifo = m_dir.filePath(QStringLiteral("pipe.srt"));
        if (!QFileInfo::exists(fifo))
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (QString &a : args)
            a.replace(QLatin1String("%clip"), m_clip).replace(QLatin1String("%silent"), m_silent).replace(QLatin1String("%out"), out.path())
                .replace(QLatin1String("%dir"), m_dir.path());
        const Result r = cli(args);
        QVERIFY2(r.exitCode == 2, r.err.constData());
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
        QCOMPARE(leftIn(out.path()), QStringList{QStringLiteral("folder.iso")});
    }

    // A "subtitle file" that is a playlist naming a file elsewhere is refused as no subtitle
    // file, and the file it names is never opened (traced).
    void playlistAsSubtitlesOpensNothingElse_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addRow("m3u") << QByteArray("#EXTM3U\n#EXTINF:10,line\n%secret\n");
        QTest::addRow("ffconcat") << QByteArray("ffconcat version 1.0\nfile '%secret'\n");
    }
    void playlistAsSubtitlesOpensNothingElse()
    {
        QFETCH(QByteArray, list);
        QTemporaryDir out, elsewhere;
        const QString secret = QDir(elsewhere.path()).filePath(QStringLiteral("secret.srt"));
        {
            QFile f(secret);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("1\n00:00:00,000 --> 00:00:02,000\nSECRET\n");
        }
        const QString srt = out.filePath(QStringLiteral("list.srt"));
        {
            QFile f(srt);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(list.replace("%secret", QFile::encodeName(secret)));
        }
        const QString trace = m_dir.filePath(QStringLiteral("trace.txt"));
        const Result r = cli({QStringLiteral("convert"), QStringLiteral("--subtitles"), srt, QStringLiteral("-o"), out.filePath(QStringLiteral("a.mpg")), m_clip},
                             trace);
        QVERIFY2(r.exitCode == 2, r.err.constData());
        QVERIFY2(r.err.contains("is not a subtitle file"), r.err.constData());
        const Trace t = readTrace(trace);
        QFile::remove(trace);
        QVERIFY(!t.opened.isEmpty());
        for (const QString &opened : t.opened)
            QVERIFY2(!opened.startsWith(elsewhere.path()), qPrintable(opened));
    }

    // A recording cut inside a group of pictures makes the library complain about every broken
    // picture: those lines reach the terminal only when --verbose asks for them.
    void libraryLinesOnlyWhenAsked()
    {
        QTemporaryDir out;
        const QString whole = out.filePath(QStringLiteral("rec.ts"));
        const Result made = run(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f",
                                                           "lavfi", "-i", "sine=duration=4", "-c:v", "mpeg2video", "-g", "25", "-f", "mpegts",
                                                           "-y", whole});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray data = in.readAll();
        const QString cut = out.filePath(QStringLiteral("cut.ts"));
        QFile piece(cut);
        QVERIFY(piece.open(QIODevice::WriteOnly));
        piece.write(data.mid(data.size() / 188 / 3 * 188));
        piece.close();
        const Result quiet = cli({QStringLiteral("convert"), QStringLiteral("-o"), out.filePath(QStringLiteral("a.mpg")), cut});
        QVERIFY2(quiet.exitCode == 0, quiet.err.constData());
        QVERIFY2(!quiet.err.contains(" @ 0x"), quiet.err.constData());
        const Result verbose = cli({QStringLiteral("convert"), QStringLiteral("--verbose"), QStringLiteral("-o"), out.filePath(QStringLiteral("b.mpg")), cut});
        QVERIFY2(verbose.exitCode == 0, verbose.err.constData());
        QVERIFY2(verbose.err.contains("[mpeg2video @ 0x"), verbose.err.constData());
    }

    // Options before the command, as many people type them: a disc made with its menu drawn,
    // not an abort for want of a GUI application half-way.
    void optionsBeforeCommand()
    {
        QTemporaryDir out;
        const Result r = cli({QStringLiteral("--tv"), QStringLiteral("NTSC"), QStringLiteral("disc"), QStringLiteral("-o"),
                              out.filePath(QStringLiteral("d.iso")), m_clip});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(leftIn(out.path()), QStringList{QStringLiteral("d.iso")});
    }
};

QTEST_GUILESS_MAIN(TstHostile)
#include "tst_hostile.moc"

// framewell-cli disc as users run it: generated sources made into DVD, VCD and SVCD images,
// read back with the disc tools (lsdvd on the ISO, vcdxrip on the BIN/CUE); an abort and a
// missing tool leave nothing behind and name the step.
#include "FixtureVideo.h"
#include "MediaReport.h"
#include "ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QColor>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

QProcessEnvironment environment(const QString &path = QString())
{
    return bareEnvironment(path);
}

Result run(const QString &program, const QStringList &args, const QString &path = QString(), const QString &workDir = QString())
{
    return runProcess(program, args, workDir, 300000, path);
}

Result cli(const QStringList &args, const QString &path = QString())
{
    return run(QStringLiteral(FRAMEWELL_CLI), args, path);
}

double clock(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    return parts.value(0).toDouble() * 3600 + parts.value(1).toDouble() * 60 + parts.value(2).toDouble();
}

struct DvdTitle {
    double seconds = 0;
    QString aspect;
    QList<double> chapters; // lengths
};

// lsdvd's view of the image: titles in disc order.
QList<DvdTitle> readDvd(const QString &iso, QString *raw)
{
    const Result r = run(QStringLiteral("lsdvd"), {QStringLiteral("-c"), QStringLiteral("-v"), iso});
    *raw = QString::fromUtf8(r.out);
    QList<DvdTitle> titles;
    static const QRegularExpression title(QStringLiteral("^Title: \\d+, Length: ([0-9:.]+)"));
    static const QRegularExpression aspect(QStringLiteral("Aspect ratio: ([0-9/]+)"));
    static const QRegularExpression chapter(QStringLiteral("^\\s*Chapter: \\d+, Length: ([0-9:.]+)"));
    for (const QString &line : raw->split(QLatin1Char('\n'))) {
        if (const auto m = title.match(line); m.hasMatch())
            titles.append({clock(m.captured(1)), QString(), {}});
        else if (const auto a = aspect.match(line); a.hasMatch() && !titles.isEmpty())
            titles.last().aspect = a.captured(1);
        else if (const auto c = chapter.match(line); c.hasMatch() && !titles.isEmpty())
            titles.last().chapters << clock(c.captured(1));
    }
    return titles;
}


// One button of a menu page as its navigation pack gives it: box, arrows (1-based) and its
// command's target: a title (JumpTT) or a menu of the disc's own domain (JumpSS VMGM).
struct MenuButton {
    QRect box;
    int up = 0, down = 0, left = 0, right = 0;
    int title = 0, menu = 0;
};
struct MenuPage {
    qsizetype offset = 0; // of its first navigation pack in VIDEO_TS.VOB
    QList<MenuButton> buttons;
};

// Every page of the disc's menu, in the order of VIDEO_TS.VOB (the VMGM menus' order): the
// navigation packs with highlight information, one page per distinct set of buttons.
QList<MenuPage> menuPages(const QByteArray &vob)
{
    QList<MenuPage> pages;
    QSet<QByteArray> seen;
    for (qsizetype sector = 0; sector + 2048 <= vob.size(); sector += 2048) {
        const qsizetype at = vob.indexOf(QByteArray("\x00\x00\x01\xbf", 4), sector);
        if (at < 0 || at > sector + 64)
            continue;
        // Start code and length (6), the PCI substream number (1); the highlight at 0x60.
        const qsizetype hli = at + 7 + 0x60;
        const int count = uchar(vob[hli + 17]);
        if ((uchar(vob[hli]) == 0 && uchar(vob[hli + 1]) == 0) || count == 0)
            continue;
        const QByteArray key = vob.mid(hli + 0x2E, 18 * count);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        MenuPage page{sector, {}};
        for (int b = 0; b < count; ++b) {
            const auto *d = reinterpret_cast<const uchar *>(key.constData()) + 18 * b;
            MenuButton m;
            const int x0 = ((d[0] & 0x3f) << 4) | (d[1] >> 4), x1 = ((d[1] & 0x03) << 8) | d[2];
            const int y0 = ((d[3] & 0x3f) << 4) | (d[4] >> 4), y1 = ((d[4] & 0x03) << 8) | d[5];
            m.box = QRect(QPoint(x0, y0), QPoint(x1, y1));
            m.up = d[6] & 0x3f;
            m.down = d[7] & 0x3f;
            m.left = d[8] & 0x3f;
            m.right = d[9] & 0x3f;
            const uchar *c = d + 10;
            if (c[0] == 0x30 && (c[1] & 0x0f) == 0x02)
                m.title = c[5] & 0x7f;
            // JumpSS to a VMGM menu by its program chain number.
            if (c[0] == 0x30 && (c[1] & 0x0f) == 0x06 && (c[5] >> 6) == 3)
                m.menu = ((c[2] & 0x7f) << 8) | c[3];
            page.buttons << m;
        }
        pages << page;
    }
    return pages;
}

QByteArray extractFromIso(const QString &iso, const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("isoinfo"), {QStringLiteral("-i"), iso, QStringLiteral("-x"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// The first picture of menu page `p` (of `pages` in `vob`) as 720x480 RGB24, empty when it
// cannot be decoded.
QByteArray pagePicture(const QByteArray &vob, const QList<MenuPage> &pages, int p, const QString &dir)
{
    const qsizetype end = p + 1 < pages.size() ? pages[p + 1].offset : vob.size();
    const QString pageFile = QDir(dir).filePath(QStringLiteral("page%1.vob").arg(p + 1));
    QFile f(pageFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(vob.mid(pages[p].offset, end - pages[p].offset)) < 0)
        return {};
    f.close();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", pageFile, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

// The mean colour of a patch in the upper middle of a button, where its title's picture is.
QColor thumbnailColour(const QByteArray &frame, const QRect &box)
{
    const QPoint centre(box.center().x(), box.top() + box.height() / 3);
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int y = centre.y() - 6; y < centre.y() + 6; ++y)
        for (int x = centre.x() - 8; x < centre.x() + 8; ++x, ++n)
            for (int k = 0; k < 3; ++k)
                sum[k] += uchar(frame[(y * 720 + x) * 3 + k]);
    return QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

// Buttons of the disc's title menu on its first page, -1 when there is no menu.
int menuButtons(const QString &iso)
{
    const QList<MenuPage> pages = menuPages(extractFromIso(iso, QStringLiteral("/VIDEO_TS/VIDEO_TS.VOB;1")));
    return pages.isEmpty() ? -1 : int(pages.first().buttons.size());
}

QStringList leftIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The only folder on PATH: the disc tools, the one named left out, or a stand-in for it that
// hangs, when asked for.
QString toolFolder(const QString &root, const QString &leftOut, bool hangingStandIn)
{
    const QString dir = QDir(root).filePath(QStringLiteral("bin-") + leftOut);
    QDir().mkpath(dir);
    for (const char *tool : {"dvdauthor", "spumux", "genisoimage", "vcdimager"}) {
        const QString name = QLatin1String(tool);
        if (name == leftOut)
            continue;
        QFile::link(QStandardPaths::findExecutable(name), QDir(dir).filePath(name));
    }
    if (hangingStandIn) {
        QFile script(QDir(dir).filePath(leftOut));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nexec /bin/sleep 120\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return dir;
}

} // namespace

class TstDisc : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_wideLong, m_narrow, m_wide;
    QString m_dvdForm; // already a DVD stream: 3 s of noise at about 8 Mbit/s, NTSC

    QString fixture(const QString &name, double seconds, int width, int height)
    {
        FixtureSpec wanted;
        wanted.seconds = seconds;
        wanted.width = width;
        wanted.height = height;
        QString error;
        const QString p = m_dir.filePath(name);
        if (!MakeFixtureVideo(p, wanted, &error))
            qFatal("fixture %s: %s", qPrintable(name), qPrintable(error));
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char *tool : {"dvdauthor", "spumux", "genisoimage", "vcdimager", "lsdvd", "vcdxrip", "isoinfo"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/setup.sh installs the test packages)").arg(QLatin1String(tool))));
        m_wideLong = fixture(QStringLiteral("wide long.mp4"), 65, 64, 36);
        m_narrow = fixture(QStringLiteral("narrow.mp4"), 3, 64, 48);
        m_wide = fixture(QStringLiteral("wide.mp4"), 2, 64, 36);
        if (!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
            m_dvdForm = m_dir.filePath(QStringLiteral("dvd form.mpg"));
            const Result r = run(QStringLiteral("ffmpeg"),
                                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("testsrc=size=720x480:rate=30000/1001:duration=3,noise=alls=60:allf=t"),
                                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("sine=frequency=440:sample_rate=48000:duration=3"), QStringLiteral("-target"),
                                  QStringLiteral("ntsc-dvd"), QStringLiteral("-b:v"), QStringLiteral("8000k"), QStringLiteral("-y"), m_dvdForm});
            QVERIFY2(r.exitCode == 0, r.err.constData());
        }
    }

    // The ISO as a player's library reads it: the titles in queue order, each as long as its
    // source, chapters at the interval, each title with its own aspect, a menu button per
    // title, and neither dvdauthor nor genisoimage complaining.
    void dvdReadBack_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::addColumn<QString>("tv");
        QTest::addRow("menu, ntsc") << true << "NTSC";
        QTest::addRow("no menu, pal") << false << "PAL";
    }
    void dvdReadBack()
    {
        QFETCH(bool, menu);
        QFETCH(QString, tv);
        QTemporaryDir out;
        const QString iso = out.filePath(QStringLiteral("Holiday 2026.iso"));
        QStringList args{QStringLiteral("disc"), QStringLiteral("--tv"), tv, QStringLiteral("--chapters"), QStringLiteral("1"),
                         QStringLiteral("-o"), iso, m_wideLong, m_narrow, m_wide};
        if (!menu)
            args.insert(1, QStringLiteral("--no-menu"));
        const Result r = cli(args);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(!r.err.contains("dvdauthor:") && !r.err.contains("genisoimage:"), r.err.constData());
        QCOMPARE(leftIn(out.path()), QStringList{QFileInfo(iso).fileName()});

        QString raw;
        const QList<DvdTitle> titles = readDvd(iso, &raw);
        QVERIFY2(raw.contains(QLatin1String("Disc Title: HOLIDAY_2026")), qPrintable(raw));
        QCOMPARE(titles.size(), 3);
        const double lengths[] = {65, 3, 2};
        const char *aspects[] = {"16/9", "4/3", "16/9"};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(qAbs(titles[i].seconds - lengths[i]) <= 1.0, qPrintable(raw));
            QCOMPARE(titles[i].aspect, QLatin1String(aspects[i]));
        }
        QCOMPARE(titles[0].chapters.size(), 2);
        QVERIFY2(qAbs(titles[0].chapters[0] - 60) <= 1.0, qPrintable(raw));
        QCOMPARE(titles[1].chapters.size(), 1);
        QCOMPARE(menuButtons(iso), menu ? 3 : -1);
    }

    // Forty titles, more than one page holds: every title is reached from the first page with
    // the remote's arrows, Enter and the pages' Next and Previous; each button shows a picture
    // of its own title (a plain colour each), and no tool complains.
    void manyTitlesMenu()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("ffmpeg is not installed (scripts/setup.sh installs the test packages)");
        QTemporaryDir out;
        const int count = 40;
        QList<QColor> colours;
        for (int i = 0; colours.size() < count; ++i) // levels 85 apart, in a shuffled order
            colours << QColor((i * 7 % 4) * 85, (i / 4 % 4) * 85, (i * 3 / 16 % 4) * 85);
        QStringList inputs;
        for (int i = 0; i < count; ++i) {
            const QColor c = colours[i];
            FixtureSpec wanted;
            wanted.seconds = 0.5;
            wanted.solidY = int(std::lround(16 + 0.257 * c.red() + 0.504 * c.green() + 0.098 * c.blue()));
            wanted.solidU = int(std::lround(128 - 0.148 * c.red() - 0.291 * c.green() + 0.439 * c.blue()));
            wanted.solidV = int(std::lround(128 + 0.439 * c.red() - 0.368 * c.green() - 0.071 * c.blue()));
            const QString path = out.filePath(QStringLiteral("clip_%1.mp4").arg(i + 1, 2, 10, QLatin1Char('0')));
            QString error;
            QVERIFY2(MakeFixtureVideo(path, wanted, &error), qPrintable(error));
            inputs << path;
        }
        const QString iso = out.filePath(QStringLiteral("forty.iso"));
        const Result r = cli(QStringList{QStringLiteral("disc"), QStringLiteral("--name"), QStringLiteral("3=Our wedding"), QStringLiteral("-o"), iso}
                             + inputs);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        for (const char *tool : {"dvdauthor:", "spumux:", "genisoimage:"})
            QVERIFY2(!r.err.contains(tool), r.err.constData());
        QString raw;
        QCOMPARE(readDvd(iso, &raw).size(), count);

        const QByteArray vob = extractFromIso(iso, QStringLiteral("/VIDEO_TS/VIDEO_TS.VOB;1"));
        const QList<MenuPage> pages = menuPages(vob);
        QCOMPARE(pages.size(), 7);
        // Arrows within a page, Enter on a page's button leads to the menu it names.
        QSet<int> titles;
        QSet<QPair<int, int>> reached{{0, 1}};
        QList<QPair<int, int>> todo{{0, 1}};
        while (!todo.isEmpty()) {
            const auto [page, button] = todo.takeLast();
            QVERIFY(button >= 1 && button <= pages[page].buttons.size());
            const MenuButton &b = pages[page].buttons[button - 1];
            QList<QPair<int, int>> next;
            for (int to : {b.up, b.down, b.left, b.right})
                if (to > 0)
                    next << qMakePair(page, to);
            if (b.menu > 0) {
                QVERIFY(b.menu <= pages.size());
                next << qMakePair(b.menu - 1, 1);
            }
            if (b.title > 0)
                titles << b.title;
            for (const auto &n : next)
                if (!reached.contains(n)) {
                    reached << n;
                    todo << n;
                }
        }
        int buttons = 0;
        // Every button inside the TV's title-safe area: 10 % from each edge of 720x480.
        const QRect safe(72, 48, 576, 384);
        for (const MenuPage &p : pages) {
            buttons += p.buttons.size();
            for (const MenuButton &b : p.buttons)
                QVERIFY2(safe.contains(b.box), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(b.box.x()).arg(b.box.y()).arg(b.box.width()).arg(b.box.height())));
        }
        QCOMPARE(reached.size(), buttons);
        QCOMPARE(titles.size(), count);
        for (int t = 1; t <= count; ++t)
            QVERIFY2(titles.contains(t), qPrintable(QString::number(t)));

        // Each page's first picture: the upper middle of a title's button is its title's colour,
        // nearer to it than to any other title's.
        for (int p = 0; p < pages.size(); ++p) {
            const QByteArray frame = pagePicture(vob, pages, p, out.path());
            QVERIFY2(frame.size() == 720 * 480 * 3, "the menu page's picture could not be decoded");
            for (const MenuButton &b : pages[p].buttons) {
                if (b.title == 0)
                    continue;
                const QColor seen = thumbnailColour(frame, b.box);
                const auto distance = [&](const QColor &c) {
                    return qAbs(c.red() - seen.red()) + qAbs(c.green() - seen.green()) + qAbs(c.blue() - seen.blue());
                };
                int nearest = 0;
                for (int t = 1; t < count; ++t)
                    if (distance(colours[t]) < distance(colours[nearest]))
                        nearest = t;
                QVERIFY2(nearest + 1 == b.title, qPrintable(QStringLiteral("page %1, title %2 shows %3, nearest to title %4's %5")
                                                                  .arg(p + 1).arg(b.title).arg(seen.name()).arg(nearest + 1)
                                                                  .arg(colours[nearest].name())));
            }
        }
    }

    // A title that starts dark has its button's picture from where it is lit, not from the
    // black a tenth of the way in.
    void menuPicturePassesOverBlack()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("ffmpeg is not installed (scripts/setup.sh installs the test packages)");
        QTemporaryDir out;
        const QString source = out.filePath(QStringLiteral("dark start.mp4"));
        const Result made = run(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i",
                                                           "color=c=black:s=64x48:r=25:d=1.1[a];color=c=red:s=64x48:r=25:d=8.9[b];[a][b]concat=n=2:v=1:a=0",
                                                           "-c:v", "mpeg4", "-y", source});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const QString iso = out.filePath(QStringLiteral("dark.iso"));
        const Result r = cli({QStringLiteral("disc"), QStringLiteral("-o"), iso, source});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray vob = extractFromIso(iso, QStringLiteral("/VIDEO_TS/VIDEO_TS.VOB;1"));
        const QList<MenuPage> pages = menuPages(vob);
        QCOMPARE(pages.size(), 1);
        const QByteArray frame = pagePicture(vob, pages, 0, out.path());
        QVERIFY(frame.size() == 720 * 480 * 3);
        const QColor seen = thumbnailColour(frame, pages[0].buttons[0].box);
        QVERIFY2(seen.red() > 180 && seen.green() < 70 && seen.blue() < 70, qPrintable(seen.name()));
    }

    // The menu takes the titles' shape when all are wide, else 4:3: the disc's own menu
    // attributes in VIDEO_TS.IFO say so (its display aspect bits at 0x100).
    void menuShape_data()
    {
        QTest::addColumn<bool>("allWide");
        QTest::addColumn<bool>("wideMenu");
        QTest::addRow("all 16:9") << true << true;
        QTest::addRow("16:9 and 4:3") << false << false;
    }
    void menuShape()
    {
        QFETCH(bool, allWide);
        QFETCH(bool, wideMenu);
        QTemporaryDir out;
        const QString iso = out.filePath(QStringLiteral("shape.iso"));
        const Result r = cli({QStringLiteral("disc"), QStringLiteral("-o"), iso, m_wide, allWide ? m_wide : m_narrow});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(!r.err.contains("dvdauthor:") && !r.err.contains("spumux:"), r.err.constData());
        const QByteArray ifo = extractFromIso(iso, QStringLiteral("/VIDEO_TS/VIDEO_TS.IFO;1"));
        QVERIFY(ifo.size() > 0x100);
        QCOMPARE(((uchar(ifo[0x100]) >> 2) & 3) == 3, wideMenu);
        QCOMPARE(menuButtons(iso), 2);
    }

    // One track per output, each as long as its source, on a BIN/CUE the CD tools read.
    void cdReadBack_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addRow("vcd") << "VCD";
        QTest::addRow("svcd") << "SVCD";
    }
    void cdReadBack()
    {
        QFETCH(QString, target);
        QTemporaryDir out;
        const QString cue = out.filePath(QStringLiteral("clips.cue"));
        const Result r = cli({QStringLiteral("disc"), QStringLiteral("--target"), target, QStringLiteral("--fit"), QStringLiteral("CD80"),
                              QStringLiteral("-o"), cue, m_narrow, m_wide});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(leftIn(out.path()), QStringList({QStringLiteral("clips.bin"), QStringLiteral("clips.cue")}));
        QTemporaryDir rip;
        const Result x = run(QStringLiteral("vcdxrip"), {QStringLiteral("--cue-file"), cue, QStringLiteral("-o"), QStringLiteral("rip.xml")},
                             QString(), rip.path());
        QVERIFY2(x.exitCode == 0, x.err.constData());
        const QStringList tracks = QDir(rip.path()).entryList({QStringLiteral("*.mpg")}, QDir::Files, QDir::Name);
        QCOMPARE(tracks.size(), 2);
        const double lengths[] = {3, 2};
        for (int i = 0; i < 2; ++i) {
            const MediaReport m = ReadMedia(QDir(rip.path()).filePath(tracks[i]));
            QVERIFY2(m.ok, qPrintable(m.error));
            QVERIFY2(qAbs(m.videoSeconds - lengths[i]) <= 1.0, qPrintable(QString::number(m.videoSeconds)));
        }
    }

    // Bad requests are refused before anything is converted, with the usage status.
    void refused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("says");
        QTest::addRow("dvd to cue") << QStringList() << "a.cue" << "NAME.iso";
        QTest::addRow("vcd to iso") << QStringList{"--target", "VCD"} << "a.iso" << "NAME.cue";
        QTest::addRow("avi") << QStringList{"--target", "AVI"} << "a.iso" << "DVD, VCD or SVCD";
        QTest::addRow("cd size for dvd") << QStringList{"--fit", "CD74"} << "a.iso" << "CD size";
        QTest::addRow("chapters 0") << QStringList{"--chapters", "0"} << "a.iso" << "--chapters";
        QTest::addRow("does not fit") << QStringList{"--fit", "5MB"} << "a.iso" << "do not fit";
        QTest::addRow("name beyond the titles") << QStringList{"--name", "2=Second"} << "a.iso" << "--name 2";
        QTest::addRow("name without a number") << QStringList{"--name", "Wedding"} << "a.iso" << "--name takes";
        QTest::addRow("name without a menu") << QStringList{"--no-menu", "--name", "1=Wedding"} << "a.iso" << "has none";
    }
    void refused()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, output);
        QFETCH(QString, says);
        QTemporaryDir out;
        const Result r = cli(QStringList{QStringLiteral("disc")} + options
                             + QStringList{QStringLiteral("-o"), out.filePath(output), m_wideLong});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(says.toUtf8()), r.err.constData());
        QCOMPARE(leftIn(out.path()), QStringList());
    }

    // A missing dvdauthor fails the run at its step; an abort while it works leaves nothing
    // either. An image made before stays as it was.
    void failureLeavesNothing_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addRow("dvdauthor missing") << false;
        QTest::addRow("abort while authoring") << true;
    }
    void failureLeavesNothing()
    {
        QFETCH(bool, abort);
        QTemporaryDir out;
        const QString iso = out.filePath(QStringLiteral("disc.iso"));
        {
            QFile old(iso);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older image");
        }
        const QString path = toolFolder(out.path() + QStringLiteral("-tools"), QStringLiteral("dvdauthor"), abort);
        const QStringList args{QStringLiteral("disc"), QStringLiteral("--json"), QStringLiteral("-o"), iso, m_narrow};
        QByteArray err;
        if (!abort) {
            const Result r = cli(args, path);
            err = r.err;
            QVERIFY2(r.exitCode == 1, err.constData());
            QVERIFY2(err.contains("could not be run"), err.constData());
        } else {
            QProcess p;
            p.setProcessEnvironment(environment(path));
            p.start(QStringLiteral(FRAMEWELL_CLI), args);
            QByteArray seen;
            QTRY_VERIFY_WITH_TIMEOUT((seen += p.readAllStandardOutput()).contains("authoring (dvdauthor)"), 120000);
            ::kill(pid_t(p.processId()), SIGINT);
            QVERIFY(p.waitForFinished(10000));
            err = p.readAllStandardError();
            QVERIFY2(p.exitCode() == 130, err.constData());
            QVERIFY2(err.contains("aborted"), err.constData());
        }
        QVERIFY2(err.contains("authoring (dvdauthor)"), err.constData());
        QCOMPARE(leftIn(out.path()), QStringList{QStringLiteral("disc.iso")});
        QFile old(iso);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an older image"));
        QDir(out.path() + QStringLiteral("-tools")).removeRecursively();
    }

    // An input that already is a DVD stream goes on the disc as it is (one conversion fewer),
    // unless the fit would give it less than its own rate.
    void alreadyInForm_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("asItIs");
        QTest::addRow("no fit") << QStringList() << true;
        QTest::addRow("fit lowers its rate") << QStringList{"--fit", "6MB"} << false;
    }
    void alreadyInForm()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, asItIs);
        if (m_dvdForm.isEmpty())
            QSKIP("ffmpeg is not installed (scripts/setup.sh installs the test packages)");
        QTemporaryDir out;
        const QString iso = out.filePath(QStringLiteral("kept.iso"));
        const Result r = cli(QStringList{QStringLiteral("disc"), QStringLiteral("--json"), QStringLiteral("--no-menu")} + options
                             + QStringList{QStringLiteral("-o"), iso, m_dvdForm, m_narrow});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        int conversions = -1;
        bool kept = false;
        for (const QByteArray &line : r.out.split('\n')) {
            const QJsonObject e = QJsonDocument::fromJson(line).object();
            if (e.value(QStringLiteral("event")) == QLatin1String("title") && e.value(QStringLiteral("source")) == QFileInfo(m_dvdForm).absoluteFilePath())
                kept = !e.value(QStringLiteral("converted")).toBool();
            // The first run's: a fit that ends under 97 % makes some titles again after it.
            if (e.value(QStringLiteral("event")) == QLatin1String("end") && conversions < 0)
                conversions = e.value(QStringLiteral("completed")).toInt();
        }
        QVERIFY2(kept == asItIs, r.out.constData());
        QCOMPARE(conversions, asItIs ? 1 : 2);
        QString raw;
        const QList<DvdTitle> titles = readDvd(iso, &raw);
        QCOMPARE(titles.size(), 2);
        QVERIFY2(qAbs(titles[0].seconds - 3) <= 1.0 && qAbs(titles[1].seconds - 3) <= 1.0, qPrintable(raw));
    }

    // A film with German and English sound and subtitles keeps them all on the DVD: two AC-3
    // streams and two subpicture streams with their languages in the IFO (as a player reads
    // them), English (1000 Hz) as the second sound, and a Languages page the title menu leads
    // to, with a button a language and Back.
    void everyLanguageOnTheDisc()
    {
        if (m_dvdForm.isEmpty())
            QSKIP("ffmpeg is not installed (scripts/setup.sh installs the test packages)");
        QTemporaryDir out;
        QStringList srts;
        for (const char *line : {"GUTEN TAG", "GOOD DAY"}) {
            srts << out.filePath(QStringLiteral("%1.srt").arg(srts.size()));
            QFile f(srts.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("1\n00:00:01,000 --> 00:00:03,000\n") + line + "\n");
        }
        const QString film = out.filePath(QStringLiteral("film.mkv"));
        const Result made = run(QStringLiteral("ffmpeg"),
                                {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=5", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=5", "-f", "lavfi", "-i",
                                 "sine=frequency=1000:sample_rate=48000:duration=5", "-i", srts[0], "-i", srts[1], "-map", "0:v", "-map", "1:a",
                                 "-map", "2:a", "-map", "3:s", "-map", "4:s", "-c:v", "mpeg4", "-c:a", "aac", "-c:s", "srt",
                                 "-metadata:s:a:0", "language=deu", "-metadata:s:a:1", "language=eng", "-metadata:s:s:0", "language=deu",
                                 "-metadata:s:s:1", "language=eng", "-disposition:a:0", "default", "-disposition:a:1", "0", "-y", film});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const QString iso = out.filePath(QStringLiteral("film.iso"));
        const Result r = cli({QStringLiteral("disc"), QStringLiteral("-o"), iso, film});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        for (const char *tool : {"dvdauthor:", "spumux:", "genisoimage:"})
            QVERIFY2(!r.err.contains(tool), r.err.constData());

        const Result listed = run(QStringLiteral("lsdvd"), {QStringLiteral("-a"), QStringLiteral("-s"), iso});
        const QString text = QString::fromUtf8(listed.out);
        QVERIFY2(text.contains(QLatin1String("Audio streams: 02, Subpictures: 02")), qPrintable(text));
        static const QRegularExpression language(QStringLiteral("(Audio|Subtitle): \\d+, Language: (\\w+)"));
        QStringList languages;
        for (auto m = language.globalMatch(text); m.hasNext();) {
            const auto one = m.next();
            languages << one.captured(1) + QLatin1Char(' ') + one.captured(2);
        }
        QCOMPARE(languages, (QStringList{"Audio de", "Audio en", "Subtitle de", "Subtitle en"}));

        const QString vob = out.filePath(QStringLiteral("title.vob"));
        {
            QFile f(vob);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(extractFromIso(iso, QStringLiteral("/VIDEO_TS/VTS_01_1.VOB;1")));
        }
        const Result pcm = run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", vob, "-map", "0:a:1", "-t", "2", "-ac", "1", "-ar", "48000",
                                                          "-f", "s16le", "-"});
        QVERIFY2(pcm.exitCode == 0 && pcm.out.size() > 48000, pcm.err.constData());
        const auto *samples = reinterpret_cast<const int16_t *>(pcm.out.constData());
        const qsizetype n = pcm.out.size() / 2;
        int crossings = 0;
        for (qsizetype i = 1; i < n; ++i)
            crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        QVERIFY2(qAbs(crossings / 2.0 / (double(n) / 48000) - 1000) < 50, qPrintable(QString::number(crossings)));

        const QList<MenuPage> pages = menuPages(extractFromIso(iso, QStringLiteral("/VIDEO_TS/VIDEO_TS.VOB;1")));
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0].buttons.size(), 2); // the title and Languages
        QCOMPARE(pages[0].buttons[1].menu, 2);
        QCOMPARE(pages[1].buttons.size(), 6); // two sounds, Off and two subtitles, Back
        QCOMPARE(pages[1].buttons.last().menu, 1);
    }

    // The track choice reaches every title of a disc as it reaches a conversion: German sound
    // (a 1000 Hz tone, the English one is 440 Hz) and the English subtitles burned in (light
    // letters on a black picture).
    void trackChoiceReachesTitles()
    {
        if (m_dvdForm.isEmpty())
            QSKIP("ffmpeg is not installed (scripts/setup.sh installs the test packages)");
        QTemporaryDir out;
        const QString srt = out.filePath(QStringLiteral("eng.srt"));
        {
            QFile f(srt);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("1\n00:00:00,000 --> 00:00:03,000\nHELLO THERE\n");
        }
        const QString film = out.filePath(QStringLiteral("film.mkv"));
        const Result made = run(QStringLiteral("ffmpeg"),
                                {"-v", "error", "-f", "lavfi", "-i", "color=black:size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=3", "-f", "lavfi", "-i",
                                 "sine=frequency=1000:sample_rate=48000:duration=3", "-i", srt, "-map", "0:v", "-map", "1:a", "-map", "2:a",
                                 "-map", "3:s", "-c:v", "mpeg4", "-c:a", "mp2", "-c:s", "srt", "-metadata:s:a:0", "language=eng",
                                 "-metadata:s:a:1", "language=deu", "-metadata:s:s:0", "language=eng", "-disposition:a:0", "default",
                                 "-disposition:a:1", "0", "-y", film});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const QString iso = out.filePath(QStringLiteral("film.iso"));
        const Result r = cli({QStringLiteral("disc"), QStringLiteral("--no-menu"), QStringLiteral("--audio"), QStringLiteral("deu"),
                              QStringLiteral("--burn-subtitles"), QStringLiteral("eng"), QStringLiteral("-o"), iso, film});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString vob = out.filePath(QStringLiteral("title.vob"));
        QProcess x;
        x.setStandardOutputFile(vob);
        x.start(QStringLiteral("isoinfo"), {QStringLiteral("-i"), iso, QStringLiteral("-x"), QStringLiteral("/VIDEO_TS/VTS_01_1.VOB;1")});
        QVERIFY(x.waitForFinished(60000) && x.exitCode() == 0);
        // The sound's pitch from its zero crossings.
        const Result pcm = run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", vob, "-map", "0:a:0", "-t", "2", "-ac", "1", "-ar", "48000",
                                                          "-f", "s16le", "-"});
        QVERIFY2(pcm.exitCode == 0 && pcm.out.size() > 48000, pcm.err.constData());
        const auto *samples = reinterpret_cast<const int16_t *>(pcm.out.constData());
        const qsizetype n = pcm.out.size() / 2;
        int crossings = 0;
        for (qsizetype i = 1; i < n; ++i)
            crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        const double hertz = crossings / 2.0 / (double(n) / 48000);
        QVERIFY2(qAbs(hertz - 1000) < 50, qPrintable(QString::number(hertz)));
        // A picture a second in: the burned line is the only light in it.
        const Result frame = run(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", "1", "-i", vob, "-frames:v", "1", "-f", "rawvideo",
                                                            "-pix_fmt", "gray", "-"});
        QVERIFY2(frame.exitCode == 0 && !frame.out.isEmpty(), frame.err.constData());
        int light = 0;
        for (const char c : frame.out)
            light += uchar(c) > 128;
        QVERIFY2(light > 200, qPrintable(QString::number(light)));
    }
};

QTEST_GUILESS_MAIN(TstDisc)
#include "tst_disc.moc"

// Disc sizes, the fitted rates and their correction from real sizes, what a VCD holds, the
// control files the authoring tools are given, the image refused when larger than its disc, and
// which inputs the authoring takes as they are.
#include "DiscAuthor.h"
#include "DiscFit.h"
#include "FakeMcl.h"
#include "QueuedDisc.h"

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

std::vector<DiscFitTask> titles(std::initializer_list<double> seconds)
{
    std::vector<DiscFitTask> tasks;
    int i = 0;
    for (double s : seconds)
        tasks.push_back({QStringLiteral("t%1").arg(++i), s, 0, -1});
    return tasks;
}

DiscCapacity typed(const QString &text, DiscTarget target)
{
    return *ParseDiscCapacity(text, target, nullptr);
}

} // namespace

class TestDiscFit : public QObject {
    Q_OBJECT

private slots:
    // Catches a size read in the wrong unit (binary instead of decimal, sectors as bytes) or a
    // DVD size accepted for a CD.
    void capacity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("target");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("sectors"); // -1: refused
        QTest::addRow("dvd-5") << "DVD-5" << int(DiscTarget::Dvd) << qint64(4700372992) << qint64(0);
        QTest::addRow("dvd-9 lower case") << "dvd-9" << int(DiscTarget::Dvd) << qint64(8543666176) << qint64(0);
        QTest::addRow("cd74") << "CD74" << int(DiscTarget::Vcd) << qint64(0) << qint64(333000);
        QTest::addRow("cd80") << "CD80" << int(DiscTarget::Svcd) << qint64(0) << qint64(360000);
        QTest::addRow("120MB, whole 2 KB blocks") << "120MB" << int(DiscTarget::Dvd) << qint64(119998464) << qint64(0);
        QTest::addRow("4.3GB") << "4.3GB" << int(DiscTarget::Dvd) << qint64(4299999232) << qint64(0);
        QTest::addRow("700MB bin") << "700MB" << int(DiscTarget::Vcd) << qint64(0) << qint64(297619);
        QTest::addRow("dvd size for a cd") << "DVD-5" << int(DiscTarget::Vcd) << qint64(0) << qint64(-1);
        QTest::addRow("cd size for a dvd") << "CD80" << int(DiscTarget::Dvd) << qint64(0) << qint64(-1);
        QTest::addRow("binary unit") << "120MiB" << int(DiscTarget::Dvd) << qint64(0) << qint64(-1);
        QTest::addRow("too small") << "1MB" << int(DiscTarget::Dvd) << qint64(0) << qint64(-1);
        QTest::addRow("empty") << "" << int(DiscTarget::Dvd) << qint64(0) << qint64(-1);
    }
    void capacity()
    {
        QFETCH(QString, text);
        QFETCH(int, target);
        QFETCH(qint64, bytes);
        QFETCH(qint64, sectors);
        QString why;
        const std::optional<DiscCapacity> c = ParseDiscCapacity(text, DiscTarget(target), &why);
        if (sectors < 0) {
            QVERIFY(!c);
            QVERIFY(!why.isEmpty());
            return;
        }
        QVERIFY2(c, qPrintable(why));
        QCOMPARE(c->bytes, bytes);
        QCOMPARE(c->sectors, sectors);
    }

    // Catches rates that are not shared by length, an image aimed over the disc or far under
    // it, and a rate above the target's own or its standard's highest.
    void fitSharesByLength_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("capacity");
        QTest::addColumn<bool>("atOwnRate");
        QTest::addRow("dvd 120MB, three titles") << int(DiscTarget::Dvd) << "120MB" << false;
        QTest::addRow("dvd-5, three titles") << int(DiscTarget::Dvd) << "DVD-5" << true;
        QTest::addRow("svcd 40MB") << int(DiscTarget::Svcd) << "40MB" << false;
        QTest::addRow("svcd cd80") << int(DiscTarget::Svcd) << "CD80" << true;
    }
    void fitSharesByLength()
    {
        QFETCH(int, target);
        QFETCH(QString, capacity);
        QFETCH(bool, atOwnRate);
        const DiscFit fit(DiscTarget(target), typed(capacity, DiscTarget(target)), true);
        auto tasks = titles({40, 60, 90});
        const DiscFitResult r = fit.fit(tasks);
        QVERIFY2(r.fits, qPrintable(r.problem));
        QCOMPARE(tasks[0].rate, tasks[1].rate);
        QCOMPARE(tasks[1].rate, tasks[2].rate);
        if (atOwnRate) {
            QCOMPARE(tasks[0].rate, 0); // no rate of its own: the task's calls stay as ever
            QVERIFY(r.share < 0.97);
        } else {
            QVERIFY(tasks[0].rate > 0 && tasks[0].rate < DiscNormalVideoRate(DiscTarget(target)));
            QVERIFY2(r.share >= DiscFit::Aim - 0.002 && r.share <= DiscFit::Aim, qPrintable(QString::number(r.share)));
        }
    }

    // Catches a fit that squeezes titles below a watchable rate instead of saying they do not
    // fit.
    void tooMuchDoesNotFit()
    {
        const DiscFit fit(DiscTarget::Dvd, typed(QStringLiteral("120MB"), DiscTarget::Dvd), true);
        auto tasks = titles({1800});
        const DiscFitResult r = fit.fit(tasks);
        QVERIFY(!r.fits);
        QVERIFY(r.problem.contains(QLatin1String("do not fit")));
    }

    // Catches a loop that ignores the real sizes: a first title larger than its prediction must
    // take bits from the titles still waiting, a smaller one give them back, and the prediction
    // must again aim at the disc, never over it.
    void realSizesCorrectWaitingTitles_data()
    {
        QTest::addColumn<double>("error");
        QTest::addRow("first title 15 percent larger") << 1.15;
        QTest::addRow("first title 15 percent smaller") << 0.85;
    }
    void realSizesCorrectWaitingTitles()
    {
        QFETCH(double, error);
        const DiscFit fit(DiscTarget::Dvd, typed(QStringLiteral("120MB"), DiscTarget::Dvd), true);
        auto tasks = titles({40, 60, 90});
        fit.fit(tasks);
        const int32_t before = tasks[1].rate;
        tasks[0].realBytes = int64_t(error * fit.streamBytes(40, tasks[0].rate));
        const DiscFitResult r = fit.fit(tasks);
        QVERIFY(error > 1 ? tasks[1].rate < before : tasks[1].rate > before);
        QCOMPARE(tasks[1].rate, tasks[2].rate);
        QVERIFY2(r.share <= DiscFit::Aim + 0.001 && r.share >= 0.97, qPrintable(QString::number(r.share)));
    }

    // Catches a disc left under 97 % (so a title made again) when an easy title leaves its rate
    // unused: the last title takes those bits, above the target's rate where the engine allows
    // it; and catches an easy title taken as the multiplex's error, which made the last title's
    // prediction too small and the disc run over. A disc whose titles were never fitted stays at
    // the target's own rate.
    void easyTitleLeavesBitsToTheLast_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("capacity");
        QTest::addColumn<double>("easyShare"); // the easy title's real size over its prediction
        QTest::addColumn<int>("soundStreams");
        QTest::addColumn<int>("expected"); // 1: above the target's rate, 0: at it
        QTest::addRow("dvd, much left") << int(DiscTarget::Dvd) << "120MB" << 0.3 << 1 << 1;
        QTest::addRow("dvd, three sound streams") << int(DiscTarget::Dvd) << "120MB" << 0.2 << 3 << 1;
        QTest::addRow("svcd keeps its rate") << int(DiscTarget::Svcd) << "40MB" << 0.3 << 1 << 0;
        QTest::addRow("dvd never fitted") << int(DiscTarget::Dvd) << "DVD-5" << 0.3 << 1 << 0;
    }
    void easyTitleLeavesBitsToTheLast()
    {
        QFETCH(int, target);
        QFETCH(QString, capacity);
        QFETCH(double, easyShare);
        QFETCH(int, soundStreams);
        QFETCH(int, expected);
        const DiscTarget t = DiscTarget(target);
        const DiscFit fit(t, typed(capacity, t), true);
        auto tasks = titles({40, 60, 90});
        for (DiscFitTask &task : tasks)
            task.soundStreams = soundStreams;
        fit.fit(tasks);
        const int32_t first = tasks[2].rate;
        // The first title as predicted, the second easy.
        tasks[0].realBytes = int64_t(fit.streamBytes(40, tasks[0].rate, soundStreams));
        fit.fit(tasks);
        tasks[1].realBytes = int64_t(easyShare * fit.streamBytes(60, tasks[1].rate, soundStreams));
        fit.fit(tasks);
        const QString rates = QStringLiteral("first %1, last %2").arg(first).arg(tasks[2].rate);
        if (!expected) {
            QVERIFY2(tasks[2].rate == 0 || tasks[2].rate < DiscNormalVideoRate(t), qPrintable(rates));
            return;
        }
        QVERIFY2(tasks[2].rate > DiscNormalVideoRate(t), qPrintable(rates));
        QVERIFY2(tasks[2].rate <= DiscFittedTopRate(t, soundStreams), qPrintable(rates));
        // Made as predicted, the disc ends full enough that nothing is made again, never over.
        tasks[2].realBytes = int64_t(fit.streamBytes(90, tasks[2].rate, soundStreams));
        const DiscFitResult r = fit.measure(tasks);
        QVERIFY2(r.share >= DiscFit::Least && r.share <= 1.0, qPrintable(QString::number(r.share)));
        QVERIFY(fit.topUp(tasks).empty());
    }

    // Catches an easy first title taken as the multiplex's error: the long title after it was
    // predicted 0.8 of its real size and the disc ran over by a fifth.
    void easyTitleIsNotTheMultiplexError()
    {
        const DiscFit fit(DiscTarget::Dvd, typed(QStringLiteral("200MB"), DiscTarget::Dvd), true);
        auto tasks = titles({60, 300});
        fit.fit(tasks);
        tasks[0].realBytes = int64_t(0.3 * fit.streamBytes(60, tasks[0].rate));
        fit.fit(tasks);
        tasks[1].realBytes = int64_t(fit.streamBytes(300, tasks[1].rate));
        const DiscFitResult r = fit.measure(tasks);
        QVERIFY2(r.share >= DiscFit::Least && r.share <= 1.0, qPrintable(QString::number(r.share)));
    }

    // Catches a VCD "fit" that changes the standard's rate, or that does not say which titles
    // are left out.
    void vcdSaysWhatFits()
    {
        const DiscFit fit(DiscTarget::Vcd, typed(QStringLiteral("CD74"), DiscTarget::Vcd), false);
        auto tasks = titles({30 * 60, 30 * 60, 20 * 60});
        const DiscFitResult r = fit.fit(tasks);
        QVERIFY(!r.fits);
        QCOMPARE(r.leftOut, QStringList{QStringLiteral("t3")});
        QVERIFY2(r.minutesThatFit > 73 && r.minutesThatFit < 74, qPrintable(QString::number(r.minutesThatFit)));
        QVERIFY(r.problem.contains(QLatin1String("t3")));
        for (const DiscFitTask &t : tasks)
            QCOMPARE(t.rate, 0);
        auto short_ = titles({30 * 60, 30 * 60});
        QVERIFY(fit.fit(short_).fits);
    }

    // Catches chapter marks past the title's end or in its last second.
    void chapters_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("marks");
        QTest::addRow("short title") << 8.0 << 5 << "0";
        QTest::addRow("ends on the mark") << 600.4 << 5 << "0,5:00";
        QTest::addRow("just past") << 630.0 << 5 << "0,5:00,10:00";
        QTest::addRow("every minute") << 125.0 << 1 << "0,1:00,2:00";
        QTest::addRow("over an hour") << 3700.0 << 30 << "0,30:00,60:00";
    }
    void chapters()
    {
        QFETCH(double, seconds);
        QFETCH(int, minutes);
        QFETCH(QString, marks);
        QCOMPARE(DiscAuthor::ChapterList(seconds, minutes), marks);
    }

    // Catches names that are not ISO 9660 volume names (lower case, blanks, too long) or an
    // empty one.
    void volumeName_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("volume");
        QTest::addRow("blank") << "/x/My Disc.iso" << "MY_DISC";
        QTest::addRow("accents and marks") << "/x/été 2024!.iso" << "_T_2024_";
        QTest::addRow("nothing usable") << "/x/---.cue" << "FRAMEWELL";
        QTest::addRow("long") << "/x/abcdefghijklmnopqrstuvwxyz0123456789.iso" << "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    }
    void volumeName()
    {
        QFETCH(QString, image);
        QFETCH(QString, volume);
        QCOMPARE(DiscAuthor::VolumeName(image), volume);
    }

    // Catches titles out of queue order, a title set mixing shapes, buttons that do not lead
    // to their titles, and a chain that does not play the titles one after another.
    void dvdAuthorXml()
    {
        DiscJob job;
        job.pal = true;
        job.image = QStringLiteral("/x/a.iso");
        for (bool wide : {true, true, false, true})
            job.titles.push_back({QString(), QString(), 400, wide});
        const QStringList files{"/t/1.mpg", "/t/2.mpg", "/t/3.mpg", "/t/4.mpg"};
        const QString text = DiscAuthor::DvdAuthorXml(job, files, QStringLiteral("/t/menu.mpg"), QStringLiteral("/t/dvd"));
        QXmlStreamReader xml(text);
        QStringList aspects, vobs, buttons, posts;
        bool inTitles = false;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto name = xml.name();
            if (name == QLatin1String("titles"))
                inTitles = true;
            if (name == QLatin1String("video") && inTitles)
                aspects << xml.attributes().value(QLatin1String("aspect")).toString();
            if (name == QLatin1String("vob"))
                vobs << xml.attributes().value(QLatin1String("file")).toString() + QLatin1Char('@')
                            + xml.attributes().value(QLatin1String("chapters")).toString();
            if (name == QLatin1String("button"))
                buttons << xml.readElementText();
            if (name == QLatin1String("post"))
                posts << xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(aspects, QStringList({"16:9", "4:3", "16:9"}));
        QCOMPARE(vobs, QStringList({"/t/menu.mpg@", "/t/1.mpg@0,5:00", "/t/2.mpg@0,5:00", "/t/3.mpg@0,5:00", "/t/4.mpg@0,5:00"}));
        QCOMPARE(buttons, QStringList({"jump title 1;", "jump title 2;", "jump title 3;", "jump title 4;"}));
        QCOMPARE(posts, QStringList({"g1 = 2; call vmgm menu 2;", "g1 = 3; call vmgm menu 2;",
                                     "g1 = 4; call vmgm menu 2;", "g1 = 0; call vmgm menu 2;"}));
    }

    // The IFO takes two plain letters: codes of either length and English names become them,
    // anything else (a hostile tag included) becomes nothing.
    void discLanguageCode_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::addRow("three letters") << "deu" << "de";
        QTest::addRow("bibliographic") << "ger" << "de";
        QTest::addRow("two letters") << "en" << "en";
        QTest::addRow("English name") << "French" << "fr";
        QTest::addRow("none") << "" << "";
        QTest::addRow("markup") << "\"/><x a=\"" << "";
        QTest::addRow("unknown") << "qqq" << "";
    }
    void discLanguageCode()
    {
        QFETCH(QString, language);
        QFETCH(QString, code);
        QCOMPARE(DiscAuthor::DiscLanguageCode(language), code);
    }

    // Titles with other streams go to title sets of their own with each stream's language; the
    // Languages page sets g2/g3 and each title maps them onto its own stream numbers; the forced
    // lines' stream is chosen with display off; subpictures carry the encoder's palette.
    void languagesXml()
    {
        DiscJob job;
        job.image = QStringLiteral("/x/a.iso");
        DiscTitle film{QString(), QString(), 60, false};
        film.soundLanguages = {"deu", "eng"};
        film.subtitleLanguages = {"deu", "eng"};
        film.playingSubtitle = 0;
        DiscTitle other{QString(), QString(), 60, false};
        other.soundLanguages = {"eng"};
        job.titles = {film, other};
        QVERIFY(DiscAuthor::HasLanguagePage(job));
        const QString text = DiscAuthor::DvdAuthorXml(job, {"title1.mpg", "title2.mpg"}, QStringLiteral("menu.mpg"), QStringLiteral("dvd"));
        QXmlStreamReader xml(text);
        QStringList sets, pres, languageButtons, palettes;
        int menuPgcs = 0;
        bool inMenus = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == QLatin1String("menus"))
                inMenus = false;
            if (!xml.isStartElement())
                continue;
            const auto name = xml.name();
            if (name == QLatin1String("menus"))
                inMenus = true;
            else if (name == QLatin1String("titles"))
                sets << QString();
            else if (!inMenus && (name == QLatin1String("audio") || name == QLatin1String("subpicture")))
                sets.last() += name.left(1).toString() + xml.attributes().value(QLatin1String("lang")).toString() + QLatin1Char(' ');
            else if (inMenus && name == QLatin1String("pgc"))
                ++menuPgcs;
            else if (!inMenus && name == QLatin1String("pgc"))
                palettes << xml.attributes().value(QLatin1String("palette")).toString();
            else if (!inMenus && name == QLatin1String("pre"))
                pres << xml.readElementText();
            else if (inMenus && menuPgcs == 2 && name == QLatin1String("button")) {
                const QString button = xml.attributes().value(QLatin1String("name")).toString();
                languageButtons << button + QLatin1Char('=') + xml.readElementText();
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(sets, (QStringList{"ade aen sde sen ", "aen "}));
        QCOMPARE(menuPgcs, 3); // the titles, Languages, the chaining program
        QCOMPARE(languageButtons, (QStringList{"s1=g2 = 1; jump menu 2;", "s2=g2 = 2; jump menu 2;", "t0=g3 = 100; jump menu 2;",
                                               "t1=g3 = 1; jump menu 2;", "t2=g3 = 2; jump menu 2;", "back=jump menu 1;"}));
        QCOMPARE(pres, (QStringList{"if (g2 == 1) audio = 0; if (g2 == 2) audio = 1; subtitle = 0; if (g3 == 1) subtitle = 64; if (g3 == 2) subtitle = 65;",
                                    "if (g2 == 2) audio = 0;"}));
        QCOMPARE(palettes, (QStringList{QString::fromLatin1(DiscAuthor::SubpicturePaletteFile), QString()}));
        QVERIFY(text.contains(QLatin1String("call vmgm menu 3;")));
    }

    // Catches a menu that loses titles past its first page, pages that cannot be left or
    // reached, and a chain that calls a page instead of the chaining program.
    void menuPagesXml_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("pages");
        QTest::addRow("one page") << 6 << false << 1;
        QTest::addRow("40 titles, 4:3") << 40 << false << 7;
        QTest::addRow("40 titles, 16:9") << 40 << true << 5;
        QTest::addRow("99 titles") << 99 << false << 17;
    }
    void menuPagesXml()
    {
        QFETCH(int, count);
        QFETCH(bool, wide);
        QFETCH(int, pages);
        DiscJob job;
        job.image = QStringLiteral("/x/a.iso");
        QStringList files;
        for (int i = 0; i < count; ++i) {
            job.titles.push_back({QString(), QString(), 60, wide});
            files << QStringLiteral("title%1.mpg").arg(i + 1);
        }
        QCOMPARE(DiscAuthor::MenuPages(job), pages);
        const QString text = DiscAuthor::DvdAuthorXml(job, files, QStringLiteral("menu.mpg"), QStringLiteral("dvd"));
        QXmlStreamReader xml(text);
        QSet<int> titles;
        QList<QSet<int>> links; // per page: the pages its buttons lead to
        QStringList menuVobs, posts, aspects;
        bool inMenus = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement() && xml.name() == QLatin1String("menus"))
                inMenus = false;
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("menus"))
                inMenus = true;
            if (inMenus && xml.name() == QLatin1String("video"))
                aspects << xml.attributes().value(QLatin1String("aspect")).toString();
            if (inMenus && xml.name() == QLatin1String("pgc"))
                links << QSet<int>();
            if (xml.name() == QLatin1String("button")) {
                const QString command = xml.readElementText();
                static const QRegularExpression title(QStringLiteral("^jump title (\\d+);$")), menu(QStringLiteral("^jump menu (\\d+);$"));
                if (const auto m = title.match(command); m.hasMatch())
                    titles << m.captured(1).toInt();
                else if (const auto m = menu.match(command); m.hasMatch())
                    links.last() << m.captured(1).toInt();
                else
                    QFAIL(qPrintable(command));
            }
            if (inMenus && xml.name() == QLatin1String("vob"))
                menuVobs << xml.attributes().value(QLatin1String("file")).toString();
            if (xml.name() == QLatin1String("post"))
                posts << xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(aspects, QStringList{wide ? QStringLiteral("16:9") : QStringLiteral("4:3")});
        QCOMPARE(titles.size(), count);
        QCOMPARE(menuVobs.size(), pages);
        QCOMPARE(menuVobs.first(), QStringLiteral("menu.mpg"));
        QCOMPARE(QSet<QString>(menuVobs.begin(), menuVobs.end()).size(), pages);
        // The pages, then the chaining program.
        QCOMPARE(links.size(), pages + 1);
        for (int p = 1; p <= pages; ++p) {
            QSet<int> expected;
            if (p > 1)
                expected << p - 1;
            if (p < pages)
                expected << p + 1;
            QCOMPARE(links[p - 1], expected);
        }
        QCOMPARE(posts.last(), QStringLiteral("g1 = 0; call vmgm menu %1;").arg(pages + 1));
    }

    // A title's own name: its tag, else its file name as a person would write it.
    void titleName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("name");
        QTest::addRow("file name") << "/v/Holiday.mp4" << "" << "Holiday";
        QTest::addRow("underscores and dots") << "/v/family_trip.2024.mp4" << "" << "family trip 2024";
        QTest::addRow("tag wins") << "/v/VID_0001.mp4" << "Our wedding" << "Our wedding";
        QTest::addRow("blank tag") << "/v/a_b.mkv" << "   " << "a b";
    }
    void titleName()
    {
        QFETCH(QString, file);
        QFETCH(QString, tag);
        QFETCH(QString, name);
        FakeMcl::reset().titleTags.insert(file, tag);
        QCOMPARE(DiscAuthor::TitleName(file), name);
    }

    // A name given to a title stays with it in the disc file, and a file without names (as an
    // older version wrote it) reads as before.
    void queuedNames()
    {
        QueuedDisc d;
        d.capacity = QStringLiteral("DVD-5");
        d.image = QStringLiteral("/x/a.iso");
        d.tasks << QueuedDiscTask{{QStringLiteral("/x/1.mpg")}, {10}, false, false, {QStringLiteral("Our wedding")}}
                << QueuedDiscTask{{QStringLiteral("/x/2.mpg")}, {10}, false, false, {}};
        const QByteArray text = QueuedDiscText(d);
        QCOMPARE(text.count("\"names\""), 1);
        const std::optional<QueuedDisc> back = ParseQueuedDisc(text);
        QVERIFY(back);
        QVERIFY(*back == d);
        QByteArray older = text;
        older.replace("\"names\"", "\"unknownKey\"");
        const std::optional<QueuedDisc> old = ParseQueuedDisc(older);
        QVERIFY(old);
        QCOMPARE(old->tasks[0].names, QStringList());
    }

    // Catches an image name of the wrong kind taken for the target.
    void jobProblems_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("good");
        QTest::addRow("dvd iso") << int(DiscTarget::Dvd) << "/tmp/a.iso" << true;
        QTest::addRow("dvd cue") << int(DiscTarget::Dvd) << "/tmp/a.cue" << false;
        QTest::addRow("vcd cue") << int(DiscTarget::Vcd) << "/tmp/a.cue" << true;
        QTest::addRow("svcd iso") << int(DiscTarget::Svcd) << "/tmp/a.iso" << false;
        QTest::addRow("missing folder") << int(DiscTarget::Dvd) << "/no/such/folder/a.iso" << false;
    }
    void jobProblems()
    {
        QFETCH(int, target);
        QFETCH(QString, image);
        QFETCH(bool, good);
        DiscJob job;
        job.target = DiscTarget(target);
        job.image = image;
        job.titles.push_back({QStringLiteral(TEST_FILE), QString(), 1, false});
        QCOMPARE(DiscAuthor::JobProblem(job).isEmpty(), good);
    }

    // An image is refused from one byte over its disc on, in the disc's own unit (a CD's BIN
    // counts whole raw sectors).
    void capacityProblem_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("disc");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("says"); // empty: goes on the disc
        QTest::addRow("dvd-5 full") << qint64(Dvd5Bytes) << "DVD-5" << int(DiscTarget::Dvd) << "";
        QTest::addRow("dvd-5 one byte over") << qint64(Dvd5Bytes + 1) << "DVD-5" << int(DiscTarget::Dvd) << "1 bytes too large";
        QTest::addRow("typed size, 2 % over") << qint64(122400768) << "120MB" << int(DiscTarget::Dvd) << "102.0 % of 120MB";
        QTest::addRow("cd80 full") << qint64(Cd80Sectors * CdRawSectorBytes) << "CD80" << int(DiscTarget::Vcd) << "";
        QTest::addRow("cd74 a sector over") << qint64((Cd74Sectors + 1) * CdRawSectorBytes) << "CD74" << int(DiscTarget::Svcd) << "2352 bytes too large";
    }
    void capacityProblem()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, disc);
        QFETCH(int, target);
        QFETCH(QString, says);
        const QString problem = DiscAuthor::CapacityProblem(bytes, typed(disc, DiscTarget(target)));
        QCOMPARE(problem.isEmpty(), says.isEmpty());
        QVERIFY2(problem.contains(says), qPrintable(problem));
    }

    // What the authoring tools take as it is, for each target and TV standard; anything else
    // is converted (another container, codec, size, rate or sound).
    void conversionNeed_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("pal");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rateNum");
        QTest::addColumn<int>("rateDen");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<bool>("asItIs");
        const int dvd = int(DiscTarget::Dvd), vcd = int(DiscTarget::Vcd), svcd = int(DiscTarget::Svcd);
        QTest::addRow("dvd ntsc ac3") << dvd << false << "mpeg" << "mpeg2video" << QSize(720, 480) << 30000 << 1001 << "ac3" << 48000 << true;
        QTest::addRow("dvd pal lpcm") << dvd << true << "mpeg" << "mpeg2video" << QSize(720, 576) << 25 << 1 << "pcm_dvd" << 48000 << true;
        QTest::addRow("dvd pal file, ntsc disc") << dvd << false << "mpeg" << "mpeg2video" << QSize(720, 576) << 25 << 1 << "mp2" << 48000 << false;
        QTest::addRow("dvd 352 wide") << dvd << false << "mpeg" << "mpeg2video" << QSize(352, 480) << 30000 << 1001 << "ac3" << 48000 << false;
        QTest::addRow("dvd in mp4") << dvd << false << "mov,mp4,m4a,3gp,3g2,mj2" << "mpeg2video" << QSize(720, 480) << 30000 << 1001 << "ac3" << 48000 << false;
        QTest::addRow("dvd h264") << dvd << false << "mpeg" << "h264" << QSize(720, 480) << 30000 << 1001 << "ac3" << 48000 << false;
        QTest::addRow("dvd sound 44.1") << dvd << false << "mpeg" << "mpeg2video" << QSize(720, 480) << 30000 << 1001 << "ac3" << 44100 << false;
        QTest::addRow("dvd aac") << dvd << false << "mpeg" << "mpeg2video" << QSize(720, 480) << 30000 << 1001 << "aac" << 48000 << false;
        QTest::addRow("vcd ntsc film") << vcd << false << "mpeg" << "mpeg1video" << QSize(352, 240) << 24000 << 1001 << "mp2" << 44100 << true;
        QTest::addRow("vcd mpeg-2") << vcd << false << "mpeg" << "mpeg2video" << QSize(352, 240) << 30000 << 1001 << "mp2" << 44100 << false;
        QTest::addRow("svcd pal") << svcd << true << "mpeg" << "mpeg2video" << QSize(480, 576) << 25 << 1 << "mp2" << 44100 << true;
        QTest::addRow("svcd sound 48") << svcd << true << "mpeg" << "mpeg2video" << QSize(480, 576) << 25 << 1 << "mp2" << 48000 << false;
    }
    void conversionNeed()
    {
        QFETCH(int, target);
        QFETCH(bool, pal);
        QFETCH(QString, container);
        QFETCH(QString, video);
        QFETCH(QSize, size);
        QFETCH(int, rateNum);
        QFETCH(int, rateDen);
        QFETCH(QString, audio);
        QFETCH(int, sampleRate);
        QFETCH(bool, asItIs);
        FakeMcl &engine = FakeMcl::reset();
        MclStreamFormat f{};
        std::strncpy(f.container, container.toUtf8().constData(), MCL_FORMAT_NAME_SIZE - 1);
        std::strncpy(f.videoCodec, video.toUtf8().constData(), MCL_FORMAT_NAME_SIZE - 1);
        std::strncpy(f.audioCodec, audio.toUtf8().constData(), MCL_FORMAT_NAME_SIZE - 1);
        f.width = size.width();
        f.height = size.height();
        f.frameRateNum = rateNum;
        f.frameRateDen = rateDen;
        f.sampleRate = sampleRate;
        f.channels = 2;
        f.videoStreams = 1;
        f.audioStreams = 1;
        engine.formats.insert(QStringLiteral("/v/in.mpg"), f);
        const QString need = DiscConversionNeed(QStringLiteral("/v/in.mpg"), DiscTarget(target), pal);
        QVERIFY2(need.isEmpty() == asItIs, qPrintable(need));
        // A file that cannot be read is converted, and the engine says why.
        QVERIFY(DiscConversionNeed(QStringLiteral("/v/gone.mpg"), DiscTarget(target), pal).contains(QLatin1String("gone.mpg")));
    }

    // Catches a killed run's work folder (gigabytes of VIDEO_TS) left for ever, a run under way
    // losing its folder to another run's clean-up, and a clean-up reaching past its own folders:
    // only a folder of our exact name that carries our mark goes.
    void leftoverWorkRemoved()
    {
        QTemporaryDir dir;
        const QDir d(dir.path());
        // A run under way, whose mark the leftovers copy.
        const DiscWorkFolder live(dir.path(), QStringLiteral(".framewell-disc-"));
        QVERIFY2(live.problem().isEmpty(), qPrintable(live.problem()));
        const QString mark = QDir(live.path()).filePath(QLatin1String(DiscWorkMark));
        QVERIFY(QFileInfo(mark).isFile());
        const auto make = [&](const QString &name, bool marked) {
            QVERIFY(d.mkpath(name + QStringLiteral("/VIDEO_TS")));
            QFile f(d.filePath(name + QStringLiteral("/VIDEO_TS/VTS_01_1.VOB")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
            if (marked)
                QVERIFY(QFile::copy(mark, d.filePath(name + QLatin1Char('/') + QLatin1String(DiscWorkMark))));
        };
        make(QStringLiteral(".framewell-disc-k1lled"), true);
        make(QStringLiteral(".framewell-disc-runnin"), true);
        make(QStringLiteral(".framewell-disc-nomark"), false);
        make(QStringLiteral(".framewell-disc-my photos"), true);
        make(QStringLiteral("kept-folder"), true);
        QTemporaryDir elsewhere;
        QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("VIDEO_TS")));
        QVERIFY(QFile::copy(mark, QDir(elsewhere.path()).filePath(QLatin1String(DiscWorkMark))));
        QVERIFY(QFile::link(elsewhere.path(), d.filePath(QStringLiteral(".framewell-disc-l1nked"))));
        // The running one is held as a run holds it.
        const int fd = ::open(QFile::encodeName(d.filePath(QStringLiteral(".framewell-disc-runnin"))).constData(),
                              O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

        RemoveLeftoverDiscWork(dir.path(), QStringLiteral(".framewell-disc-"));
        ::close(fd);
        QVERIFY(!d.exists(QStringLiteral(".framewell-disc-k1lled")));
        QVERIFY(QFileInfo(mark).isFile());
        for (const char *kept : {".framewell-disc-runnin", ".framewell-disc-nomark", ".framewell-disc-my photos", "kept-folder"})
            QVERIFY2(d.exists(QLatin1String(kept) + QStringLiteral("/VIDEO_TS/VTS_01_1.VOB")), kept);
        QVERIFY(QDir(elsewhere.path()).exists(QStringLiteral("VIDEO_TS")));
    }
};

QTEST_GUILESS_MAIN(TestDiscFit)
#include "tst_discfit.moc"

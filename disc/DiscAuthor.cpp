/*
 * Turns finished MPEG titles into a disc image: a DVD as one ISO through dvdauthor and
 * genisoimage, a VCD or SVCD as a CUE sheet and BIN through vcdimager. run() checks the job, has
 * runDvd or runCd build everything under fixed names in a work folder beside the image, checks the
 * size, and only then renames the result into place. The text helpers supply what the tools are
 * told, above all the dvdauthor XML, in which registers g1 to g3 carry the next title and the
 * chosen languages. step() must name each stage before its work begins, because fail() quotes that
 * name, and abort() only raises a flag that the tool runner and run() look at. Problems are
 * returned as text, and an empty string means there is none.
 */
#include "DiscAuthor.h"
#include "TrackChoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the name as the sheet's FILE line needs it: quoted, unless it holds a quote itself, when
// it stands bare. That works only for a name without blanks, which DiscBinPath ensures by
// replacing the quotes of a name that has both.
QByteArray cueFileField(const QString &binName)
{
    const QByteArray name = QFile::encodeName(binName);
    return name.contains('"') ? name : "\"" + name + "\"";
}

} // namespace

// Minutes are not folded into hours, so 3725 seconds gives 62:05; the seconds are padded to two
// digits.
QString DiscClockText(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Tells why a file cannot go on the disc as it is, or returns an empty string when it can. The
// checks run from the container to the picture to the sound and the first mismatch is the answer,
// so a file with several reports just one. A file whose format cannot be read gives the library's
// own error text.
QString DiscConversionNeed(const QString &file, DiscTarget target, bool pal)
{
    MclStreamFormat f{};
    if (MclGetStreamFormat(file.toUtf8().constData(), &f) != 0)
        return QString::fromUtf8(MclGetErrorStr());
    const QString container = QString::fromUtf8(f.container);
    const QString video = QString::fromUtf8(f.videoCodec);
    const QString audio = QString::fromUtf8(f.audioCodec);
    const bool dvd = target == DiscTarget::Dvd;
    const QString picture = target == DiscTarget::Vcd ? QStringLiteral("mpeg1video") : QStringLiteral("mpeg2video");
    const int width = dvd ? 720 : target == DiscTarget::Svcd ? 480 : 352;
    // DVD and SVCD take the full height of the television standard, VCD half of it: an SVCD in PAL
    // must be 480x576, a VCD in NTSC 352x240.
    const int height = dvd || target == DiscTarget::Svcd ? (pal ? 576 : 480) : (pal ? 288 : 240);
    const int sampleRate = dvd ? 48000 : 44100;
    const QStringList sounds = dvd ? QStringList{QStringLiteral("ac3"), QStringLiteral("mp2"), QStringLiteral("pcm_dvd")}
                                   : QStringList{QStringLiteral("mp2")};
    // 25 for PAL; 30000/1001 for NTSC (VCD also takes film at 24000/1001).
    const double rate = f.frameRateDen > 0 ? double(f.frameRateNum) / f.frameRateDen : 0;
    // The margin of 0.01 absorbs rounding in the stored fraction but still tells neighbouring
    // rates apart: 30 is 0.03 away from 30000/1001 (29.970) and is refused. A zero denominator has
    // made the rate 0, which matches nothing.
    const bool rateOk = pal ? std::abs(rate - 25.0) < 0.01
                            : std::abs(rate - 30000.0 / 1001) < 0.01 || (target == DiscTarget::Vcd && std::abs(rate - 24000.0 / 1001) < 0.01);
    const QString form = QStringLiteral("%1 %2").arg(DiscTargetName(target), pal ? QStringLiteral("PAL") : QStringLiteral("NTSC"));
    if (container != QLatin1String("mpeg"))
        return QStringLiteral("not an MPEG program stream");
    // Exactly one picture stream is wanted, so a file with none or with two is turned down here
    // even when the codec is right.
    if (f.videoStreams != 1 || video != picture)
        return QStringLiteral("its picture is not %1 for %2").arg(picture, form);
    if (f.width != width || f.height != height || !rateOk)
        return QStringLiteral("its picture is %1x%2 at %3 frames a second, not the size and rate of %4")
            .arg(f.width).arg(f.height).arg(rate, 0, 'f', 3).arg(form);
    if (f.audioStreams != 1 || !sounds.contains(audio) || f.sampleRate != sampleRate)
        return QStringLiteral("its sound is not %1 at %2 Hz").arg(sounds.join(QLatin1Char('/')).toUpper()).arg(sampleRate);
    return QString();
}

DiscAuthor::DiscAuthor(QObject *parent) : QObject(parent) {}

// Finds what would stop the job before any tool is started, and returns an empty string when
// nothing does. run() calls it first, so the code after it can count on at least one title, on a
// suffix that fits the target and on title numbers of at most two digits.
QString DiscAuthor::JobProblem(const DiscJob &job)
{
    if (job.titles.empty())
        return QStringLiteral("The disc has no titles.");
    const QString suffix = QFileInfo(job.image).suffix().toLower();
    if (job.target == DiscTarget::Dvd && suffix != QLatin1String("iso"))
        return QStringLiteral("A DVD image is written as NAME.iso, not %1.").arg(job.image);
    if (job.target != DiscTarget::Dvd && suffix != QLatin1String("cue"))
        return QStringLiteral("A %1 image is written as NAME.cue (with NAME.bin), not %2.").arg(DiscTargetName(job.target), job.image);
    if (job.chapterMinutes < 1 || job.chapterMinutes > 99)
        return QStringLiteral("Chapters are 1 to 99 minutes apart.");
    if (job.target == DiscTarget::Dvd && job.titles.size() > 99)
        return QStringLiteral("A DVD holds at most 99 titles.");
    // A CD has room for 99 tracks, and the first of a Video CD holds its file system, which leaves
    // 98 for titles.
    if (job.target != DiscTarget::Dvd && job.titles.size() > 98)
        return QStringLiteral("A CD holds at most 98 tracks.");
    const QFileInfo image(job.image);
    if (!image.absoluteDir().exists())
        return QStringLiteral("The folder of %1 does not exist.").arg(job.image);
    // The suffix has been checked by now, so this is reached only by a folder whose own name ends
    // in .iso or .cue. Left alone, it would fail at the very end, when the finished image is
    // renamed onto it.
    if (image.isDir())
        return QStringLiteral("%1 is a folder; name the image file in it, such as %2.")
            .arg(job.image, QDir(job.image).filePath(job.target == DiscTarget::Dvd ? QStringLiteral("disc.iso") : QStringLiteral("disc.cue")));
    // The BIN's name and the work folder's must fit too; the longest a file name may be is NAME_MAX.
    if (QFile::encodeName(image.fileName()).size() > 255
        || (job.target != DiscTarget::Dvd && QFile::encodeName(QFileInfo(DiscBinPath(job.image)).fileName()).size() > 255))
        return QStringLiteral("The image's name is longer than a file name may be (255 bytes): %1").arg(image.fileName());
    // Both rights are needed: the work folder is made here and the image is renamed into here,
    // which takes writing and searching in the folder, whatever the rights of an older image are.
    if (::access(QFile::encodeName(image.absolutePath()).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The folder %1 cannot be written to: %2.").arg(image.absolutePath(), QString::fromLocal8Bit(std::strerror(errno)));
    for (const DiscTitle &t : job.titles)
        if (!QFileInfo(t.file).isFile())
            return QStringLiteral("The title %1 is missing.").arg(t.file);
    return QString();
}

// Builds a volume label of capitals, digits and underscores from the image's name. A run of other
// characters becomes one underscore, so "My Film (2019).iso" gives MY_FILM_2019_.
QString DiscAuthor::VolumeName(const QString &image)
{
    QString name;
    for (const QChar c : QFileInfo(image).completeBaseName().toUpper()) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            name += c;
        else if (!name.endsWith(QLatin1Char('_')))
            name += QLatin1Char('_');
    }
    // A volume label on an ISO 9660 disc has 32 characters at most. A name with no plain letter or
    // digit has shrunk to a lone underscore and gets the fixed label instead.
    name = name.left(32);
    return name.isEmpty() || name == QLatin1String("_") ? QStringLiteral("FRAMEWELL") : name;
}

// Describes by how much an image exceeds its disc, or returns an empty string when it fits. With
// room for 1000 bytes, an image of 1100 is reported as 110.0 % and 100 bytes too large.
QString DiscAuthor::CapacityProblem(int64_t bytes, const DiscCapacity &capacity)
{
    // A CD's room is counted in raw sectors because its BIN holds them whole, so the BIN's file
    // size can be compared directly. A capacity of zero or less sets no limit.
    const int64_t room = capacity.isCd() ? capacity.sectors * CdRawSectorBytes : capacity.bytes;
    if (room <= 0 || bytes <= room)
        return QString();
    return QStringLiteral("the image is %1 bytes, %2 % of %3: %4 bytes too large for the disc.")
        .arg(bytes)
        .arg(double(bytes) * 100.0 / double(room), 0, 'f', 1)
        .arg(capacity.name)
        .arg(bytes - room);
}

// Lists the chapter starts for dvdauthor, beginning with 0. A title of 900 seconds with chapters
// of 5 minutes gives 0,5:00,10:00.
QString DiscAuthor::ChapterList(double seconds, int minutes)
{
    QStringList marks{QStringLiteral("0")};
    // The lower bound of one minute keeps the step above zero, without which the loop would not
    // end.
    const int step = std::max(1, minutes) * 60;
    // A mark in the title's last second is left out, so no chapter of a moment's length stands at
    // the end: at 900 seconds the mark at 15:00 is dropped, and it still is at 901.
    for (int at = step; at < seconds - 1; at += step)
        marks << DiscClockText(at);
    return marks.join(QLatin1Char(','));
}

// Reduces a language code or English name to the two-letter code a DVD stores, so "French" gives
// fr. The result is empty for an unknown language and for one that has only a three-letter code;
// callers then leave the language out or the stream unlabelled.
QString DiscAuthor::DiscLanguageCode(const QString &language)
{
    if (language.isEmpty())
        return QString();
    QLocale::Language l = QLocale::codeToLanguage(language, QLocale::AnyLanguageCode);
    // The search through all languages runs only when Qt does not know the code, and stops at the
    // first match.
    if (l == QLocale::AnyLanguage) {
        // Bibliographic codes and English names, as the engine reads them.
        for (int i = QLocale::Abkhazian; i <= QLocale::LastLanguage && l == QLocale::AnyLanguage; ++i) {
            const auto candidate = QLocale::Language(i);
            if (QLocale::languageToString(candidate).compare(language, Qt::CaseInsensitive) == 0
                || MclSameLanguage(QLocale::languageToCode(candidate, QLocale::ISO639Part2).toUtf8().constData(), language.toUtf8().constData()))
                l = candidate;
        }
    }
    const QString code = l == QLocale::AnyLanguage ? QString() : QLocale::languageToCode(l, QLocale::ISO639Part1);
    // Only two plain letters reach the IFO.
    static const QRegularExpression twoLetters(QStringLiteral("^[a-z]{2}$"));
    return twoLetters.match(code).hasMatch() ? code : QString();
}

// Collects the languages the Languages page offers, each once, in the order the titles first bring
// them. DvdAuthorXml numbers its buttons by position in these lists and titlePre tests for the
// same numbers, so both must work from the same lists.
void DiscAuthor::DiscLanguages(const DiscJob &job, QStringList &sound, QStringList &subtitles)
{
    sound.clear();
    subtitles.clear();
    bool choice = false;
    for (const DiscTitle &t : job.titles) {
        // There is a choice only if some single title has two sounds or a subtitle. One English
        // title and one French title make two languages on the disc but nothing to choose within
        // either, and both lists end up empty.
        choice = choice || t.soundLanguages.size() > 1 || !t.subtitleLanguages.isEmpty();
        for (const QString &l : t.soundLanguages)
            if (const QString code = DiscLanguageCode(l); !code.isEmpty() && !sound.contains(code))
                sound << code;
        for (const QString &l : t.subtitleLanguages)
            if (const QString code = DiscLanguageCode(l); !code.isEmpty() && !subtitles.contains(code))
                subtitles << code;
    }
    if (!choice) {
        sound.clear();
        subtitles.clear();
    }
    // Buttons on one page: at most 8 a column.
    sound = sound.mid(0, 8);
    // One fewer than the sounds, because the button for no subtitles takes a place in this column.
    subtitles = subtitles.mid(0, 7);
}

// One sound language alone is no choice, but one subtitle language is, since it can also be turned
// off.
bool DiscAuthor::HasLanguagePage(const DiscJob &job)
{
    QStringList sound, subtitles;
    DiscLanguages(job, sound, subtitles);
    return sound.size() > 1 || !subtitles.isEmpty();
}

namespace {

// What a title does before it plays: the streams the Languages page chose (g2: a sound
// language, g3: a subtitle language, 100 for none; 0 leaves the title's own), and its forced
// lines' stream chosen with display off, so that only they show.
QString titlePre(const DiscTitle &t, const QStringList &discSound, const QStringList &discSubtitles)
{
    // For a title with English and French sound on a disc offering English, French and German,
    // this yields "if (g2 == 1) audio = 0; if (g2 == 2) audio = 1;". Choosing German matches no
    // test and leaves the title's own sound. Registers count languages from 1, streams from 0.
    QString pre;
    for (int k = 0; k < discSound.size(); ++k)
        for (int i = 0; i < t.soundLanguages.size(); ++i)
            if (DiscAuthor::DiscLanguageCode(t.soundLanguages[i]) == discSound[k]) {
                // The first stream in a language wins; a later one in the same language is not
                // reachable from the page.
                pre += QStringLiteral("if (g2 == %1) audio = %2; ").arg(k + 1).arg(i);
                break;
            }
    // This comes before the tests on g3 so that a chosen language overrides it. The value 100 for
    // no subtitles equals none of their numbers, so the forced lines still show then.
    if (t.playingSubtitle >= 0)
        pre += QStringLiteral("subtitle = %1; ").arg(t.playingSubtitle);
    // A language's whole lines before its forced ones, shown either way.
    for (int k = 0; k < discSubtitles.size(); ++k) {
        // The first stream in the language is taken, but if it is the forced one a later stream
        // replaces it. With two English streams, of which stream 0 is forced, the choice moves
        // from 0 to 1 and the title gets "subtitle = 65".
        int chosen = -1;
        for (int i = 0; i < t.subtitleLanguages.size(); ++i)
            if (DiscAuthor::DiscLanguageCode(t.subtitleLanguages[i]) == discSubtitles[k] && (chosen < 0 || chosen == t.playingSubtitle))
                chosen = i;
        // Adding 64 to the stream number turns the display on; the plain number used for the
        // forced stream selects it with the display off.
        if (chosen >= 0)
            pre += QStringLiteral("if (g3 == %1) subtitle = %2; ").arg(k + 1).arg(64 + chosen);
    }
    return pre.trimmed();
}

} // namespace

// Writes the control file for dvdauthor: first the disc's own menu domain with the menu pages, the
// Languages page if there is one and the chaining program, then the title sets. An empty menuFile
// means a disc without a menu, which plays its titles in order and stops. File names are written
// as given, so relative ones count from the folder dvdauthor runs in.
QString DiscAuthor::DvdAuthorXml(const DiscJob &job, const QStringList &titleFiles, const QString &menuFile, const QString &dest)
{
    const QString format = job.pal ? QStringLiteral("pal") : QStringLiteral("ntsc");
    const bool menu = !menuFile.isEmpty();
    const int count = int(job.titles.size());
    const int pages = menu ? MenuPages(job) : 0;
    const int perPage = MenuPageSize(WideMenu(job));
    QStringList discSound, discSubtitles;
    if (menu)
        DiscLanguages(job, discSound, discSubtitles);
    const bool languages = menu && HasLanguagePage(job);
    // Menus are numbered by their order in the file, so these numbers must follow the order in
    // which the pgc elements are written below. Three menu pages and a Languages page make that
    // page menu 4 and the chaining program menu 5.
    const int languagePage = pages + 1;
    // Titles play one after another: each ends by naming the next in g1 and calling the
    // chaining program of the disc's own menu domain, the only one that reaches every title set.
    // It comes after the menu's pages.
    const int chainer = pages + (languages ? 2 : 1);
    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    const auto button = [&w](const QString &name, const QString &command) {
        w.writeStartElement(QStringLiteral("button"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeCharacters(command);
        w.writeEndElement();
    };
    w.writeStartElement(QStringLiteral("dvdauthor"));
    w.writeAttribute(QStringLiteral("dest"), dest);
    w.writeStartElement(QStringLiteral("vmgm"));
    // Without a menu there are no pages and the chaining program is itself menu 1, so g1 = 1 makes
    // it start the first title. With one, menu 1 is the first page and g1 starts at 0, naming no
    // title.
    w.writeTextElement(QStringLiteral("fpc"), menu ? QStringLiteral("g1 = 0; jump menu 1;") : QStringLiteral("g1 = 1; jump menu 1;"));
    w.writeStartElement(QStringLiteral("menus"));
    w.writeEmptyElement(QStringLiteral("video"));
    w.writeAttribute(QStringLiteral("format"), format);
    const bool wideMenu = menu && WideMenu(job);
    w.writeAttribute(QStringLiteral("aspect"), wideMenu ? QStringLiteral("16:9") : QStringLiteral("4:3"));
    if (wideMenu)
        w.writeAttribute(QStringLiteral("widescreen"), QStringLiteral("nopanscan"));
    for (int page = 1; page <= pages; ++page) {
        w.writeStartElement(QStringLiteral("pgc"));
        if (page == 1)
            w.writeAttribute(QStringLiteral("entry"), QStringLiteral("title"));
        // Buttons are numbered anew on each page while titles run on: with six to a page, page 2
        // starts after title 6, and its b1 jumps to title 7.
        const int first = (page - 1) * perPage;
        for (int i = first + 1; i <= std::min(count, first + perPage); ++i)
            button(QStringLiteral("b%1").arg(i - first), QStringLiteral("jump title %1;").arg(i));
        if (page > 1)
            button(QStringLiteral("prev"), QStringLiteral("jump menu %1;").arg(page - 1));
        if (page < pages)
            button(QStringLiteral("next"), QStringLiteral("jump menu %1;").arg(page + 1));
        if (languages)
            button(QStringLiteral("lang"), QStringLiteral("jump menu %1;").arg(languagePage));
        w.writeEmptyElement(QStringLiteral("vob"));
        w.writeAttribute(QStringLiteral("file"), MenuPageFile(menuFile, page));
        w.writeAttribute(QStringLiteral("pause"), QStringLiteral("inf"));
        w.writeEndElement(); // pgc
    }
    if (languages) {
        w.writeStartElement(QStringLiteral("pgc"));
        // Each choice returns to this same page, so a viewer can set both sound and subtitles
        // before going back to the titles.
        for (int k = 0; k < discSound.size(); ++k)
            button(QStringLiteral("s%1").arg(k + 1), QStringLiteral("g2 = %1; jump menu %2;").arg(k + 1).arg(languagePage));
        if (!discSubtitles.isEmpty())
            button(QStringLiteral("t0"), QStringLiteral("g3 = 100; jump menu %1;").arg(languagePage));
        for (int k = 0; k < discSubtitles.size(); ++k)
            button(QStringLiteral("t%1").arg(k + 1), QStringLiteral("g3 = %1; jump menu %2;").arg(k + 1).arg(languagePage));
        button(QStringLiteral("back"), QStringLiteral("jump menu 1;"));
        w.writeEmptyElement(QStringLiteral("vob"));
        w.writeAttribute(QStringLiteral("file"), MenuPageFile(menuFile, languagePage));
        w.writeAttribute(QStringLiteral("pause"), QStringLiteral("inf"));
        w.writeEndElement(); // pgc
    }
    w.writeStartElement(QStringLiteral("pgc"));
    // For two titles the program reads "if (g1 == 1) jump title 1; if (g1 == 2) jump title 2;"
    // followed by the way out. That last command runs when g1 names no title, as after the last
    // title on a disc with a menu.
    QString pre;
    for (int i = 1; i <= count; ++i)
        pre += QStringLiteral("if (g1 == %1) jump title %1; ").arg(i);
    pre += menu ? QStringLiteral("jump menu 1;") : QStringLiteral("exit;");
    w.writeTextElement(QStringLiteral("pre"), pre);
    w.writeEndElement(); // pgc
    w.writeEndElement(); // menus
    w.writeEndElement(); // vmgm

    // A title set holds titles of one frame shape and aspect and the same streams: a run of
    // them in queue order.
    const auto sameSet = [](const DiscTitle &a, const DiscTitle &b) {
        // The forced stream may differ within a set, because it is chosen in each title's own
        // commands and not in the set's stream list.
        return a.wide == b.wide && a.soundLanguages == b.soundLanguages && a.subtitleLanguages == b.subtitleLanguages;
    };
    // Only neighbours are grouped, and titles are never reordered, because the menu and the
    // chaining program number titles across the whole disc by queue position. Shapes wide, wide,
    // narrow, wide therefore give three title sets, not two.
    int i = 0;
    while (i < count) {
        const DiscTitle &head = job.titles[size_t(i)];
        const bool wide = head.wide;
        w.writeStartElement(QStringLiteral("titleset"));
        w.writeStartElement(QStringLiteral("titles"));
        w.writeEmptyElement(QStringLiteral("video"));
        w.writeAttribute(QStringLiteral("format"), format);
        w.writeAttribute(QStringLiteral("aspect"), wide ? QStringLiteral("16:9") : QStringLiteral("4:3"));
        if (wide)
            w.writeAttribute(QStringLiteral("widescreen"), QStringLiteral("nopanscan"));
        // An element is written even for a language without a code, just without its label.
        // Skipping it would shift the stream numbers that titlePre uses.
        for (const QString &l : head.soundLanguages) {
            w.writeEmptyElement(QStringLiteral("audio"));
            if (const QString code = DiscLanguageCode(l); !code.isEmpty())
                w.writeAttribute(QStringLiteral("lang"), code);
        }
        for (const QString &l : head.subtitleLanguages) {
            w.writeEmptyElement(QStringLiteral("subpicture"));
            if (const QString code = DiscLanguageCode(l); !code.isEmpty())
                w.writeAttribute(QStringLiteral("lang"), code);
        }
        // The inner loop advances the outer index. The head always equals itself, so at least one
        // title is consumed and the outer loop moves on.
        for (; i < count && sameSet(job.titles[size_t(i)], head); ++i) {
            const DiscTitle &t = job.titles[size_t(i)];
            w.writeStartElement(QStringLiteral("pgc"));
            // Subpictures name colours of the encoder's palette; the title must carry it.
            if (!t.subtitleLanguages.isEmpty())
                w.writeAttribute(QStringLiteral("palette"), QString::fromLatin1(SubpicturePaletteFile));
            if (const QString pre = titlePre(t, discSound, discSubtitles); !pre.isEmpty())
                w.writeTextElement(QStringLiteral("pre"), pre);
            w.writeEmptyElement(QStringLiteral("vob"));
            w.writeAttribute(QStringLiteral("file"), titleFiles.value(i));
            w.writeAttribute(QStringLiteral("chapters"), ChapterList(t.seconds, job.chapterMinutes));
            const bool last = i + 1 == count;
            // With i counting from 0 and titles from 1, the next title is i + 2: the first title
            // sets g1 = 2. The last one sets 0, which leads back to the menu, or simply exits on a
            // disc without one.
            w.writeTextElement(QStringLiteral("post"),
                               last && !menu ? QStringLiteral("exit;")
                                             : QStringLiteral("g1 = %1; call vmgm menu %2;").arg(last ? 0 : i + 2).arg(chainer));
            w.writeEndElement(); // pgc
        }
        w.writeEndElement(); // titles
        w.writeEndElement(); // titleset
    }
    w.writeEndElement(); // dvdauthor
    w.writeEndDocument();
    return xml;
}

// Raises the flag and returns at once. runTool refuses to start another tool and kills a running
// one when it sees the flag, and the error is then worded by fail().
void DiscAuthor::abort()
{
    m_aborted = true;
}

// The name is kept even when nobody listens for progress, because fail() puts it into its message.
void DiscAuthor::step(const QString &name, int percent)
{
    m_step = name;
    if (onProgress)
        onProgress(name, percent);
}

// Sets the error and returns false, so a caller can return its result directly. A raised abort
// flag outranks the text, which is why aborted paths pass an empty one. A caller whose helper has
// already failed should just return false, as a second call would overwrite the first message.
bool DiscAuthor::fail(const QString &text)
{
    // The values are filled in with a single call, so a percent sign and digit inside a path are
    // not taken for another placeholder.
    m_error = m_aborted ? QStringLiteral("Making %1 was aborted at the step \"%2\"; nothing of it was kept.").arg(m_image, m_step)
                        : QStringLiteral("Making %1 failed at the step \"%2\": %3").arg(m_image, m_step, text);
    return false;
}

// Runs one tool in the work folder and turns a missing program, an abort, a crash or a nonzero
// status into a failure. With stdoutFile set, the output is data and goes to that file, leaving
// standard error for messages; otherwise both are read together as messages.
bool DiscAuthor::runTool(const QString &program, const QStringList &arguments, const QString &workDir,
                         const QString &stdinFile, const QString &stdoutFile)
{
    if (m_aborted)
        return fail(QString());
    QProcess p;
    p.setWorkingDirectory(workDir);
    if (!stdinFile.isEmpty())
        p.setStandardInputFile(stdinFile);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    else
        p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(-1))
        return fail(QStringLiteral("%1 could not be run (%2); it comes with the Debian package %3.")
                        .arg(program, p.errorString(), program == QLatin1String("spumux") ? QStringLiteral("dvdauthor") : program));
    while (!p.waitForFinished(50)) {
        QCoreApplication::processEvents();
        if (m_aborted) {
            // The kill is waited for, so the tool no longer writes in the work folder when the
            // caller gives up.
            p.kill();
            p.waitForFinished(-1);
            return fail(QString());
        }
    }
    const QString said = QString::fromLocal8Bit(stdoutFile.isEmpty() ? p.readAll() : p.readAllStandardError());
    // Warnings are gathered before the status is looked at, so they are kept for a run that
    // succeeds as well as for one that fails.
    for (const QString &line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.contains(QLatin1String("WARN"), Qt::CaseInsensitive) || line.contains(QLatin1String("ERR"), Qt::CaseInsensitive))
            m_warnings << program + QStringLiteral(": ") + line.trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QStringList lines = said.trimmed().split(QLatin1Char('\n'));
        // Only the last six lines are quoted: of ten lines the first four are dropped, and the
        // bound at 0 keeps shorter output whole.
        const QString tail = lines.mid(std::max<qsizetype>(0, lines.size() - 6)).join(QLatin1Char('\n'));
        return fail(QStringLiteral("%1 ended with status %2:\n%3").arg(program).arg(p.exitCode()).arg(tail));
    }
    return true;
}

bool DiscAuthor::linkTitles(const DiscJob &job, const QString &work, QStringList &names)
{
    // The tools read their own syntax into file names (dvdauthor runs a name ending in '|'
    // through a shell): they are given links of ours, never the user's paths.
    names.clear();
    // The links must point to absolute paths, since a relative one would be resolved from the work
    // folder. The names returned are bare, title01.mpg and so on in queue order, and are good only
    // for tools run in that folder.
    for (size_t i = 0; i < job.titles.size(); ++i) {
        const QString name = QStringLiteral("title%1.mpg").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!QFile::link(QFileInfo(job.titles[i].file).absoluteFilePath(), QDir(work).filePath(name)))
            return fail(QStringLiteral("cannot link the title %1 into %2.").arg(job.titles[i].file, work));
        names << name;
    }
    return true;
}

// A bare name serves because runDvd writes the file into the folder dvdauthor runs in. dvdauthor
// reads the colours as RGB by the .rgb ending.
const char *const DiscAuthor::SubpicturePaletteFile = "subpictures.rgb";

namespace {

// The titles' stream lists as their files hold them: a title made without a stream that was
// planned (or with one more) must not be described otherwise to the authoring tool.
DiscJob withStreamsFound(const DiscJob &job)
{
    // The plan is copied and corrected, and a title whose tracks cannot be read keeps its planned
    // lists.
    DiscJob found = job;
    for (DiscTitle &t : found.titles) {
        QList<SourceTrack> tracks;
        if (!ReadTracks(t.file, tracks))
            continue;
        int sounds = 0, subtitles = 0;
        for (const SourceTrack &track : std::as_const(tracks)) {
            // A track with a file of its own is not a stream inside the title, so it is not
            // counted.
            if (!track.file.isEmpty())
                continue;
            sounds += track.kind == MCL_TRACK_SOUND;
            subtitles += track.kind == MCL_TRACK_SUBTITLES;
        }
        // Lists are cut or padded at the end: a plan of en and fr with one sound found becomes en,
        // and en with two found gains a blank entry, which is declared without a language. A title
        // with no planned languages and a single sound keeps its empty list.
        if (!t.soundLanguages.isEmpty() || sounds > 1)
            t.soundLanguages.resize(sounds);
        if (!t.subtitleLanguages.isEmpty() || subtitles > 0)
            t.subtitleLanguages.resize(subtitles);
        // Streams count from 0, so with one subtitle stream found, a forced stream numbered 1 does
        // not exist and is dropped.
        if (t.playingSubtitle >= subtitles)
            t.playingSubtitle = -1;
    }
    return found;
}

} // namespace

// Builds the ISO in the work folder. The palette, menu, title links and XML must all be there
// before dvdauthor runs, and genisoimage then packs the "dvd" folder that dvdauthor filled.
// Everything uses the stream lists found in the files, so menu and XML agree with each other.
bool DiscAuthor::runDvd(const DiscJob &planned, const QString &work, const QString &result)
{
    const DiscJob job = withStreamsFound(planned);
    {
        // The 16 colours FFmpeg's DVD subtitle encoder draws with, as dvdauthor reads RGB.
        static const uint32_t palette[16] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
                                             0x808000, 0x8080FF, 0x800080, 0x80FF80, 0x008080, 0xFF8080, 0x555555, 0xAAAAAA};
        QFile file(QDir(work).filePath(QString::fromLatin1(SubpicturePaletteFile)));
        QByteArray text;
        // Each colour becomes one line of six hex digits; without the padding 0x00FF00 would be
        // written as ff00.
        for (const uint32_t colour : palette)
            text += QByteArray::number(colour, 16).rightJustified(6, '0') + '\n';
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
            return fail(QStringLiteral("cannot write %1.").arg(file.fileName()));
    }
    // Stays empty when the job wants no menu, which is how DvdAuthorXml knows to write none.
    QString menuFile;
    if (job.menu && !makeMenu(job, work, menuFile))
        return false;
    step(QStringLiteral("authoring (dvdauthor)"), 30);
    QStringList files;
    if (!linkTitles(job, work, files))
        return false;
    const QString xmlName = QStringLiteral("dvdauthor.xml");
    QFile xml(QDir(work).filePath(xmlName));
    if (!xml.open(QIODevice::WriteOnly) || xml.write(DvdAuthorXml(job, files, menuFile, QStringLiteral("dvd")).toUtf8()) < 0 || !xml.flush())
        return fail(QStringLiteral("cannot write %1.").arg(xml.fileName()));
    xml.close();
    if (!runTool(QStringLiteral("dvdauthor"), {QStringLiteral("-x"), xmlName}, work))
        return false;
    step(QStringLiteral("ISO image (genisoimage)"), 70);
    return runTool(QStringLiteral("genisoimage"),
                   {QStringLiteral("-dvd-video"), QStringLiteral("-quiet"), QStringLiteral("-V"), VolumeName(job.image),
                    QStringLiteral("-o"), QFileInfo(result).fileName(), QStringLiteral("dvd")},
                   work);
}

// Leaves two files in the work folder: the raw image as image.bin, and at result a CUE sheet that
// already names the BIN as it will be called in its final place.
bool DiscAuthor::runCd(const DiscJob &job, const QString &work, const QString &result)
{
    step(QStringLiteral("CD image (vcdimager)"), 10);
    QStringList files;
    if (!linkTitles(job, work, files))
        return false;
    // vcdimager writes the CUE with our names; the sheet is then written again naming the BIN
    // by the name it will have beside the image.
    const QString made = QStringLiteral("made.cue");
    QStringList args{QStringLiteral("--type"), job.target == DiscTarget::Vcd ? QStringLiteral("vcd2") : QStringLiteral("svcd"),
                     QStringLiteral("--iso-volume-label"), VolumeName(job.image),
                     QStringLiteral("--cue-file"), made,
                     QStringLiteral("--bin-file"), QStringLiteral("image.bin"), QStringLiteral("--")};
    args << files;
    if (!runTool(QStringLiteral("vcdimager"), args, work))
        return false;
    QFile in(QDir(work).filePath(made));
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("vcdimager wrote no CUE sheet."));
    QByteArray sheet = in.readAll();
    in.close();
    // If the expected line is absent the replacement below would do nothing, and the sheet would
    // go on naming a file that exists only in the work folder.
    if (!sheet.contains("FILE \"image.bin\""))
        return fail(QStringLiteral("vcdimager's CUE sheet does not name its BIN as expected."));
    sheet.replace("FILE \"image.bin\"", "FILE " + cueFileField(QFileInfo(DiscBinPath(job.image)).fileName()));
    QFile out(result);
    if (!out.open(QIODevice::WriteOnly) || out.write(sheet) != sheet.size() || !out.flush())
        return fail(QStringLiteral("cannot write %1.").arg(out.fileName()));
    return true;
}

// Names the BIN beside the CUE. JobProblem, the sheet and the final rename all ask here, so they
// agree on the name. My "Best" Film.cue gives My _Best_ Film.bin, while "Best".cue keeps its
// quotes because it has no blank.
QString DiscBinPath(const QString &cueImage)
{
    const QFileInfo cue(cueImage);
    QString base = cue.completeBaseName();
    // A line break ends the sheet's line. A quote ends a quoted name; a name without blanks can
    // stand unquoted, quotes and all (cueFileField), and keeps the name readers look for beside
    // the CUE. One with both has its quotes changed.
    const bool blank = base.contains(QRegularExpression(QStringLiteral("\\s")));
    for (QChar &c : base)
        if (c.category() == QChar::Other_Control || (blank && c == QLatin1Char('"')))
            c = QLatin1Char('_');
    return cue.absoluteDir().filePath(base + QStringLiteral(".bin"));
}


// Makes the whole image or reports failure with the text in m_error. The path is made absolute
// first, and errors and warnings of an earlier run are cleared.
bool DiscAuthor::run(const DiscJob &job)
{
    m_image = QFileInfo(job.image).absoluteFilePath();
    m_error.clear();
    m_warnings.clear();
    m_step = QStringLiteral("checking the titles");
    if (const QString problem = JobProblem(job); !problem.isEmpty())
        return fail(problem);
    // The work folder lies in the image's own folder, so the final renames stay on one file
    // system; rename cannot move a file across two.
    const QFileInfo image(m_image);
    // A run that was killed left its work folder behind, perhaps gigabytes of it: it goes now.
    const DiscWorkFolder work(image.absolutePath(), QStringLiteral(".framewell-disc-"));
    if (!work.problem().isEmpty())
        return fail(work.problem());
    const QString result = QDir(work.path()).filePath(job.target == DiscTarget::Dvd ? QStringLiteral("image.iso") : QStringLiteral("image.cue"));
    const bool made = job.target == DiscTarget::Dvd ? runDvd(job, work.path(), result) : runCd(job, work.path(), result);
    if (!made)
        return false;
    // Catches an abort that came after the last tool was done. The flag is not looked at again
    // before the renames, so a later abort does not part a BIN from its CUE.
    if (m_aborted)
        return fail(QString());
    // The fit aims below the disc's end, but a model can be wrong: an image that would not burn
    // is a failure now, not at the burner.
    step(QStringLiteral("checking the size"), 97);
    // A job that names no disc is measured against a DVD-9 for a DVD, and against the target's
    // default for a CD.
    const DiscCapacity disc = job.capacity ? *job.capacity
                                           : (job.target == DiscTarget::Dvd ? DiscCapacity{QStringLiteral("DVD-9"), Dvd9Bytes, 0}
                                                                            : DefaultDiscCapacity(job.target));
    // For a CD the BIN is what fills the disc; result is only the small text sheet.
    const QString sized = job.target == DiscTarget::Dvd ? result : QDir(work.path()).filePath(QStringLiteral("image.bin"));
    if (const QString problem = CapacityProblem(QFileInfo(sized).size(), disc); !problem.isEmpty())
        return fail(problem);
    step(QStringLiteral("putting the image in place"), 98);
    // rename(2) replaces an older image in one step; the CUE comes last, after its BIN.
    if (job.target != DiscTarget::Dvd) {
        const QString bin = DiscBinPath(m_image);
        if (std::rename(QFile::encodeName(sized).constData(), QFile::encodeName(bin).constData()) != 0)
            return fail(QStringLiteral("cannot move the BIN to %1.").arg(bin));
    }
    if (std::rename(QFile::encodeName(result).constData(), QFile::encodeName(m_image).constData()) != 0)
        return fail(QStringLiteral("cannot move the image to %1.").arg(m_image));
    step(QStringLiteral("done"), 100);
    return true;
}


// Authoring: finished title files turned into a disc image. DVD: a title menu (drawn here,
// encoded by the engine, its highlight by spumux), VIDEO_TS by dvdauthor, the ISO by
// genisoimage. VCD and SVCD: BIN/CUE by vcdimager, one track per title.
//
// Every tool runs as a child process with an argument list; its messages are kept for the
// failure text. Everything is made in a hidden folder beside the image and moved into place at
// the end, so a failure or an abort leaves no partial image and an older image untouched. The
// folder is locked while a run uses it; one left by a run that was killed is removed by the next
// run into the same folder.
#pragma once

#include "DiscFit.h"
#include "MclDef.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

struct MenuButton;

struct DiscTitle {
    QString file;        // a finished DVD, VCD or SVCD file of the target
    QString label;       // shown on the menu button; empty: DiscAuthor::TitleName of `picture`
    double seconds = 0;
    bool wide = false;   // 16:9 (DVD and SVCD); 4:3 otherwise
    // Where the menu's picture of it is taken from: its source (the finished file when empty),
    // the title's start in it and the length it uses of it.
    QString picture;
    double pictureFrom = 0;
    double pictureSeconds = 0;
    // DVD: the languages of its sound and subtitle streams in stream order ("deu", "en", or
    // empty when unknown), and the subtitle stream shown with its default sound (forced
    // lines), or -1. Empty lists: its streams are left as the authoring tool finds them.
    QStringList soundLanguages;
    QStringList subtitleLanguages;
    int playingSubtitle = -1;
};

struct DiscJob {
    DiscTarget target = DiscTarget::Dvd;
    bool pal = false;
    QString image;       // NAME.iso (DVD) or NAME.cue (VCD, SVCD; NAME.bin beside it)
    int chapterMinutes = 5;
    bool menu = true;
    std::vector<DiscTitle> titles; // in play order
    // The disc it is for: an image larger than it is refused (DVD: the ISO; CD: the BIN).
    // Without one, the largest disc of the target (DVD-9, CD80).
    std::optional<DiscCapacity> capacity;
};

// Why the file must be converted before it can be a title of the target in that TV standard,
// or empty when the authoring tool takes it as it is: DVD, an MPEG-2 program stream of 720x480
// at 29.97 or 720x576 at 25 frames a second with AC-3, MP2 or LPCM sound at 48 kHz; VCD and
// SVCD, an MPEG-1 (VCD) or MPEG-2 (SVCD) program stream of their sizes and rates with MP2 sound
// at 44.1 kHz.
QString DiscConversionNeed(const QString &file, DiscTarget target, bool pal);

// A length as the menu and the chapter list write it: M:SS.
QString DiscClockText(int seconds);

// The BIN beside a CUE image: NAME.bin, less what a CUE sheet's FILE line cannot hold.
QString DiscBinPath(const QString &cueImage);

// The file that marks a work folder as ours; only a folder that holds it is ever removed.
extern const char *const DiscWorkMark;

// Removes the work folders `prefix`XXXXXX in `folder` that carry our mark and that no run holds
// (left by a run that was killed); a run under way keeps its own. Symbolic links, folders of
// any other name and folders without the mark are left, whatever their names begin with.
void RemoveLeftoverDiscWork(const QString &folder, const QString &prefix);

// A hidden work folder `prefix`XXXXXX in `folder`, marked as ours, locked while it lives and
// removed with it; the leftovers of killed runs with the same prefix are removed first.
class DiscWorkFolder {
public:
    DiscWorkFolder(const QString &folder, const QString &prefix);
    ~DiscWorkFolder();
    DiscWorkFolder(const DiscWorkFolder &) = delete;
    DiscWorkFolder &operator=(const DiscWorkFolder &) = delete;

    // Empty when the folder is made and locked, else why not.
    QString problem() const { return m_problem; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    int m_lock = -1;
    QString m_problem;
};

class DiscAuthor final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiscAuthor)
public:
    explicit DiscAuthor(QObject *parent = nullptr);

    // Why the job cannot be authored (no titles, a wrong image name, a missing file), or empty.
    static QString JobProblem(const DiscJob &job);
    // ISO 9660 volume name from the image's name: upper case letters, digits and '_', at most 32.
    static QString VolumeName(const QString &image);
    // dvdauthor's control file for the titles' files, menu or not: `menuFile` is the menu's
    // first page, the others are MenuPageFile's names. Every name in it is one we made in the
    // work folder: dvdauthor reads its own syntax into file names.
    static QString DvdAuthorXml(const DiscJob &job, const QStringList &titleFiles, const QString &menuFile,
                                const QString &dest);
    // The two-letter code a DVD's IFO gives a language ("deu", "ger", "German" -> "de"), or
    // empty when it has none.
    static QString DiscLanguageCode(const QString &language);
    // The palette file, in the work folder, of titles with subtitle streams.
    static const char *const SubpicturePaletteFile;
    // The languages the disc's Languages page offers: every title's sound and subtitle
    // languages, in order of first appearance, by their codes; both empty when no title has
    // more than one sound stream or any subtitles.
    static void DiscLanguages(const DiscJob &job, QStringList &sound, QStringList &subtitles);
    static bool HasLanguagePage(const DiscJob &job);
    // The title menu's pages: so many titles a page (16:9 menus are wider), so many pages.
    static int MenuPageSize(bool wide) { return wide ? 8 : 6; }
    static bool WideMenu(const DiscJob &job);
    static int MenuPages(const DiscJob &job);
    // The file of menu page `page` (from 1): the first page's name, the others with -NN.
    static QString MenuPageFile(const QString &firstPage, int page);
    // A title's name from its file: the title in its tags, else its file name without the
    // extension, '_' and '.' shown as blanks.
    static QString TitleName(const QString &file);
    // The file-name half of that, without looking into the file.
    static QString FileTitleName(const QString &file);
    // Why an image of `bytes` (DVD: the ISO; CD: the BIN) does not go on the disc, or empty.
    static QString CapacityProblem(int64_t bytes, const DiscCapacity &capacity);
    // Chapter marks of a title, "0,5:00,10:00": every `minutes`, none in its last second.
    static QString ChapterList(double seconds, int minutes);

    // Makes the image; runs the event loop while tools run, so abort() reaches it. False with
    // error() set when it failed or was aborted; nothing of it is left then.
    bool run(const DiscJob &job);
    void abort();
    bool aborted() const { return m_aborted; }
    QString error() const { return m_error; }
    QString failedStep() const { return m_step; }
    // Every line the tools wrote that warns or complains, for the record.
    QStringList warnings() const { return m_warnings; }

    // Told of each step by name and of the whole's percentage.
    std::function<void(const QString &step, int percent)> onProgress;

private:
    bool runDvd(const DiscJob &job, const QString &work, const QString &result);
    bool runCd(const DiscJob &job, const QString &work, const QString &result);
    bool linkTitles(const DiscJob &job, const QString &work, QStringList &names);
    bool makeMenu(const DiscJob &job, const QString &work, QString &menuFile);
    bool makeLanguagePage(const DiscJob &job, const QString &work, const QString &file);
    bool writeMenuPage(bool pal, bool wide, const QString &work, const QImage &picture, const std::vector<MenuButton> &buttons,
                       const QString &file);
    static QImage MenuBackground(const DiscJob &job, int height);
public:
    // Menu page `page` (from 1) as the TV shows it, stored 720 pixels wide: `thumbs` and
    // `names` for every title of the job (the window's preview draws the same page).
    static QImage MenuPagePicture(const DiscJob &job, int page, const std::vector<QImage> &thumbs, const QStringList &names);
    // A title's picture for its button: a frame about a tenth of the way in, passing over
    // black frames and fades. Decodes the source: not for the window's thread in a loop.
    static QImage TitlePicture(const DiscTitle &title, const DiscJob &job);
private:
    bool makeMenuPage(const DiscJob &job, const QString &work, int page, const std::vector<QImage> &thumbs,
                      const QStringList &names, const QString &file);
    bool encodeStill(bool pal, bool wide, const QString &y4m, const QString &mpg);
    bool runTool(const QString &program, const QStringList &arguments, const QString &workDir,
                 const QString &stdinFile = QString(), const QString &stdoutFile = QString());
    void step(const QString &name, int percent);
    bool fail(const QString &text);

    QString m_image;
    QString m_step;
    QString m_error;
    QStringList m_warnings;
    bool m_aborted = false;
};

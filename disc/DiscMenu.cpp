/*
 * Draws a DVD's title menu, and a Languages page where the job has one, and turns each page into
 * an MPEG file with selectable buttons. makeMenu collects a picture and a name per title, then
 * takes the pages one by one through drawing, button boxes, arrow links and writeMenuPage, which
 * encodes a still and has spumux lay the highlights on it. MenuLayout gives positions in square
 * display pixels to both the painter and the button boxes; storedBox converts the boxes to the 720
 * stored columns. Pages must be made one after another, since they reuse the same intermediate
 * file names in the work folder and the encoder callbacks share g_still. A failure comes back as
 * false through the whole chain.
 */
#include "DiscAuthor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// A button of a menu page: its box in stored pixels and where the remote's arrows lead.
struct MenuButton {
    QString name;
    QRect box;
    // Names of other buttons on the same page; an empty one means no link that way, and its
    // attribute is left out of the spumux file.
    QString up, down, left, right;
};

// The DVD's title menu: its pages drawn with a picture, name and length per title, encoded by
// the engine, its highlights laid by spumux.
namespace {


// What the engine needs while it encodes the menu's picture; its callbacks carry no context.
struct StillJob {
    QString source;
    DiscAuthor *author = nullptr;
    MclHandle engine = 0;
};
// Points at a local of encodeStill and is set just while that encode runs, so two encodes can't
// overlap.
StillJob *g_still = nullptr;

void stillSource(MclHandle source, int32_t index)
{
    // The one source is the Y4M file at index 0; any later index, or a call with no encode under
    // way, ends the list.
    if (index == 0 && g_still)
        MclSourceSetFile(source, g_still->source.toUtf8().constData());
    else
        MclSourceFinished(source);
}

void noSound(MclHandle source, int32_t)
{
    // Ending the list at once gives the menu's sound no source file at all.
    MclSourceFinished(source);
}

void stillProgress(int32_t, int32_t, int32_t, int32_t)
{
    // The encode holds the calling thread, so events are handled here; that is how a call of
    // abort() gets in. The flag is read after them, so an abort takes effect in this same
    // callback.
    QCoreApplication::processEvents();
    if (g_still && g_still->author->aborted())
        MclAbort(g_still->engine);
}

void stillError(int32_t, int32_t, int32_t *result)
{
    // A menu page is of no use half encoded, so any error asks the engine to end the conversion;
    // encodeStill then reports it from MclConvert's result.
    if (result)
        *result = MCL_ERROR_END_CONVERSION;
}

// The CUE sheet's FILE name: quoted, unless it holds a quote (then it has no blank: DiscBinPath).
void writeY4m(QFile &out, const QImage &rgb, bool pal, bool wide, int frames)
{
    // Writes the picture as `frames` identical YUV 4:2:0 frames. Width and height must be even,
    // because the chroma loop reads the pixel to the right and the row below, and the image must
    // be 32-bit, because its lines are read as QRgb. MenuBackground's format and the DVD sizes
    // meet both.
    const int w = rgb.width(), h = rgb.height();
    QByteArray y(w * h, 0), u(w * h / 4, 0), v(w * h / 4, 0);
    for (int row = 0; row < h; ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(row));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            // Video-range luma by the BT.601 weights: black gives 16, white 16 + 0.859 * 255 =
            // 235. The cast to char keeps the byte's bits, though values above 127 look negative
            // as a signed char.
            y[row * w + x] = char(std::lround(16 + 0.257 * qRed(p) + 0.504 * qGreen(p) + 0.098 * qBlue(p)));
        }
    }
    for (int row = 0; row < h; row += 2) {
        const auto *a = reinterpret_cast<const QRgb *>(rgb.constScanLine(row));
        const auto *b = reinterpret_cast<const QRgb *>(rgb.constScanLine(row + 1));
        for (int x = 0; x < w; x += 2) {
            // Each chroma sample is the mean of a 2x2 block, which puts it in the block's centre;
            // that is the siting C420jpeg declares in the header below.
            const double r = (qRed(a[x]) + qRed(a[x + 1]) + qRed(b[x]) + qRed(b[x + 1])) / 4.0;
            const double g = (qGreen(a[x]) + qGreen(a[x + 1]) + qGreen(b[x]) + qGreen(b[x + 1])) / 4.0;
            const double bl = (qBlue(a[x]) + qBlue(a[x + 1]) + qBlue(b[x]) + qBlue(b[x + 1])) / 4.0;
            const int i = (row / 2) * (w / 2) + x / 2;
            u[i] = char(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * bl));
            v[i] = char(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * bl));
        }
    }
    // The A field is the shape of a stored pixel, which brings 720 columns back to the display
    // width: NTSC 4:3, 720 * 8/9 = 640; PAL 16:9, 720 * 64/45 = 1024. Ip marks the frames as
    // progressive.
    out.write(QStringLiteral("YUV4MPEG2 W%1 H%2 F%3 Ip A%4 C420jpeg\n")
                  .arg(w)
                  .arg(h)
                  .arg(pal ? QStringLiteral("25:1") : QStringLiteral("30000:1001"))
                  .arg(wide ? (pal ? QStringLiteral("64:45") : QStringLiteral("32:27")) : (pal ? QStringLiteral("16:15") : QStringLiteral("8:9")))
                  .toLatin1());
    for (int f = 0; f < frames; ++f) {
        out.write("FRAME\n");
        out.write(y);
        out.write(u);
        out.write(v);
    }
}

// Where a menu page's parts go, in square display pixels of a 4:3 or 16:9 picture, all inside
// the TV's title-safe area (10 % from each edge). Titles sit in a grid of two rows; a page
// among others has Previous and Next in a row below.
struct MenuLayout {
    // Members are initialised in this order, not in that of the constructor's list; `line` is
    // computed from `height` and so must stay behind it.
    int width, height, columns, rows = 2, line;
    QRect safe, grid, navRow;

    MenuLayout(bool wide, bool pal, int pages, bool languages = false)
        : width((pal ? 576 : 480) * (wide ? 16 : 4) / (wide ? 9 : 3)), height(pal ? 576 : 480), columns(wide ? 4 : 3),
          line(height / 22)
    {
        // NTSC 4:3 as an example: the picture is 640x480, so `safe` starts at 64,48 and measures
        // 512x384. With a navigation row the heading takes 48 lines and the row 40, which leaves
        // the grid 296 lines from y = 96.
        safe = QRect(width / 10, height / 10, width - 2 * (width / 10), height - 2 * (height / 10));
        const int headHeight = height / 10;
        // Room for the row is taken on every page as soon as there are several pages or a
        // Languages button, even where Previous or Next is absent. That keeps the pictures the
        // same size on all title pages, so one set of thumbnails serves them all.
        const int navHeight = pages > 1 || languages ? height / 12 : 0;
        grid = QRect(safe.left(), safe.top() + headHeight, safe.width(), safe.height() - headHeight - navHeight);
        navRow = QRect(safe.left(), grid.bottom() + 1, safe.width(), navHeight);
    }
    QRect heading() const { return QRect(safe.left(), safe.top(), safe.width(), height / 10); }
    QRect button(int k) const
    {
        // The 4-pixel margin on each side leaves 8 pixels between neighbours, so their highlight
        // frames don't touch. In the NTSC 4:3 example a cell is 170x148 and button 0 is 162x140 at
        // 68,100.
        const int cw = grid.width() / columns, ch = grid.height() / rows;
        return QRect(grid.left() + (k % columns) * cw + 4, grid.top() + (k / columns) * ch + 4, cw - 8, ch - 8);
    }
    // The title's picture: the button less its two lines of text.
    QRect thumb(int k) const
    {
        // Six pixels in from the button's edge, the picture stays clear of the highlight frame,
        // which is 4 pixels thick. The 162x140 button leaves a picture of 150x82 with `line` at
        // 21.
        const QRect b = button(k).adjusted(6, 6, -6, -6);
        return QRect(b.left(), b.top(), b.width(), b.height() - 2 * line - 4);
    }
    // The three navigation boxes each take a quarter of the row: left, middle and right. In a row
    // 512 wide from x = 64 they start at 68, 256 and 444, so they never overlap there. They make
    // sense only when the row exists; without it their height is negative.
    QRect previous() const { return QRect(navRow.left() + 4, navRow.top() + 4, navRow.width() / 4, navRow.height() - 8); }
    QRect next() const
    {
        return QRect(navRow.right() - navRow.width() / 4 - 3, navRow.top() + 4, navRow.width() / 4, navRow.height() - 8);
    }
    QRect languages() const
    {
        return QRect(navRow.left() + navRow.width() * 3 / 8, navRow.top() + 4, navRow.width() / 4, navRow.height() - 8);
    }
};

// A page of the title menu: which titles it shows and where its pieces go.
struct MenuPage {
    bool wide;
    int pages;
    bool languages; // a Languages button on every page
    int first;      // the page's first title, from 0
    int onPage;
    MenuLayout layout;
};

MenuPage menuPage(const DiscJob &job, int page)
{
    // `page` counts from 1 and must not exceed MenuPages, or `onPage` turns zero or negative. With
    // 14 titles on a 4:3 menu, page 3 starts at title 12 and holds min(6, 14 - 12) = 2. Drawing
    // and button making both start from this result, so they agree on what the page shows.
    const bool wide = DiscAuthor::WideMenu(job);
    const int pages = DiscAuthor::MenuPages(job);
    const bool languages = DiscAuthor::HasLanguagePage(job);
    const int perPage = DiscAuthor::MenuPageSize(wide);
    const int first = (page - 1) * perPage;
    return {wide, pages, languages, first, std::min(perPage, int(job.titles.size()) - first), MenuLayout(wide, job.pal, pages, languages)};
}

// A language's name on the Languages page, in its own words ("Deutsch", "English").
QString languageName(const QString &code)
{
    // A code that QLocale doesn't know gives the C locale; the bare code is then shown instead of
    // a name.
    const QLocale locale(code);
    QString name = locale.language() == QLocale::C ? code : locale.nativeLanguageName();
    // Many languages write their own name in lower case, such as "français". The test for empty
    // must come first, as name[0] needs a character.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

constexpr int StoredWidth = 720;

QRect storedBox(const QRect &r, const MenuLayout &layout)
{
    const double sx = double(StoredWidth) / layout.width;
    const int x0 = int(std::floor(r.left() * sx)) / 2 * 2, x1 = int(std::ceil((r.right() + 1) * sx)) / 2 * 2;
    const int y0 = r.top() / 2 * 2, y1 = (r.bottom() + 2) / 2 * 2;
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

// A title's picture for its button: of a few frames near a tenth of the way in, the one with
// the most light and detail, so that a black frame or a fade is passed over.
QImage titlePicture(const QString &file, double from, double seconds, QSize size)
{
    const std::array<double, 5> shares{0.04, 0.07, 0.10, 0.13, 0.16};
    std::array<double, 5> times{};
    // A title that starts at 10 s and uses 100 s of its source is sampled at 14, 17, 20, 23 and 26
    // s. A negative length counts as zero, which puts all samples at the start.
    for (size_t i = 0; i < shares.size(); ++i)
        times[i] = from + std::max(0.0, seconds) * shares[i];
    // The frames come back in one buffer, one behind the other, as packed RGB without padding
    // between rows; frame i starts at i * bytes.
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 3;
    std::vector<uint8_t> rgb(bytes * times.size());
    // A source that can't be read gives a null image, not a failure: the button then shows its
    // black box and the menu is still made.
    if (MclGetFramesRgb(file.toUtf8().constData(), times.data(), int32_t(times.size()), size.width(), size.height(), rgb.data()) != 0)
        return QImage();
    size_t best = 2; // a tenth of the way in, unless another is clearly better
    double bestScore = -1;
    // The frame at a tenth is tried first, then its neighbours outwards. As a later one must win
    // by more than one point, near ties stay with the frame closest to the tenth.
    for (const size_t i : {size_t(2), size_t(1), size_t(3), size_t(0), size_t(4)}) {
        double sum = 0, sum2 = 0;
        const size_t n = bytes / 3;
        for (size_t p = 0; p < n; ++p) {
            const uint8_t *px = rgb.data() + i * bytes + p * 3;
            const double luma = 0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2];
            sum += luma;
            sum2 += luma * luma;
        }
        const double mean = sum / double(n), spread = std::sqrt(std::max(0.0, sum2 / double(n) - mean * mean));
        // Contrast counts double beside brightness. A flat black frame scores 0 and a flat grey
        // one of luma 60 scores 60, while a scene with mean 60 and spread 40 scores 140.
        const double score = mean + 2 * spread;
        if (score > bestScore + 1) {
            bestScore = score;
            best = i;
        }
    }
    QImage picture(size, QImage::Format_RGB888);
    // Copied row by row because QImage pads its lines to 4 bytes: a row 150 pixels wide is 450
    // bytes in the buffer but 452 in the image.
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(picture.scanLine(y), rgb.data() + best * bytes + size_t(y) * size_t(size.width()) * 3, size_t(size.width()) * 3);
    return picture;
}

} // namespace

QImage DiscAuthor::MenuBackground(const DiscJob &, int height)
{
    // The 32-bit format is a condition of writeY4m, which reads the finished page's lines as QRgb.
    QImage picture(StoredWidth, height, QImage::Format_RGB32);
    picture.fill(QColor(16, 24, 48));
    return picture;
}

bool DiscAuthor::WideMenu(const DiscJob &job)
{
    // A single 4:3 title makes the whole menu 4:3. The test for empty is needed because all_of is
    // true for an empty list.
    return !job.titles.empty() && std::all_of(job.titles.begin(), job.titles.end(), [](const DiscTitle &t) { return t.wide; });
}

int DiscAuthor::MenuPages(const DiscJob &job)
{
    const int size = MenuPageSize(WideMenu(job));
    // Rounds up: 13 titles need (13 + 5) / 6 = 3 pages in 4:3 and (13 + 7) / 8 = 2 in 16:9. A job
    // without titles still counts as one page.
    return std::max(1, (int(job.titles.size()) + size - 1) / size);
}

QString DiscAuthor::MenuPageFile(const QString &firstPage, int page)
{
    if (page <= 1)
        return firstPage;
    // The number goes in front of the extension: page 2 of "menu.mpg" is "menu-02.mpg".
    const int dot = firstPage.lastIndexOf(QLatin1Char('.'));
    const QString tail = QStringLiteral("-%1").arg(page, 2, 10, QLatin1Char('0'));
    return dot < 0 ? firstPage + tail : firstPage.left(dot) + tail + firstPage.mid(dot);
}

QString DiscAuthor::TitleName(const QString &file)
{
    char tag[256] = {};
    if (MclGetTitleTag(file.toUtf8().constData(), tag, int32_t(sizeof tag)) == 0) {
        // A tag made up of blanks is reduced to nothing here and falls through to the file's name.
        const QString named = QString::fromUtf8(tag).simplified();
        if (!named.isEmpty())
            return named;
    }
    return FileTitleName(file);
}

QString DiscAuthor::FileTitleName(const QString &file)
{
    // "My_Film.part1.mpg" becomes "My Film part1", as just the last extension is dropped. A name
    // such as "_.mpg" would come out empty, so the full file name is returned for it.
    QString name = QFileInfo(file).completeBaseName();
    name.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('.'), QLatin1Char(' '));
    name = name.simplified();
    return name.isEmpty() ? QFileInfo(file).fileName() : name;
}

bool DiscAuthor::encodeStill(bool pal, bool wide, const QString &y4m, const QString &mpg)
{
    StillJob job{y4m, this, MclCreate()};
    // Must be set before MclConvert, whose callbacks read it, and cleared before `job` goes out of
    // scope.
    g_still = &job;
    MclAssignVideoSource(job.engine, stillSource);
    MclAssignAudioSource(job.engine, noSound);
    MclAssignProgress(job.engine, stillProgress);
    MclAssignError(job.engine, stillError);
    // Picture and sound are given the same output file.
    MclVideoSetFileName(job.engine, mpg.toUtf8().constData());
    MclAudioSetFileName(job.engine, mpg.toUtf8().constData());
    MclVideoSetKeepDuration(job.engine, -1);
    MclSetFormatPreset(job.engine, MCL_PRESET_DVD, pal ? MCL_TV_PAL : MCL_TV_NTSC);
    MclVideoSetAspectRatio(job.engine, wide ? MCL_ASPECT_16_9 : MCL_ASPECT_4_3);
    const int32_t code = MclConvert(job.engine);
    // The message is copied before the engine is freed and before any other call could replace it.
    const QString text = QString::fromUtf8(MclGetErrorStr());
    MclFree(job.engine);
    g_still = nullptr;
    if (code != 0)
        return fail(QStringLiteral("the engine could not encode the menu picture: %1").arg(text));
    return true;
}

bool DiscAuthor::makeMenu(const DiscJob &job, const QString &work, QString &menuFile)
{
    step(QStringLiteral("menu pictures"), 2);
    const bool wide = WideMenu(job);
    // Built from the same page count and Languages flag as in menuPage; otherwise the thumbnails
    // would be taken at another size than the boxes they are drawn into.
    const MenuLayout layout(wide, job.pal, MenuPages(job), HasLanguagePage(job));
    const QSize thumbSize = layout.thumb(0).size();
    std::vector<QImage> thumbs;
    QStringList names;
    for (const DiscTitle &t : job.titles) {
        // Looked at before each title, since taking its picture decodes the source and can be
        // slow; the events handled at the end of each round let an abort set the flag.
        if (m_aborted)
            return fail(QString());
        const QString from = t.picture.isEmpty() ? t.file : t.picture;
        const double length = t.pictureSeconds > 0 ? t.pictureSeconds : t.seconds;
        // A null picture is kept too, so that `thumbs` and `names` have one entry per title and
        // share the title's index.
        thumbs.push_back(titlePicture(from, t.pictureFrom, length, thumbSize));
        names << (t.label.isEmpty() ? TitleName(from) : t.label);
        QCoreApplication::processEvents();
    }
    menuFile = QStringLiteral("menu.mpg");
    const int pages = MenuPages(job);
    for (int page = 1; page <= pages; ++page) {
        // The pages share the range from 5 to 25 percent: three pages report 5, 11 and 18.
        step(QStringLiteral("menu page %1 of %2").arg(page).arg(pages), 5 + 20 * (page - 1) / pages);
        if (!makeMenuPage(job, work, page, thumbs, names, MenuPageFile(menuFile, page)))
            return false;
    }
    if (HasLanguagePage(job)) {
        step(QStringLiteral("languages page"), 25);
        // The Languages page takes the number after the last title page: with three title pages it
        // is "menu-04.mpg".
        if (!makeLanguagePage(job, work, MenuPageFile(menuFile, pages + 1)))
            return false;
    }
    return true;
}

QImage DiscAuthor::MenuPagePicture(const DiscJob &job, int page, const std::vector<QImage> &thumbs, const QStringList &names)
{
    const MenuPage m = menuPage(job, page);
    const MenuLayout &layout = m.layout;
    const int pages = m.pages, first = m.first, onPage = m.onPage;
    const int height = layout.height;

    // Drawn in square display pixels, stored squeezed into the 720 columns of a DVD picture.
    QImage picture = MenuBackground(job, height);
    {
        // The inner block ends the painter before the image is returned.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // From here on all drawing uses display pixels. The factor is 1.125 for NTSC 4:3 (640
        // wide) and about 0.84 for 16:9 (853 wide); the player's pixel shape undoes it.
        p.scale(double(StoredWidth) / layout.width, 1.0);
        QFont heading(QStringLiteral("Liberation Sans"));
        heading.setPixelSize(height / 14);
        heading.setBold(true);
        p.setFont(heading);
        p.setPen(Qt::white);
        const QRect head = layout.heading();
        QString title = QFileInfo(job.image).completeBaseName();
        if (pages > 1)
            title += QStringLiteral("  (%1/%2)").arg(page).arg(pages);
        p.drawText(head, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(title, Qt::ElideMiddle, head.width()));
        QFont small(QStringLiteral("Liberation Sans"));
        small.setPixelSize(layout.line * 8 / 10);
        p.setFont(small);
        for (int k = 0; k < onPage; ++k) {
            // `thumbs` needs an entry for every title up to this page, as the index isn't checked;
            // a missing name would merely be blank.
            const int i = first + k;
            const QRect thumb = layout.thumb(k);
            // Drawn first, so that a null thumbnail leaves a black box.
            p.fillRect(thumb, Qt::black);
            p.drawImage(thumb, thumbs[size_t(i)]);
            const QRect nameRect(thumb.left(), thumb.bottom() + 3, thumb.width(), layout.line);
            const QString name = QStringLiteral("%1. %2").arg(i + 1).arg(names.value(i));
            p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(name, Qt::ElideRight, nameRect.width()));
            p.drawText(nameRect.translated(0, layout.line), Qt::AlignLeft | Qt::AlignVCenter,
                       DiscClockText(int(std::lround(job.titles[size_t(i)].seconds))));
        }
        // These conditions must match those in makeMenuPage that add the buttons, or a label would
        // have no button, or a button no label.
        if (page > 1)
            p.drawText(layout.previous(), Qt::AlignCenter, QStringLiteral("< Previous"));
        if (page < pages)
            p.drawText(layout.next(), Qt::AlignCenter, QStringLiteral("Next >"));
        if (m.languages)
            p.drawText(layout.languages(), Qt::AlignCenter, QStringLiteral("Languages"));
    }

    return picture;
}

QImage DiscAuthor::TitlePicture(const DiscTitle &t, const DiscJob &job)
{
    // Page 1 stands for all pages here, as the picture size is the same on each.
    const MenuLayout layout = menuPage(job, 1).layout;
    const QString from = t.picture.isEmpty() ? t.file : t.picture;
    return titlePicture(from, t.pictureFrom, t.pictureSeconds > 0 ? t.pictureSeconds : t.seconds, layout.thumb(0).size());
}

bool DiscAuthor::makeMenuPage(const DiscJob &job, const QString &work, int page, const std::vector<QImage> &thumbs,
                              const QStringList &names, const QString &file)
{
    const MenuPage m = menuPage(job, page);
    const MenuLayout &layout = m.layout;
    const int pages = m.pages, onPage = m.onPage;
    const bool wide = m.wide, languages = m.languages;

    const QImage picture = MenuPagePicture(job, page, thumbs, names);

    // The buttons in stored pixels, in the order dvdauthor numbers them: titles, then
    // Previous, Next and Languages.
    std::vector<MenuButton> buttons;
    // The highlight pictures and spumux work in stored pixels, without the painter's scaling, so
    // the boxes are converted here.
    const auto stored = [&](const QRect &r) { return storedBox(r, layout); };
    for (int k = 0; k < onPage; ++k)
        buttons.push_back({QStringLiteral("b%1").arg(k + 1), stored(layout.button(k))});
    if (page > 1)
        buttons.push_back({QStringLiteral("prev"), stored(layout.previous())});
    if (page < pages)
        buttons.push_back({QStringLiteral("next"), stored(layout.next())});
    if (languages)
        buttons.push_back({QStringLiteral("lang"), stored(layout.languages())});

    // The remote's arrows, given rather than left to dvdauthor's guess from the boxes: left
    // and right run through every button of the page in order, up and down move by a row and
    // reach Previous and Next from the last row.
    const int columns = layout.columns;
    const bool hasPrev = page > 1, hasNext = page < pages;
    const auto titleAt = [&](int k) { return QStringLiteral("b%1").arg(k + 1); };
    const auto nav = [&](int b, QString &up, QString &down, QString &left, QString &right) {
        const int n = int(buttons.size());
        // Left and right form a ring over all buttons: with n = 8, left from button 0 gives (0 +
        // 7) % 8 = 7, the last one.
        left = buttons[size_t((b + n - 1) % n)].name;
        right = buttons[size_t((b + 1) % n)].name;
        if (b < onPage) {
            // The title one row up, or no link from the top row.
            up = b >= columns ? titleAt(b - columns) : QString();
            // Without a title below, the column picks the target. On a middle page of a
            // three-column menu with Languages, b4 leads to Previous, b5 to Languages and b6 to
            // Next. Lacking one of Previous and Next, its columns go to the other; with no
            // navigation buttons at all, down stays empty.
            if (b + columns < onPage)
                down = titleAt(b + columns);
            else if (languages && (!(hasPrev || hasNext) || (b % columns == columns / 2)))
                down = QStringLiteral("lang");
            else if (hasPrev || hasNext)
                down = (hasPrev && (b % columns) < columns / 2) || !hasNext ? QStringLiteral("prev") : QStringLiteral("next");
        } else {
            // Navigation buttons lead up to the page's last title, except Previous, which goes to
            // the first title of the last row: with five titles in three columns that is (4 / 3) *
            // 3 = 3, so b4. The page must hold at least one title.
            up = titleAt(onPage - 1);
            if (buttons[size_t(b)].name == QLatin1String("prev"))
                up = titleAt(std::min(onPage - 1, ((onPage - 1) / columns) * columns));
        }
    };

    // Links are set once the list is complete, because the ring needs the final count and the
    // names of later buttons.
    for (size_t b = 0; b < buttons.size(); ++b)
        nav(int(b), buttons[b].up, buttons[b].down, buttons[b].left, buttons[b].right);
    return writeMenuPage(job.pal, wide, work, picture, buttons, file);
}

bool DiscAuthor::writeMenuPage(bool pal, bool wide, const QString &work, const QImage &picture, const std::vector<MenuButton> &buttons,
                               const QString &file)
{
    const int height = picture.height();
    // The highlight: a frame round the button in one solid colour on transparency, as a
    // subpicture takes at most four colours.
    const auto overlay = [&](QColor colour, const QString &name) {
        QImage img(StoredWidth, height, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        if (colour.isValid()) {
            QPainter p(&img);
            // Smoothed edges would bring in blended colours and break the limit of four.
            p.setRenderHint(QPainter::Antialiasing, false);
            for (const MenuButton &b : buttons) {
                const QRect r = b.box;
                p.fillRect(QRect(r.left(), r.top(), r.width(), 4), colour);
                p.fillRect(QRect(r.left(), r.bottom() - 3, r.width(), 4), colour);
                p.fillRect(QRect(r.left(), r.top(), 4, r.height()), colour);
                p.fillRect(QRect(r.right() - 3, r.top(), 4, r.height()), colour);
            }
        }
        return img.save(QDir(work).filePath(name), "PNG");
    };
    // An invalid colour leaves the base picture fully transparent, so no frame shows in it; the
    // other two hold the frames for a selected and an activated button.
    if (!overlay(QColor(), QStringLiteral("menu-base.png")) || !overlay(QColor(255, 200, 0), QStringLiteral("menu-hl.png"))
        || !overlay(QColor(255, 64, 64), QStringLiteral("menu-sel.png")))
        return fail(QStringLiteral("cannot write the menu's pictures in %1.").arg(work));

    QFile y4m(QDir(work).filePath(QStringLiteral("menu.y4m")));
    if (!y4m.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(y4m.fileName(), y4m.errorString()));
    // About one second of the same picture, in either TV standard.
    writeY4m(y4m, picture, pal, wide, pal ? 25 : 30);
    y4m.close();
    // Read after close(), which writes out what is still buffered and may fail on a full disk.
    if (y4m.error() != QFile::NoError)
        return fail(QStringLiteral("cannot write %1: %2").arg(y4m.fileName(), y4m.errorString()));
    const QString still = QDir(work).filePath(QStringLiteral("menu-still.mpg"));
    if (!encodeStill(pal, wide, y4m.fileName(), still))
        return false;
    // The raw frames are large and the next page writes the file anew, so it goes as soon as the
    // still exists.
    QFile::remove(y4m.fileName());

    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartElement(QStringLiteral("subpictures"));
    w.writeAttribute(QStringLiteral("format"), pal ? QStringLiteral("PAL") : QStringLiteral("NTSC"));
    w.writeStartElement(QStringLiteral("stream"));
    w.writeStartElement(QStringLiteral("spu"));
    w.writeAttribute(QStringLiteral("start"), QStringLiteral("00:00:00.00"));
    w.writeAttribute(QStringLiteral("force"), QStringLiteral("yes"));
    // Bare names work because spumux is started with the work folder as its current directory.
    w.writeAttribute(QStringLiteral("image"), QStringLiteral("menu-base.png"));
    w.writeAttribute(QStringLiteral("highlight"), QStringLiteral("menu-hl.png"));
    w.writeAttribute(QStringLiteral("select"), QStringLiteral("menu-sel.png"));
    for (const MenuButton &b : buttons) {
        const QRect &r = b.box;
        w.writeEmptyElement(QStringLiteral("button"));
        w.writeAttribute(QStringLiteral("name"), b.name);
        w.writeAttribute(QStringLiteral("x0"), QString::number(r.left()));
        w.writeAttribute(QStringLiteral("y0"), QString::number(r.top()));
        // QRect's inclusive edge becomes the exclusive one here: a box covering 76 to 257 is
        // written as x0 = 76, x1 = 258.
        w.writeAttribute(QStringLiteral("x1"), QString::number(r.right() + 1));
        w.writeAttribute(QStringLiteral("y1"), QString::number(r.bottom() + 1));
        for (const auto &[key, value] : {std::pair{QStringLiteral("up"), b.up}, std::pair{QStringLiteral("down"), b.down},
                                         std::pair{QStringLiteral("left"), b.left}, std::pair{QStringLiteral("right"), b.right}})
            if (!value.isEmpty())
                w.writeAttribute(key, value);
    }
    // Also closes the spu, stream and subpictures elements that are still open.
    w.writeEndDocument();
    QFile spu(QDir(work).filePath(QStringLiteral("menu-spu.xml")));
    // flush() brings a write error to light here; without it the text could still sit in the
    // buffer when spumux opens the file.
    if (!spu.open(QIODevice::WriteOnly) || spu.write(xml.toUtf8()) < 0 || !spu.flush())
        return fail(QStringLiteral("cannot write %1.").arg(spu.fileName()));
    spu.close();
    // spumux works as a filter: the still goes in on standard input, and the page with its buttons
    // comes out on standard output as `file`.
    if (!runTool(QStringLiteral("spumux"), {QStringLiteral("-m"), QStringLiteral("dvd"), QStringLiteral("menu-spu.xml")}, work, still,
                 QDir(work).filePath(file)))
        return false;
    QFile::remove(still);
    return true;
}


bool DiscAuthor::makeLanguagePage(const DiscJob &job, const QString &work, const QString &file)
{
    QStringList sound, subtitles;
    DiscLanguages(job, sound, subtitles);
    const bool wide = WideMenu(job);
    // One page and no Languages button, so no navigation row is set aside; Back is placed by hand
    // at the foot of the safe area.
    const MenuLayout layout(wide, job.pal, 1);
    QImage picture = MenuBackground(job, layout.height);
    // Two columns, sound and subtitles, one button a language; Back below.
    const QRect area = layout.grid;
    // A tenth of the grid, but no more than two text lines. For NTSC 4:3 the grid is 336 high, so
    // this is min(33, 42) = 33.
    const int rowHeight = std::min(area.height() / 10, layout.line * 2);
    const auto box = [&](int column, int row) {
        // Row 0 lies one row below the grid's top, which leaves row -1 for the column's heading,
        // "Sound" or "Subtitles".
        return QRect(area.left() + column * area.width() / 2 + 8, area.top() + (row + 1) * rowHeight, area.width() / 2 - 16, rowHeight - 6);
    };
    const QRect backBox(layout.safe.left() + 8, layout.safe.bottom() - rowHeight, area.width() / 4, rowHeight - 6);
    std::vector<MenuButton> buttons;
    QStringList soundNames, subtitleNames;
    for (int k = 0; k < sound.size(); ++k) {
        // The first letter of the name tells the column, s for sound and t for subtitles, and the
        // links below rely on it. "back" starts with neither letter, so it stays out of both.
        buttons.push_back({QStringLiteral("s%1").arg(k + 1), storedBox(box(0, k), layout)});
        soundNames << languageName(sound[k]);
    }
    if (!subtitles.isEmpty()) {
        // t0 switches subtitles off and takes row 0, so language k is named t(k + 1) and sits in
        // row k + 1.
        buttons.push_back({QStringLiteral("t0"), storedBox(box(1, 0), layout)});
        subtitleNames << QStringLiteral("Off");
    }
    for (int k = 0; k < subtitles.size(); ++k) {
        buttons.push_back({QStringLiteral("t%1").arg(k + 1), storedBox(box(1, k + 1), layout)});
        subtitleNames << languageName(subtitles[k]);
    }
    buttons.push_back({QStringLiteral("back"), storedBox(backBox, layout)});
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(double(StoredWidth) / layout.width, 1.0);
        QFont heading(QStringLiteral("Liberation Sans"));
        heading.setPixelSize(layout.height / 14);
        heading.setBold(true);
        p.setFont(heading);
        p.setPen(Qt::white);
        p.drawText(layout.heading(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Languages"));
        QFont text(QStringLiteral("Liberation Sans"));
        text.setPixelSize(rowHeight * 6 / 10);
        p.setFont(text);
        if (!sound.isEmpty())
            p.drawText(box(0, -1), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Sound"));
        if (!subtitles.isEmpty())
            p.drawText(box(1, -1), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Subtitles"));
        for (int k = 0; k < soundNames.size(); ++k)
            p.drawText(box(0, k).adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, soundNames[k]);
        for (int k = 0; k < subtitleNames.size(); ++k)
            p.drawText(box(1, k).adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, subtitleNames[k]);
        p.drawText(backBox, Qt::AlignCenter, QStringLiteral("< Back"));
    }
    // Up and down run through a column and on to Back; left and right cross the columns.
    const auto column = [&](QChar c) {
        QStringList names;
        for (const MenuButton &b : buttons)
            if (b.name.at(0) == c)
                names << b.name;
        return names;
    };
    const QStringList left = column(QLatin1Char('s')), right = column(QLatin1Char('t'));
    for (MenuButton &b : buttons) {
        if (b.name == QLatin1String("back")) {
            // Back leads up to the end of the sound column, or of the subtitle column when there
            // is no sound. At least one of them must have an entry, as last() needs one; makeMenu
            // calls this just when HasLanguagePage is true.
            b.up = !left.isEmpty() ? left.last() : right.last();
            b.right = !right.isEmpty() ? right.last() : QString();
            continue;
        }
        const QStringList &own = b.name.at(0) == QLatin1Char('s') ? left : right;
        const QStringList &other = b.name.at(0) == QLatin1Char('s') ? right : left;
        const int at = int(own.indexOf(b.name));
        b.up = at > 0 ? own[at - 1] : QString();
        b.down = at + 1 < own.size() ? own[at + 1] : QStringLiteral("back");
        // Crosses to the same row of the other column, or to its last entry when that column is
        // shorter: with two sound languages, left from t3 in row 3 goes to s2.
        const QString across = other.isEmpty() ? QString() : other[std::min(at, int(other.size()) - 1)];
        (b.name.at(0) == QLatin1Char('s') ? b.right : b.left) = across;
    }
    return writeMenuPage(job.pal, wide, work, picture, buttons, file);
}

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

namespace {

// What the engine needs while it encodes the menu's picture; its callbacks carry no context.
struct StillJob {
    QString source;
    DiscAuthor *author = nullptr;
    MclHandle engine = 0;
};
StillJob *g_still = nullptr;

void stillSource(MclHandle source, int32_t index)
{
    if (index == 0 && g_still)
        MclSourceSetFile(source, g_still->source.toUtf8().constData());
    else
        MclSourceFinished(source);
}

void noSound(MclHandle source, int32_t)
{
    MclSourceFinished(source);
}

void stillProgress(int32_t, int32_t, int32_t, int32_t)
{
    QCoreApplication::processEvents();
    if (g_still && g_still->author->aborted())
        MclAbort(g_still->engine);
}

void stillError(int32_t, int32_t, int32_t *result)
{
    if (result)
        *result = MCL_ERROR_END_CONVERSION;
}

// The CUE sheet's FILE name: quoted, unless it holds a quote (then it has no blank: DiscBinPath).
QByteArray cueFileField(const QString &binName)
{
    const QByteArray name = QFile::encodeName(binName);
    return name.contains('"') ? name : "\"" + name + "\"";
}

QString timeText(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// BT.601 video range, as the engine reads a raw picture.
void writeY4m(QFile &out, const QImage &rgb, bool pal, bool wide, int frames)
{
    const int w = rgb.width(), h = rgb.height();
    QByteArray y(w * h, 0), u(w * h / 4, 0), v(w * h / 4, 0);
    for (int row = 0; row < h; ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(row));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            y[row * w + x] = char(std::lround(16 + 0.257 * qRed(p) + 0.504 * qGreen(p) + 0.098 * qBlue(p)));
        }
    }
    for (int row = 0; row < h; row += 2) {
        const auto *a = reinterpret_cast<const QRgb *>(rgb.constScanLine(row));
        const auto *b = reinterpret_cast<const QRgb *>(rgb.constScanLine(row + 1));
        for (int x = 0; x < w; x += 2) {
            const double r = (qRed(a[x]) + qRed(a[x + 1]) + qRed(b[x]) + qRed(b[x + 1])) / 4.0;
            const double g = (qGreen(a[x]) + qGreen(a[x + 1]) + qGreen(b[x]) + qGreen(b[x + 1])) / 4.0;
            const double bl = (qBlue(a[x]) + qBlue(a[x + 1]) + qBlue(b[x]) + qBlue(b[x + 1])) / 4.0;
            const int i = (row / 2) * (w / 2) + x / 2;
            u[i] = char(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * bl));
            v[i] = char(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * bl));
        }
    }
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
    int width, height, columns, rows = 2, line;
    QRect safe, grid, navRow;

    MenuLayout(bool wide, bool pal, int pages)
        : width((pal ? 576 : 480) * (wide ? 16 : 4) / (wide ? 9 : 3)), height(pal ? 576 : 480), columns(wide ? 4 : 3),
          line(height / 22)
    {
        safe = QRect(width / 10, height / 10, width - 2 * (width / 10), height - 2 * (height / 10));
        const int headHeight = height / 10;
        const int navHeight = pages > 1 ? height / 12 : 0;
        grid = QRect(safe.left(), safe.top() + headHeight, safe.width(), safe.height() - headHeight - navHeight);
        navRow = QRect(safe.left(), grid.bottom() + 1, safe.width(), navHeight);
    }
    QRect heading() const { return QRect(safe.left(), safe.top(), safe.width(), height / 10); }
    QRect button(int k) const
    {
        const int cw = grid.width() / columns, ch = grid.height() / rows;
        return QRect(grid.left() + (k % columns) * cw + 4, grid.top() + (k / columns) * ch + 4, cw - 8, ch - 8);
    }
    // The title's picture: the button less its two lines of text.
    QRect thumb(int k) const
    {
        const QRect b = button(k).adjusted(6, 6, -6, -6);
        return QRect(b.left(), b.top(), b.width(), b.height() - 2 * line - 4);
    }
    QRect previous() const { return QRect(navRow.left() + 4, navRow.top() + 4, navRow.width() / 4, navRow.height() - 8); }
    QRect next() const
    {
        return QRect(navRow.right() - navRow.width() / 4 - 3, navRow.top() + 4, navRow.width() / 4, navRow.height() - 8);
    }
};

constexpr int StoredWidth = 720;

// A title's picture for its button: of a few frames near a tenth of the way in, the one with
// the most light and detail, so that a black frame or a fade is passed over.
QImage titlePicture(const QString &file, double from, double seconds, QSize size)
{
    const std::array<double, 5> shares{0.04, 0.07, 0.10, 0.13, 0.16};
    std::array<double, 5> times{};
    for (size_t i = 0; i < shares.size(); ++i)
        times[i] = from + std::max(0.0, seconds) * shares[i];
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 3;
    std::vector<uint8_t> rgb(bytes * times.size());
    if (MclGetFramesRgb(file.toUtf8().constData(), times.data(), int32_t(times.size()), size.width(), size.height(), rgb.data()) != 0)
        return QImage();
    size_t best = 2; // a tenth of the way in, unless another is clearly better
    double bestScore = -1;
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
        const double score = mean + 2 * spread;
        if (score > bestScore + 1) {
            bestScore = score;
            best = i;
        }
    }
    QImage picture(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(picture.scanLine(y), rgb.data() + best * bytes + size_t(y) * size_t(size.width()) * 3, size_t(size.width()) * 3);
    return picture;
}

} // namespace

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
    const int height = dvd || target == DiscTarget::Svcd ? (pal ? 576 : 480) : (pal ? 288 : 240);
    const int sampleRate = dvd ? 48000 : 44100;
    const QStringList sounds = dvd ? QStringList{QStringLiteral("ac3"), QStringLiteral("mp2"), QStringLiteral("pcm_dvd")}
                                   : QStringList{QStringLiteral("mp2")};
    // 25 for PAL; 30000/1001 for NTSC (VCD also takes film at 24000/1001).
    const double rate = f.frameRateDen > 0 ? double(f.frameRateNum) / f.frameRateDen : 0;
    const bool rateOk = pal ? std::abs(rate - 25.0) < 0.01
                            : std::abs(rate - 30000.0 / 1001) < 0.01 || (target == DiscTarget::Vcd && std::abs(rate - 24000.0 / 1001) < 0.01);
    const QString form = QStringLiteral("%1 %2").arg(DiscTargetName(target), pal ? QStringLiteral("PAL") : QStringLiteral("NTSC"));
    if (container != QLatin1String("mpeg"))
        return QStringLiteral("not an MPEG program stream");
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
    if (job.target != DiscTarget::Dvd && job.titles.size() > 98)
        return QStringLiteral("A CD holds at most 98 tracks.");
    const QFileInfo image(job.image);
    if (!image.absoluteDir().exists())
        return QStringLiteral("The folder of %1 does not exist.").arg(job.image);
    if (image.isDir())
        return QStringLiteral("%1 is a folder; name the image file in it, such as %2.")
            .arg(job.image, QDir(job.image).filePath(job.target == DiscTarget::Dvd ? QStringLiteral("disc.iso") : QStringLiteral("disc.cue")));
    // The BIN's name and the work folder's must fit too; the longest a file name may be is NAME_MAX.
    if (QFile::encodeName(image.fileName()).size() > 255
        || (job.target != DiscTarget::Dvd && QFile::encodeName(QFileInfo(DiscBinPath(job.image)).fileName()).size() > 255))
        return QStringLiteral("The image's name is longer than a file name may be (255 bytes): %1").arg(image.fileName());
    if (::access(QFile::encodeName(image.absolutePath()).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The folder %1 cannot be written to: %2.").arg(image.absolutePath(), QString::fromLocal8Bit(std::strerror(errno)));
    for (const DiscTitle &t : job.titles)
        if (!QFileInfo(t.file).isFile())
            return QStringLiteral("The title %1 is missing.").arg(t.file);
    return QString();
}

QString DiscAuthor::VolumeName(const QString &image)
{
    QString name;
    for (const QChar c : QFileInfo(image).completeBaseName().toUpper()) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            name += c;
        else if (!name.endsWith(QLatin1Char('_')))
            name += QLatin1Char('_');
    }
    name = name.left(32);
    return name.isEmpty() || name == QLatin1String("_") ? QStringLiteral("FRAMEWELL") : name;
}

QString DiscAuthor::CapacityProblem(int64_t bytes, const DiscCapacity &capacity)
{
    const int64_t room = capacity.isCd() ? capacity.sectors * CdRawSectorBytes : capacity.bytes;
    if (room <= 0 || bytes <= room)
        return QString();
    return QStringLiteral("the image is %1 bytes, %2 % of %3: %4 bytes too large for the disc.")
        .arg(bytes)
        .arg(double(bytes) * 100.0 / double(room), 0, 'f', 1)
        .arg(capacity.name)
        .arg(bytes - room);
}

QString DiscAuthor::ChapterList(double seconds, int minutes)
{
    QStringList marks{QStringLiteral("0")};
    const int step = std::max(1, minutes) * 60;
    for (int at = step; at < seconds - 1; at += step)
        marks << timeText(at);
    return marks.join(QLatin1Char(','));
}

bool DiscAuthor::WideMenu(const DiscJob &job)
{
    return !job.titles.empty() && std::all_of(job.titles.begin(), job.titles.end(), [](const DiscTitle &t) { return t.wide; });
}

int DiscAuthor::MenuPages(const DiscJob &job)
{
    const int size = MenuPageSize(WideMenu(job));
    return std::max(1, (int(job.titles.size()) + size - 1) / size);
}

QString DiscAuthor::MenuPageFile(const QString &firstPage, int page)
{
    if (page <= 1)
        return firstPage;
    const int dot = firstPage.lastIndexOf(QLatin1Char('.'));
    const QString tail = QStringLiteral("-%1").arg(page, 2, 10, QLatin1Char('0'));
    return dot < 0 ? firstPage + tail : firstPage.left(dot) + tail + firstPage.mid(dot);
}

QString DiscAuthor::TitleName(const QString &file)
{
    char tag[256] = {};
    if (MclGetTitleTag(file.toUtf8().constData(), tag, int32_t(sizeof tag)) == 0) {
        const QString named = QString::fromUtf8(tag).simplified();
        if (!named.isEmpty())
            return named;
    }
    return FileTitleName(file);
}

QString DiscAuthor::FileTitleName(const QString &file)
{
    QString name = QFileInfo(file).completeBaseName();
    name.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('.'), QLatin1Char(' '));
    name = name.simplified();
    return name.isEmpty() ? QFileInfo(file).fileName() : name;
}

QString DiscAuthor::DvdAuthorXml(const DiscJob &job, const QStringList &titleFiles, const QString &menuFile, const QString &dest)
{
    const QString format = job.pal ? QStringLiteral("pal") : QStringLiteral("ntsc");
    const bool menu = !menuFile.isEmpty();
    const int count = int(job.titles.size());
    const int pages = menu ? MenuPages(job) : 0;
    const int perPage = MenuPageSize(WideMenu(job));
    // Titles play one after another: each ends by naming the next in g1 and calling the
    // chaining program of the disc's own menu domain, the only one that reaches every title set.
    // It comes after the menu's pages.
    const int chainer = pages + 1;
    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartElement(QStringLiteral("dvdauthor"));
    w.writeAttribute(QStringLiteral("dest"), dest);
    w.writeStartElement(QStringLiteral("vmgm"));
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
        const int first = (page - 1) * perPage;
        for (int i = first + 1; i <= std::min(count, first + perPage); ++i) {
            w.writeStartElement(QStringLiteral("button"));
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("b%1").arg(i - first));
            w.writeCharacters(QStringLiteral("jump title %1;").arg(i));
            w.writeEndElement();
        }
        if (page > 1) {
            w.writeStartElement(QStringLiteral("button"));
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("prev"));
            w.writeCharacters(QStringLiteral("jump menu %1;").arg(page - 1));
            w.writeEndElement();
        }
        if (page < pages) {
            w.writeStartElement(QStringLiteral("button"));
            w.writeAttribute(QStringLiteral("name"), QStringLiteral("next"));
            w.writeCharacters(QStringLiteral("jump menu %1;").arg(page + 1));
            w.writeEndElement();
        }
        w.writeEmptyElement(QStringLiteral("vob"));
        w.writeAttribute(QStringLiteral("file"), MenuPageFile(menuFile, page));
        w.writeAttribute(QStringLiteral("pause"), QStringLiteral("inf"));
        w.writeEndElement(); // pgc
    }
    w.writeStartElement(QStringLiteral("pgc"));
    QString pre;
    for (int i = 1; i <= count; ++i)
        pre += QStringLiteral("if (g1 == %1) jump title %1; ").arg(i);
    pre += menu ? QStringLiteral("jump menu 1;") : QStringLiteral("exit;");
    w.writeTextElement(QStringLiteral("pre"), pre);
    w.writeEndElement(); // pgc
    w.writeEndElement(); // menus
    w.writeEndElement(); // vmgm

    // A title set holds titles of one frame shape and aspect: a run of them in queue order.
    int i = 0;
    while (i < count) {
        const bool wide = job.titles[size_t(i)].wide;
        w.writeStartElement(QStringLiteral("titleset"));
        w.writeStartElement(QStringLiteral("titles"));
        w.writeEmptyElement(QStringLiteral("video"));
        w.writeAttribute(QStringLiteral("format"), format);
        w.writeAttribute(QStringLiteral("aspect"), wide ? QStringLiteral("16:9") : QStringLiteral("4:3"));
        if (wide)
            w.writeAttribute(QStringLiteral("widescreen"), QStringLiteral("nopanscan"));
        for (; i < count && job.titles[size_t(i)].wide == wide; ++i) {
            w.writeStartElement(QStringLiteral("pgc"));
            w.writeEmptyElement(QStringLiteral("vob"));
            w.writeAttribute(QStringLiteral("file"), titleFiles.value(i));
            w.writeAttribute(QStringLiteral("chapters"), ChapterList(job.titles[size_t(i)].seconds, job.chapterMinutes));
            const bool last = i + 1 == count;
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

void DiscAuthor::abort()
{
    m_aborted = true;
}

void DiscAuthor::step(const QString &name, int percent)
{
    m_step = name;
    if (onProgress)
        onProgress(name, percent);
}

bool DiscAuthor::fail(const QString &text)
{
    m_error = m_aborted ? QStringLiteral("Making %1 was aborted at the step \"%2\"; nothing of it was kept.").arg(m_image, m_step)
                        : QStringLiteral("Making %1 failed at the step \"%2\": %3").arg(m_image, m_step, text);
    return false;
}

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
            p.kill();
            p.waitForFinished(-1);
            return fail(QString());
        }
    }
    const QString said = QString::fromLocal8Bit(stdoutFile.isEmpty() ? p.readAll() : p.readAllStandardError());
    for (const QString &line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.contains(QLatin1String("WARN"), Qt::CaseInsensitive) || line.contains(QLatin1String("ERR"), Qt::CaseInsensitive))
            m_warnings << program + QStringLiteral(": ") + line.trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QStringList lines = said.trimmed().split(QLatin1Char('\n'));
        const QString tail = lines.mid(std::max<qsizetype>(0, lines.size() - 6)).join(QLatin1Char('\n'));
        return fail(QStringLiteral("%1 ended with status %2:\n%3").arg(program).arg(p.exitCode()).arg(tail));
    }
    return true;
}

bool DiscAuthor::encodeStill(bool pal, bool wide, const QString &y4m, const QString &mpg)
{
    StillJob job{y4m, this, MclCreate()};
    g_still = &job;
    MclAssignVideoSource(job.engine, stillSource);
    MclAssignAudioSource(job.engine, noSound);
    MclAssignProgress(job.engine, stillProgress);
    MclAssignError(job.engine, stillError);
    MclVideoSetFileName(job.engine, mpg.toUtf8().constData());
    MclAudioSetFileName(job.engine, mpg.toUtf8().constData());
    MclVideoSetKeepDuration(job.engine, -1);
    MclSetFormatPreset(job.engine, MCL_PRESET_DVD, pal ? MCL_TV_PAL : MCL_TV_NTSC);
    MclVideoSetAspectRatio(job.engine, wide ? MCL_ASPECT_16_9 : MCL_ASPECT_4_3);
    const int32_t code = MclConvert(job.engine);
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
    const MenuLayout layout(wide, job.pal, MenuPages(job));
    const QSize thumbSize = layout.thumb(0).size();
    std::vector<QImage> thumbs;
    QStringList names;
    for (const DiscTitle &t : job.titles) {
        if (m_aborted)
            return fail(QString());
        const QString from = t.picture.isEmpty() ? t.file : t.picture;
        const double length = t.pictureSeconds > 0 ? t.pictureSeconds : t.seconds;
        thumbs.push_back(titlePicture(from, t.pictureFrom, length, thumbSize));
        names << (t.label.isEmpty() ? TitleName(from) : t.label);
        QCoreApplication::processEvents();
    }
    menuFile = QStringLiteral("menu.mpg");
    const int pages = MenuPages(job);
    for (int page = 1; page <= pages; ++page) {
        step(QStringLiteral("menu page %1 of %2").arg(page).arg(pages), 5 + 20 * (page - 1) / pages);
        if (!makeMenuPage(job, work, page, thumbs, names, MenuPageFile(menuFile, page)))
            return false;
    }
    return true;
}

bool DiscAuthor::makeMenuPage(const DiscJob &job, const QString &work, int page, const std::vector<QImage> &thumbs,
                              const QStringList &names, const QString &file)
{
    const bool wide = WideMenu(job);
    const int pages = MenuPages(job);
    const int perPage = MenuPageSize(wide);
    const int first = (page - 1) * perPage;
    const int onPage = std::min(perPage, int(job.titles.size()) - first);
    const MenuLayout layout(wide, job.pal, pages);
    const int height = layout.height;

    // Drawn in square display pixels, stored squeezed into the 720 columns of a DVD picture.
    QImage picture(StoredWidth, height, QImage::Format_RGB32);
    picture.fill(QColor(16, 24, 48));
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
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
            const int i = first + k;
            const QRect thumb = layout.thumb(k);
            p.fillRect(thumb, Qt::black);
            p.drawImage(thumb, thumbs[size_t(i)]);
            const QRect nameRect(thumb.left(), thumb.bottom() + 3, thumb.width(), layout.line);
            const QString name = QStringLiteral("%1. %2").arg(i + 1).arg(names.value(i));
            p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(name, Qt::ElideRight, nameRect.width()));
            p.drawText(nameRect.translated(0, layout.line), Qt::AlignLeft | Qt::AlignVCenter,
                       timeText(int(std::lround(job.titles[size_t(i)].seconds))));
        }
        if (page > 1)
            p.drawText(layout.previous(), Qt::AlignCenter, QStringLiteral("< Previous"));
        if (page < pages)
            p.drawText(layout.next(), Qt::AlignCenter, QStringLiteral("Next >"));
    }

    // The buttons in stored pixels, in the order dvdauthor numbers them: titles, then
    // Previous and Next.
    struct Button {
        QString name;
        QRect box;
    };
    std::vector<Button> buttons;
    const auto stored = [&](const QRect &r) {
        const double sx = double(StoredWidth) / layout.width;
        const int x0 = int(std::floor(r.left() * sx)) / 2 * 2, x1 = int(std::ceil((r.right() + 1) * sx)) / 2 * 2;
        const int y0 = r.top() / 2 * 2, y1 = (r.bottom() + 2) / 2 * 2;
        return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
    };
    for (int k = 0; k < onPage; ++k)
        buttons.push_back({QStringLiteral("b%1").arg(k + 1), stored(layout.button(k))});
    if (page > 1)
        buttons.push_back({QStringLiteral("prev"), stored(layout.previous())});
    if (page < pages)
        buttons.push_back({QStringLiteral("next"), stored(layout.next())});

    // The highlight: a frame round the button in one solid colour on transparency, as a
    // subpicture takes at most four colours.
    const auto overlay = [&](QColor colour, const QString &name) {
        QImage img(StoredWidth, height, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        if (colour.isValid()) {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, false);
            for (const Button &b : buttons) {
                const QRect r = b.box;
                p.fillRect(QRect(r.left(), r.top(), r.width(), 4), colour);
                p.fillRect(QRect(r.left(), r.bottom() - 3, r.width(), 4), colour);
                p.fillRect(QRect(r.left(), r.top(), 4, r.height()), colour);
                p.fillRect(QRect(r.right() - 3, r.top(), 4, r.height()), colour);
            }
        }
        return img.save(QDir(work).filePath(name), "PNG");
    };
    if (!overlay(QColor(), QStringLiteral("menu-base.png")) || !overlay(QColor(255, 200, 0), QStringLiteral("menu-hl.png"))
        || !overlay(QColor(255, 64, 64), QStringLiteral("menu-sel.png")))
        return fail(QStringLiteral("cannot write the menu's pictures in %1.").arg(work));

    QFile y4m(QDir(work).filePath(QStringLiteral("menu.y4m")));
    if (!y4m.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(y4m.fileName(), y4m.errorString()));
    writeY4m(y4m, picture, job.pal, wide, job.pal ? 25 : 30);
    y4m.close();
    if (y4m.error() != QFile::NoError)
        return fail(QStringLiteral("cannot write %1: %2").arg(y4m.fileName(), y4m.errorString()));
    const QString still = QDir(work).filePath(QStringLiteral("menu-still.mpg"));
    if (!encodeStill(job.pal, wide, y4m.fileName(), still))
        return false;
    QFile::remove(y4m.fileName());

    // The remote's arrows, given rather than left to dvdauthor's guess from the boxes: left
    // and right run through every button of the page in order, up and down move by a row and
    // reach Previous and Next from the last row.
    const int columns = layout.columns;
    const bool hasPrev = page > 1, hasNext = page < pages;
    const auto titleAt = [&](int k) { return QStringLiteral("b%1").arg(k + 1); };
    const auto nav = [&](int b, QString &up, QString &down, QString &left, QString &right) {
        const int n = int(buttons.size());
        left = buttons[size_t((b + n - 1) % n)].name;
        right = buttons[size_t((b + 1) % n)].name;
        if (b < onPage) {
            up = b >= columns ? titleAt(b - columns) : QString();
            if (b + columns < onPage)
                down = titleAt(b + columns);
            else if (hasPrev || hasNext)
                down = (hasPrev && (b % columns) < columns / 2) || !hasNext ? QStringLiteral("prev") : QStringLiteral("next");
        } else {
            up = titleAt(onPage - 1);
            if (buttons[size_t(b)].name == QLatin1String("prev"))
                up = titleAt(std::min(onPage - 1, ((onPage - 1) / columns) * columns));
        }
    };

    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartElement(QStringLiteral("subpictures"));
    w.writeAttribute(QStringLiteral("format"), job.pal ? QStringLiteral("PAL") : QStringLiteral("NTSC"));
    w.writeStartElement(QStringLiteral("stream"));
    w.writeStartElement(QStringLiteral("spu"));
    w.writeAttribute(QStringLiteral("start"), QStringLiteral("00:00:00.00"));
    w.writeAttribute(QStringLiteral("force"), QStringLiteral("yes"));
    w.writeAttribute(QStringLiteral("image"), QStringLiteral("menu-base.png"));
    w.writeAttribute(QStringLiteral("highlight"), QStringLiteral("menu-hl.png"));
    w.writeAttribute(QStringLiteral("select"), QStringLiteral("menu-sel.png"));
    for (size_t b = 0; b < buttons.size(); ++b) {
        QString up, down, left, right;
        nav(int(b), up, down, left, right);
        const QRect &r = buttons[b].box;
        w.writeEmptyElement(QStringLiteral("button"));
        w.writeAttribute(QStringLiteral("name"), buttons[b].name);
        w.writeAttribute(QStringLiteral("x0"), QString::number(r.left()));
        w.writeAttribute(QStringLiteral("y0"), QString::number(r.top()));
        w.writeAttribute(QStringLiteral("x1"), QString::number(r.right() + 1));
        w.writeAttribute(QStringLiteral("y1"), QString::number(r.bottom() + 1));
        for (const auto &[key, value] : {std::pair{QStringLiteral("up"), up}, std::pair{QStringLiteral("down"), down},
                                         std::pair{QStringLiteral("left"), left}, std::pair{QStringLiteral("right"), right}})
            if (!value.isEmpty())
                w.writeAttribute(key, value);
    }
    w.writeEndDocument();
    QFile spu(QDir(work).filePath(QStringLiteral("menu-spu.xml")));
    if (!spu.open(QIODevice::WriteOnly) || spu.write(xml.toUtf8()) < 0 || !spu.flush())
        return fail(QStringLiteral("cannot write %1.").arg(spu.fileName()));
    spu.close();
    if (!runTool(QStringLiteral("spumux"), {QStringLiteral("-m"), QStringLiteral("dvd"), QStringLiteral("menu-spu.xml")}, work, still,
                 QDir(work).filePath(file)))
        return false;
    QFile::remove(still);
    return true;
}

bool DiscAuthor::linkTitles(const DiscJob &job, const QString &work, QStringList &names)
{
    // The tools read their own syntax into file names (dvdauthor runs a name ending in '|'
    // through a shell): they are given links of ours, never the user's paths.
    names.clear();
    for (size_t i = 0; i < job.titles.size(); ++i) {
        const QString name = QStringLiteral("title%1.mpg").arg(i + 1, 2, 10, QLatin1Char('0'));
        if (!QFile::link(QFileInfo(job.titles[i].file).absoluteFilePath(), QDir(work).filePath(name)))
            return fail(QStringLiteral("cannot link the title %1 into %2.").arg(job.titles[i].file, work));
        names << name;
    }
    return true;
}

bool DiscAuthor::runDvd(const DiscJob &job, const QString &work, const QString &result)
{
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
    if (!sheet.contains("FILE \"image.bin\""))
        return fail(QStringLiteral("vcdimager's CUE sheet does not name its BIN as expected."));
    sheet.replace("FILE \"image.bin\"", "FILE " + cueFileField(QFileInfo(DiscBinPath(job.image)).fileName()));
    QFile out(result);
    if (!out.open(QIODevice::WriteOnly) || out.write(sheet) != sheet.size() || !out.flush())
        return fail(QStringLiteral("cannot write %1.").arg(out.fileName()));
    return true;
}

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

const char *const DiscWorkMark = ".framewell-work";

namespace {

const QByteArray WorkMarkText = QByteArrayLiteral("Framewell work folder: removed when its run ends.\n");

// Our mark: a regular file of our own text, not a link, in the folder itself.
bool carriesWorkMark(int dirFd)
{
    const int fd = ::openat(dirFd, DiscWorkMark, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    QByteArray text(WorkMarkText.size() + 1, 0);
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == WorkMarkText.size()
                    && ::read(fd, text.data(), size_t(text.size())) == WorkMarkText.size()
                    && text.left(WorkMarkText.size()) == WorkMarkText;
    ::close(fd);
    return ok;
}

} // namespace

void RemoveLeftoverDiscWork(const QString &folder, const QString &prefix)
{
    // QTemporaryDir's own pattern: the prefix and six letters or digits.
    const QRegularExpression ours(QStringLiteral("^%1[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(prefix)));
    const QFileInfoList found = QDir(folder).entryInfoList({prefix + QLatin1Char('*')},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : found) {
        if (entry.isSymLink() || !ours.match(entry.fileName()).hasMatch())
            continue;
        const int fd = ::open(QFile::encodeName(entry.filePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A run under way holds the lock; taking it means nobody does.
        if (carriesWorkMark(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(entry.filePath()).removeRecursively();
        ::close(fd);
    }
}

namespace {

// The template of a new work folder, once the leftovers of its kind are gone.
QString cleanedTemplate(const QString &folder, const QString &prefix)
{
    RemoveLeftoverDiscWork(folder, prefix);
    return QDir(folder).filePath(prefix + QStringLiteral("XXXXXX"));
}

} // namespace

DiscWorkFolder::DiscWorkFolder(const QString &folder, const QString &prefix)
    : m_dir(cleanedTemplate(folder, prefix))
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("cannot make a work folder in %1: %2").arg(folder, m_dir.errorString());
        return;
    }
    // Held for the folder's life (not passed to the tools). Another run's clean-up may have taken
    // the folder for a leftover between its making and the lock: then it is no longer this one.
    const QByteArray path = QFile::encodeName(m_dir.path());
    m_lock = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat open {}, named {};
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0 || ::fstat(m_lock, &open) != 0
        || ::lstat(path.constData(), &named) != 0 || open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
        m_problem = QStringLiteral("cannot lock the work folder %1.").arg(m_dir.path());
        return;
    }
    QFile mark(QDir(m_dir.path()).filePath(QLatin1String(DiscWorkMark)));
    if (!mark.open(QIODevice::NewOnly) || mark.write(WorkMarkText) != WorkMarkText.size() || !mark.flush())
        m_problem = QStringLiteral("cannot write in the work folder %1: %2").arg(m_dir.path(), mark.errorString());
}

DiscWorkFolder::~DiscWorkFolder()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

bool DiscAuthor::run(const DiscJob &job)
{
    m_image = QFileInfo(job.image).absoluteFilePath();
    m_error.clear();
    m_warnings.clear();
    m_step = QStringLiteral("checking the titles");
    if (const QString problem = JobProblem(job); !problem.isEmpty())
        return fail(problem);
    const QFileInfo image(m_image);
    // A run that was killed left its work folder behind, perhaps gigabytes of it: it goes now.
    const DiscWorkFolder work(image.absolutePath(), QStringLiteral(".framewell-disc-"));
    if (!work.problem().isEmpty())
        return fail(work.problem());
    const QString result = QDir(work.path()).filePath(job.target == DiscTarget::Dvd ? QStringLiteral("image.iso") : QStringLiteral("image.cue"));
    const bool made = job.target == DiscTarget::Dvd ? runDvd(job, work.path(), result) : runCd(job, work.path(), result);
    if (!made)
        return false;
    if (m_aborted)
        return fail(QString());
    // The fit aims below the disc's end, but a model can be wrong: an image that would not burn
    // is a failure now, not at the burner.
    step(QStringLiteral("checking the size"), 97);
    const DiscCapacity disc = job.capacity ? *job.capacity
                                           : (job.target == DiscTarget::Dvd ? DiscCapacity{QStringLiteral("DVD-9"), Dvd9Bytes, 0}
                                                                            : DefaultDiscCapacity(job.target));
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

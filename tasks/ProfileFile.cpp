/*
 * Reads, changes and writes settings files of sections and key=value lines, and converts the
 * numbers and dates they hold. On reading, the raw bytes are filtered line by line, with what is
 * dropped noted in a report, and the rest is loaded into a SimpleIni store that sections read from
 * with a default to fall back on. Writing goes either through that store or through ProfileWriter,
 * which appends text in call order. Both reach the disk only in save, which replaces the whole
 * file. Dates are day counts from 30 December 1899 with the time of day as the fraction.
 */
#include "ProfileFile.h"

#include "FwError.h"
#include "TimeOfDay.h"

// Debian's header declares the templates and compiles their bodies only with SI_IMPLEMENTATION;
// this is the one file that includes it. Only the 8-bit (UTF-8) store is used, so no
// wide-character converter is needed.
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <cctype>
#include <charconv>
#include <cstring>
#include <cmath>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_set>

namespace {

constexpr qint64 MsPerDay = 86400000;
const QDate ZeroDate(1899, 12, 30);

// The date form of the default locale: its short date format with a two-digit year widened to
// four digits ("yy" would turn the zero date into 1999 when read back), and the zero date in
// it. Worked out again only when the default locale changes.
struct DateForm {
    QLocale locale;
    QString format;
    QString zeroDate;
};

const DateForm &dateForm()
{
    // One cache per thread needs no lock. The reference returned holds until the same thread calls
    // again under another default locale.
    static thread_local std::optional<DateForm> form;
    const QLocale current;
    if (form && form->locale == current)
        return *form;
    const QString format = current.dateFormat(QLocale::ShortFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        // Text in single quotes is literal in a Qt date format, so a "y" inside it is not a year.
        // A doubled quote toggles twice and leaves the state as it was.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (!quoted && c == QLatin1Char('y')) {
            qsizetype n = 0;
            while (i + n < format.size() && format.at(i + n) == QLatin1Char('y'))
                ++n;
            // Only a run of exactly two is widened: "dd.MM.yy" becomes "dd.MM.yyyy", while longer
            // or single runs are copied.
            out += n == 2 ? QStringLiteral("yyyy") : QString(n, QLatin1Char('y'));
            i += n;
            continue;
        }
        out += c;
        ++i;
    }
    form = DateForm{current, out, current.toString(ZeroDate, out)};
    return *form;
}

// Integers of the settings files, on the bytes: blanks around, an optional sign for decimals.
bool parseInteger(std::string_view t, int32_t *value)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    // Hexadecimal is read as unsigned 32 bits and then reinterpreted, so "0xFFFFFFFF" gives -1. A
    // bare "0x" is too short for this branch and fails as a decimal.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        uint32_t v = 0;
        const auto r = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size())
            return false;
        *value = static_cast<int32_t>(v);
        return true;
    }
    // from_chars accepts a minus but no plus, so the plus is taken off here. In "+-5" it is left
    // on, which makes the text fail.
    if (!t.empty() && t.front() == '+' && t.size() > 1 && t[1] != '-')
        t.remove_prefix(1);
    int32_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    // The end pointer must reach the end of the text, so "12abc" is refused, as is a number
    // outside 32 bits. The caller's value is untouched on failure.
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        return false;
    *value = v;
    return true;
}

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

FwError writeError(const QString &path, const QString &reason = QString())
{
    return FwError(QStringLiteral("Unable to write to %1").arg(path), reason);
}

bool validUtf8(const char *p, const char *end)
{
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            // A zero byte is valid UTF-8 but is refused, because values are handed out as
            // zero-terminated strings and would end there.
            if (c == 0)
                return false;
            ++p;
            continue;
        }
        int more = 0;
        uint32_t code = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs more + 1 bytes; one cut short by the end is refused before anything
        // past it is read.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const auto n = static_cast<unsigned char>(p[i]);
            if ((n & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (n & 0x3F);
        }
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Refuses codes written with more bytes than they need, surrogates and codes above the
        // Unicode range. The bytes C0 80 decode to 0 with one following byte, which is below the
        // least value 0x80.
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The lines of the file that can be read, each section and each key of a section once, in
// the store's syntax; what is left out is counted in the report.
QByteArray readableLines(const QByteArray &bytes, ProfileReadReport &report)
{
    QByteArray out;
    out.reserve(bytes.size());
    // Short names stay inside std::string itself: no allocation per key of a large file.
    std::unordered_set<std::string> sections;
    std::unordered_set<std::string> keys;
    // Names are compared without regard to ASCII case, as CSimpleIniA does, so "Width" and "width"
    // count as one key.
    const auto lower = [](const char *b, const char *e) {
        std::string t(b, e);
        for (char &c : t)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    // DropCounted follows an unreadable header: its keys have no section and each counts as a bad
    // line. DropQuietly follows a repeated section, which the report already names, so its
    // well-formed keys are not counted.
    enum { Keep, DropCounted, DropQuietly } mode = Keep;
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    while (p < end) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        // The last line may lack its line feed.
        if (!eol)
            eol = end;
        const char *b = p;
        const char *e = eol;
        p = eol < end ? eol + 1 : end;
        if (e > b && e[-1] == '\r')
            --e;
        while (b < e && blank(*b))
            ++b;
        while (e > b && blank(e[-1]))
            --e;
        if (b == e)
            continue;
        // Comments are kept in every mode, even under a dropped header. One that is not valid
        // UTF-8 is left out without being counted.
        if (*b == ';' || *b == '#') {
            // Kept: a file changed a value at a time keeps its comments.
            if (validUtf8(b, e)) {
                out.append(b, e - b);
                out += '\n';
            }
            continue;
        }
        const bool header = *b == '[';
        const char *close = header ? static_cast<const char *>(std::memchr(b, ']', size_t(e - b))) : nullptr;
        if (!validUtf8(b, e) || (header && !close)) {
            ++report.badLines;
            // A bad header must also change the mode, or the keys below it would join the section
            // before it. A bad key line affects only itself.
            if (header) {
                report.badHeaders << QString::fromUtf8(b, e - b);
                mode = DropCounted;
            }
            continue;
        }
        if (header) {
            const char *nb = b + 1;
            const char *ne = close;
            while (nb < ne && blank(*nb))
                ++nb;
            // With the blanks inside the brackets trimmed, "[ A ]" and "[A]" are the same section.
            while (ne > nb && blank(ne[-1]))
                --ne;
            const QByteArray name(nb, ne - nb);
            if (name.isEmpty()) {
                ++report.badLines;
                report.badHeaders << QString::fromUtf8(b, e - b);
                mode = DropCounted;
                continue;
            }
            // Keys need to be unique only within their section.
            keys.clear();
            if (!sections.insert(lower(nb, ne)).second) {
                report.duplicateSections << QString::fromUtf8(name);
                mode = DropQuietly;
                continue;
            }
            mode = Keep;
            // The header is written anew from the trimmed name, which also drops any text after
            // the bracket.
            out += '[';
            out += name;
            out += "]\n";
            continue;
        }
        const char *eq = static_cast<const char *>(std::memchr(b, '=', size_t(e - b)));
        const char *ke = eq;
        while (ke && ke > b && blank(ke[-1]))
            --ke;
        // Without "=" there is no value, and when ke falls back to the line's start, as in "=5",
        // there is no key.
        if (!eq || ke == b) {
            ++report.badLines;
            continue;
        }
        if (mode == DropCounted)
            ++report.badLines;
        if (mode != Keep)
            continue;
        // The first value of a key stands and later ones are only counted.
        if (!keys.insert(lower(b, ke)).second) {
            ++report.duplicateKeys;
            continue;
        }
        out.append(b, e - b);
        out += '\n';
    }
    return out;
}

bool hasLineBreak(const QString &value)
{
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
}

} // namespace

struct ProfileFile::Data {
    // UTF-8 store, one value per key, no multi-line values; quotes keep blanks at either end of
    // a value.
    CSimpleIniA ini{true, false, false};
};

// Does not throw for a file that is missing or cannot be read: the store is then empty, reads give
// their defaults, and the report tells the cases apart.
ProfileFile::ProfileFile(QString path, ProfileReadReport *report)
    : m_path(std::move(path)), m_data(std::make_unique<Data>())
{
    // Writes "key=value" without blanks around the "=".
    m_data->ini.SetSpaces(false);
    m_data->ini.SetQuotes(true);
    ProfileReadReport local;
    ProfileReadReport &r = report ? *report : local;
    // Clears what an earlier read may have left in the caller's report.
    r = ProfileReadReport();
    QFile file(m_path);
    r.exists = file.exists();
    if (!r.exists)
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        r.readable = false;
        r.reason = file.errorString();
        return;
    }
    r.bytes = file.readAll();
    // readAll returns whatever it got before a failure, so the error has to be asked for
    // separately.
    if (file.error() != QFileDevice::NoError) {
        r.readable = false;
        r.reason = file.errorString();
        return;
    }
    const QByteArray lines = readableLines(r.bytes, r);
    if (m_data->ini.LoadData(lines.constData(), static_cast<size_t>(lines.size())) < 0) {
        // Drops a partly loaded store, so that it is not taken for the whole file.
        m_data->ini.Reset();
        r.readable = false;
        r.reason = QStringLiteral("Out of memory");
    }
}

// Defined here because unique_ptr can only delete Data where the type is complete.
ProfileFile::~ProfileFile() = default;

QStringList ProfileFile::sections() const
{
    CSimpleIniA::TNamesDepend names;
    m_data->ini.GetAllSections(names);
    // The store hands names out in its own sorted order; this restores the order of the file.
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto &n : names)
        out << QString::fromUtf8(n.pItem);
    return out;
}

ProfileSection ProfileFile::section(const QString &name) const
{
    // The view only points into the store and copies nothing, so it must not outlive this
    // ProfileFile. An unknown name gives a null pointer, and every read from the view then returns
    // its default.
    ProfileSection view;
    view.m_keys = m_data->ini.GetSection(utf8(name).constData());
    return view;
}

const char *ProfileSection::value(const char *key) const
{
    if (!m_keys)
        return nullptr;
    const auto *keys = static_cast<const CSimpleIniA::TKeyVal *>(m_keys);
    const auto it = keys->find(CSimpleIniA::Entry(key));
    return it == keys->end() ? nullptr : it->second;
}

int ProfileSection::keyCount() const
{
    // -1 means the section does not exist, 0 that it exists without keys.
    return m_keys ? static_cast<int>(static_cast<const CSimpleIniA::TKeyVal *>(m_keys)->size()) : -1;
}

QString ProfileSection::readString(const char *key, const QString &def) const
{
    const char *v = value(key);
    return v ? QString::fromUtf8(v) : def;
}

int32_t ProfileSection::readInteger(const char *key, int32_t def) const
{
    int32_t v = 0;
    const char *text = value(key);
    // A missing key and a text that is no integer both give the default.
    return text && parseInteger(text, &v) ? v : def;
}

bool ProfileSection::readBool(const char *key, bool def) const
{
    int32_t v = 0;
    const char *text = value(key);
    // Any integer but 0 is true. Words such as "true" are not integers and give the default.
    return text && parseInteger(text, &v) ? v != 0 : def;
}

double ProfileSection::readFloat(const char *key, double def) const
{
    double v = 0;
    const char *text = value(key);
    return text && ParseReal(QString::fromUtf8(text), &v) ? v : def;
}

double ProfileSection::readDateTime(const char *key, double def) const
{
    double v = 0;
    const char *text = value(key);
    return text && ParseDateTime(QString::fromUtf8(text), &v) ? v : def;
}

double ProfileSection::readDateTimeOrNow(const char *key) const
{
    double v = 0;
    const char *text = value(key);
    return text && ParseDateTime(QString::fromUtf8(text), &v) ? v : CurrentDateTime();
}

void ProfileFile::writeString(const QString &section, const char *key, const QString &value)
{
    // Refused before the store is touched: the text after a break would be read back as a line of
    // its own.
    if (hasLineBreak(value))
        throw writeError(m_path);
    // Reading strips one pair of quotes around a value, so a value that has its own pair is
    // wrapped in another (blanks at either end are quoted by the store itself).
    const bool quoted = value.size() >= 2 && value.startsWith(QLatin1Char('"'))
                        && value.endsWith(QLatin1Char('"'));
    const QByteArray stored = utf8(quoted ? QLatin1Char('"') + value + QLatin1Char('"') : value);
    if (m_data->ini.SetValue(utf8(section).constData(), key, stored.constData()) < 0)
        throw writeError(m_path);
}

void ProfileFile::writeInteger(const QString &section, const char *key, int32_t value)
{
    writeString(section, key, QString::number(value));
}

void ProfileFile::save() const
{
    std::string saved;
    // The false leaves out the UTF-8 byte order mark.
    if (m_data->ini.Save(saved, false) < 0)
        throw writeError(m_path);
    // The store puts blank lines between sections; the file keeps one line per header or value.
    // No value holds a line break, so every empty line is such a separator.
    std::string text;
    text.reserve(saved.size());
    for (size_t begin = 0; begin < saved.size();) {
        size_t end = saved.find('\n', begin);
        // The end includes the line feed, so an empty line has length 1 and is skipped below.
        end = end == std::string::npos ? saved.size() : end + 1;
        if (end - begin > 1)
            text.append(saved, begin, end - begin);
        begin = end;
    }
    WriteFileSafely(m_path, text.data(), static_cast<qint64>(text.size()));
}

void ProfileWriter::beginSection(const QString &name)
{
    // Lines written from here on belong to this section until the next call. Neither names nor
    // keys are checked for repeats, and when read back only the first of each would count.
    m_text += '[';
    m_text += utf8(name);
    m_text += "]\n";
}

void ProfileWriter::line(const char *key, const QByteArray &value)
{
    m_text += key;
    m_text += '=';
    m_text += value;
    m_text += '\n';
}

void ProfileWriter::writeString(const char *key, const QString &value)
{
    if (hasLineBreak(value))
        throw writeError(m_path);
    // Reading trims blanks around a value and strips one pair of quotes: a value with blanks at
    // either end, or with quotes of its own at both ends, is wrapped in quotes.
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // A value of one blank is written as a quoted blank, and "a" with its own quotes as ""a"", so
    // reading returns both unchanged.
    const bool quote = !value.isEmpty()
                       && (blank(value.front()) || blank(value.back())
                           || (value.size() >= 2 && value.front() == QLatin1Char('"')
                               && value.back() == QLatin1Char('"')));
    line(key, quote ? '"' + utf8(value) + '"' : utf8(value));
}

void ProfileWriter::writeInteger(const char *key, int32_t value)
{
    line(key, QByteArray::number(value));
}

void ProfileWriter::writeBool(const char *key, bool value)
{
    line(key, value ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

void ProfileWriter::writeFloat(const char *key, double value)
{
    // FormatReal uses the default locale's decimal mark, so the text reads back through ParseReal
    // under that locale.
    writeString(key, FormatReal(value));
}

void ProfileWriter::writeDateTime(const char *key, double value)
{
    writeString(key, FormatDateTime(value));
}

void ProfileWriter::save() const
{
    WriteFileSafely(m_path, m_text.constData(), m_text.size());
}

void WriteFileSafely(const QString &path, const char *data, qint64 size)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is made first, since QSaveFile does not create it. An existing folder counts as
    // success.
    if (!QDir().mkpath(folder)) {
        const QFileInfo f(folder);
        throw writeError(path, f.exists() && !f.isDir() ? QStringLiteral("%1 is a file, not a folder").arg(folder)
                                                        : QStringLiteral("The folder %1 cannot be made").arg(folder));
    }
    // QSaveFile collects the data in a temporary file and commit puts it in place of the old one,
    // so a failed write leaves the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw writeError(path, file.errorString());
    if (file.write(data, size) != size) {
        // The reason is taken before cancelling, while it still describes the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw writeError(path, reason);
    }
    if (!file.commit())
        throw writeError(path, file.errorString());
}

bool ParseProfileInteger(const QString &text, int32_t *value)
{
    const QByteArray bytes = text.toUtf8();
    return parseInteger(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), value);
}

bool ParseProfileInteger(std::string_view text, int32_t *value)
{
    return parseInteger(text, value);
}

QString FormatReal(double value)
{
    // Fifteen significant digits keep binary rounding out of the text: 0.1 is written as "0.1",
    // not as 0.10000000000000001.
    QString text = QString::number(value, 'g', 15);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

bool ParseReal(const QString &text, double *value)
{
    QString t = text.trimmed();
    const QString point = QLocale().decimalPoint();
    // With a decimal comma, both "2,5" and "2.5" are read as 2.5.
    if (point != QLatin1String("."))
        t.replace(point, QLatin1String("."));
    bool ok = false;
    double v = t.toDouble(&ok);
    // Second try by the locale's full rules, which know group separators: the German "1.234,5" has
    // become "1.234.5" above and fails there, but reads as 1234.5 here.
    if (!ok)
        v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

QString FormatDateTime(double value)
{
    // Infinity and NaN have no day number, and casting them to an integer would be undefined.
    if (!std::isfinite(value))
        value = 0;
    // Days before the zero date count down with the time of day still counting up, so the
    // date is the whole part toward zero and the time the fraction's size.
    const double whole = std::trunc(value);
    qint64 days = static_cast<qint64>(whole);
    // For -1.25 the whole part is -1 and the fraction's size 0.25, which gives 06:00 on 29
    // December 1899.
    qint64 ms = std::llround(std::fabs(value - whole) * MsPerDay);
    // Rounding can fill up the day: 0.9999999999 comes to 86400000 ms and must become day 1 at
    // midnight. Negative values carry away from zero likewise.
    if (ms >= MsPerDay) {
        ms -= MsPerDay;
        days += value < 0 ? -1 : 1;
    }
    const DateForm &form = dateForm();
    QString text = days == 0 ? form.zeroDate : form.locale.toString(ZeroDate.addDays(days), form.format);
    const qint64 seconds = ms / 1000;
    // Milliseconds are cut off, and at midnight the date stands alone; ParseDateTime reads a date
    // alone as time 0.
    if (seconds != 0)
        text += QLatin1Char(' ') + FormatTimeOfDay(static_cast<double>(seconds) / 86400.0);
    return text;
}

bool ParseDateTime(const QString &text, double *value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const DateForm &form = dateForm();
    // What the files mostly hold, a time on the zero date, is read without the date parser.
    if (t.startsWith(form.zeroDate)) {
        double timeOfDay = 0;
        if (t.size() == form.zeroDate.size()) {
            *value = 0;
            return true;
        }
        // Without a blank here, or with a time that cannot be read, the text goes on to the
        // general reading below.
        if (t.at(form.zeroDate.size()) == QLatin1Char(' ')
            && ParseTimeOfDay(t.mid(form.zeroDate.size() + 1), &timeOfDay)) {
            *value = timeOfDay;
            return true;
        }
    }
    const auto toDate = [&](const QString &s) {
        // The locale's form is tried first, then the ISO form, so that ISO dates can be read under
        // any locale.
        QDate d = form.locale.toDate(s, form.format);
        if (!d.isValid())
            d = QDate::fromString(s, Qt::ISODate);
        return d;
    };
    double timeOfDay = 0;
    // The whole text is tried as a date before being split, because a locale's date may itself
    // contain blanks.
    QDate date = toDate(t);
    if (!date.isValid()) {
        // The last blank parts date and time, which leaves blanks inside the date alone.
        const qsizetype blank = t.lastIndexOf(QLatin1Char(' '));
        if (blank > 0 && ParseTimeOfDay(t.mid(blank + 1), &timeOfDay))
            date = toDate(t.left(blank).trimmed());
        if (!date.isValid()) {
            // A time alone is a time on the zero date.
            if (!ParseTimeOfDay(t, &timeOfDay))
                return false;
            *value = timeOfDay;
            return true;
        }
    }
    // Before the zero date the time is subtracted, matching FormatDateTime: 29 December 1899 at
    // 06:00 gives -1 - 0.25 = -1.25.
    const qint64 days = ZeroDate.daysTo(date);
    *value = days >= 0 ? static_cast<double>(days) + timeOfDay : static_cast<double>(days) - timeOfDay;
    return true;
}

double CurrentDateTime()
{
    // Local time, read once, so that midnight cannot fall between taking the date and the time.
    const QDateTime now = QDateTime::currentDateTime();
    return static_cast<double>(ZeroDate.daysTo(now.date()))
           + static_cast<double>(now.time().msecsSinceStartOfDay()) / MsPerDay;
}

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

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <string>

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
    static thread_local std::optional<DateForm> form;
    const QLocale current;
    if (form && form->locale == current)
        return *form;
    const QString format = current.dateFormat(QLocale::ShortFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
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
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        uint32_t v = 0;
        const auto r = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size())
            return false;
        *value = static_cast<int32_t>(v);
        return true;
    }
    if (!t.empty() && t.front() == '+' && t.size() > 1 && t[1] != '-')
        t.remove_prefix(1);
    int32_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        return false;
    *value = v;
    return true;
}

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

FwError writeError(const QString &path)
{
    return FwError(QStringLiteral("Unable to write to %1").arg(path));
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

ProfileFile::ProfileFile(QString path) : m_path(std::move(path)), m_data(std::make_unique<Data>())
{
    m_data->ini.SetSpaces(false);
    m_data->ini.SetQuotes(true);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (m_data->ini.LoadData(bytes.constData(), static_cast<size_t>(bytes.size())) < 0)
        m_data->ini.Reset();
}

ProfileFile::~ProfileFile() = default;

QStringList ProfileFile::sections() const
{
    CSimpleIniA::TNamesDepend names;
    m_data->ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto &n : names)
        out << QString::fromUtf8(n.pItem);
    return out;
}

ProfileSection ProfileFile::section(const QString &name) const
{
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
    return text && parseInteger(text, &v) ? v : def;
}

bool ProfileSection::readBool(const char *key, bool def) const
{
    int32_t v = 0;
    const char *text = value(key);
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
    if (m_data->ini.Save(saved, false) < 0)
        throw writeError(m_path);
    // The store puts blank lines between sections; the file keeps one line per header or value.
    // No value holds a line break, so every empty line is such a separator.
    std::string text;
    text.reserve(saved.size());
    for (size_t begin = 0; begin < saved.size();) {
        size_t end = saved.find('\n', begin);
        end = end == std::string::npos ? saved.size() : end + 1;
        if (end - begin > 1)
            text.append(saved, begin, end - begin);
        begin = end;
    }
    WriteFileSafely(m_path, text.data(), static_cast<qint64>(text.size()));
}

void ProfileWriter::beginSection(const QString &name)
{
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
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw writeError(path);
    if (file.write(data, size) != size) {
        file.cancelWriting();
        throw writeError(path);
    }
    if (!file.commit())
        throw writeError(path);
}

bool ParseProfileInteger(const QString &text, int32_t *value)
{
    const QByteArray bytes = text.toUtf8();
    return parseInteger(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), value);
}

QString FormatReal(double value)
{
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
    if (point != QLatin1String("."))
        t.replace(point, QLatin1String("."));
    bool ok = false;
    double v = t.toDouble(&ok);
    if (!ok)
        v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

QString FormatDateTime(double value)
{
    if (!std::isfinite(value))
        value = 0;
    // Days before the zero date count down with the time of day still counting up, so the
    // date is the whole part toward zero and the time the fraction's size.
    const double whole = std::trunc(value);
    qint64 days = static_cast<qint64>(whole);
    qint64 ms = std::llround(std::fabs(value - whole) * MsPerDay);
    if (ms >= MsPerDay) {
        ms -= MsPerDay;
        days += value < 0 ? -1 : 1;
    }
    const DateForm &form = dateForm();
    QString text = days == 0 ? form.zeroDate : form.locale.toString(ZeroDate.addDays(days), form.format);
    const qint64 seconds = ms / 1000;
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
        if (t.at(form.zeroDate.size()) == QLatin1Char(' ')
            && ParseTimeOfDay(t.mid(form.zeroDate.size() + 1), &timeOfDay)) {
            *value = timeOfDay;
            return true;
        }
    }
    const auto toDate = [&](const QString &s) {
        QDate d = form.locale.toDate(s, form.format);
        if (!d.isValid())
            d = QDate::fromString(s, Qt::ISODate);
        return d;
    };
    double timeOfDay = 0;
    QDate date = toDate(t);
    if (!date.isValid()) {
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
    const qint64 days = ZeroDate.daysTo(date);
    *value = days >= 0 ? static_cast<double>(days) + timeOfDay : static_cast<double>(days) - timeOfDay;
    return true;
}

double CurrentDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    return static_cast<double>(ZeroDate.daysTo(now.date()))
           + static_cast<double>(now.time().msecsSinceStartOfDay()) / MsPerDay;
}

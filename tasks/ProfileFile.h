// An INI-style settings file: sections in square brackets, one key=value line per value. The
// whole file is parsed once when the object is made and written back whole by save(); sections
// and keys keep their order, names are matched without regard to case.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string_view>

// Read view of one section: its keys are found without searching the whole file again. Valid
// while its file lives and is not written to.
class ProfileSection {
public:
    bool exists() const { return m_keys != nullptr; }
    int keyCount() const;
    // Each reader gives `def` when the key is missing or its text is not of the value's form.
    QString readString(const char *key, const QString &def) const;
    int32_t readInteger(const char *key, int32_t def) const;
    bool readBool(const char *key, bool def) const;
    double readFloat(const char *key, double def) const;
    double readDateTime(const char *key, double def) const;
    // Reads a date-time; when the key is missing or unreadable gives the current date and time.
    double readDateTimeOrNow(const char *key) const;
    // The value's text as stored, nullptr when the key is missing.
    const char *value(const char *key) const;

private:
    friend class ProfileFile;
    const void *m_keys = nullptr; // the store's key map
};

// What reading a settings file could not take as written. Lines that are neither a section
// header, a key=value pair, a comment nor blank (NUL bytes and text that is not UTF-8 included)
// are left out; so are the keys under a header that cannot be read, later sections of a name
// already seen and later keys of a name already seen in their section.
struct ProfileReadReport {
    bool exists = false;   // the file is there
    bool readable = true;  // false: it is there but could not be read (reason says why)
    QString reason;
    QByteArray bytes;      // the file as read
    int badLines = 0;
    QStringList badHeaders; // header lines that could not be read, as far as they are text
    QStringList duplicateSections;
    int duplicateKeys = 0;
    bool clean() const { return readable && badLines == 0 && duplicateSections.isEmpty() && duplicateKeys == 0; }
};

// A settings file to read, or to change a few values of: the whole file is parsed once, and
// save() writes it back with every other line as it was.
class ProfileFile {
public:
    // Reads and parses the file; a missing or unreadable file reads as empty. What could not be
    // taken as written goes into the report, when one is given.
    explicit ProfileFile(QString path, ProfileReadReport *report = nullptr);
    ~ProfileFile();
    ProfileFile(const ProfileFile &) = delete;
    ProfileFile &operator=(const ProfileFile &) = delete;

    const QString &path() const { return m_path; }
    // Section names in file order; "" names keys that stand before the first section.
    QStringList sections() const;

    ProfileSection section(const QString &name) const;
    QString readString(const QString &section, const char *key, const QString &def) const
    {
        return this->section(section).readString(key, def);
    }
    int32_t readInteger(const QString &section, const char *key, int32_t def) const
    {
        return this->section(section).readInteger(key, def);
    }
    bool readBool(const QString &section, const char *key, bool def) const
    {
        return this->section(section).readBool(key, def);
    }

    // Replaces the key's value, or appends the key (and the section) at the end. A value holding
    // a line break would end its line early and could smuggle keys into the file, so it is
    // refused with FwError("Unable to write to <path>").
    void writeString(const QString &section, const char *key, const QString &value);
    void writeInteger(const QString &section, const char *key, int32_t value);

    // Writes the content through a temporary file (see WriteFileSafely).
    void save() const;

private:
    struct Data;
    QString m_path;
    std::unique_ptr<Data> m_data;
};

// Builds a whole settings file from nothing, section after section, in the form ProfileFile
// reads back, and replaces the old file with it. Linear in the size of the file.
class ProfileWriter {
public:
    explicit ProfileWriter(QString path) : m_path(std::move(path)) {}

    // Starts a section; each name is used once.
    void beginSection(const QString &name);
    // Values go into the section begun last. A line break is refused as ProfileFile does.
    void writeString(const char *key, const QString &value);
    void writeInteger(const char *key, int32_t value);
    void writeBool(const char *key, bool value);
    void writeFloat(const char *key, double value);
    void writeDateTime(const char *key, double value);

    // Writes the content through a temporary file (see WriteFileSafely).
    void save() const;
    // The content built so far.
    const QByteArray &text() const { return m_text; }

private:
    void line(const char *key, const QByteArray &value);

    QString m_path;
    QByteArray m_text;
};

// Writes the bytes to a temporary file in the file's folder (made when missing) and renames it
// over the file, so a failed write leaves the old file as it was. Throws
// FwError("Unable to write to <path>") with the system's reason. Safe on any thread.
void WriteFileSafely(const QString &path, const char *data, qint64 size);

// Value forms of the settings files.
// Integers: signed decimal; a text of more than two characters starting with 0x or 0X is
// hexadecimal (up to 32 bits, taken as signed).
bool ParseProfileInteger(const QString &text, int32_t *value);
bool ParseProfileInteger(std::string_view text, int32_t *value);
// Reals: general format, up to 15 significant digits, the locale's decimal separator, no
// grouping (29.97, 25).
QString FormatReal(double value);
bool ParseReal(const QString &text, double *value);
// Date-times count days from 1899-12-30 (the zero date); the fraction is the time of day.
// Written as the locale's short date (with a four-digit year, so the zero date reads back as
// 1899 and not 1999), a blank and H:mm:ss; the blank and the time are left out at exactly
// 0:00:00.
QString FormatDateTime(double value);
bool ParseDateTime(const QString &text, double *value);
double CurrentDateTime();

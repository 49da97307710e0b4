/*
 * Turns a queued disc into JSON text and back, and keeps that text in a file. Saving builds the
 * text with QueuedDiscText and writes it through a QSaveFile; loading reads the whole file and
 * passes it to ParseQueuedDisc, which returns a disc only when the required fields pass their
 * checks. Writer and parser must agree on the key names and on FileVersion, so a change to one
 * needs the matching change in the other.
 */
#include "QueuedDisc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {
constexpr int FileVersion = 1;
// Larger than any disc this program writes: the file is read whole.
constexpr qint64 MostBytes = 4 * 1024 * 1024;
} // namespace

// Compares field by field, so a member added to QueuedDisc must be added here too, or two discs
// that differ only in it count as equal.
bool QueuedDisc::operator==(const QueuedDisc &o) const
{
    return target == o.target && pal == o.pal && capacity == o.capacity && chapterMinutes == o.chapterMinutes
           && menu == o.menu && image == o.image && fitted == o.fitted && toppedUp == o.toppedUp && tasks == o.tasks
           && failure == o.failure;
}

// QJsonObject keeps its keys sorted, so equal discs give the same bytes whatever the order of
// insertion here.
QByteArray QueuedDiscText(const QueuedDisc &disc)
{
    QJsonArray tasks;
    for (const QueuedDiscTask &t : disc.tasks) {
        QJsonArray seconds;
        for (double s : t.seconds)
            seconds.append(s);
        QJsonObject task{{QStringLiteral("outputs"), QJsonArray::fromStringList(t.outputs)},
                         {QStringLiteral("seconds"), seconds},
                         {QStringLiteral("wide"), t.wide},
                         {QStringLiteral("done"), t.done}};
        // Only when given: a reader that does not know the key reads the rest as before.
        if (std::any_of(t.names.begin(), t.names.end(), [](const QString &n) { return !n.isEmpty(); }))
            task.insert(QStringLiteral("names"), QJsonArray::fromStringList(t.names));
        tasks.append(task);
    }
    QJsonObject o{{QStringLiteral("version"), FileVersion},
                  {QStringLiteral("target"), DiscTargetName(disc.target)},
                  {QStringLiteral("tv"), disc.pal ? QStringLiteral("PAL") : QStringLiteral("NTSC")},
                  {QStringLiteral("capacity"), disc.capacity},
                  {QStringLiteral("chapters"), disc.chapterMinutes},
                  {QStringLiteral("menu"), disc.menu},
                  {QStringLiteral("image"), disc.image},
                  {QStringLiteral("fitted"), disc.fitted},
                  {QStringLiteral("tasks"), tasks}};
    // The parser reads a missing key as false or as empty text, so these two are written only when
    // set.
    if (disc.toppedUp)
        o.insert(QStringLiteral("toppedUp"), true);
    if (!disc.failure.isEmpty())
        o.insert(QStringLiteral("failure"), disc.failure);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<QueuedDisc> ParseQueuedDisc(const QByteArray &text, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<QueuedDisc> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("not a disc file (%1)").arg(error.errorString()));
    const QJsonObject o = doc.object();
    // A missing or non-numeric version reads as 0 and is refused here as well.
    if (o.value(QStringLiteral("version")).toInt() != FileVersion)
        return refuse(QStringLiteral("a disc file of another version"));
    QueuedDisc d;
    const std::optional<DiscTarget> target = DiscTargetFromName(o.value(QStringLiteral("target")).toString());
    if (!target)
        return refuse(QStringLiteral("no disc target"));
    d.target = *target;
    const QString tv = o.value(QStringLiteral("tv")).toString();
    if (tv != QLatin1String("PAL") && tv != QLatin1String("NTSC"))
        return refuse(QStringLiteral("no TV standard"));
    d.pal = tv == QLatin1String("PAL");
    d.capacity = o.value(QStringLiteral("capacity")).toString();
    // The size is checked against the target, so the target has to be parsed first.
    if (!ParseDiscCapacity(d.capacity, d.target, nullptr))
        return refuse(QStringLiteral("no disc size"));
    // The default of -1 falls below the range, so a missing key, text or a fraction such as 5.5 is
    // refused like 0 or 100.
    d.chapterMinutes = o.value(QStringLiteral("chapters")).toInt(-1);
    if (d.chapterMinutes < 1 || d.chapterMinutes > 99)
        return refuse(QStringLiteral("no chapter interval"));
    // toBool() would turn a missing key into false without a word, so the type is checked before
    // the value is taken.
    if (!o.value(QStringLiteral("menu")).isBool() || !o.value(QStringLiteral("fitted")).isBool())
        return refuse(QStringLiteral("no menu or fit choice"));
    d.menu = o.value(QStringLiteral("menu")).toBool();
    d.fitted = o.value(QStringLiteral("fitted")).toBool();
    d.image = o.value(QStringLiteral("image")).toString();
    // A relative path would depend on the current directory of whichever run reads the file.
    if (d.image.isEmpty() || !QFileInfo(d.image).isAbsolute())
        return refuse(QStringLiteral("no image file"));
    const QJsonArray tasks = o.value(QStringLiteral("tasks")).toArray();
    for (const QJsonValue &value : tasks) {
        const QJsonObject t = value.toObject();
        const QJsonArray outputs = t.value(QStringLiteral("outputs")).toArray();
        const QJsonArray seconds = t.value(QStringLiteral("seconds")).toArray();
        QueuedDiscTask task;
        for (const QJsonValue &out : outputs)
            if (out.isString() && QFileInfo(out.toString()).isAbsolute())
                task.outputs << out.toString();
        for (const QJsonValue &s : seconds)
            if (s.isDouble() && s.toDouble() >= 0)
                task.seconds << s.toDouble();
        // Unusable entries were skipped above, so the counts show whether any were: three outputs
        // with one relative path leave two against three, and the whole file is refused. The raw
        // count of seconds is compared too, because two outputs with two good lengths and a
        // negative one would otherwise pass.
        if (task.outputs.isEmpty() || task.outputs.size() != outputs.size() || task.seconds.size() != outputs.size()
            || seconds.size() != outputs.size())
            return refuse(QStringLiteral("a title without its file or length"));
        task.wide = t.value(QStringLiteral("wide")).toBool();
        task.done = t.value(QStringLiteral("done")).toBool();
        for (const QJsonValue &name : t.value(QStringLiteral("names")).toArray())
            task.names << name.toString();
        // Surplus names are dropped, but a shorter list is not padded: check the size before
        // indexing names by title.
        while (task.names.size() > task.outputs.size())
            task.names.removeLast();
        d.tasks << task;
    }
    if (d.tasks.isEmpty())
        return refuse(QStringLiteral("no titles"));
    d.toppedUp = o.value(QStringLiteral("toppedUp")).toBool();
    d.failure = o.value(QStringLiteral("failure")).toString();
    return d;
}

QString QueuedDiscFilePath(const QString &taskListPath)
{
    return QFileInfo(taskListPath).absoluteDir().filePath(QStringLiteral("QueuedDisc.json"));
}

std::optional<QueuedDisc> LoadQueuedDisc(const QString &path, QString *why)
{
    QFile f(path);
    // No file is the ordinary case of no queued disc, so `why` is left untouched; a caller can
    // tell this from a damaged file by it.
    if (!f.exists())
        return std::nullopt;
    if (f.size() > MostBytes || !f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    return ParseQueuedDisc(f.readAll(), why);
}

bool SaveQueuedDisc(const std::optional<QueuedDisc> &disc, const QString &path, QString *error)
{
    // No disc means no file, and a file that is already absent counts as success.
    if (!disc) {
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        if (error)
            *error = QStringLiteral("Cannot remove %1.").arg(path);
        return false;
    }
    // The result is not checked, since a folder that could not be made shows up as a failed open()
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // at any of these steps leaves the previous file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(QueuedDiscText(*disc)) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

/*
 * Turns the rows of a task table into a sectioned text file and back. Loading reads the numbered
 * task sections in ascending order, hands a new record for each to the table and, when something
 * did not fit, copies the original bytes aside. Saving puts each task through writeTask, either
 * from a fresh snapshot of the rows or from a cache that makes text anew only for changed rows.
 * Taking rows reads the table and belongs on its thread; making text from taken rows does not
 * touch it. A new task field has to go into readTask, writeTask, copyRecord and sameRecord
 * together.
 */
#include "TaskListFile.h"

#include "Platform.h"
#include "ProfileFile.h"
#include "TaskTable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace {

const QString TaskListSection = QStringLiteral("TaskList");

QString taskSection(int n)
{
    return QStringLiteral("Task") + QString::number(n);
}

} // namespace

QString TaskListFilePath()
{
    return SettingsFolder() + QStringLiteral("/TarnelTaskList.ini");
}

QString CodecFilePath()
{
    return SettingsFolder() + QStringLiteral("/TarnelCodec.ini");
}

namespace {

// The number of a task section's name ("Task" and a number without leading zeros), 0 for any
// other name.
int taskNumber(const QString &name)
{
    // "Task" plus one to ten digits makes 5 to 14 characters, ten being the digits of the largest
    // int. "tAsK12" gives 12; "Task0" and "Task07" give 0, so the latter cannot pass for "Task7".
    if (name.size() < 5 || name.size() > 14 || !name.startsWith(QLatin1String("task"), Qt::CaseInsensitive)
        || name.at(4) == QLatin1Char('0'))
        return 0;
    // Ten digits can still be too many: "Task9999999999" does not fit an int, toInt clears `ok`
    // and the section is not taken for a task.
    bool ok = false;
    const int n = name.mid(4).toInt(&ok);
    // toInt also accepts a sign or leading space, so the first character is checked: "Task+5" is
    // no task section.
    return ok && n > 0 && name.mid(4).at(0).isDigit() ? n : 0;
}

// Reads one task section. Values that are there but cannot be read take their default and set
// `damaged`; nullptr when the section lacks what a task cannot do without.
std::unique_ptr<TTaskInfo> readTask(const ProfileSection &s, QString &status, bool &damaged)
{
    // One buffer serves all item keys: each call of `item` overwrites the name made before, so a
    // key must be used before the next is made. The longest stem has 12 characters; with ten
    // digits and the end mark that is 23 of the 32 bytes.
    char key[32];
    const auto item = [&key](const char *stem, int j) {
        std::snprintf(key, sizeof key, "%s%d", stem, j);
        return key;
    };
    // A key that is absent takes the default without a mark; only text that is there and does not
    // parse counts as damage.
    const auto integer = [&](const char *k, int32_t def) {
        int32_t v = def;
        if (const char *text = s.value(k); text && !ParseProfileInteger(std::string_view(text), &v)) {
            damaged = true;
            v = def;
        }
        return v;
    };
    const auto real = [&](const char *k) {
        double v = 0;
        if (const char *text = s.value(k); text && !ParseReal(QString::fromUtf8(text), &v)) {
            damaged = true;
            v = 0;
        }
        return v;
    };

    // Checked before the rest is read: a section refused here leaves `damaged` alone, and
    // LoadTaskList counts it as dropped, which marks the file damaged anyway.
    const char *statusText = s.value("Status");
    const char *convertTo = s.value("ConvertTo");
    const char *kindText = s.value("Task");
    int32_t kind = 0;
    if (!statusText || !*statusText || !convertTo || !*convertTo || !kindText
        || !ParseProfileInteger(std::string_view(kindText), &kind))
        return nullptr;

    auto task = std::make_unique<TTaskInfo>();
    status = QString::fromUtf8(statusText);
    task->ConvertTo = QString::fromUtf8(convertTo);
    task->TV = s.readString("TV", QString());
    task->Codec = integer("Codec", 0);
    task->X = integer("X", 0);
    task->Y = integer("Y", 0);
    task->Framerate = real("Framerate");
    task->Quality = integer("Quality", 0);
    task->RealFrame = integer("RealFrame", 0);
    // Without a readable time the task gets the present one; only an unreadable text, not an
    // absent key, marks damage.
    if (const char *text = s.value("Duration"); text && !ParseDateTime(QString::fromUtf8(text), &task->Duration)) {
        damaged = true;
        task->Duration = CurrentDateTime();
    } else if (!text) {
        task->Duration = CurrentDateTime();
    }
    task->TotalLen = integer("TotalLen", 0);
    task->TotalFrame = integer("TotalFrame", 0);
    task->Task = kind;
    task->SourceX = integer("SourceX", 0);
    task->SourceY = integer("SourceY", 0);
    task->SourceFramerate = real("SourceFramerate");
    task->AudioTrack = s.readString("AudioTrack", QString());
    task->SubtitleTrack = s.readString("SubtitleTrack", QString());
    task->AudioTracks = s.readString("AudioTracks", QString());
    task->SubtitleStreams = s.readString("SubtitleStreams", QString());
    // A negative rate becomes 0, which writeTask treats as no rate and leaves out of the file.
    task->VideoBitRate = std::max<int32_t>(0, integer("VideoBitRate", 0));

    // The items present: each with its source and output, and with every key the first item
    // has (a section cut short ends inside an item).
    static const char *const stems[] = {"ItemFromTime", "ItemToTime", "ItemIsFull", "ItemTimeLen", "ItemFrameLen"};
    const auto number = [&damaged](const char *text, int32_t def) {
        int32_t v = def;
        if (text && !ParseProfileInteger(std::string_view(text), &v)) {
            damaged = true;
            v = def;
        }
        return v;
    };
    bool used[5] = {};
    // Each item needs at least one key of its own, so the number of keys is a sure upper bound for
    // the items.
    const int keys = s.keyCount();
    for (int j = 1; j <= keys; ++j) {
        const char *source = s.value(item("ItemSource", j));
        const char *dest = s.value(item("ItemDest", j));
        // Neither key is the normal end of the items; just one of them is an item cut off, handled
        // below as damage. A gap ends them too: with items 1 and 3 only item 1 is read, and an
        // "ItemCount" of 2 then shows the damage.
        if (!source && !dest)
            break;
        const char *values[5];
        bool whole = source && *source && dest && *dest;
        for (int k = 0; k < 5; ++k) {
            values[k] = s.value(item(stems[k], j));
            // The first item sets which of the five keys the later ones must have. If item 1 has
            // "ItemTimeLen" and item 2 lacks it, the items end at 1; if item 1 lacks it as well,
            // item 2 is whole and takes the default.
            if (j == 1)
                used[k] = values[k] != nullptr;
            whole = whole && (!used[k] || values[k]);
        }
        if (!whole) {
            damaged = true;
            break;
        }
        auto i = std::make_unique<TItemInfo>();
        i->Source = QString::fromUtf8(source);
        i->Dest = QString::fromUtf8(dest);
        i->FromTime = number(values[0], 0);
        i->ToTime = number(values[1], 0);
        // An item without this key counts as full.
        i->IsFull = number(values[2], 1) != 0;
        i->TimeLen = number(values[3], 0);
        i->FrameLen = number(values[4], 0);
        task->Items.push_back(std::move(i));
    }
    const auto present = static_cast<int32_t>(task->Items.size());
    // With three items present, an "ItemCount" of 5 keeps three, 2 keeps the first two, and 0 or a
    // negative number keeps all three; each of these marks damage. An absent count does too, and
    // drops nothing.
    int32_t count = -1;
    const char *countText = s.value("ItemCount");
    if (!countText || !ParseProfileInteger(std::string_view(countText), &count) || count != present)
        damaged = true;
    // Fewer items than present: the count is taken, as written; the keys beyond it are dropped.
    if (count >= 1 && count < present)
        task->Items.resize(static_cast<size_t>(count));
    if (task->Items.empty())
        return nullptr;
    return task;
}

// Copies the damaged file's bytes beside it under a dated name no file has yet.
QString copyAside(const QString &path, const QByteArray &bytes, QString &error)
{
    const QFileInfo info(path);
    const QString stem = info.dir().filePath(QStringLiteral("TarnelTaskList-damaged-")
                                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // Two damaged loads within one second want the same name; the later copy gets "-1", then "-2",
    // up to "-99".
    for (int n = 0; n < 100; ++n) {
        const QString copy = stem + (n == 0 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".ini");
        QFile out(copy);
        // NewOnly makes the test for an existing file and its creation one step, so an earlier
        // copy cannot be overwritten.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Only a taken name is worth another try; any other failure to open ends the search
            // with its reason.
            if (out.exists())
                continue;
            error = out.errorString();
            return QString();
        }
        // The copy has to be on the disk before the original may be replaced, hence fsync and not
        // just a flush. A copy that fell short is removed, so that it is not mistaken for a whole
        // one.
        if (out.write(bytes) != bytes.size() || !out.flush() || ::fsync(out.handle()) != 0) {
            error = out.errorString();
            out.close();
            out.remove();
            return QString();
        }
        return copy;
    }
    error = QStringLiteral("no free name for the copy");
    return QString();
}

// Writes the keys only, no section header: the caller begins the section. TaskListRows relies on
// this, as it keeps these lines while the task's number changes from save to save.
void writeTask(ProfileWriter &file, const QString &status, const TTaskInfo &t)
{
    char key[32];
    const auto item = [&key](const char *stem, int j) {
        std::snprintf(key, sizeof key, "%s%d", stem, j);
        return key;
    };
    file.writeString("Status", status);
    file.writeString("ConvertTo", t.ConvertTo);
    file.writeString("TV", t.TV);
    file.writeInteger("Codec", t.Codec);
    file.writeInteger("X", t.X);
    file.writeInteger("Y", t.Y);
    file.writeFloat("Framerate", t.Framerate);
    file.writeInteger("Quality", t.Quality);
    file.writeInteger("RealFrame", t.RealFrame);
    file.writeDateTime("Duration", t.Duration);
    file.writeInteger("TotalLen", t.TotalLen);
    file.writeInteger("TotalFrame", t.TotalFrame);
    file.writeInteger("Task", t.Task);
    file.writeInteger("SourceX", t.SourceX);
    file.writeInteger("SourceY", t.SourceY);
    file.writeFloat("SourceFramerate", t.SourceFramerate);
    // Written only when chosen: a task without a choice reads the same everywhere.
    if (!t.AudioTrack.isEmpty())
        file.writeString("AudioTrack", t.AudioTrack);
    if (!t.SubtitleTrack.isEmpty())
        file.writeString("SubtitleTrack", t.SubtitleTrack);
    if (!t.AudioTracks.isEmpty())
        file.writeString("AudioTracks", t.AudioTracks);
    if (!t.SubtitleStreams.isEmpty())
        file.writeString("SubtitleStreams", t.SubtitleStreams);
    // Only a disc's fitted task carries a rate; other lists stay as they were.
    if (t.VideoBitRate > 0)
        file.writeInteger("VideoBitRate", t.VideoBitRate);
    file.writeInteger("ItemCount", static_cast<int32_t>(t.Items.size()));
    // Items are numbered from 1 without gaps, since readTask stops at the first number it does not
    // find.
    int j = 0;
    for (const auto &i : t.Items) {
        ++j;
        file.writeString(item("ItemSource", j), i->Source);
        file.writeString(item("ItemDest", j), i->Dest);
        file.writeInteger(item("ItemFromTime", j), i->FromTime);
        file.writeInteger(item("ItemToTime", j), i->ToTime);
        file.writeBool(item("ItemIsFull", j), i->IsFull);
        file.writeInteger(item("ItemTimeLen", j), i->TimeLen);
        file.writeInteger(item("ItemFrameLen", j), i->FrameLen);
    }
}

// Builds the file from the rows.
void buildTaskList(const TaskListSnapshot &rows, ProfileWriter &file)
{
    // An empty queue gives a text without any section. LoadTaskList accepts that as whole, because
    // it checks "Have" and "Count" only when a task section or a set "Have" is there.
    if (!rows.rows.empty()) {
        file.beginSection(TaskListSection);
        file.writeBool("Have", true);
        file.writeInteger("Count", static_cast<int32_t>(rows.rows.size()));
    }
    int k = 0;
    for (const auto &row : rows.rows) {
        // Numbers are given afresh from 1 in row order, so gaps left by dropped or finished tasks
        // close with the next save.
        file.beginSection(taskSection(++k));
        writeTask(file, row.status, row.task);
    }
}

} // namespace

QString TaskListLoad::message(const QString &path) const
{
    if (!damaged && !unreadable && copyError.isEmpty())
        return QString();
    QString text;
    // There is no reason when the bytes could be read but held no task list; LoadTaskList sets one
    // only when the file itself was not readable.
    if (unreadable && reason.isEmpty())
        text = QStringLiteral("The task list %1 could not be read.").arg(path);
    else if (unreadable)
        text = QStringLiteral("The task list %1 could not be read: %2.").arg(path, reason);
    else
        text = QStringLiteral("The task list %1 was damaged. Tasks read: %2, tasks dropped: %3.").arg(path).arg(read).arg(dropped);
    if (duplicates > 0)
        text += QStringLiteral(" Sections found twice and read once: %1.").arg(duplicates);
    if (!copyPath.isEmpty())
        text += QStringLiteral("\n\nThe file as it was is kept in %1.").arg(copyPath);
    else if (!copyError.isEmpty())
        text += QStringLiteral("\n\nIt could not be copied aside (%1), so it will not be overwritten.").arg(copyError);
    return text;
}

// The sections found decide what is loaded; "Have" and "Count" only help to detect damage. Tasks
// go into the table before the copy is attempted, so a failed copy still leaves the loaded queue
// and shows only in `copyError`.
TaskListLoad LoadTaskList(TaskTable &table, const QString &path)
{
    TaskListLoad result;
    ProfileReadReport read;
    const ProfileFile file(path, &read);
    if (!read.exists)
        return result;
    if (!read.readable) {
        // Nothing can be copied either: the file stays as it is.
        result.unreadable = true;
        result.reason = read.reason;
        // No copy was tried, but a filled `copyError` is the sign that the file must not be
        // overwritten.
        result.copyError = read.reason;
        return result;
    }

    // Kept with their numbers so that sorting puts Task10 after Task9 and not after Task1. The
    // name is kept as spelled in the file, since case may differ.
    std::vector<std::pair<int, QString>> sections;
    const QStringList names = file.sections();
    for (const QString &name : names)
        if (const int n = taskNumber(name))
            sections.emplace_back(n, name);
    std::sort(sections.begin(), sections.end());
    // A task whose header cannot be read is lost with it.
    for (const QString &header : std::as_const(read.badHeaders))
        if (header.startsWith(QLatin1String("[task"), Qt::CaseInsensitive))
            ++result.dropped;
    for (const QString &name : std::as_const(read.duplicateSections))
        if (taskNumber(name) || name.compare(TaskListSection, Qt::CaseInsensitive) == 0)
            ++result.duplicates;

    bool damaged = !read.clean();
    const ProfileSection list = file.section(TaskListSection);
    const bool have = list.readBool("Have", false);
    if (!sections.empty() || have) {
        // Three sections under a "Count" of 4 mark damage, yet all three are still read. A set
        // "Have" with a "Count" of 0 and no sections is whole.
        int32_t count = 0;
        const char *countText = list.value("Count");
        if (!have || !countText || !ParseProfileInteger(std::string_view(countText), &count)
            || count != static_cast<int32_t>(sections.size()))
            damaged = true;
    }
    // Bytes that hold no task list at all.
    result.unreadable = sections.empty() && !list.exists() && read.badLines > 0;

    for (const auto &[n, name] : sections) {
        QString status;
        // `damaged` goes through all sections by reference and is only ever set, so one bad value
        // anywhere marks the whole load.
        std::unique_ptr<TTaskInfo> task = readTask(file.section(name), status, damaged);
        if (!task) {
            ++result.dropped;
            continue;
        }
        // The row's cells (sources joined for Join, outputs joined for Split) follow from the
        // record; its Index is the record's new position.
        table.addTask(std::move(task), status);
        ++result.read;
    }
    result.damaged = damaged || result.dropped > 0 || result.duplicates > 0 || result.unreadable;
    // The copy is made from the bytes that were parsed, not by reading the file again, so it holds
    // just what was judged damaged.
    if (result.damaged)
        result.copyPath = copyAside(path, read.bytes, result.copyError);
    return result;
}

namespace {

// Items are held by owning pointers and therefore copied one by one; afterwards the two records
// share no item, and the copy can be read on another thread while the table's record changes.
void copyRecord(const TTaskInfo &t, TTaskInfo &c)
{
    c.ConvertTo = t.ConvertTo;
    c.Codec = t.Codec;
    c.TV = t.TV;
    c.X = t.X;
    c.Y = t.Y;
    c.Framerate = t.Framerate;
    c.Quality = t.Quality;
    c.RealFrame = t.RealFrame;
    c.Duration = t.Duration;
    c.TotalLen = t.TotalLen;
    c.TotalFrame = t.TotalFrame;
    c.Task = t.Task;
    c.SourceX = t.SourceX;
    c.SourceY = t.SourceY;
    c.SourceFramerate = t.SourceFramerate;
    c.AudioTrack = t.AudioTrack;
    c.SubtitleTrack = t.SubtitleTrack;
    c.AudioTracks = t.AudioTracks;
    c.SubtitleStreams = t.SubtitleStreams;
    c.VideoBitRate = t.VideoBitRate;
    c.Items.clear();
    c.Items.reserve(t.Items.size());
    for (const auto &i : t.Items)
        c.Items.push_back(std::make_unique<TItemInfo>(*i));
}

// Every field copyRecord copies; a field left out here would let a change go unsaved.
bool sameRecord(const TTaskInfo &a, const TTaskInfo &b)
{
    // The item counts must be compared here, before the loop below, which indexes both lists by
    // the length of the first.
    if (a.Codec != b.Codec || a.X != b.X || a.Y != b.Y || a.Framerate != b.Framerate || a.Quality != b.Quality
        || a.RealFrame != b.RealFrame || a.Duration != b.Duration || a.TotalLen != b.TotalLen
        || a.TotalFrame != b.TotalFrame || a.Task != b.Task || a.SourceX != b.SourceX || a.SourceY != b.SourceY
        || a.SourceFramerate != b.SourceFramerate || a.VideoBitRate != b.VideoBitRate
        || a.Items.size() != b.Items.size() || a.ConvertTo != b.ConvertTo || a.TV != b.TV
        || a.AudioTrack != b.AudioTrack || a.SubtitleTrack != b.SubtitleTrack || a.AudioTracks != b.AudioTracks
        || a.SubtitleStreams != b.SubtitleStreams)
        return false;
    for (size_t n = 0; n < a.Items.size(); ++n) {
        const TItemInfo &i = *a.Items[n];
        const TItemInfo &j = *b.Items[n];
        if (i.FromTime != j.FromTime || i.ToTime != j.ToTime || i.IsFull != j.IsFull || i.TimeLen != j.TimeLen
            || i.FrameLen != j.FrameLen || i.Source != j.Source || i.Dest != j.Dest)
            return false;
    }
    return true;
}

// The status a row is saved with: "Running" as "Waiting"; empty for a row not saved.
QString savedStatus(const QString &status)
{
    // Empty means "leave out" to the callers, so a row whose own status is empty is not saved
    // either; readTask would drop such a section anyway.
    if (status == Status::Completed)
        return QString();
    return status == Status::Running ? Status::Waiting : status;
}

} // namespace

TaskListSnapshot SnapshotTaskList(const TaskTable &table)
{
    TaskListSnapshot out;
    out.rows.reserve(static_cast<size_t>(table.rowCount()));
    for (int row = 0; row < table.rowCount(); ++row) {
        const QString status = savedStatus(table.status(row));
        if (status.isEmpty())
            continue;
        TaskListSnapshot::Row r;
        r.status = status;
        // A row without a record still gets its place, with the record as constructed.
        if (const TTaskInfo *t = table.record(row))
            copyRecord(*t, r.task);
        out.rows.push_back(std::move(r));
    }
    return out;
}

// A saved row: status and record as they were when taken (never changed after), and the
// section's lines, made once by the writer.
struct TaskListRows::Row {
    QString status;
    TTaskInfo task;
    // `lines` and `made` are touched only by the writer in text(), `status` and `task` only read
    // once the row is handed out. That split lets take() compare a row without a lock while a
    // write is using it.
    QByteArray lines;
    bool made = false;
};

// Compares each row with the copy last taken under the same task id. If nothing changed, the same
// Row is handed out again, with its text if already made; otherwise a new Row is made and the old
// one is left untouched, because a writer may still be reading it.
TaskListRows::Rows TaskListRows::take(const TaskTable &table)
{
    Rows out;
    out.reserve(static_cast<size_t>(table.rowCount()));
    // By task id: rows taken last time that are no longer saved are let go.
    std::vector<std::shared_ptr<Row>> kept;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QString status = savedStatus(table.status(row));
        if (status.isEmpty())
            continue;
        const int id = table.taskId(row);
        const TTaskInfo *t = table.record(row);
        std::shared_ptr<Row> r;
        // An id beyond the cache or an empty slot simply means a new copy. Moving the pointer out
        // empties the slot, which is harmless as `m_rows` is replaced below.
        if (t && size_t(id) < m_rows.size() && m_rows[size_t(id)] && m_rows[size_t(id)]->status == status
            && sameRecord(m_rows[size_t(id)]->task, *t))
            r = std::move(m_rows[size_t(id)]);
        if (!r) {
            r = std::make_shared<Row>();
            r->status = status;
            if (t)
                copyRecord(*t, r->task);
        }
        out.push_back(r);
        if (t) {
            // Grows at once to the size of the old cache: with 100 slots there and id 7 first,
            // `kept` gets 100 and not 8, which saves growing it row by row.
            if (kept.size() <= size_t(id))
                kept.resize(std::max(size_t(id) + 1, m_rows.size()));
            kept[size_t(id)] = std::move(r);
        }
    }
    // Only now, since the loop reads the old cache. Rows let go here live on while a list handed
    // out earlier still holds them.
    m_rows = std::move(kept);
    return out;
}

// Makes the missing lines first, then joins everything under new headers. As the numbers are added
// only in the join, removing the first task makes no text anew: the lines that stood under [Task2]
// now go under [Task1].
QByteArray TaskListRows::text(const Rows &rows, const QString &path)
{
    for (const auto &r : rows) {
        if (r->made)
            continue;
        ProfileWriter lines(path);
        writeTask(lines, r->status, r->task);
        r->lines = lines.text();
        // Set last, so that a row whose text could not be finished is made again next time.
        r->made = true;
    }
    QByteArray out;
    // An estimate that avoids regrowing: 64 bytes for the list's own section and 16 per header
    // line, of which "[Task", "]" and the line end take 7.
    qsizetype size = 64;
    for (const auto &r : rows)
        size += r->lines.size() + 16;
    out.reserve(size);
    if (!rows.empty()) {
        ProfileWriter head(path);
        head.beginSection(TaskListSection);
        head.writeBool("Have", true);
        head.writeInteger("Count", static_cast<int32_t>(rows.size()));
        out += head.text();
    }
    int k = 0;
    for (const auto &r : rows) {
        // Must match what beginSection writes, or this text would differ from that of
        // buildTaskList for the same rows.
        out += '[';
        out += taskSection(++k).toLatin1();
        out += "]\n";
        out += r->lines;
    }
    return out;
}

QByteArray TaskListText(const TaskListSnapshot &rows, const QString &path)
{
    ProfileWriter file(path);
    buildTaskList(rows, file);
    return file.text();
}

// Reads the table, so unlike the overload for rows it belongs on the table's thread.
QByteArray TaskListText(const TaskTable &table, const QString &path)
{
    return TaskListText(SnapshotTaskList(table), path);
}

void WriteTaskListText(const QByteArray &text, const QString &path)
{
    WriteFileSafely(path, text.constData(), text.size());
}

void SaveTaskList(TaskTable &table, const QString &path)
{
    // Every section of the old file goes, whatever its name: the new content starts empty.
    ProfileWriter file(path);
    buildTaskList(SnapshotTaskList(table), file);
    // Must come before the loop: if it throws, the rows on screen still say "Running".
    file.save();
    for (int row = 0; row < table.rowCount(); ++row)
        if (table.status(row) == Status::Running)
            table.setStatus(row, Status::Waiting);
}

int32_t ReadCodecPreference(const QString &path)
{
    return ProfileFile(path).readInteger(QStringLiteral("Codec"), "AVI", 0);
}

void WriteCodecPreference(int32_t code, const QString &path)
{
    // ProfileFile starts from the file's present content, where ProfileWriter starts empty; that
    // is what keeps the other keys.
    ProfileFile file(path);
    file.writeInteger(QStringLiteral("Codec"), "AVI", code);
    file.save();
}

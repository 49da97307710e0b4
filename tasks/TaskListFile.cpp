#include "TaskListFile.h"

#include "Platform.h"
#include "ProfileFile.h"
#include "TaskTable.h"

#include <algorithm>
#include <cstdio>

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

void LoadTaskList(TaskTable &table, const QString &path)
{
    const ProfileFile file(path);
    const ProfileSection list = file.section(TaskListSection);
    if (!list.readBool("Have", false))
        return;
    const int count = std::min<int>(list.readInteger("Count", 0), static_cast<int>(file.sections().size()));
    char key[32];
    const auto item = [&key](const char *stem, int j) {
        std::snprintf(key, sizeof key, "%s%d", stem, j);
        return key;
    };
    for (int n = 1; n <= count; ++n) {
        const ProfileSection s = file.section(taskSection(n));
        auto task = std::make_unique<TTaskInfo>();
        const QString status = s.readString("Status", QString());
        task->ConvertTo = s.readString("ConvertTo", QString());
        task->TV = s.readString("TV", QString());
        task->Codec = s.readInteger("Codec", 0);
        task->X = s.readInteger("X", 0);
        task->Y = s.readInteger("Y", 0);
        task->Framerate = s.readFloat("Framerate", 0);
        task->Quality = s.readInteger("Quality", 0);
        task->RealFrame = s.readInteger("RealFrame", 0);
        task->Duration = s.readDateTimeOrNow("Duration");
        task->TotalLen = s.readInteger("TotalLen", 0);
        task->TotalFrame = s.readInteger("TotalFrame", 0);
        task->Task = s.readInteger("Task", 0);
        task->SourceX = s.readInteger("SourceX", 0);
        task->SourceY = s.readInteger("SourceY", 0);
        task->SourceFramerate = s.readFloat("SourceFramerate", 0);
        const int items = std::min(s.readInteger("ItemCount", 0), s.keyCount());
        for (int j = 1; j <= items; ++j) {
            auto i = std::make_unique<TItemInfo>();
            i->Source = s.readString(item("ItemSource", j), QString());
            i->Dest = s.readString(item("ItemDest", j), QString());
            i->FromTime = s.readInteger(item("ItemFromTime", j), 0);
            i->ToTime = s.readInteger(item("ItemToTime", j), 0);
            i->IsFull = s.readBool(item("ItemIsFull", j), true);
            i->TimeLen = s.readInteger(item("ItemTimeLen", j), 0);
            i->FrameLen = s.readInteger(item("ItemFrameLen", j), 0);
            task->Items.push_back(std::move(i));
        }
        // The row's cells (sources joined for Join, outputs joined for Split) follow from the
        // record; its Index is the record's new position.
        table.addTask(std::move(task), status);
    }
}

void SaveTaskList(TaskTable &table, const QString &path)
{
    // Every section of the old file goes, whatever its name: the new content starts empty.
    ProfileWriter file(path);
    int count = 0;
    for (int row = 0; row < table.rowCount(); ++row)
        if (table.status(row) != Status::Completed)
            ++count;
    if (count > 0) {
        file.beginSection(TaskListSection);
        file.writeBool("Have", true);
        file.writeInteger("Count", count);
    }

    static const TTaskInfo blank;
    char key[32];
    const auto item = [&key](const char *stem, int j) {
        std::snprintf(key, sizeof key, "%s%d", stem, j);
        return key;
    };
    int k = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.status(row) == Status::Completed)
            continue;
        file.beginSection(taskSection(++k));
        if (table.status(row) == Status::Running)
            table.setStatus(row, Status::Waiting);
        const TTaskInfo *record = table.record(row);
        const TTaskInfo &t = record ? *record : blank;
        file.writeString("Status", table.status(row));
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
        file.writeInteger("ItemCount", static_cast<int32_t>(t.Items.size()));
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
    file.save();
}

int32_t ReadCodecPreference(const QString &path)
{
    return ProfileFile(path).readInteger(QStringLiteral("Codec"), "AVI", 0);
}

void WriteCodecPreference(int32_t code, const QString &path)
{
    ProfileFile file(path);
    file.writeInteger(QStringLiteral("Codec"), "AVI", code);
    file.save();
}

// Loads a task-list file of 10,000 tasks (Convert, Split and Join mixed) into a fresh table and
// saves it back over the same file, printing both times. Usage: tasklistbench [task count]
#include "TaskListFile.h"
#include "TaskTable.h"
#include "TimeOfDay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {

std::unique_ptr<TTaskInfo> makeTask(int n)
{
    auto t = std::make_unique<TTaskInfo>();
    t->Task = n % 3 + 1;
    t->ConvertTo = QStringLiteral("MPEG-2");
    t->TV = QStringLiteral("PAL");
    t->X = 720;
    t->Y = 576;
    t->Framerate = 25;
    t->RealFrame = 4500 + n;
    t->Duration = SecondsToTime(180);
    t->TotalLen = 600;
    t->TotalFrame = 15000;
    t->SourceX = 640;
    t->SourceY = 480;
    t->SourceFramerate = 29.97;
    const int items = t->Task == TaskConvert ? 1 : 3;
    for (int j = 0; j < items; ++j) {
        auto item = std::make_unique<TItemInfo>();
        item->Source = QStringLiteral("/home/user/videos/source %1-%2.avi").arg(n).arg(j);
        item->Dest = QStringLiteral("/home/user/videos/output %1-%2.mpg").arg(n).arg(j);
        item->FromTime = 60 * j;
        item->ToTime = 60 * j + 60;
        item->IsFull = t->Task == TaskJoin;
        t->Items.push_back(std::move(item));
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TarnelTaskList.ini"));

    QTreeWidget view;
    TaskTable::setUpColumns(&view);
    TaskInfoList tasks;
    TaskTable table(&view, &tasks);
    for (int n = 0; n < count; ++n)
        table.addTask(makeTask(n), n % 7 == 0 ? Status::Stopped : Status::Waiting);

    SaveTaskList(table, path);

    // As in a run of the program: loaded at start into a fresh table, saved over the same file
    // at close.
    QTreeWidget loadedView;
    TaskTable::setUpColumns(&loadedView);
    loadedView.setUniformRowHeights(true);
    TaskInfoList loadedTasks;
    TaskTable loaded(&loadedView, &loadedTasks);
    QElapsedTimer timer;
    timer.start();
    LoadTaskList(loaded, path);
    const qint64 loadMs = timer.elapsed();
    timer.restart();
    SaveTaskList(loaded, path);
    const qint64 saveMs = timer.elapsed();

    std::printf("tasks: %d (%d rows loaded), file: %lld bytes\n", count, loaded.rowCount(),
                static_cast<long long>(QFileInfo(path).size()));
    std::printf("load: %lld ms\nsave: %lld ms\n", static_cast<long long>(loadMs),
                static_cast<long long>(saveMs));
    return loaded.rowCount() == count ? 0 : 1;
}

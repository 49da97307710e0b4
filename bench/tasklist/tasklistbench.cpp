// Loads a task-list file of 10,000 tasks (Convert, Split and Join mixed) into a fresh table and
// saves it back over the same file, printing both times. Usage: tasklistbench [task count]
//
// With --during-conversion SOURCE [--no-saves]: converts SOURCE to DVD PAL with the real engine,
// letting events run in the progress callback as the window does, while a task of the table
// changes status every 250 ms and the queue is saved after each change; prints the largest gap
// between two ticks of a 10 ms timer (the window's largest event gap) and the saves made.
#include "MclDef.h"
#include "TaskListAutosave.h"
#include "TaskListFile.h"
#include "TaskTable.h"
#include "TaskView.h"
#include "TimeOfDay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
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

MclHandle s_list = 0;

void source(MclHandle src, int32_t index)
{
    char name[MCL_LIST_NAME_SIZE] = {};
    if (MclListGetName(s_list, index, name) != 0)
        MclSourceSetFile(src, name);
    else
        MclSourceFinished(src);
}
void frames(int32_t, int32_t, int32_t) {}
void progress(int32_t, int32_t, int32_t, int32_t) { QCoreApplication::processEvents(); }
void error(int32_t, int32_t, int32_t *result) { *result = MCL_ERROR_END_CONVERSION; }

int duringConversion(const QString &input, int count, bool saves)
{
    QTemporaryDir dir;
    QTreeView view;
    QueueModel queue;
    SetUpTaskView(&view, &queue);
    TaskInfoList tasks;
    TaskTable table(&queue, &tasks, view.selectionModel());
    for (int n = 0; n < count; ++n)
        table.addTask(makeTask(n), Status::Waiting);
    TaskListAutosave autosave(table, dir.filePath(QStringLiteral("TarnelTaskList.ini")));
    int written = 0;
    QObject::connect(&autosave, &TaskListAutosave::written, [&](const QString &) { ++written; });

    QElapsedTimer textTimer;
    textTimer.start();
    const TaskListSnapshot rows = SnapshotTaskList(table);
    const qint64 snapshotMs = textTimer.elapsed();
    const QByteArray text = TaskListText(rows);
    const qint64 textMs = textTimer.elapsed() - snapshotMs;
    // What autosave does after the first save: one row changed, the rest taken as they were.
    TaskListRows saved;
    TaskListRows::text(saved.take(table));
    table.setStatus(1, Status::Stopped);
    textTimer.restart();
    const TaskListRows::Rows again = saved.take(table);
    const qint64 againNs = textTimer.nsecsElapsed();
    const QByteArray againText = TaskListRows::text(again);
    const qint64 againTextMs = textTimer.elapsed() - againNs / 1000000;
    table.setStatus(1, Status::Waiting);

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 maxGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            maxGap = std::max(maxGap, now - last);
        last = now;
    });
    QTimer changer;
    changer.setInterval(250);
    int flips = 0;
    QObject::connect(&changer, &QTimer::timeout, [&] {
        table.setStatus(0, ++flips % 2 ? Status::Running : Status::Waiting);
        if (saves)
            autosave.changed();
    });

    // The window's autosave has had the queue since it was loaded.
    autosave.flush();
    const MclHandle engine = MclCreate();
    s_list = MclListCreate();
    MclListAdd(s_list, input.toUtf8().constData(), MCL_LIST_ADD_ALL, 0, 0);
    MclAssignVideoSource(engine, source);
    MclAssignVideoFunc(engine, frames);
    MclAssignAudioSource(engine, source);
    MclAssignAudioFunc(engine, frames);
    MclAssignProgress(engine, progress);
    MclAssignError(engine, error);
    const QByteArray output = dir.filePath(QStringLiteral("out.mpg")).toUtf8();
    MclVideoSetFileName(engine, output.constData());
    MclAudioSetFileName(engine, output.constData());
    MclVideoSetKeepDuration(engine, -1);
    MclSetFormatPreset(engine, MCL_PRESET_DVD, MCL_TV_PAL);
    MclVideoSetAspectRatio(engine, MCL_ASPECT_4_3);
    MclVideoSetQuality(engine, 0);

    clock.start();
    ticker.start();
    changer.start();
    const int32_t result = MclConvert(engine);
    const qint64 wallMs = clock.elapsed();
    ticker.stop();
    changer.stop();
    autosave.flush();
    MclListFree(s_list);
    MclFree(engine);
    std::printf("tasks: %d, file: %lld bytes, rows copied in %lld ms (event thread), text made in %lld ms (worker)\n",
                count, static_cast<long long>(text.size()), static_cast<long long>(snapshotMs), static_cast<long long>(textMs));
    std::printf("one row changed: rows taken in %.1f ms (event thread), text made in %lld ms (worker)\n",
                double(againNs) / 1e6, static_cast<long long>(againTextMs));
    std::printf("conversion: %s in %lld ms, status changes: %d, saves: %d\nmax_event_gap_ms=%.1f\n",
                result == 0 ? "done" : "failed", static_cast<long long>(wallMs), flips, written, double(maxGap) / 1e6);
    return result == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--during-conversion")); at > 0 && at + 1 < args.size()) {
        const QStringList rest = args.mid(1).filter(QRegularExpression(QStringLiteral("^\\d+$")));
        return duringConversion(args[at + 1], rest.isEmpty() ? 100 : rest.first().toInt(),
                                !args.contains(QStringLiteral("--no-saves")));
    }
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("TarnelTaskList.ini"));

    QTreeView view;
    QueueModel queue;
    SetUpTaskView(&view, &queue);
    TaskInfoList tasks;
    TaskTable table(&queue, &tasks, view.selectionModel());
    for (int n = 0; n < count; ++n)
        table.addTask(makeTask(n), n % 7 == 0 ? Status::Stopped : Status::Waiting);

    SaveTaskList(table, path);

    // As in a run of the program: loaded at start into a fresh table, saved over the same file
    // at close.
    QTreeView loadedView;
    QueueModel loadedQueue;
    SetUpTaskView(&loadedView, &loadedQueue);
    loadedView.setUniformRowHeights(true);
    TaskInfoList loadedTasks;
    TaskTable loaded(&loadedQueue, &loadedTasks, loadedView.selectionModel());
    QElapsedTimer timer;
    timer.start();
    LoadTaskList(loaded, path);
    const qint64 readMs = timer.elapsed();
    // The window's autosave takes the loaded rows as it is made.
    TaskListAutosave autosave(loaded, path);
    const qint64 loadMs = timer.elapsed();
    autosave.flush();
    autosave.stop();
    timer.restart();
    SaveTaskList(loaded, path);
    const qint64 saveMs = timer.elapsed();

    std::printf("tasks: %d (%d rows loaded), file: %lld bytes\n", count, loaded.rowCount(),
                static_cast<long long>(QFileInfo(path).size()));
    std::printf("load: %lld ms (file read %lld ms, autosave taking the rows %lld ms)\nsave: %lld ms\n",
                static_cast<long long>(loadMs), static_cast<long long>(readMs),
                static_cast<long long>(loadMs - readMs),
                static_cast<long long>(saveMs));
    return loaded.rowCount() == count ? 0 : 1;
}

// A queue runner with the controls it drives and the scripted platform, for any engine,
// without the main window. closeWindow() plays the main window's close: the question, then the
// abort and the save, each recorded in `events`.
#pragma once

#include "ControlsView.h"
#include "MclDef.h"
#include "QueueRunner.h"
#include "ScriptedPlatform.h"
#include "TaskTable.h"
#include "TaskView.h"
#include "TimeOfDay.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <memory>

struct RunnerWidgets {
    ScriptedPlatform platform;
    ConvertState state;
    QWidget window;
    QTreeView *view = new QTreeView(&window);
    QueueModel queue;
    QPushButton *btnExecute = new QPushButton(QStringLiteral("Execute"), &window);
    QCheckBox *CheckBox2 = new QCheckBox(QStringLiteral("Shut down PC when done"), &window);
    QAction Execute2{QStringLiteral("Execute")}, CodecSetting{QStringLiteral("Setting")},
        CodecSetting2{QStringLiteral("Setting")}, ExeFirst{QStringLiteral("Execute it only")},
        ExeFirst2{QStringLiteral("Execute it only")}, Resume1{QStringLiteral("Resume")},
        Resume2{QStringLiteral("Resume")}, Stop1{QStringLiteral("Stop")}, Stop2{QStringLiteral("Stop")};
    QLabel *LFileName = new QLabel(&window), *LStatus = new QLabel(&window), *LProcess = new QLabel(&window),
           *LUseTime = new QLabel(&window), *LLeftTime = new QLabel(&window), *LFrames = new QLabel(&window);
    QProgressBar *ProgressBar1 = new QProgressBar(&window);
    QTimer Timer1;
    TaskTable table{&queue, &state.TaskInfoList, nullptr};
    std::unique_ptr<QueueRunner> runner;

    QStringList changes;         // the rows' statuses each time the runner reported a change
    QStringList events;          // "close", "save", "powerOff" in the order they happened
    QStringList statusesAtClose; // the rows' statuses when the last close began
    QStringList savedStatuses;   // the rows' statuses as the last save wrote them
    bool windowClosed = false;

    explicit RunnerWidgets(MclHandle engine)
    {
        SetUpTaskView(view, &queue);
        table = TaskTable(&queue, &state.TaskInfoList, view->selectionModel());
        ProgressBar1->setRange(0, 100);
        Timer1.setInterval(1000);
        state.EngineHandle = engine;
        RunnerControls c;
        c.owner = &window;
        c.btnExecute = btnExecute;
        c.Execute2 = &Execute2;
        c.CodecSetting = &CodecSetting;
        c.CodecSetting2 = &CodecSetting2;
        c.ExeFirst = &ExeFirst;
        c.ExeFirst2 = &ExeFirst2;
        c.Resume1 = &Resume1;
        c.Resume2 = &Resume2;
        c.Stop1 = &Stop1;
        c.Stop2 = &Stop2;
        c.CheckBox2 = CheckBox2;
        c.LFileName = LFileName;
        c.LStatus = LStatus;
        c.LProcess = LProcess;
        c.LUseTime = LUseTime;
        c.LLeftTime = LLeftTime;
        c.LFrames = LFrames;
        c.ProgressBar1 = ProgressBar1;
        c.Timer1 = &Timer1;
        c.closeMainWindow = [this] { closeWindow(); };
        RunnerHooks hooks;
        hooks.queueChanged = [this] { changes << statuses().join(QLatin1Char(' ')); };
        runner = std::make_unique<QueueRunner>(state, std::make_unique<ControlsView>(c), table, hooks);
        QObject::connect(&Timer1, &QTimer::timeout, [this] { runner->Timer1Timer(); });
        platform.onPowerOff = [this] { events << QStringLiteral("powerOff"); };
    }

    // The main window's close: question when a run is going on, then abort and save.
    bool closeWindow()
    {
        events << QStringLiteral("close");
        statusesAtClose = statuses();
        if (!runner->confirmClose())
            return false;
        runner->windowClosing();
        events << QStringLiteral("save");
        savedStatuses.clear();
        for (int r = 0; r < table.rowCount(); ++r) {
            if (table.status(r) == Status::Running)
                table.setStatus(r, Status::Waiting);
            savedStatuses << table.status(r);
        }
        windowClosed = true;
        runner->windowClosed();
        return true;
    }

    // A task of `kind` with one item per source; items from `from` to `to` seconds unless full.
    int addTask(int32_t kind, const QStringList &sources, const QStringList &dests, int32_t realFrame,
                const QString &status = Status::Waiting, const QString &convertTo = QStringLiteral("DVD"))
    {
        auto task = std::make_unique<TTaskInfo>();
        task->ConvertTo = convertTo;
        task->TV = QStringLiteral("PAL");
        task->X = 720;
        task->Y = 576;
        task->Framerate = 25;
        task->SourceX = 720;
        task->SourceY = 576;
        task->Task = kind;
        task->RealFrame = realFrame;
        task->Duration = SecondsToTime(60);
        for (int i = 0; i < sources.size(); ++i) {
            auto item = std::make_unique<TItemInfo>();
            item->Source = sources[i];
            item->Dest = dests.value(i, dests.value(0));
            item->IsFull = true;
            task->Items.push_back(std::move(item));
        }
        return table.addTask(std::move(task), status);
    }
    int addConvert(const QString &name, int32_t realFrame = 100, const QString &status = Status::Waiting)
    {
        return addTask(TaskConvert, {QStringLiteral("/src/%1.avi").arg(name)},
                       {QStringLiteral("/out/%1.mpg").arg(name)}, realFrame, status);
    }
    // A Split of /src/<name>.avi into clips of 10 s each, outputs /out/<name>(i).mpg.
    int addSplit(const QString &name, int clips, int32_t realFrame = 100)
    {
        QStringList sources, dests;
        for (int i = 1; i <= clips; ++i) {
            sources << QStringLiteral("/src/%1.avi").arg(name);
            dests << QStringLiteral("/out/%1(%2).mpg").arg(name).arg(i);
        }
        const int row = addTask(TaskSplit, sources, dests, realFrame);
        for (int i = 0; i < clips; ++i) {
            auto &item = *table.record(row)->Items[static_cast<size_t>(i)];
            item.IsFull = false;
            item.FromTime = 10 * i;
            item.ToTime = 10 * (i + 1);
        }
        return row;
    }

    QStringList statuses() const
    {
        QStringList out;
        for (int r = 0; r < table.rowCount(); ++r)
            out << table.status(r);
        return out;
    }
    void select(int row) { table.selectRow(row); runner->ListView1SelectItem(); }
    // Selects the running task's row wherever it is now.
    void selectRunning() { select(runner->FindTaskRow()); }
};

// Tasks made without a dialog follow the dialogs' rules; a task table without a view keeps its
// rows in memory by the same rules; the queue runner drives any view.
#include "FakeMcl.h"
#include "QueueRunner.h"
#include "RunnerView.h"
#include "TaskBuild.h"
#include "TaskListFile.h"
#include "TaskTable.h"
#include "TimeOfDay.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
// The one length fills both the length and the seconds field, so a source built here cannot have
// two that disagree. Frames stay 0 unless a test needs frame estimates.
SourceFacts facts(const QString &path, int32_t length, int32_t frames = 0, int width = 640, int height = 480,
                  double rate = 25)
{
    SourceFacts s;
    s.path = path;
    s.length = length;
    s.seconds = length;
    s.frames = frames;
    s.width = width;
    s.height = height;
    s.frameRate = rate;
    return s;
}

// Records what the runner shows.
class RecordingView final : public RunnerView {
public:
    // Row and status go into one string, such as "1 Running", so a single list comparison checks
    // the order across all rows.
    QStringList statuses;
    QList<bool> executeStates;
    QStringList texts;
    bool enabled = true;
    void showText(ProgressText which, const QString &text) override
    {
        // Only the status line is recorded; texts for the other progress fields are dropped, so a
        // test cannot look for them here.
        if (which == ProgressText::Status)
            texts << text;
    }
    void showPercent(int) override {}
    void rowStatusChanged(int row, const QString &status) override { statuses << QStringLiteral("%1 %2").arg(row).arg(status); }
    void setExecuteEnabled(bool on) override
    {
        // The state is kept as well as logged, because executeEnabled() has to answer with what
        // was last set.
        enabled = on;
        executeStates << on;
    }
    bool executeEnabled() const override { return enabled; }
    void showItemMenus(const ItemMenus &) override {}
    void disableExecuteOnly() override {}
    void startClock() override {}
    void stopClock() override {}
};
} // namespace

// Qt Test runs each slot once per row that the slot of the same name ending in _data adds, and
// QFETCH finds a column by its name and exact type. A renamed slot or column must therefore change
// in both places.
class TstTaskBuild : public QObject {
    Q_OBJECT

private slots:
    // The Split dialog's default layout: even steps rounded half to even, the last clip up to
    // the end, and no empty clips when there are more clips than seconds.
    void defaultClips_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("clips");
        QTest::addColumn<QString>("ranges");
        // 100 / 3 is 33.33, which rounds to a step of 33, so three equal steps stop at 99.
        QTest::addRow("100 s into 3") << 100 << 3 << "0-33 33-66 66-99";
        // 10 / 4 is 2.5, a tie that goes to the even 2. Rounding halves up would give 3 and quite
        // different ranges.
        QTest::addRow("10 s into 4, 2.5 to 2") << 10 << 4 << "0-2 2-4 4-6 6-8";
        // Here the tie 3.5 goes up to the even 4. The second clip would then run to 8, so it is
        // cut at the source's end, 7.
        QTest::addRow("7 s into 2, 3.5 to 4") << 7 << 2 << "0-4 4-7";
        // 0.75 rounds to 1, so three clips already fill the 3 seconds. A fourth would start at the
        // end, and is left out.
        QTest::addRow("3 s into 4") << 3 << 4 << "0-1 1-2 2-3";
        QTest::addRow("one clip") << 61 << 1 << "0-61";
    }
    void defaultClips()
    {
        QFETCH(int, length);
        QFETCH(int, clips);
        QFETCH(QString, ranges);
        QStringList got;
        for (const ClipRange &c : DefaultClips(facts(QStringLiteral("/v/a.avi"), length), clips, QStringLiteral("DVD")))
            got << QStringLiteral("%1-%2").arg(c.from).arg(c.to);
        QCOMPARE(got.join(QLatin1Char(' ')), ranges);
    }

    // Output names as the dialogs propose them.
    void outputNames()
    {
        // The dot in the folder name must survive; only dots in the file name turn into
        // underscores. The old extension stays in the name, so clip.avi and clip.mp4 do not
        // propose the same output.
        QCOMPARE(ConvertOutputName(QStringLiteral("/v/my.trip/clip.avi"), QStringLiteral("DVD")),
                 QStringLiteral("/v/my.trip/clip_avi.mpg"));
        QCOMPARE(ConvertOutputName(QStringLiteral("/v/clip.x.mp4"), QStringLiteral("AVI")), QStringLiteral("/v/clip_x_mp4.avi"));
        // The clip number goes in brackets after the rewritten name, which keeps the clips of one
        // source apart.
        QCOMPARE(ClipOutputName(QStringLiteral("/v/talk.show.avi"), 2, QStringLiteral("VCD")),
                 QStringLiteral("/v/talk_show_avi(2).mpg"));
        QCOMPARE(ClipOutputName(QStringLiteral("/v/talk.avi"), 1, QStringLiteral("AVI")), QStringLiteral("/v/talk_avi(1).avi"));
    }

    // Settings the panel could never hold are refused.
    void settingsProblems_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("good");
        QTest::addRow("dvd") << "DVD" << 0 << 0.0 << true;
        // Zero width passes for DVD in the row above, while any explicit one, even a plausible
        // 352, is expected to be refused.
        QTest::addRow("dvd with a size") << "DVD" << 352 << 0.0 << false;
        // 1024 is accepted here and 1025 refused in the next row, which pins the limit from both
        // sides.
        QTest::addRow("mpeg-1 sized") << "MPEG-1" << 1024 << 600.0 << true;
        QTest::addRow("too wide") << "MPEG-2" << 1025 << 0.0 << false;
        // A rate of 0.5 is refused although 0 passes in other rows: zero counts as no rate given,
        // not as a very low one.
        QTest::addRow("rate too low") << "AVI" << 0 << 0.5 << false;
        QTest::addRow("unknown target") << "VHS" << 0 << 0.0 << false;
    }
    void settingsProblems()
    {
        QFETCH(QString, target);
        QFETCH(int, width);
        QFETCH(double, rate);
        QFETCH(bool, good);
        OutputSettings s;
        s.target = target;
        s.width = width;
        s.frameRate = rate;
        // Only the presence of a problem text is compared, so its wording can change without
        // touching this test.
        QCOMPARE(SettingsProblem(s).isEmpty(), good);
    }

    // A Convert task's estimates and sizes are those of the Convert dialog and the transfer.
    void convertTask_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("tv");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("realFrame");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("full");
        // 30 of the 60 seconds are converted, so the estimate is half the frames: 1500 * 30 / 60 =
        // 750. Size and rate come from the target and TV system, not from the 640x480 source.
        QTest::addRow("dvd ntsc, a range") << "DVD" << "NTSC" << 10 << 40 << 1500 << 750 << 720 << 480 << 30.0 << false;
        // 1799 * 7 / 60 is 209.88. The expected 210 shows that the estimate is rounded; cutting
        // off the fraction would give 209.
        QTest::addRow("vcd pal, 209.88 to 210") << "VCD" << "PAL" << 0 << 7 << 1799 << 210 << 352 << 288 << 25.0 << false;
        // The range covers the whole source, so every frame counts and the item is marked full.
        // Size and rate are the source's own, even with PAL set.
        QTest::addRow("mpeg-2 whole, source size") << "MPEG-2" << "PAL" << 0 << 60 << 1500 << 1500 << 640 << 480 << 29.97 << true;
    }
    void convertTask()
    {
        QFETCH(QString, target);
        QFETCH(QString, tv);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, frames);
        QFETCH(int, realFrame);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(double, rate);
        QFETCH(bool, full);
        OutputSettings s;
        s.target = target;
        s.tv = tv;
        const auto task = MakeConvertTask(s, facts(QStringLiteral("/v/a.avi"), 60, frames, 640, 480, 29.97), from, to,
                                          QStringLiteral("/o/a.mpg"));
        QCOMPARE(task->Task, int32_t(TaskConvert));
        QCOMPARE(task->RealFrame, realFrame);
        QCOMPARE(task->X, x);
        QCOMPARE(task->Y, y);
        QCOMPARE(task->Framerate, rate);
        QCOMPARE(task->TV, tv);
        // The task holds its duration as text, so it is turned back into seconds before it is
        // compared with the range.
        QCOMPARE(TimeToSeconds(task->Duration), to - from);
        QCOMPARE(task->Items.front()->IsFull, full);
        QCOMPARE(task->SourceFramerate, 29.97);
    }

    // A table without a view: rows added, moved, removed and saved as the window's are.
    void memoryTable()
    {
        // The table is given a pointer to this list, so the list is declared first and destroyed
        // last.
        TaskInfoList tasks;
        TaskTable table(&tasks);
        OutputSettings s;
        for (const char *name : {"a", "b", "c"})
            table.addTask(MakeConvertTask(s, facts(QStringLiteral("/v/%1.avi").arg(QLatin1String(name)), 10, 250), 0, 10,
                                          QStringLiteral("/o/%1.mpg").arg(QLatin1String(name))),
                          Status::Waiting);
        QCOMPARE(table.rowCount(), 3);
        QCOMPARE(table.selectedRow(), -1);
        table.moveUp(2);   // a c b
        table.moveDown(0); // c a b
        table.setStatus(0, Status::Completed);
        table.removeRow(2); // c a
        QCOMPARE(table.cell(0, TaskColumn::SourceFile), QStringLiteral("/v/c.avi"));
        QCOMPARE(table.cell(1, TaskColumn::OutputFile), QStringLiteral("/o/a.mpg"));
        // Row 0 was set to Completed after the moves, so the first waiting row is the next one.
        QCOMPARE(table.firstWaitingRow(), 1);
        // The record is checked besides the cells, to show that moves and removals carry the task
        // itself along.
        QCOMPARE(table.record(1)->Items.front()->Source, QStringLiteral("/v/a.avi"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.ini"));
        SaveTaskList(table, path);
        TaskInfoList loadedTasks;
        TaskTable loaded(&loadedTasks);
        LoadTaskList(loaded, path);
        QCOMPARE(loaded.rowCount(), 1); // the completed row is not kept
        QCOMPARE(loaded.cell(0, TaskColumn::SourceFile), QStringLiteral("/v/a.avi"));
    }

    // The runner over a view of its own and a table in memory: statuses reach the view in
    // order, and Execute is off exactly while the run goes on.
    void runnerOverAnyView()
    {
        FakeMcl &fake = FakeMcl::reset();
        ConvertState state;
        state.EngineHandle = MclCreate();
        TaskTable table(&state.TaskInfoList);
        OutputSettings s;
        for (const char *name : {"a", "b"})
            table.addTask(MakeConvertTask(s, facts(QStringLiteral("/v/%1.avi").arg(QLatin1String(name)), 10, 250), 0, 10,
                                          QStringLiteral("/o/%1.mpg").arg(QLatin1String(name))),
                          Status::Waiting);
        // One scripted conversion per row, in queue order. The first reaches all 250 frames that
        // the source facts give; the second fails at its end with a message that must come through
        // to the view.
        fake.conversions.enqueue(FakeConversion::upTo(250));
        fake.conversions.enqueue(FakeConversion::upTo(250).failAtEnd(5, QStringLiteral("Disk full")));
        RecordingView view;
        QueueRunner runner(state, view, table);
        // The checks follow without waiting for events, so they rely on the whole run being over
        // when this call returns.
        runner.btnExecuteClick();
        QCOMPARE(view.statuses, (QStringList{"0 Running", "0 Completed", "1 Running", "1 Failed"}));
        // Exactly one switch off and one on: enabling the button between the two tasks would add
        // entries and fail here.
        QCOMPARE(view.executeStates, (QList<bool>{false, true}));
        QVERIFY(view.texts.contains(QStringLiteral("Conversion failed: Disk full")));
        // The status must also be in the table, not just reported to the view.
        QCOMPARE(table.status(1), Status::Failed);
    }
};

// This main creates a QCoreApplication, so no test here may make a widget.
QTEST_GUILESS_MAIN(TstTaskBuild)
#include "tst_taskbuild.moc"

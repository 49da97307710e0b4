// The main window's task-list commands, with their dialogs answered from inside their modal
// loops, against the scripted fake engine and platform.
#include "DialogTest.h"
#include "ModalDriver.h"
#include "TaskTransfer.h"
#include "TimeOfDay.h"
#include "TimePicker.h"
#include "UnitAbout.h"
#include "UnitBatch.h"
#include "UnitConvert.h"
#include "UnitInput.h"
#include "UnitJoin.h"
#include "UnitSplit.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// 46800 seconds: one such source fits into a day, but two make 93600, which is over the 86400
// seconds a time of day can hold.
constexpr int ThirteenHours = 13 * 3600;

// One main window with its fake engine, scripted platform and dialog driver. Members are destroyed
// in reverse order, so the driver goes first and the form goes before the fixture whose engine it
// uses.
struct Window {
    DialogFixture f;
    TFormConvert form;
    ModalDriver driver;

    Window() { form.state().EngineHandle = f.engine; }
    // Actions capture the test's variables by reference, so one that no dialog took is thrown away
    // here and cannot run later on variables that are gone.
    ~Window() { driver.dropPending(); }

    TaskTable &table() { return form.table(); }
    ScriptedPlatform &sp() { return f.sp(); }

    // A record added straight to the table, as the task-list file would.
    int add(int32_t kind, const QStringList &sources, const QStringList &dests, const QString &status,
            int seconds = 60)
    {
        auto t = std::make_unique<TTaskInfo>();
        t->Task = kind;
        t->ConvertTo = QStringLiteral("DVD");
        t->TV = QStringLiteral("NTSC");
        // The target size differs from the source size below, so a test can tell which of the two
        // a row shows: 720x480 is the target and 320x240 the source.
        t->X = 720;
        t->Y = 480;
        t->Framerate = 30;
        t->SourceX = 320;
        t->SourceY = 240;
        t->SourceFramerate = 25;
        t->TotalLen = seconds;
        // Matches the source rate of 25: the default 60 seconds give 1500 frames, the numbers the
        // tests also give to their probed sources.
        t->TotalFrame = seconds * 25;
        t->RealFrame = seconds * 25;
        t->Duration = SecondsToTime(seconds);
        // Sources and outputs are paired by position, so dests needs an entry for each source. A
        // Join therefore repeats its one output, and a Split its one source.
        for (qsizetype i = 0; i < sources.size(); ++i) {
            auto item = std::make_unique<TItemInfo>();
            item->Source = sources[i];
            item->Dest = dests[i];
            item->ToTime = seconds;
            // A Split's items are parts of a source, so they are not marked as full; those of the
            // other two kinds are.
            item->IsFull = kind != TaskSplit;
            // Only a Join's items carry their own length in seconds and frames.
            if (kind == TaskJoin) {
                item->TimeLen = seconds;
                item->FrameLen = seconds * 25;
            }
            t->Items.push_back(std::move(item));
        }
        return table().addTask(std::move(t), status);
    }
    // The name gives both paths: "a" reads /v/a.avi and writes /out/a.mpg. No dialog or probing is
    // involved, so any status can be set up directly.
    int addConvert(const QString &name, const QString &status = Status::Waiting)
    {
        return add(TaskConvert, {QStringLiteral("/v/%1.avi").arg(name)}, {QStringLiteral("/out/%1.mpg").arg(name)},
                   status);
    }

    // Runs the command with `action` answering its dialog; the number of dialogs that opened.
    int run(void (TFormConvert::*command)(), ModalDriver::Action action)
    {
        // The driver counts answered dialogs over its whole life, so the count from before is
        // subtracted to get those of this command alone.
        const int before = driver.answered();
        // The action has to be queued first: the command does not return until its dialog has
        // closed, so there is no later moment to answer it.
        driver.onNextModal(std::move(action));
        (form.*command)();
        // If no dialog opened, the action is still waiting and would answer the next one by
        // mistake. In that case the result is 0.
        driver.dropPending();
        return driver.answered() - before;
    }

    // A Convert task added through its dialog from a probed source.
    void addConvertThroughDialog(const QString &path, int seconds = 60)
    {
        // The source must be known to the fake engine before the dialog asks about it. The frame
        // count again follows 25 frames per second.
        f.source(path, seconds, seconds * 25);
        run(&TFormConvert::btnConvertClick, [&](QWidget *w) {
            auto *d = qobject_cast<TFormInput *>(w);
            QVERIFY(d);
            // The file answer is queued before the click, since BitBtn1 asks for the file and
            // reads the answer during the click itself. BitBtn5 then accepts the dialog.
            sp().openAnswers << path;
            d->BitBtn1->click();
            d->BitBtn5->click();
        });
    }

    QStringList cells(int row)
    {
        // Reads every column, including the hidden Index, so a comparison of two such lists covers
        // the whole row.
        QStringList out;
        for (int c = 0; c < TaskColumn::Count; ++c)
            out << form.table().cell(row, c);
        return out;
    }
    QString indexes()
    {
        // The Index cells from top to bottom, such as "0 1 2". One text shows both which rows are
        // left and what order they are in.
        QStringList out;
        for (int r = 0; r < form.table().rowCount(); ++r)
            out << form.table().cell(r, TaskColumn::Index);
        return out.join(QLatin1Char(' '));
    }
};

// Everything a record holds, as one text.
QString recordText(const TTaskInfo &t)
{
    // Taken before and after a command to show that a record was left alone. A row's status and
    // place are not part of it, so tests check cells or indexes as well.
    QString text = QStringLiteral("%1 %2 %3 %4x%5@%6 q%7 rf%8 d%9 tl%10 tf%11 k%12 s%13x%14@%15")
                       .arg(t.ConvertTo)
                       .arg(t.Codec)
                       .arg(t.TV)
                       .arg(t.X)
                       .arg(t.Y)
                       .arg(t.Framerate)
                       .arg(t.Quality)
                       .arg(t.RealFrame)
                       .arg(TimeToSeconds(t.Duration))
                       .arg(t.TotalLen)
                       .arg(t.TotalFrame)
                       .arg(t.Task)
                       .arg(t.SourceX)
                       .arg(t.SourceY)
                       .arg(t.SourceFramerate);
    // The items are included in their order, so replaced, added or reordered items also change the
    // text.
    for (const auto &i : t.Items)
        text += QStringLiteral(" [%1>%2 %3-%4 %5 %6 %7]")
                    .arg(i->Source, i->Dest)
                    .arg(i->FromTime)
                    .arg(i->ToTime)
                    .arg(i->IsFull)
                    .arg(i->TimeLen)
                    .arg(i->FrameLen);
    return text;
}

} // namespace

class TestTaskCommands : public QObject {
    Q_OBJECT

private slots:
    // Catches an accepted dialog not becoming a record and a selected "Waiting" row with the
    // kind's cells, or the wrong Task value for a kind (Join is 2, Split is 3).
    void addEachKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("task");
        QTest::addColumn<QStringList>("cells");
        // Dots inside the source's file name become underscores and the old extension is kept as
        // part of the name: a.b.avi gives a_b_avi.mpg.
        QTest::addRow("Convert") << "Convert" << 1
                                 << QStringList{"/v/a.b.avi", "/v/a_b_avi.mpg", "DVD", "Convert", "Waiting",
                                                "0:01:00", "720x480", "30", "0"};
        // A new Split starts with two clips, numbered in their names and joined with a semicolon
        // in one cell. The source is shown once and the Duration is that of the whole source.
        QTest::addRow("Split") << "Split" << 3
                               << QStringList{"/v/s.avi", "/v/s_avi(1).mpg;/v/s_avi(2).mpg", "DVD", "Split",
                                              "Waiting", "0:01:00", "720x480", "30", "0"};
        // The lengths add up, 60 + 30 = 90 seconds, shown as 0:01:30. The output takes its name
        // from the first source.
        QTest::addRow("Join") << "Join" << 2
                              << QStringList{"/v/a.avi;/v/b.avi", "/v/a_avi.mpg", "DVD", "Join", "Waiting",
                                             "0:01:30", "720x480", "30", "0"};
    }
    void addEachKind()
    {
        QFETCH(QString, kind);
        QFETCH(int, task);
        QFETCH(QStringList, cells);
        Window w;
        // All the sources are set up for each kind; those a kind does not open are simply left
        // unused.
        w.f.source(QStringLiteral("/v/a.b.avi"), 60, 1500);
        w.f.source(QStringLiteral("/v/s.avi"), 60, 1500);
        w.f.source(QStringLiteral("/v/a.avi"), 60, 1500);
        w.f.source(QStringLiteral("/v/b.avi"), 30, 750);
        int dialogs = 0;
        if (kind == QLatin1String("Convert")) {
            dialogs = w.run(&TFormConvert::btnConvertClick, [&](QWidget *dw) {
                auto *d = qobject_cast<TFormInput *>(dw);
                QVERIFY(d);
                w.sp().openAnswers << "/v/a.b.avi";
                d->BitBtn1->click();
                d->BitBtn5->click();
            });
        } else if (kind == QLatin1String("Split")) {
            dialogs = w.run(&TFormConvert::btnSplitClick, [&](QWidget *dw) {
                auto *d = qobject_cast<TFormSplit *>(dw);
                QVERIFY(d);
                w.sp().openAnswers << "/v/s.avi";
                d->BitBtn1->click();
                d->BitBtn5->click();
            });
        } else {
            dialogs = w.run(&TFormConvert::btnJoinClick, [&](QWidget *dw) {
                auto *d = qobject_cast<TFormJoin *>(dw);
                QVERIFY(d);
                // Two answers for two clicks on BitBtn1, taken in the order in which they were
                // queued. The first decides the output's name.
                w.sp().openAnswers << "/v/a.avi" << "/v/b.avi";
                d->BitBtn1->click();
                d->BitBtn1->click();
                d->BitBtn5->click();
            });
        }
        QCOMPARE(dialogs, 1);
        // Checked before the row count, so that a refused dialog fails with its own message.
        // value(0) is valid on an empty list as well, where it gives a default entry.
        QVERIFY2(w.sp().messages.isEmpty(), qPrintable(w.sp().messages.value(0).text));
        QCOMPARE(w.table().rowCount(), 1);
        QCOMPARE(w.cells(0), cells);
        QCOMPARE(w.table().selectedRow(), 0);
        // Follows from the selection: the command for a row's settings is enabled as soon as the
        // new row is the selected one.
        QVERIFY(w.form.CodecSetting->isEnabled());
        QCOMPARE(w.form.state().TaskInfoList.count(), 1);
        QCOMPARE(w.table().record(0)->Task, task);
    }

    // Catches a cancelled or closed dialog adding a record or a row.
    void cancelAddsNothing_data()
    {
        // An index into the array of commands in the test below, so both must keep the same order.
        QTest::addColumn<int>("command");
        QTest::addRow("Convert") << 0;
        QTest::addRow("Split") << 1;
        QTest::addRow("Join") << 2;
    }
    void cancelAddsNothing()
    {
        QFETCH(int, command);
        Window w;
        w.f.source(QStringLiteral("/v/a.avi"), 60, 1500);
        void (TFormConvert::*commands[])() = {&TFormConvert::btnConvertClick, &TFormConvert::btnSplitClick,
                                              &TFormConvert::btnJoinClick};
        const int dialogs = w.run(commands[command], [&](QWidget *dw) {
            // A source is loaded before the dialog is closed, so there is a complete task to throw
            // away. Closing an empty dialog would prove much less.
            w.sp().openAnswers << "/v/a.avi";
            // Looked up by name because the three dialogs are different classes that all call this
            // button BitBtn1.
            dw->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
            dw->close(); // the close box, as Cancel
        });
        QCOMPARE(dialogs, 1);
        QCOMPARE(w.table().rowCount(), 0);
        // The list of records is checked apart from the table, since a record could be left in it
        // without a row.
        QCOMPARE(w.form.state().TaskInfoList.count(), 0);
    }

    // Catches a task id given twice: a removed row's Index is never given again.
    void indexNeverReused()
    {
        Window w;
        w.addConvertThroughDialog(QStringLiteral("/v/a.avi"));
        w.addConvertThroughDialog(QStringLiteral("/v/b.avi"));
        w.table().selectRow(0);
        // Queued before the call, because the question is asked and answered while RemovefileClick
        // is running.
        w.sp().confirmAnswers << true;
        w.form.RemovefileClick();
        w.addConvertThroughDialog(QStringLiteral("/v/c.avi"));
        // The tasks get 0, 1 and 2, and 0 is removed. An Index taken from the number of rows would
        // have given the third task 1 again.
        QCOMPARE(w.indexes(), QStringLiteral("1 2"));
        QCOMPARE(w.table().record(1)->Items.front()->Source, QStringLiteral("/v/c.avi"));
        // Three records for two rows: removing a row takes it out of the table but leaves its
        // record in the list.
        QCOMPARE(w.form.state().TaskInfoList.count(), 3);
    }

    // Catches a Join of 24 hours or more added with a wrapped Duration, or added at all.
    void joinOf24HoursAddsNothing()
    {
        Window w;
        // Both sources are 13 hours long, 26 together. A time that wrapped at midnight would show
        // 2:00:00, so the task must be refused instead.
        w.f.source(QStringLiteral("/v/long1.avi"), ThirteenHours, 1000);
        w.f.source(QStringLiteral("/v/long2.avi"), ThirteenHours, 1000);
        w.run(&TFormConvert::btnJoinClick, [&](QWidget *dw) {
            auto *d = qobject_cast<TFormJoin *>(dw);
            QVERIFY(d);
            w.sp().openAnswers << "/v/long1.avi" << "/v/long2.avi";
            d->BitBtn1->click();
            d->BitBtn1->click();
            d->BitBtn5->click();
        });
        // The refusal has to reach the user as exactly one error. Comparing the whole list also
        // rules out a second message.
        QCOMPARE(w.sp().texts(QStringLiteral("Error")), QStringList{"Invalid argument to time encode"});
        QCOMPARE(w.table().rowCount(), 0);
        QCOMPARE(w.form.state().TaskInfoList.count(), 0);
    }

    // Catches Cancel changing the record or its row, and OK moving the row, changing its
    // status or Index, or not refreshing its cells.
    void editKeepsPlaceAndStatus_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addRow("Cancel") << false;
        QTest::addRow("OK") << true;
    }
    void editKeepsPlaceAndStatus()
    {
        QFETCH(bool, ok);
        Window w;
        w.addConvert(QStringLiteral("a"));
        // The edited row is in the middle, so a move in either direction would show, and it is
        // "Stopped", so a reset to "Waiting" would show too.
        w.addConvert(QStringLiteral("b"), Status::Stopped);
        w.addConvert(QStringLiteral("c"));
        w.table().selectRow(1);
        // Both texts are copies taken before the dialog opens; the record itself may be changed by
        // the command.
        const QString before = recordText(*w.table().record(1));
        const QStringList cells = w.cells(1);
        const int dialogs = w.run(&TFormConvert::CodecSettingClick, [&](QWidget *dw) {
            auto *d = qobject_cast<TFormInput *>(dw);
            QVERIFY(d);
            // The dialog must open filled from the selected record and not empty as for a new
            // task.
            QCOMPARE(d->Edit1->text(), QStringLiteral("/v/b.avi"));
            // The changes are made for Cancel as well, so that it has something to discard.
            d->Panel->r6->setChecked(true);
            d->Panel->r12->setChecked(true);
            // Moves the start to 20 seconds. The record ends at 60, so 40 seconds remain, which is
            // the 0:00:40 expected in the row.
            d->DateTimePicker1->setSeconds(20);
            (ok ? d->BitBtn5 : d->BitBtn4)->click();
        });
        QCOMPARE(dialogs, 1);
        QVERIFY(w.sp().messages.isEmpty());
        QCOMPARE(w.indexes(), QStringLiteral("0 1 2"));
        QCOMPARE(w.table().selectedRow(), 1);
        const TTaskInfo &task = *w.table().record(1);
        if (!ok) {
            QCOMPARE(recordText(task), before);
            QCOMPARE(w.cells(1), cells);
            return;
        }
        QCOMPARE(task.ConvertTo, QStringLiteral("MPEG-2"));
        QCOMPARE(task.TV, QStringLiteral("PAL"));
        QCOMPARE(task.Items.front()->FromTime, 20);
        // Target, size, rate and Duration have changed, while "Stopped" and Index 1 are the old
        // ones. The size is now the source's 320x240, not the 720x480 the record had.
        QCOMPARE(w.cells(1), (QStringList{"/v/b.avi", "/out/b.mpg", "MPEG-2", "Convert", "Stopped", "0:00:40",
                                          "320x240", "25", "1"}));
    }

    // Catches an edit refused by FormToData (a Join of 24 hours or more) leaving the record
    // half written, its items replaced or its row changed.
    void editRefusedKeepsRecord()
    {
        Window w;
        // One source of 13 hours is still a valid Join. Only the second one, added in the dialog,
        // takes it past a day.
        w.add(TaskJoin, {QStringLiteral("/v/long1.avi")}, {QStringLiteral("/out/j.mpg")}, Status::Waiting,
              ThirteenHours);
        w.table().selectRow(0);
        const QString before = recordText(*w.table().record(0));
        const QStringList cells = w.cells(0);
        w.f.source(QStringLiteral("/v/long2.avi"), ThirteenHours, 1000);
        w.run(&TFormConvert::CodecSettingClick, [&](QWidget *dw) {
            auto *d = qobject_cast<TFormJoin *>(dw);
            QVERIFY(d);
            // Changes the target too, so a record written before the length was checked would
            // differ from the text taken earlier.
            d->Panel->r3->setChecked(true);
            w.sp().openAnswers << "/v/long2.avi";
            d->BitBtn1->click();
            d->BitBtn5->click();
        });
        QCOMPARE(w.sp().texts(QStringLiteral("Error")), QStringList{"Invalid argument to time encode"});
        // Covers the settings as well as the items: the refused source must not be among them.
        QCOMPARE(recordText(*w.table().record(0)), before);
        QCOMPARE(w.cells(0), cells);
    }

    // Catches moves past the ends, moves that lose a row's status or Index, and menus not
    // following the moved row.
    void upDown_data()
    {
        // The commands are clicked on their buttons: SpeedButton3 moves up and SpeedButton2 moves
        // down.
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("order"); // Index cells, top to bottom
        QTest::addColumn<int>("after");     // selected row afterwards
        QTest::addRow("top up does nothing") << 0 << "Up" << "0 1 2" << 0;
        QTest::addRow("bottom down does nothing") << 2 << "Down" << "0 1 2" << 2;
        // Row 1 changes places with row 0, so the Index cells read "1 0 2" and the selection
        // follows the moved task to row 0.
        QTest::addRow("middle up") << 1 << "Up" << "1 0 2" << 0;
        QTest::addRow("middle down") << 1 << "Down" << "0 2 1" << 2;
        QTest::addRow("top down") << 0 << "Down" << "1 0 2" << 1;
        QTest::addRow("bottom up") << 2 << "Up" << "0 2 1" << 1;
    }
    void upDown()
    {
        QFETCH(int, selected);
        QFETCH(QString, command);
        QFETCH(QString, order);
        QFETCH(int, after);
        Window w;
        // Each task has a status of its own, and its id equals its place in this list. After any
        // move, the expected status can be looked up by the id in the row.
        const QStringList statuses{Status::Waiting, Status::Stopped, Status::Completed};
        for (int i = 0; i < 3; ++i)
            w.addConvert(QString::number(i), statuses[i]);
        w.table().selectRow(selected);
        (command == QLatin1String("Up") ? w.form.SpeedButton3 : w.form.SpeedButton2)->click();
        QCOMPARE(w.indexes(), order);
        QCOMPARE(w.table().rowCount(), 3);
        QCOMPARE(w.table().selectedRow(), after);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(w.table().status(r), statuses[w.table().taskId(r)]);
        // The menus must suit the row that is selected now. For "middle down" that is the
        // "Stopped" task at row 2, so Resume2 has to be enabled.
        const QString status = w.table().status(after);
        QCOMPARE(w.form.Resume2->isEnabled(), status == Status::Stopped);
        QCOMPARE(w.form.CodecSetting->isEnabled(), status != Status::Completed);
    }

    // Catches a question for a "Completed" row, none for the others, No removing anyway, a
    // removed record leaving TaskInfoList, and a removed running row not interrupting its
    // conversion.
    void remove_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("removed");
        QTest::addRow("Waiting, Yes") << "Waiting" << true << true << true;
        QTest::addRow("Waiting, No") << "Waiting" << false << true << false;
        QTest::addRow("Stopped, Yes") << "Stopped" << true << true << true;
        // The queued answer is No, yet the row goes: a "Completed" row is removed without asking,
        // so the answer is never used.
        QTest::addRow("Completed asks nothing") << "Completed" << false << false << true;
        // Only the row's status says that it runs; no conversion is started in this test. That is
        // enough to check that the command asks the engine to abort.
        QTest::addRow("Running, Yes") << "Running" << true << true << true;
    }
    void remove()
    {
        QFETCH(QString, status);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, removed);
        Window w;
        w.addConvert(QStringLiteral("a"));
        w.addConvert(QStringLiteral("b"), status);
        w.table().selectRow(1);
        w.sp().confirmAnswers << answer;
        // Setting up the window may already have called the engine. Clearing the log here makes
        // abortCalls() count this command's calls only.
        w.f.fake.log.clear();
        w.form.RemoveFile2->trigger();
        QCOMPARE(w.sp().texts(QStringLiteral("Confirm")),
                 asked ? QStringList{"Are you sure to delete this task?"} : QStringList{});
        QCOMPARE(w.indexes(), removed ? QStringLiteral("0") : QStringLiteral("0 1"));
        // Both records stay in the list in every case, whether the row was removed or not.
        QCOMPARE(w.form.state().TaskInfoList.count(), 2);
        const bool running = status == Status::Running;
        // The stop flag may be set for a running row only. Set for any other row, it would
        // interrupt a conversion that has nothing to do with it.
        QCOMPARE(w.form.state().StopTask, running);
        QCOMPARE(w.f.fake.abortCalls(), running ? 1 : 0);
    }

    // Catches Remove of the running row during a run stopping the whole queue, or writing a
    // status anywhere: the conversion ends early and the next waiting row runs.
    void removeRunningRowDuringRun()
    {
        Window w;
        w.addConvert(QStringLiteral("a"));
        w.addConvert(QStringLiteral("b"));
        // Scripts the first conversion: after 10 frames the action removes the running row, and
        // 1000 more frames leave plenty of work for the abort to cut short.
        w.f.fake.conversions.enqueue(FakeConversion().frames(10, [&] {
            // Finds the row by its task id and not by a fixed number, since ids stay with their
            // tasks when rows move.
            w.table().selectRow(w.table().findTaskRow(0));
            w.sp().confirmAnswers << true;
            w.form.Removefile->trigger();
        }).frames(1000));
        // The click returns only when the whole queue is finished, so the results can be checked
        // right away.
        w.form.btnExecute->click();
        QCOMPARE(w.indexes(), QStringLiteral("1"));
        QCOMPARE(w.table().status(0), Status::Completed);
        QCOMPARE(w.f.fake.converted.size(), 2);
        // Only the removed task's conversion is cut short; the second one runs to its end, which
        // shows that the stop did not carry over.
        QVERIFY(w.f.fake.converted[0].aborted);
        QVERIFY(!w.f.fake.converted[1].aborted);
    }

    // Catches a per-row command acting on some row when none is selected.
    void noSelectionDoesNothing_data()
    {
        QTest::addColumn<QString>("handler");
        for (const char *h : {"CodecSettingClick", "UpClick", "DownClick", "RemovefileClick", "PlaySourceClick",
                              "PlayOutputClick"})
            QTest::addRow("%s", h) << h;
    }
    void noSelectionDoesNothing()
    {
        QFETCH(QString, handler);
        Window w;
        w.addConvert(QStringLiteral("a"));
        // The "Completed" row is the sensitive one: Remove would take it away without a question,
        // so a command that acts on it by mistake leaves a trace.
        w.addConvert(QStringLiteral("b"), Status::Completed);
        w.addConvert(QStringLiteral("c"));
        w.table().selectRow(1);
        // Clears the selection but not the view's current index, which stays on row 1. A command
        // that went by the current index would act on that row.
        w.form.ListView1->clearSelection();
        QCOMPARE(w.table().selectedRow(), -1);
        const QString before = recordText(*w.table().record(1));
        // A Yes is ready, so a Remove that wrongly asks would also go through and show in the
        // indexes.
        w.sp().confirmAnswers << true;
        // Does nothing and only serves as a marker: it stays pending as long as no dialog opens,
        // and is counted below.
        w.driver.onNextModal([](QWidget *) {});
        // Calls the handler by its name. The result is false when there is no such slot, so a
        // misspelled or renamed handler fails here and does not pass unnoticed.
        QVERIFY(QMetaObject::invokeMethod(&w.form, handler.toLatin1().constData()));
        QCOMPARE(w.driver.dropPending(), 1); // no dialog opened
        QCOMPARE(w.indexes(), QStringLiteral("0 1 2"));
        QVERIFY(w.sp().messages.isEmpty());
        QVERIFY(w.sp().opened.isEmpty());
        QCOMPARE(recordText(*w.table().record(1)), before);
        QCOMPARE(w.table().selectedRow(), -1);
    }

    // Catches Play opening another item than the first: a Join's first source, a Split's
    // first clip.
    void play_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("output");
        // The numbers are the Task values: 1 for Convert, 2 for Join and 3 for Split.
        QTest::addRow("Convert") << 1 << "/v/a.avi" << "/out/a.mpg";
        QTest::addRow("Join") << 2 << "/v/j1.avi" << "/out/j.mpg";
        QTest::addRow("Split") << 3 << "/v/s.avi" << "/out/s(1).mpg";
    }
    void play()
    {
        QFETCH(int, kind);
        QFETCH(QString, source);
        QFETCH(QString, output);
        Window w;
        if (kind == TaskConvert)
            w.addConvert(QStringLiteral("a"));
        else if (kind == TaskJoin)
            w.add(TaskJoin, {"/v/j1.avi", "/v/j2.avi"}, {"/out/j.mpg", "/out/j.mpg"}, Status::Waiting);
        else
            w.add(TaskSplit, {"/v/s.avi", "/v/s.avi"}, {"/out/s(1).mpg", "/out/s(2).mpg"}, Status::Waiting);
        w.table().selectRow(0);
        w.form.PlaySource->trigger();
        w.form.PlayOutput2->trigger();
        // The platform only records what it is asked to open. The whole list is compared, so
        // opening all of a Join's sources or a Split's clips would fail.
        QCOMPARE(w.sp().opened, (QStringList{source, output}));
    }

    // Catches Help opening anything but the manual in the program's own folder.
    // One reading of a number in the output panel, one message: the Convert dialog, Convert
    // Files and the terminal program's --size and --fps say the same of the same text.
    void badNumberGetsOneMessage_data()
    {
        QTest::addColumn<QString>("box"); // ComboBox1 width, ComboBox3 rate (MPEG-1)
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("cliArgs");
        QTest::addColumn<QString>("message");
        // The terminal program takes width and height as one argument. "12ax240" is divided at the
        // x, which leaves the same "12a" as the width box.
        QTest::addRow("width") << "ComboBox1" << "12a" << QStringList{"--size", "12ax240"}
                               << "'12a' is not a valid integer value";
        QTest::addRow("rate") << "ComboBox3" << "2x5" << QStringList{"--fps", "2x5"}
                              << "'2x5' is not a valid floating point value";
    }
    void badNumberGetsOneMessage()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QStringList, cliArgs);
        QFETCH(QString, message);
        // Chooses the target before typing, since the two boxes belong to that target. A box that
        // is not found ends only this lambda, but the test is still marked as failed.
        const auto setBad = [&](OutputPanel *p) {
            p->r5->setChecked(true);
            auto *combo = p->findChild<QComboBox *>(box);
            QVERIFY(combo);
            combo->setEditText(text);
        };

        Window w;
        w.f.source(QStringLiteral("/v/a.avi"), 60, 1500);
        w.run(&TFormConvert::btnConvertClick, [&](QWidget *dw) {
            auto *d = qobject_cast<TFormInput *>(dw);
            QVERIFY(d);
            w.sp().openAnswers << "/v/a.avi";
            d->BitBtn1->click();
            setBad(d->Panel);
            d->BitBtn5->click();
        });
        QCOMPARE(w.sp().texts(QStringLiteral("Error")), QStringList{message});
        QCOMPARE(w.table().rowCount(), 0);

        // A real file is made for Convert Files and the terminal program. It can be empty, because
        // its length and frames are given to the fake engine below.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("b.avi"));
        QFile(file).open(QIODevice::WriteOnly);
        w.f.source(file, 60, 1500);
        // Drops the Convert dialog's message, so the next check sees only what Convert Files says.
        w.sp().messages.clear();
        // One answer here is a whole list of files, as this file question allows several to be
        // chosen at once.
        w.sp().openManyAnswers.enqueue({file});
        TFormBatch batch(w.f.engine);
        batch.BtnAddFiles->click();
        // The added file has to be read before the settings are made and OK is pressed.
        batch.waitUntilRead();
        setBad(batch.Panel);
        batch.BitBtn5Click();
        QCOMPARE(w.sp().texts(QStringLiteral("Error")), QStringList{message});
        QVERIFY(batch.Tasks.empty());

        // Runs as a process of its own, so the fake objects set up in this test do not reach it.
        // It has to refuse the number by itself.
        QProcess cli;
        // FRAMEWELL_CLI is a string macro with the program's path, which the build must define.
        cli.start(QStringLiteral(FRAMEWELL_CLI),
                  QStringList{"convert", "--target", "MPEG-1"} + cliArgs + QStringList{file});
        QVERIFY(cli.waitForFinished(30000));
        // Waits up to 30 seconds, then expects exit code 2 along with the message.
        QCOMPARE(cli.exitCode(), 2);
        const QString said = QString::fromUtf8(cli.readAllStandardError());
        // Only looks for the message within the output, as the program may print more around it.
        QVERIFY2(said.contains(message), qPrintable(said));
    }

    // Catches the Convert dialog and Convert Files building records by different rules: the same
    // panel settings on the same source make the same target, TV, codec, size, rate and quality.
    void sameSettingsSameRecord_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("pal");
        QTest::addColumn<QString>("width"); // typed into the shown size box, "" to leave it
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("quality");
        QTest::addRow("DVD PAL, High") << "r1" << true << "" << "" << 1;
        QTest::addRow("VCD NTSC") << "r3" << false << "" << "" << 0;
        QTest::addRow("MPEG-2 sized") << "r6" << true << "352" << "25" << 1;
        QTest::addRow("MPEG-1 source values") << "r5" << false << "" << "" << 0;
        QTest::addRow("AVI sized") << "r2" << false << "320" << "15" << 0;
    }
    void sameSettingsSameRecord()
    {
        QFETCH(QString, button);
        QFETCH(bool, pal);
        QFETCH(QString, width);
        QFETCH(QString, rate);
        QFETCH(int, quality);
        // Applied unchanged to both panels, so any difference between the two records comes from
        // how they are built. The target is chosen first, because it decides which size and rate
        // boxes are shown.
        const auto choose = [&](OutputPanel *p) {
            p->findChild<QRadioButton *>(button)->setChecked(true);
            (pal ? p->r12 : p->R11)->setChecked(true);
            // AVI has its own boxes for size and rate, ComboBox7 and ComboBox9; the other sized
            // targets use ComboBox1 and ComboBox3.
            const bool avi = button == QLatin1String("r2");
            if (!width.isEmpty())
                (avi ? p->ComboBox7 : p->ComboBox1)->setEditText(width);
            if (!rate.isEmpty())
                (avi ? p->ComboBox9 : p->ComboBox3)->setEditText(rate);
            p->ComboBox4->setCurrentIndex(quality);
        };

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.avi"));
        QFile(file).open(QIODevice::WriteOnly);
        Window w;
        // Gives the AVI row a codec to choose. It is added before either dialog is made, so both
        // see the same list.
        w.f.fake.addCodec(QStringLiteral("XviD"), "XVID");
        w.f.source(file, 60, 1500, 25, 640, 480);
        w.run(&TFormConvert::btnConvertClick, [&](QWidget *dw) {
            auto *d = qobject_cast<TFormInput *>(dw);
            QVERIFY(d);
            w.sp().openAnswers << file;
            d->BitBtn1->click();
            choose(d->Panel);
            // The output path is set only to keep it inside the temporary folder; it takes no part
            // in the comparison.
            d->Edit2->setText(dir.filePath(QStringLiteral("one.out")));
            d->BitBtn5->click();
        });
        QCOMPARE(w.table().rowCount(), 1);
        const TTaskInfo &dialogs = *w.table().record(0);

        TFormBatch batch(w.f.engine);
        w.sp().openManyAnswers.enqueue({file});
        batch.BtnAddFiles->click();
        batch.waitUntilRead();
        choose(batch.Panel);
        batch.BitBtn5Click();
        QCOMPARE(batch.Tasks.size(), size_t(1));
        const TTaskInfo &batchs = *batch.Tasks.front();

        // Holds just what the panel decides. Paths are left out on purpose, since the two dialogs
        // name their outputs differently.
        const auto settingsOf = [](const TTaskInfo &t) {
            return QStringList{t.ConvertTo, t.TV, QString::number(t.Codec), QString::number(t.X),
                               QString::number(t.Y), QString::number(t.Framerate), QString::number(t.Quality)};
        };
        QCOMPARE(settingsOf(batchs), settingsOf(dialogs));
        // Guards against both dialogs ignoring the typed width in the same way, which the
        // comparison above would let pass.
        if (!width.isEmpty())
            QCOMPARE(QString::number(dialogs.X), width);
    }

    void help()
    {
        Window w;
        w.form.Help->trigger();
        // Expects the manual beside the program, whatever the current folder is. The platform
        // records the path and opens nothing.
        QCOMPARE(w.sp().opened, QStringList{QDir(QCoreApplication::applicationDirPath()).filePath("Framewell.html")});
    }

    // Catches an About box that is not modal, out of its form (size, places, fonts, texts),
    // clips a text, or does not close with its Close button.
    void about()
    {
        Window w;
        // Set from inside the action, because the dialog exists only while the command runs. If a
        // check in there fails, it stays false.
        bool closed = false;
        const int dialogs = w.run(&TFormConvert::AboutClick, [&](QWidget *dw) {
            auto *a = qobject_cast<TFormAbout *>(dw);
            QVERIFY(a);
            QVERIFY(a->isModal());
            QCOMPARE(a->windowTitle(), QStringLiteral("About"));
            QCOMPARE(a->size(), QSize(392, 198));
            QCOMPARE(a->font().pixelSize(), 13);
            // Looks in the list of families, so further fallback fonts beside this one are
            // allowed.
            QVERIFY(a->font().families().contains(QStringLiteral("Times New Roman")));
            QCOMPARE(a->Label1->text(), QStringLiteral("Framewell"));
            QCOMPARE(a->Label1->pos(), QPoint(13, 14));
            QVERIFY(a->Label1->font().bold());
            QCOMPARE(a->Label1->font().pixelSize(), 16);
            QCOMPARE(a->Label2->text(), QStringLiteral("Version: 4.0"));
            QCOMPARE(a->Label2->pos(), QPoint(210, 18));
            QVERIFY(a->Label2->font().bold());
            QCOMPARE(a->Bevel1->geometry(), QRect(7, 159, 378, 2));
            QCOMPARE(a->BitBtn1->geometry(), QRect(306, 168, 75, 25));
            QStringList contacts;
            const QList<QLabel *> labels{a->Label1, a->Label2, a->Label3, a->Label4,
                                         a->Label5, a->Label6, a->Label7, a->Label8};
            for (QLabel *l : labels) {
                // The texts must stay within the 392 pixels of the box's width and above the line
                // drawn at 159, where the button's area begins.
                QVERIFY2(QRect(0, 0, 392, 159).contains(l->geometry()), qPrintable(l->objectName()));
                // A label narrower than its size hint would cut off its text.
                QVERIFY2(l->width() >= l->sizeHint().width(), qPrintable(l->objectName()));
                // Compares each label with all the others; a label always overlaps itself, so that
                // pair is let through.
                for (QLabel *other : labels)
                    QVERIFY2(l == other || !l->geometry().intersects(other->geometry()),
                             qPrintable(l->objectName() + QLatin1Char('/') + other->objectName()));
                // Keeps everything but the last word, so the contact lines are compared without
                // the contact itself: "Sales: someone" becomes "Sales:".
                contacts << l->text().section(QLatin1Char(' '), 0, -2);
            }
            for (const char *line : {"Technical Support:", "Sales:", "Feedback:"})
                QVERIFY2(contacts.contains(QLatin1String(line)), line);
            // Text and icon, without the style's padding.
            const int needed = a->BitBtn1->fontMetrics().horizontalAdvance(QStringLiteral("Close"))
                               + a->BitBtn1->iconSize().width() + 4 + 8;
            // The button's width is fixed, so a wider font or icon would clip its caption without
            // any other check failing.
            QVERIFY(needed <= a->BitBtn1->width());
            a->BitBtn1->click();
            // Read right after the click, while the dialog object still exists.
            closed = !a->isVisible();
        });
        QCOMPARE(dialogs, 1);
        QVERIFY(closed);
    }
};

QTEST_MAIN(TestTaskCommands)
#include "tst_taskcommands.moc"

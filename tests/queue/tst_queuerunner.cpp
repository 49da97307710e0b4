// The queue runner against the scripted engine: flag protocol, commands nested inside a
// conversion, statuses, failures, progress display, menus, close and power-off.
#include "RunnerRig.h"

#include <QApplication>
#include <QFileInfo>
#include <QTest>

class TestQueueRunner : public QObject {
    Q_OBJECT

private slots:
    // Every test action must have run inside a progress callback's event processing, as a
    // user's click during a conversion does.
    void cleanup() { QCOMPARE(FakeMcl::instance().actionsRunLate, 0); }

    // Stop on a running Split must end its clip loop (clips 3-5 never converted), mark it
    // "Stopped" although the aborted engine reported an error, and let the queue go on; Stop on
    // a row that is not running must not abort the engine.
    void stopDuringSecondClipOfFive()
    {
        RunnerRig rig;
        rig.addSplit(QStringLiteral("s"), 5);
        rig.addConvert(QStringLiteral("next"));
        rig.addConvert(QStringLiteral("other"));
        rig.fake.conversions.enqueue(FakeConversion::upTo(20));
        rig.fake.conversions.enqueue(FakeConversion().frames(25, [&] {
            rig.select(2);
            rig.runner->Stop2Click();
            QCOMPARE(rig.fake.abortCalls(), 0);
            rig.selectRunning();
            rig.runner->Stop2Click();
            QCOMPARE(rig.table.status(0), Status::Stopped); // at once
        }).frames(30));
        rig.runner->btnExecuteClick();

        QCOMPARE(rig.converted(), QStringList({"/out/s(1).mpg", "/out/s(2).mpg", "/out/next.mpg"}));
        QVERIFY(rig.fake.converted[1].aborted);
        QCOMPARE(rig.fake.abortCalls(), 1);
        QCOMPARE(rig.statuses(), QStringList({Status::Stopped, Status::Completed, Status::Stopped}));
        // The second clip's source carries its own range.
        QCOMPARE(rig.fake.converted[1].video[0].start, 10.0);
        QCOMPARE(rig.fake.converted[1].video[0].length, 10.0);
        QVERIFY(rig.btnExecute->isEnabled());
    }

    // Abort during a Split: no further clip, no further task, the row back to "Waiting".
    void abortDuringSplit()
    {
        RunnerRig rig;
        rig.addSplit(QStringLiteral("s"), 3);
        rig.addConvert(QStringLiteral("next"));
        rig.fake.conversions.enqueue(FakeConversion().frames(5, [&] { rig.runner->btnStopClick(); }).frames(9));
        rig.runner->btnExecuteClick();

        QCOMPARE(rig.converted(), QStringList({"/out/s(1).mpg"}));
        QCOMPARE(rig.statuses(), QStringList({Status::Waiting, Status::Waiting}));
        QVERIFY(rig.state.AbortQueue);
        QVERIFY(!rig.state.StoppedByUser);
        QVERIFY(rig.btnExecute->isEnabled() && rig.Execute2.isEnabled());
    }

    // Abort while idle only sets the flags and calls MclAbort; the next Execute and task clear them.
    void abortWhileIdleIsClearedByNextRun()
    {
        RunnerRig rig;
        rig.addConvert(QStringLiteral("a"));
        rig.runner->btnStopClick();
        QVERIFY(rig.state.AbortQueue && rig.state.StopTask);
        QCOMPARE(rig.fake.log, QStringList({"MclAbort()"}));
        QCOMPARE(rig.statuses(), QStringList({Status::Waiting}));
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.statuses(), QStringList({Status::Completed}));
        QVERIFY(!rig.state.AbortQueue && !rig.state.StopTask);
    }

    // A row resumed above the running one runs next, before the waiting rows below; rows
    // "Stopped" are skipped.
    void resumeAboveRunningRunsNext()
    {
        RunnerRig rig;
        rig.addConvert(QStringLiteral("a"), 100, Status::Stopped);
        rig.addConvert(QStringLiteral("b"));
        rig.addConvert(QStringLiteral("skipped"), 100, Status::Stopped);
        rig.addConvert(QStringLiteral("c"));
        rig.fake.conversions.enqueue(FakeConversion().frames(10, [&] {
            rig.select(0);
            rig.runner->Resume2Click();
        }));
        rig.runner->btnExecuteClick();

        QCOMPARE(rig.converted(), QStringList({"/out/b.mpg", "/out/a.mpg", "/out/c.mpg"}));
        QCOMPARE(rig.statuses(),
                 QStringList({Status::Completed, Status::Completed, Status::Stopped, Status::Completed}));
    }

    // Moving the running row must not misplace its final status; removing it writes nothing
    // and the queue goes on.
    void moveOrRemoveRunningRow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("rows"); // "task id:status", top to bottom, after the run
        QTest::addColumn<bool>("aborted");
        QTest::addRow("up") << "up" << QStringList({"1:Completed", "0:Completed", "2:Completed"}) << false;
        QTest::addRow("down") << "down" << QStringList({"0:Completed", "2:Completed", "1:Completed"}) << false;
        QTest::addRow("remove") << "remove" << QStringList({"0:Completed", "2:Completed"}) << true;
    }
    void moveOrRemoveRunningRow()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, rows);
        QFETCH(bool, aborted);
        RunnerRig rig;
        rig.addConvert(QStringLiteral("a"), 100, Status::Completed);
        rig.addConvert(QStringLiteral("b"));
        rig.addConvert(QStringLiteral("c"));
        rig.fake.conversions.enqueue(FakeConversion().frames(10, [&] {
            const int row = rig.runner->FindTaskRow();
            if (action == QLatin1String("up")) {
                rig.table.moveUp(row);
            } else if (action == QLatin1String("down")) {
                rig.table.moveDown(row);
            } else {
                rig.table.removeRow(row);
                rig.runner->runningRowRemoved();
            }
        }).frames(50));
        rig.runner->btnExecuteClick();

        QStringList got;
        for (int r = 0; r < rig.table.rowCount(); ++r)
            got << QStringLiteral("%1:%2").arg(rig.table.taskId(r)).arg(rig.table.status(r));
        QCOMPARE(got, rows);
        QCOMPARE(rig.fake.converted.first().aborted, aborted);
        QCOMPARE(rig.converted(), QStringList({"/out/b.mpg", "/out/c.mpg"}));
    }

    // A Join of three items: three names in each list, sources finished at index 3, ranges
    // only for partial items, the last item's output, lists emptied with a count of four.
    void joinOfThreeItems()
    {
        RunnerRig rig;
        const int row = rig.addTask(TaskJoin, {"/src/1.avi", "/src/2.avi", "/src/3.avi"},
                                    {"/out/j.mpg", "/out/j.mpg", "/out/joined.mpg"}, 300);
        auto &middle = *rig.table.record(row)->Items[1];
        middle.IsFull = false;
        middle.FromTime = 30;
        middle.ToTime = 95;
        rig.runner->btnExecuteClick();

        const QStringList lists = rig.fake.calls("MclListCreate");
        QCOMPARE(lists.size(), 2);
        const auto &conv = rig.fake.converted.first();
        const QStringList names({"/src/1.avi", "/src/2.avi", "/src/3.avi"});
        QCOMPARE(conv.videoFiles(), names);
        QCOMPARE(conv.audioFiles(), names);
        QCOMPARE(conv.video.size(), 4);
        QVERIFY(conv.video[3].finished && conv.video[3].file.isEmpty());
        QVERIFY(!conv.video[0].hasStart && !conv.video[2].hasStart);
        QCOMPARE(conv.video[1].start, 30.0);
        QCOMPARE(conv.video[1].length, 65.0);
        QCOMPARE(conv.videoFileName, QStringLiteral("/out/joined.mpg"));
        QCOMPARE(conv.audioFileName, QStringLiteral("/out/joined.mpg"));
        QCOMPARE(rig.fake.count("MclListAdd"), 6);
        const QStringList deletes = rig.fake.calls("MclListDelete");
        QCOMPARE(deletes.size(), 2);
        for (const QString &d : deletes)
            QVERIFY2(d.endsWith(",0,4)"), qPrintable(d));
        QCOMPARE(rig.fake.misplacedSourceCalls, 0);
        QCOMPARE(rig.statuses(), QStringList({Status::Completed}));
    }

    // An engine failure that was not interrupted ends "Failed" with the engine's text, never
    // "Completed"; a Split goes on with its other clips; the queue goes on; Resume re-queues it.
    void failedConversionEndsFailed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("converted");
        QTest::addRow("error callback") << "callback" << QStringList({"/out/a.mpg", "/out/next.mpg"});
        QTest::addRow("error state after convert") << "end" << QStringList({"/out/a.mpg", "/out/next.mpg"});
        QTest::addRow("split clip 2 of 3")
            << "split" << QStringList({"/out/s(1).mpg", "/out/s(2).mpg", "/out/s(3).mpg", "/out/next.mpg"});
    }
    void failedConversionEndsFailed()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, converted);
        RunnerRig rig;
        const QString text = QStringLiteral("Cannot open source /src/a.avi: No such file or directory");
        if (how == QLatin1String("split")) {
            rig.addSplit(QStringLiteral("s"), 3);
            rig.fake.conversions.enqueue(FakeConversion::upTo(30));
            rig.fake.conversions.enqueue(FakeConversion().frames(3).failAtEnd(5, text));
            rig.fake.conversions.enqueue(FakeConversion::upTo(30));
        } else {
            rig.addConvert(QStringLiteral("a"));
            rig.fake.conversions.enqueue(how == QLatin1String("callback")
                                             ? FakeConversion().frames(3).error(5, text).frames(6)
                                             : FakeConversion().frames(3).failAtEnd(5, text));
        }
        rig.addConvert(QStringLiteral("next"));
        rig.fake.conversions.enqueue(FakeConversion().frames(50, [&] {
            QCOMPARE(rig.table.status(0), Status::Failed);
            QCOMPARE(rig.LStatus->text(), QStringLiteral("Converting..."));
        }));
        rig.runner->btnExecuteClick();

        QCOMPARE(rig.converted(), converted);
        QCOMPARE(rig.statuses(), QStringList({Status::Failed, Status::Completed}));
        if (how == QLatin1String("callback"))
            QCOMPARE(rig.fake.converted.first().stepsPlayed, 2); // the callback ended it

        rig.fake.conversions.enqueue(FakeConversion().failAtEnd(5, text));
        rig.select(1);
        rig.runner->ExeFirstClick();
        QCOMPARE(rig.LStatus->text(), QStringLiteral("Conversion failed: ") + text);
        QVERIFY(rig.LProcess->text() != QLatin1String("100%"));

        rig.select(0);
        QVERIFY(rig.CodecSetting.isEnabled() && rig.Resume2.isEnabled());
        QVERIFY(!rig.ExeFirst.isEnabled() && !rig.Stop2.isEnabled());
        rig.runner->Resume2Click();
        QCOMPARE(rig.table.status(0), Status::Waiting);
    }

    // Closing during a run: No changes nothing; Yes aborts, saves the running task as
    // "Waiting" and ends the queue, all before the engine call has returned.
    void closeDuringRun_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("converted");
        QTest::addRow("no") << false << QStringList({Status::Completed, Status::Completed})
                            << QStringList({"/out/a.mpg", "/out/b.mpg"});
        QTest::addRow("yes") << true << QStringList({Status::Waiting, Status::Waiting})
                             << QStringList({"/out/a.mpg"});
    }
    void closeDuringRun()
    {
        QFETCH(bool, yes);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, converted);
        RunnerRig rig;
        rig.addConvert(QStringLiteral("a"));
        rig.addConvert(QStringLiteral("b"));
        rig.platform.confirmAnswers.enqueue(yes);
        bool engineRunningAtSave = false;
        rig.fake.conversions.enqueue(FakeConversion().frames(10, [&] {
            if (rig.closeWindow())
                engineRunningAtSave = rig.fake.converting();
        }).frames(60));
        rig.runner->btnExecuteClick();

        QCOMPARE(rig.platform.texts("Confirm"), QStringList({"Conversion is running, are you sure to exit?"}));
        QCOMPARE(rig.windowClosed, yes);
        QCOMPARE(engineRunningAtSave, yes);
        if (yes)
            QCOMPARE(rig.savedStatuses, QStringList({Status::Waiting, Status::Waiting}));
        QCOMPARE(rig.fake.converted.first().aborted, yes);
        QCOMPARE(rig.statuses(), statuses);
        QCOMPARE(rig.converted(), converted);
        QCOMPARE(rig.platform.powerOffs, 0);
    }

    // Execute with no rows does nothing at all, even with power-off ticked.
    void emptyTableExecuteDoesNothing()
    {
        RunnerRig rig;
        rig.CheckBox2->setChecked(true);
        rig.runner->btnExecuteClick();
        QVERIFY(rig.fake.log.isEmpty());
        QCOMPARE(rig.platform.powerOffs, 0);
        QVERIFY(rig.events.isEmpty());
        QVERIFY(rig.btnExecute->isEnabled());
    }

    // With power-off ticked, the computer is powered off exactly once per run, after the
    // window was closed and the list saved once, however the run ended.
    void powerOffOnceAfterSave_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("events");
        QTest::addRow("after a run") << "run" << QStringList({"close", "save", "powerOff"});
        QTest::addRow("nothing waiting") << "none" << QStringList({"close", "save", "powerOff"});
        QTest::addRow("after Abort") << "abort" << QStringList({"close", "save", "powerOff"});
        QTest::addRow("after close with Yes") << "close" << QStringList({"close", "save", "powerOff"});
        QTest::addRow("Execute it only") << "only" << QStringList({"close", "save", "powerOff"});
    }
    void powerOffOnceAfterSave()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, events);
        RunnerRig rig;
        rig.CheckBox2->setChecked(true);
        rig.addConvert(QStringLiteral("a"), 100, how == QLatin1String("none") ? Status::Completed : Status::Waiting);
        rig.addConvert(QStringLiteral("b"));
        if (how == QLatin1String("none"))
            rig.table.setStatus(1, Status::Stopped);
        int powerOffsDuringRun = -1;
        rig.fake.conversions.enqueue(FakeConversion().frames(10, [&] {
            if (how == QLatin1String("abort"))
                rig.runner->btnStopClick();
            if (how == QLatin1String("close")) {
                rig.platform.confirmAnswers.enqueue(true);
                rig.closeWindow();
            }
            powerOffsDuringRun = rig.platform.powerOffs;
        }));
        if (how == QLatin1String("only")) {
            rig.select(1);
            rig.runner->ExeFirstClick();
        } else {
            rig.runner->btnExecuteClick();
        }

        QCOMPARE(rig.events, events);
        QCOMPARE(rig.platform.powerOffs, 1);
        if (how != QLatin1String("none"))
            QCOMPARE(powerOffsDuringRun, 0);
        // The close made by the power-off itself asks nothing: no run is going on by then.
        QCOMPARE(rig.platform.texts("Confirm").size(), how == QLatin1String("close") ? 1 : 0);
    }

    // Percentages round halves to even, stay at 99 until "Completed", and a Split's second
    // clip continues the frame count; unknown codes are reported and the next report recovers.
    void progressDisplay()
    {
        RunnerRig rig;
        rig.addSplit(QStringLiteral("s"), 2, 200);
        auto expect = [&](const QString &percent, int bar, const QString &frames, const QString &status) {
            QCOMPARE(rig.LProcess->text(), percent);
            QCOMPARE(rig.ProgressBar1->value(), bar);
            QCOMPARE(rig.LFrames->text(), frames);
            QCOMPARE(rig.LStatus->text(), status);
        };
        rig.fake.conversions.enqueue(FakeConversion()
                                         .frames(25, [&] { expect("12%", 12, "25", "Converting..."); })
                                         .frames(27, [&] { expect("14%", 14, "27", "Converting..."); })
                                         .progress(7, 0, [&] { expect("14%", 14, "27", "Unrecognized status code"); })
                                         .progress(-1)
                                         .frames(100));
        rig.fake.conversions.enqueue(FakeConversion()
                                         .frames(27, [&] { expect("64%", 64, "127", "Converting..."); })
                                         .frames(100, [&] { expect("99%", 99, "200", "Converting..."); }));
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.fake.actionsRunLate, 0);
        expect("100%", 100, "200", "Conversion ended.");
        QCOMPARE(rig.LLeftTime->text(), QStringLiteral("00:00:00"));
    }

    // Catches a note of the engine (subtitles left out) lost: it stays in the status line of a
    // task that completed, and a conversion without one says only that it ended.
    void engineNoteInStatusLine()
    {
        RunnerRig rig;
        rig.addSplit(QStringLiteral("s"), 2, 200);
        FakeConversion noted = FakeConversion::upTo(100);
        noted.notes = QStringLiteral("The subtitle track 1 (hdmv_pgs_subtitle) of \"s\" cannot be decoded; converted without subtitles.");
        rig.fake.conversions.enqueue(FakeConversion::upTo(100));
        rig.fake.conversions.enqueue(noted);
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.LStatus->text(), QStringLiteral("Conversion ended. ") + noted.notes);
        QCOMPARE(rig.fake.count(QStringLiteral("MclGetNotes")), 2);
    }

    // Time left is the unconverted share of the task's Duration; elapsed time runs on over a
    // Split's clips; the timer runs only during conversions.
    void timeLeftAndElapsed()
    {
        RunnerRig rig;
        const int row = rig.addSplit(QStringLiteral("s"), 2, 1000);
        rig.table.record(row)->Duration = SecondsToTime(3600);
        rig.fake.conversions.enqueue(FakeConversion().frames(250, [&] {
            QVERIFY(rig.Timer1.isActive());
            rig.runner->Timer1Timer();
            QCOMPARE(rig.LLeftTime->text(), QStringLiteral("0:45:00"));
            QCOMPARE(rig.LUseTime->text(), QStringLiteral("0:00:01"));
        }));
        rig.fake.conversions.enqueue(FakeConversion().frames(1, [&] {
            rig.runner->Timer1Timer();
            QCOMPARE(rig.LUseTime->text(), QStringLiteral("0:00:02"));
            QCOMPARE(rig.LLeftTime->text(), QStringLiteral("0:44:56")); // 749 of 1000 frames left
        }));
        rig.runner->btnExecuteClick();
        QVERIFY(!rig.Timer1.isActive());
    }

    // A task with nothing to convert is not handed to the engine and fails like any other
    // failure (it made no output), with its reason in the status line and the tooltips; the
    // queue goes on.
    void nothingToConvert()
    {
        RunnerRig rig;
        rig.addConvert(QStringLiteral("a"), 0);
        rig.addSplit(QStringLiteral("s"), 2, 0);
        rig.addConvert(QStringLiteral("b"));
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.converted(), QStringList({"/out/b.mpg"}));
        QCOMPARE(rig.statuses(), QStringList({Status::Failed, Status::Failed, Status::Completed}));
        const QString text = QStringLiteral("Conversion failed: Nothing to convert.");
        QCOMPARE(rig.table.statusToolTip(0), text);
        QCOMPARE(rig.table.statusToolTip(1), text);
        QCOMPARE(rig.LStatus->toolTip(), text);
    }

    // Catches a failure's reason that can only be read cut short: it stays whole in the tooltip
    // of the status line and of the row (also after the row moves) until the row is resumed.
    void failureTextStaysInTooltips()
    {
        RunnerRig rig;
        const QString reason = QStringLiteral("Cannot write the output \"/a/very/long/folder/name/that/does/not/fit/out.mpg\": "
                                              "No space left on device");
        rig.addConvert(QStringLiteral("a"));
        rig.addConvert(QStringLiteral("b"));
        rig.fake.conversions.enqueue(FakeConversion().frames(3).failAtEnd(5, reason));
        rig.fake.conversions.enqueue(FakeConversion::upTo(100));
        rig.runner->btnExecuteClick();
        const QString text = QStringLiteral("Conversion failed: ") + reason;
        QCOMPARE(rig.table.statusToolTip(0), text);
        QCOMPARE(rig.table.statusToolTip(1), QString());
        QCOMPARE(rig.LStatus->toolTip(), text); // the next task's run did not take it away

        rig.table.moveDown(0);
        QCOMPARE(rig.table.status(1), Status::Failed);
        QCOMPARE(rig.table.statusToolTip(1), text);
        rig.table.selectRow(1);
        rig.runner->Resume2Click();
        QCOMPARE(rig.table.statusToolTip(1), QString());
    }

    // Catches a status change the runner makes without saying so: the queue would not be saved
    // and a kill would bring back a finished task.
    void everyStatusChangeIsReported()
    {
        RunnerRig rig;
        rig.addConvert(QStringLiteral("a"));
        rig.addConvert(QStringLiteral("b"));
        rig.addConvert(QStringLiteral("c"));
        rig.fake.conversions.enqueue(FakeConversion::upTo(100));
        rig.fake.conversions.enqueue(FakeConversion().frames(3).failAtEnd(5, QStringLiteral("bad")));
        rig.fake.conversions.enqueue(FakeConversion().frames(3, [&] {
            rig.table.selectRow(2);
            rig.runner->Stop2Click();
        }));
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.changes, (QStringList{"Running Waiting Waiting", "Completed Waiting Waiting",
                                           "Completed Running Waiting", "Completed Failed Waiting",
                                           "Completed Failed Running", "Completed Failed Stopped",
                                           "Completed Failed Stopped"}));
        rig.changes.clear();
        rig.runner->Resume2Click();
        QCOMPARE(rig.changes, QStringList{"Completed Failed Waiting"});
    }

    // Catches the program ending from outside (a signal, a logout) still powering the computer
    // off at the end of the run.
    void sessionEndingPowersNothingOff()
    {
        RunnerRig rig;
        rig.CheckBox2->setChecked(true);
        rig.addConvert(QStringLiteral("a"));
        rig.fake.conversions.enqueue(FakeConversion().frames(3, [&] {
            rig.runner->sessionEnding();
            rig.runner->windowClosing();
        }));
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.platform.powerOffs, 0);
        QCOMPARE(rig.statuses(), QStringList{Status::Waiting});
    }

    // A task whose record cannot be run (no item, unknown target, a source path Linux cannot
    // hold) fails without reaching the engine.
    void unrunnableTaskFails()
    {
        RunnerRig rig;
        const int row = rig.addConvert(QStringLiteral("a"));
        rig.table.record(row)->ConvertTo = QStringLiteral("Betamax");
        rig.addTask(TaskJoin, {}, {}, 100);
        const int deep = rig.addConvert(QString(260, QLatin1Char('d')));
        rig.addConvert(QStringLiteral("b"));
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.statuses(), QStringList({Status::Failed, Status::Failed, Status::Failed, Status::Completed}));
        QCOMPARE(rig.converted(), QStringList({"/out/b.mpg"}));
        QVERIFY2(rig.table.statusToolTip(deep).contains(QStringLiteral("Linux takes names of at most 255 bytes")),
                 qPrintable(rig.table.statusToolTip(deep)));
        QCOMPARE(rig.fake.count("MclListAdd"), 2);
    }

    // A source path too long for the engine's list names goes in as a short link of ours to
    // its folder, keeping the file's name; the link is gone when the task has ended.
    void longSourcePathIsListedThroughALink()
    {
        RunnerRig rig;
        const QString folder = QStringLiteral("/src/") + QString(150, QLatin1Char('f')) + QLatin1Char('/') + QString(110, QLatin1Char('g'));
        const int row = rig.addTask(TaskConvert, {folder + QStringLiteral("/film.mkv")}, {QStringLiteral("/out/film.mpg")}, 100);
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.statuses(), QStringList{Status::Completed});
        const QStringList adds = rig.fake.calls(QStringLiteral("MclListAdd"));
        QCOMPARE(adds.size(), 2);
        const QString listed = adds.first().section(QLatin1Char(','), 1, 1);
        QVERIFY2(listed.toUtf8().size() < MCL_LIST_NAME_SIZE && listed.endsWith(QStringLiteral("/film.mkv")), qPrintable(listed));
        QVERIFY(!QFileInfo::exists(QFileInfo(listed).path()));
        Q_UNUSED(row);
    }

    // A Split's clip that ends at the source's length in whole seconds is given no length: it
    // runs to the source's real end, which whole seconds round away. Other clips keep theirs.
    void lastClipRunsToTheSourcesEnd()
    {
        RunnerRig rig;
        const int row = rig.addSplit(QStringLiteral("a"), 3);
        rig.table.record(row)->TotalLen = 30;
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.statuses(), QStringList{Status::Completed});
        // The picture's and the sound's source callbacks each set the range.
        QCOMPARE(rig.fake.count(QStringLiteral("MclSourceSetStartTime")), 6);
        const QStringList lengths = rig.fake.calls(QStringLiteral("MclSourceSetLenTime"));
        QCOMPARE(lengths.size(), 4);
        for (const QString &call : lengths)
            QVERIFY2(call == QStringLiteral("MclSourceSetLenTime(10)"), qPrintable(call));
    }

    // An error raised inside a task (a row naming no record) ends that task "Failed" with the
    // reason, and the run goes on with the next one; the buttons come back, the lists are freed
    // and the power-off check still happens.
    void errorDuringRunEndsRun()
    {
        RunnerRig rig;
        rig.CheckBox2->setChecked(true);
        rig.table.appendRow(42, Status::Waiting);
        rig.addConvert(QStringLiteral("b"));
        rig.runner->btnExecuteClick();
        QCOMPARE(rig.statusesAtClose, QStringList({Status::Failed, Status::Completed}));
        QCOMPARE(rig.converted(), QStringList({"/out/b.mpg"}));
        QVERIFY(rig.table.statusToolTip(0).contains(QStringLiteral("List index out of bounds (42)")));
        QVERIFY(rig.btnExecute->isEnabled() && rig.Execute2.isEnabled());
        QCOMPARE(rig.fake.count("MclListFree"), 2);
        QCOMPARE(rig.platform.powerOffs, 1);
        QVERIFY(rig.platform.texts("Error").isEmpty());
    }

    // Execute it only runs the selected row alone, and is refused while a run is going on.
    void executeItOnly()
    {
        RunnerRig rig;
        rig.addConvert(QStringLiteral("a"));
        rig.addConvert(QStringLiteral("b"));
        rig.fake.conversions.enqueue(FakeConversion().frames(10, [&] {
            rig.select(0);
            rig.runner->ExeFirstClick();
        }));
        rig.select(1);
        rig.runner->ExeFirstClick();
        QCOMPARE(rig.converted(), QStringList({"/out/b.mpg"}));
        QCOMPARE(rig.statuses(), QStringList({Status::Waiting, Status::Completed}));
    }

    // The eight per-task items follow the selected row's status, Execute it only is off
    // during a run, and an unknown status leaves them alone.
    void updateItemMenus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("expected"); // Setting, Execute it only, Resume, Stop as 0/1
        QTest::addRow("waiting") << Status::Waiting << false << "1101";
        QTest::addRow("waiting during a run") << Status::Waiting << true << "1001";
        QTest::addRow("stopped") << Status::Stopped << false << "1010";
        QTest::addRow("failed") << Status::Failed << false << "1010";
        QTest::addRow("completed") << Status::Completed << false << "0000";
        QTest::addRow("running") << Status::Running << true << "0001";
        QTest::addRow("unknown text") << "Paused" << false << "0110"; // as set before
        QTest::addRow("unknown text during a run") << "Paused" << true << "0010";
    }
    void updateItemMenus()
    {
        QFETCH(QString, status);
        QFETCH(bool, running);
        QFETCH(QString, expected);
        RunnerRig rig;
        const int tested = rig.addConvert(QStringLiteral("a"), 100, status);
        QString got;
        const auto select = [&] {
            for (QAction *a : {&rig.CodecSetting, &rig.CodecSetting2, &rig.Stop1, &rig.Stop2})
                a->setEnabled(false);
            for (QAction *a : {&rig.ExeFirst, &rig.ExeFirst2, &rig.Resume1, &rig.Resume2})
                a->setEnabled(true);
            rig.table.selectRow(tested);
            rig.runner->ListView1SelectItem();
            const QList<QPair<QAction *, QAction *>> pairs{{&rig.CodecSetting, &rig.CodecSetting2},
                                                          {&rig.ExeFirst, &rig.ExeFirst2},
                                                          {&rig.Resume1, &rig.Resume2},
                                                          {&rig.Stop1, &rig.Stop2}};
            for (const auto &p : pairs) {
                QCOMPARE(p.first->isEnabled(), p.second->isEnabled());
                got += p.first->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            }
        };
        if (running) {
            // The row is selected while another task converts.
            const int other = rig.addConvert(QStringLiteral("other"));
            rig.fake.conversions.enqueue(FakeConversion().frames(3, select));
            rig.table.selectRow(other);
            rig.runner->ExeFirstClick();
        } else {
            select();
        }
        QCOMPARE(got, expected);
    }
};

QTEST_MAIN(TestQueueRunner)
#include "tst_queuerunner.moc"

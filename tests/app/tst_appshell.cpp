// Start-up, close and release of the program around the main window, with the scripted fake
// engine and platform and a private settings folder.
#include "AppShell.h"
#include "FakeMcl.h"
#include "ScriptedPlatform.h"
#include "SingleInstance.h"
#include "TaskListFile.h"
#include "TaskListLock.h"
#include "TerminationSignals.h"
#include "TimeOfDay.h"
#include "UnitInit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>

namespace {

QString section(int n, const QString &status, const QString &source)
{
    return QStringLiteral("[Task%1]\nStatus=%2\nConvertTo=DVD\nTV=PAL\nX=720\nY=576\nFramerate=25\n"
                          "RealFrame=100\nDuration=30 Dec 1899 0:01:00\nTask=1\nItemCount=1\nItemSource1=%3\n"
                          "ItemDest1=%3.mpg\nItemIsFull1=1\n")
        .arg(n)
        .arg(status, source);
}

QString listFile(const QStringList &statuses)
{
    QString text = QStringLiteral("[TaskList]\nHave=1\nCount=%1\n").arg(statuses.size());
    for (int n = 1; n <= statuses.size(); ++n)
        text += section(n, statuses[n - 1], QStringLiteral("/v/%1.avi").arg(n));
    return text;
}

void writeList(const QString &text)
{
    QDir().mkpath(SettingsFolder());
    QFile f(TaskListFilePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

QString readList()
{
    QFile f(TaskListFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Notes, for the start-up notice, whether it was shown and painted before the engine instance
// was asked for, and whether it was still there once the instance existed.
struct NoticeWatch : QObject {
    int creates = 0;
    bool shownBeforeCreate = false;
    bool paintedBeforeCreate = false;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o->objectName() == QLatin1String("FormInit") && FakeMcl::instance().count("MclCreate") == 0) {
            if (e->type() == QEvent::Show)
                shownBeforeCreate = true;
            if (e->type() == QEvent::Paint)
                paintedBeforeCreate = true;
        }
        return false;
    }
};

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPlatform> m_platform;
    std::unique_ptr<TFormConvert> m_form;
    AppShell *m_shell = nullptr;

    TFormConvert &start()
    {
        m_form = std::make_unique<TFormConvert>();
        auto shell = std::make_unique<AppShell>(*m_form);
        m_shell = shell.get();
        m_form->setFormEvents(std::move(shell));
        m_form->FormCreate();
        m_form->show();
        return *m_form;
    }

private slots:
    void init()
    {
        FakeMcl::reset();
        m_platform = std::make_unique<ScriptedPlatform>();
        QFile::remove(TaskListFilePath());
    }
    void cleanup()
    {
        m_form.reset();
        m_platform.reset();
        QDir(SettingsFolder()).removeRecursively();
    }

    // Catches a start that shows the wrong rows, selects a row of an empty table, or leaves the
    // first row unselected.
    void startUp_data()
    {
        QTest::addColumn<QString>("file"); // "-": no file at all
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("selected");
        QTest::addRow("no task file") << "-" << QStringList{} << -1;
        QTest::addRow("file without tasks") << "[TaskList]\nHave=0\n" << QStringList{} << -1;
        QTest::addRow("saved tasks") << listFile({"Stopped", "Waiting", "Waiting"})
                                     << QStringList{"Stopped", "Waiting", "Waiting"} << 0;
    }
    void startUp()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, statuses);
        QFETCH(int, selected);
        if (file != QLatin1String("-"))
            writeList(file);
        TFormConvert &form = start();
        QStringList seen;
        for (int r = 0; r < form.table().rowCount(); ++r)
            seen << form.table().status(r);
        QCOMPARE(seen, statuses);
        QCOMPARE(form.table().selectedRow(), selected);
        QCOMPARE(form.state().TaskInfoList.count(), statuses.size());
        QVERIFY(m_platform->messages.isEmpty());
    }

    // Catches the engine instance made before the notice is on screen, the notice left behind,
    // a second instance, or the queue flag left set.
    void engineCreatedBehindTheNotice()
    {
        NoticeWatch watch;
        qApp->installEventFilter(&watch);
        m_form = std::make_unique<TFormConvert>();
        m_form->setFormEvents(std::make_unique<AppShell>(*m_form));
        m_form->state().AbortQueue = true;
        m_form->FormCreate();
        qApp->removeEventFilter(&watch);

        QVERIFY(watch.shownBeforeCreate);
        QVERIFY(watch.paintedBeforeCreate);
        QCOMPARE(FakeMcl::instance().count("MclCreate"), 1);
        QVERIFY(m_form->state().EngineHandle != 0);
        QVERIFY(!m_form->state().AbortQueue);
        QVERIFY(!m_form->findChild<TFormInit *>());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(w->objectName() != QLatin1String("FormInit"));
    }

    // Catches the notice being closable by the user while the engine instance is made.
    void noticeCannotBeClosed()
    {
        QWidget owner;
        TFormInit notice(&owner);
        notice.show();
        QVERIFY(!notice.close());
        QVERIFY(notice.isVisible());
        QCOMPARE(notice.windowTitle(), QStringLiteral("Framewell"));
        QCOMPARE(notice.size(), QSize(392, 93));
        QCOMPARE(notice.Label1->text(), QStringLiteral("Intializtion..."));
        QCOMPARE(notice.Label1->pos(), QPoint(17, 37));
        QVERIFY(notice.Label1->font().bold());
        QVERIFY(!(notice.windowFlags() & Qt::WindowCloseButtonHint));
    }

    // Catches a close without a run asking a question, or not writing the table back (rows in
    // their current order, "Completed" left out).
    void closeWithoutRunSavesAndAsksNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addRow("close box") << "close";
        QTest::addRow("Exit") << "btnExit";
    }
    void closeWithoutRunSavesAndAsksNothing()
    {
        QFETCH(QString, how);
        writeList(listFile({"Waiting", "Completed", "Stopped"}));
        TFormConvert &form = start();
        form.table().moveUp(2);
        form.table().moveUp(1); // rows: Stopped /v/3, Waiting /v/1, Completed /v/2
        if (how == QLatin1String("btnExit"))
            form.btnExit->click();
        else
            QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        QVERIFY(m_platform->messages.isEmpty());

        TaskInfoList tasks;
        TaskTable saved(&tasks);
        LoadTaskList(saved);
        QStringList rows;
        for (int r = 0; r < saved.rowCount(); ++r)
            rows << saved.status(r) + QLatin1Char(' ') + saved.cell(r, TaskColumn::SourceFile);
        QCOMPARE(rows, (QStringList{"Stopped /v/3.avi", "Waiting /v/1.avi"}));
    }

    // Catches a close during a conversion that does not ask, that goes on after No, or that
    // after Yes does not abort, or stores the running task as anything but "Waiting".
    void closeDuringRun_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addRow("answered Yes") << true;
        QTest::addRow("answered No") << false;
    }
    void closeDuringRun()
    {
        QFETCH(bool, yes);
        writeList(listFile({"Running", "Waiting"}));
        TFormConvert &form = start();
        m_platform->confirmAnswers.enqueue(yes);
        bool closedInRun = false;
        // The close comes while the second row converts.
        FakeMcl::instance().conversions.enqueue(FakeConversion().frames(10, [&] {
            QVERIFY(form.conversionRunning());
            QFile::remove(TaskListFilePath());
            closedInRun = true;
            QCOMPARE(form.close(), yes);
            QCOMPARE(m_platform->texts(QStringLiteral("Confirm")),
                     QStringList{"Conversion is running, are you sure to exit?"});
            QCOMPARE(form.isVisible(), !yes);
            QCOMPARE(form.state().AbortQueue, yes);
            QCOMPARE(form.state().StopTask, yes);
            QCOMPARE(FakeMcl::instance().abortCalls(), yes ? 1 : 0);
            QCOMPARE(QFile::exists(TaskListFilePath()), yes);
            QCOMPARE(form.table().status(0), yes ? QStringLiteral("Waiting") : QStringLiteral("Running"));
            if (yes) {
                QVERIFY(readList().contains(QStringLiteral("[Task1]\nStatus=Waiting\n")));
                QVERIFY(!readList().contains(QStringLiteral("Running")));
            }
        }).frames(20));
        form.btnExecuteClick();
        QVERIFY(closedInRun);
    }

    // Catches a failed save that closes the window without asking (the queue would be lost),
    // that asks without saying which file and why, or a window that cannot be closed at all.
    void saveErrorAsksWhetherToClose_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("yes");
        QTest::addRow("file is a folder, No") << "folder" << false;
        QTest::addRow("file is a folder, Yes") << "folder" << true;
        QTest::addRow("settings folder is a file, No") << "file" << false;
        QTest::addRow("settings folder is a file, Yes") << "file" << true;
    }
    void saveErrorAsksWhetherToClose()
    {
        QFETCH(QString, cause);
        QFETCH(bool, yes);
        writeList(listFile({"Waiting"}));
        TFormConvert &form = start();
        QString reason;
        if (cause == QLatin1String("folder")) {
            QFile::remove(TaskListFilePath());
            QVERIFY(QDir().mkpath(TaskListFilePath())); // a folder where the file should go
            reason = QStringLiteral("Unable to write to ") + TaskListFilePath() + QStringLiteral(": ");
        } else {
            QVERIFY(QDir(SettingsFolder()).removeRecursively());
            QFile blocker(SettingsFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            reason = QStringLiteral("Unable to write to %1: %2 is a file, not a folder").arg(TaskListFilePath(), SettingsFolder());
        }
        m_platform->confirmAnswers.enqueue(yes);
        QCOMPARE(form.close(), yes);
        QCOMPARE(form.isVisible(), !yes);
        const QStringList asked = m_platform->texts(QStringLiteral("Confirm"));
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(reason) && asked[0].contains(QStringLiteral("Close anyway?")), qPrintable(asked[0]));
        QCOMPARE(m_platform->texts(QStringLiteral("Error")), QStringList());
        if (cause == QLatin1String("file"))
            QFile::remove(SettingsFolder());
    }

    // A file where the settings folder should be: the program still opens its window, a Hint
    // says why the queue cannot be saved, and closing asks before the queue is lost.
    void unusableSettingsFolderStillOpens()
    {
        QVERIFY(QDir(SettingsFolder()).removeRecursively());
        QFile blocker(SettingsFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TaskListLock lock;
        QString unusable;
        QVERIFY(TakeTaskListForWindow(lock, TaskListFilePath(), &unusable));
        QVERIFY(!lock.locked());
        QVERIFY2(unusable.contains(QStringLiteral("Not a directory")), qPrintable(unusable));

        bool opened = false;
        QStringList hintsBeforeClose;
        m_platform->confirmAnswers.enqueue(true);
        const int status = RunFramewell(
            [&](TFormConvert &form) {
                opened = form.isVisible();
                QTimer::singleShot(200, &form, [&] {
                    hintsBeforeClose = m_platform->texts(QStringLiteral("Hint"));
                    form.close();
                });
            },
            unusable);
        QCOMPARE(status, 0);
        QVERIFY(opened);
        QCOMPARE(hintsBeforeClose.size(), 1);
        QVERIFY2(hintsBeforeClose[0].startsWith(QStringLiteral("The queue cannot be saved: "))
                     && hintsBeforeClose[0].contains(QStringLiteral("Not a directory")),
                 qPrintable(hintsBeforeClose[0]));
        const QStringList asked = m_platform->texts(QStringLiteral("Confirm"));
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains(QStringLiteral("Close anyway?")), qPrintable(asked[0]));
        QFile::remove(SettingsFolder());
    }

    // Catches changes that reach the file only at close: a kill would lose them.
    void queueSavedSoonAfterChanges()
    {
        writeList(listFile({"Waiting", "Waiting"}));
        TFormConvert &form = start();
        const auto sources = [] {
            TaskInfoList tasks;
            TaskTable saved(&tasks);
            LoadTaskList(saved);
            QStringList out;
            for (int r = 0; r < saved.rowCount(); ++r)
                out << saved.status(r) + QLatin1Char(' ') + saved.cell(r, TaskColumn::SourceFile);
            return out;
        };
        form.table().selectRow(1);
        form.SpeedButton3->click(); // up
        QTRY_COMPARE_WITH_TIMEOUT(sources(), (QStringList{"Waiting /v/2.avi", "Waiting /v/1.avi"}), 10000);
        form.Stop2->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(sources(), (QStringList{"Stopped /v/2.avi", "Waiting /v/1.avi"}), 10000);
        m_platform->confirmAnswers.enqueue(true);
        form.table().selectRow(1);
        form.Removefile->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(sources(), QStringList{"Stopped /v/2.avi"}, 10000);
        form.btnExecute->click(); // nothing waits: runs nothing
        FakeMcl::instance().conversions.enqueue(FakeConversion::upTo(100));
        form.Resume2->trigger();
        form.btnExecute->click();
        QCOMPARE(form.table().status(0), Status::Completed);
        QTRY_COMPARE_WITH_TIMEOUT(sources(), QStringList{}, 10000);
    }

    // Catches a damaged task list that loads without a word, or whose original is not kept.
    void damagedListIsCopiedAndHinted()
    {
        writeList(listFile({"Waiting", "Stopped"}) + QStringLiteral("[Task3]\nStatus=Waiting\n"));
        const QByteArray original = readList().toUtf8();
        TFormConvert &form = start();
        QCOMPARE(form.table().rowCount(), 2);
        QTRY_COMPARE(m_platform->texts(QStringLiteral("Hint")).size(), 1);
        const QString hint = m_platform->texts(QStringLiteral("Hint")).first();
        const QStringList copies = QDir(SettingsFolder()).entryList({"TarnelTaskList-damaged-*.ini"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QVERIFY2(hint.contains(QStringLiteral("Tasks read: 2, tasks dropped: 1")), qPrintable(hint));
        QVERIFY2(hint.contains(QDir(SettingsFolder()).filePath(copies[0])), qPrintable(hint));
        QFile copy(QDir(SettingsFolder()).filePath(copies[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original);
        QVERIFY(form.close());
        QVERIFY(readList().contains(QStringLiteral("Count=2")));
    }

    // Catches the end from outside (signal, logout) asking a question, powering off, leaving
    // the conversion running or the queue unsaved.
    void endSessionDuringRun()
    {
        writeList(listFile({"Waiting", "Waiting"}));
        TFormConvert &form = start();
        form.CheckBox2->setChecked(true);
        QFile::remove(TaskListFilePath());
        FakeMcl::instance().conversions.enqueue(FakeConversion().frames(10, [&] { m_shell->endSession(); }).frames(20));
        form.btnExecute->click();
        QVERIFY(!form.isVisible());
        QCOMPARE(m_platform->messages.size(), 0);
        QCOMPARE(m_platform->powerOffs, 0);
        QCOMPARE(FakeMcl::instance().abortCalls(), 1);
        QCOMPARE(form.table().status(0), Status::Waiting);
        QCOMPARE(form.table().status(1), Status::Waiting);
        QVERIFY(readList().contains(QStringLiteral("Count=2")));
        QVERIFY(!readList().contains(QStringLiteral("Running")));
    }

    // Catches an end from outside that waits for a dialog the user left open.
    void endSessionCancelsOpenDialogs()
    {
        writeList(listFile({"Waiting"}));
        TFormConvert &form = start();
        QFile::remove(TaskListFilePath());
        QTimer::singleShot(100, &form, [this] { m_shell->endSession(); });
        form.About->trigger(); // returns once the dialog is gone
        QVERIFY(!form.isVisible());
        QVERIFY(readList().contains(QStringLiteral("Count=1")));
        QCOMPARE(m_platform->messages.size(), 0);
    }

    // Catches a signal that kills the program at once (nothing saved), reaches Qt from inside
    // the handler instead of the event loop, or handlers left behind.
    void signalsReachTheEventLoop_data()
    {
        QTest::addColumn<int>("number");
        QTest::addRow("SIGTERM") << int(SIGTERM);
        QTest::addRow("SIGINT") << int(SIGINT);
        QTest::addRow("SIGHUP") << int(SIGHUP);
    }
    void signalsReachTheEventLoop()
    {
        QFETCH(int, number);
        struct sigaction before = {};
        QCOMPARE(::sigaction(number, nullptr, &before), 0);
        {
            TerminationSignals watcher;
            QSignalSpy received(&watcher, &TerminationSignals::received);
            QCOMPARE(::raise(number), 0);
            QCOMPARE(received.size(), 0); // only once events run
            QTRY_COMPARE(received.size(), 1);
            QCOMPARE(received.at(0).at(0).toInt(), number);
        }
        struct sigaction after = {};
        QCOMPARE(::sigaction(number, nullptr, &after), 0);
        QVERIFY(after.sa_handler == before.sa_handler);
    }

    // Catches the engine instance or the records not being released when the window goes.
    void releaseFreesEngineAndRecords()
    {
        writeList(listFile({"Waiting", "Stopped"}));
        TFormConvert &form = start();
        const MclHandle engine = form.state().EngineHandle;
        QVERIFY(engine != 0);
        QVERIFY(form.close());
        QCOMPARE(FakeMcl::instance().count("MclFree"), 0);
        m_form.reset();
        QCOMPARE(FakeMcl::instance().count("MclFree"), 1);
        QCOMPARE(FakeMcl::instance().badEngineCalls, 0);
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_appshell.moc"

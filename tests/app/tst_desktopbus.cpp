// The end of a queue run on the desktop, with the real main window and shell on the fake engine.
// runWithOwnBus starts a session bus of its own (a private dbus-daemon) with a stand-in for the
// desktop's notification service on it; runWithoutBus has no session bus at all. Each runs in a
// process of its own (ctest names the function), since a process keeps its first session bus.
#include "AppShell.h"
#include "FakeMcl.h"
#include "FwBuildInfo.h"
#include "RunNotice.h"
#include "ScriptedPlatform.h"
#include "TaskListFile.h"
#include "TimeOfDay.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the desktop's notification service and records every call.
class NotificationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName, icon, summary, body;
        QVariantMap hints;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString &appName, uint, const QString &icon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int)
    {
        calls.append({appName, icon, summary, body, hints});
        return uint(calls.size());
    }
};

// Records the taskbar entry's updates.
class LauncherWatcher final : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString uri;
        double progress = -1;
        bool visible = false;
    };
    QList<Update> updates;

public slots:
    void update(const QString &uri, const QVariantMap &properties)
    {
        updates.append({uri, properties.value(QStringLiteral("progress"), -1.0).toDouble(),
                        properties.value(QStringLiteral("progress-visible")).toBool()});
    }
};

// A session bus of the test's own, in a temporary folder, policy open to everything.
class PrivateBus {
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig>\n"
                    "  <type>session</type>\n"
                    "  <listen>unix:dir=%1</listen>\n"
                    "  <auth>EXTERNAL</auth>\n"
                    "  <policy context=\"default\">\n"
                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                    "    <allow eavesdrop=\"true\"/>\n"
                    "    <allow own=\"*\"/>\n"
                    "  </policy>\n"
                    "</busconfig>\n")
                    .arg(m_dir.path())
                    .toUtf8());
        f.close();
        m_daemon.start(QStringLiteral(DBUS_DAEMON),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!m_daemon.canReadLine() && waited.elapsed() < 5000)
            m_daemon.waitForReadyRead(100);
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(3000))
                m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
    QString address;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

// The program's window with its shell and three waiting tasks: the first and the last
// complete, the second fails.
struct QueueOfThree {
    ScriptedPlatform platform;
    FakeMcl &fake = FakeMcl::reset();
    TFormConvert form;
    QueueOfThree()
    {
        form.setFormEvents(std::make_unique<AppShell>(form));
        form.FormCreate();
        form.show();
        for (const char *name : {"a", "b", "c"}) {
            auto task = std::make_unique<TTaskInfo>();
            task->ConvertTo = QStringLiteral("DVD");
            task->TV = QStringLiteral("PAL");
            task->Task = TaskConvert;
            task->RealFrame = 100;
            task->Duration = SecondsToTime(60);
            auto item = std::make_unique<TItemInfo>();
            item->Source = QStringLiteral("/src/%1.avi").arg(QLatin1String(name));
            item->Dest = QStringLiteral("/out/%1.mpg").arg(QLatin1String(name));
            item->IsFull = true;
            task->Items.push_back(std::move(item));
            form.table().addTask(std::move(task), Status::Waiting);
        }
        fake.conversions.enqueue(FakeConversion::upTo(100, 4));
        fake.conversions.enqueue(FakeConversion().frames(30).error(5, QStringLiteral("Cannot write /out/b.mpg")));
        fake.conversions.enqueue(FakeConversion::upTo(100, 4));
    }
    QStringList statuses()
    {
        QStringList out;
        for (int r = 0; r < form.table().rowCount(); ++r)
            out << form.table().status(r);
        return out;
    }
};

const QStringList Ended{Status::Completed, Status::Failed, Status::Completed};

} // namespace

class TestDesktopBus : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(TaskListFilePath()); }

    // The notification's words for the counts.
    void noticeTexts_data()
    {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("body");
        QTest::addRow("one") << 1 << 0 << QStringLiteral("1 task completed, 0 failed.");
        QTest::addRow("several") << 2 << 1 << QStringLiteral("2 tasks completed, 1 failed.");
        QTest::addRow("none") << 0 << 3 << QStringLiteral("0 tasks completed, 3 failed.");
    }
    void noticeTexts()
    {
        QFETCH(int, completed);
        QFETCH(int, failed);
        QFETCH(QString, body);
        QCOMPARE(RunNotice::bodyText(completed, failed), body);
    }

    // Catches a notification per task or none, wrong counts, a taskbar progress that goes
    // backwards, never reaches the end or stays on the taskbar after the run.
    void runWithOwnBus()
    {
        PrivateBus bus;
        QVERIFY(bus.start());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        QDBusConnection desktop = QDBusConnection::connectToBus(bus.address, QStringLiteral("desktop"));
        QVERIFY(desktop.isConnected());
        NotificationService service;
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
        LauncherWatcher watcher;
        QVERIFY(desktop.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                QStringLiteral("Update"), &watcher, SLOT(update(QString,QVariantMap))));

        {
            QueueOfThree queue;
            queue.form.btnExecute->click();
            QCOMPARE(queue.statuses(), Ended);
            QVERIFY(queue.form.btnExecute->isEnabled());
        }

        QTRY_COMPARE(service.calls.size(), 1);
        QTRY_VERIFY(!watcher.updates.isEmpty() && !watcher.updates.last().visible);
        // Anything more would have come by now: the bus delivers in order.
        QTest::qWait(300);
        QCOMPARE(service.calls.size(), 1);
        const NotificationService::Call call = service.calls.front();
        QCOMPARE(call.appName, QStringLiteral("Framewell"));
        QCOMPARE(call.icon, QStringLiteral(FRAMEWELL_APP_ID));
        QCOMPARE(call.summary, QStringLiteral("Conversion queue finished"));
        QCOMPARE(call.body, QStringLiteral("2 tasks completed, 1 failed."));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral(FRAMEWELL_APP_ID));

        QVERIFY2(watcher.updates.size() >= 5, qPrintable(QString::number(watcher.updates.size())));
        double last = -1;
        for (qsizetype i = 0; i < watcher.updates.size(); ++i) {
            const LauncherWatcher::Update &u = watcher.updates[i];
            QCOMPARE(u.uri, QStringLiteral("application://" FRAMEWELL_APP_ID ".desktop"));
            if (i + 1 == watcher.updates.size())
                break; // the clearing one
            QVERIFY(u.visible);
            QVERIFY2(u.progress >= last, qPrintable(QStringLiteral("update %1 goes back to %2").arg(i).arg(u.progress)));
            last = u.progress;
        }
        QCOMPARE(watcher.updates.front().progress, 0.0);
        QCOMPARE(last, 1.0);
        QVERIFY(!watcher.updates.last().visible);
    }

    // Without a session bus the run goes on and ends as always, and nothing is waited for.
    void runWithoutBus()
    {
        QTemporaryDir runtime;
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QueueOfThree queue;
        queue.form.btnExecute->click();
        QCOMPARE(queue.statuses(), Ended);
        QVERIFY(queue.form.btnExecute->isEnabled());
        QCOMPARE(queue.fake.count(QStringLiteral("MclConvert")), 3);
        QVERIFY(!QDBusConnection::sessionBus().isConnected());
    }
};

QTEST_MAIN(TestDesktopBus)
#include "tst_desktopbus.moc"

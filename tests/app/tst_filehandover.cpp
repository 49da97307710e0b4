// Files reaching the running window: a second start hands them over the local socket, a drop
// of several opens Convert Files, one opens Convert; and a window finding the list in use.
#include "FakeMcl.h"
#include "ModalDriver.h"
#include "ScriptedPlatform.h"
#include "SingleInstance.h"
#include "TaskListLock.h"
#include "UnitBatch.h"
#include "UnitConvert.h"
#include "UnitInput.h"

#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <future>

namespace {
QString touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
}

QString uniqueName()
{
    static int n = 0;
    return QStringLiteral("fw-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n);
}

// What the modal window showed: its class and its listed sources.
struct Seen {
    QString kind;
    QStringList sources;
};

Seen look(QWidget *w)
{
    Seen s;
    if (auto *batch = qobject_cast<TFormBatch *>(w)) {
        s.kind = QStringLiteral("batch");
        batch->waitUntilRead();
        for (int i = 0; i < batch->ListFiles->topLevelItemCount(); ++i)
            s.sources << batch->ListFiles->topLevelItem(i)->toolTip(BatchColumn::Name);
    } else if (auto *input = qobject_cast<TFormInput *>(w)) {
        s.kind = QStringLiteral("convert");
        s.sources << input->Edit1->text();
    }
    return s;
}
} // namespace

class TstFileHandOver : public QObject {
    Q_OBJECT

    struct Window {
        FakeMcl &fake = FakeMcl::reset();
        ScriptedPlatform platform;
        TFormConvert form;
        Window() { form.state().EngineHandle = MclCreate(); }
    };

private slots:
    // A second start's files reach the running window, which opens Convert Files with them;
    // the second start learns they were taken.
    void secondStartHandsFilesOver()
    {
        QTemporaryDir dir;
        const QString a = touch(dir.filePath(QStringLiteral("a.avi")));
        const QString b = touch(dir.filePath(QStringLiteral("b.avi")));
        Window w;
        const QString name = uniqueName();
        SingleInstance first(name);
        QVERIFY(first.listen());
        ConnectHandOver(first, w.form);
        ModalDriver driver;
        Seen seen;
        driver.onNextModal([&seen](QWidget *m) { seen = look(m); });

        // The later start blocks until the files are taken, so it runs beside the window's loop.
        std::future<bool> taken = std::async(std::launch::async, [name, a, b] {
            return SingleInstance(name).handOver({a, b});
        });
        QTRY_VERIFY_WITH_TIMEOUT(taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 10000);
        QVERIFY(taken.get());
        QTRY_COMPARE(driver.answered(), 1);
        QCOMPARE(seen.kind, QStringLiteral("batch"));
        QCOMPARE(seen.sources, (QStringList{a, b}));
    }

    // With no window running, the hand-over says so at once and the start becomes the window.
    void noWindowRunning()
    {
        const SingleInstance lonely(uniqueName());
        QVERIFY(!lonely.handOver({QStringLiteral("/x.avi")}, 500));
    }

    // A socket file left by a window that died does not stop the next one from listening.
    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        const QString name = touch(dir.filePath(QStringLiteral("stale.socket")));
        SingleInstance instance(name);
        QVERIFY(instance.listen());
        std::future<bool> taken = std::async(std::launch::async, [name] { return SingleInstance(name).handOver({}); });
        QTRY_VERIFY_WITH_TIMEOUT(taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 10000);
        QVERIFY(taken.get());
    }

    // Dropping several files opens Convert Files with them all; one file opens Convert.
    void dropOpensDialog_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("kind");
        QTest::addRow("several") << 3 << QStringLiteral("batch");
        QTest::addRow("one") << 1 << QStringLiteral("convert");
    }
    void dropOpensDialog()
    {
        QFETCH(int, count);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        Window w;
        QList<QUrl> urls;
        QStringList files;
        for (int i = 1; i <= count; ++i) {
            files << touch(dir.filePath(QStringLiteral("v%1.avi").arg(i)));
            urls << QUrl::fromLocalFile(files.last());
            w.fake.setProbe(files.last(), 250, 10, 25, 320, 240);
        }
        ModalDriver driver;
        Seen seen;
        driver.onNextModal([&seen](QWidget *m) { seen = look(m); });
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        QMimeData data;
        data.setUrls(urls);
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window's event handler: the application delivers drops only from a
        // real drag, which a headless test cannot make.
        QObject *window = &w.form;
        QVERIFY(window->event(&drop));
        QVERIFY(drop.isAccepted());
        QTRY_COMPARE(driver.answered(), 1);
        QCOMPARE(seen.kind, kind);
        QCOMPARE(seen.sources, files);
        QCOMPARE(w.form.table().rowCount(), 0); // cancelled: nothing added
    }

    // A window that finds the task list held by a command-line run says so and does not start.
    void lockedListEndsWindow()
    {
        ScriptedPlatform platform;
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("list.ini"));
        TaskListLock run;
        QVERIFY(run.tryLock(list, QStringLiteral("framewell-cli run")));
        TaskListLock window;
        QVERIFY(!TakeTaskListForWindow(window, list));
        const QStringList hints = platform.texts(QStringLiteral("Hint"));
        QCOMPARE(hints.size(), 1);
        QVERIFY2(hints[0].contains(QStringLiteral("in use by framewell-cli run")), qPrintable(hints[0]));
        run.release();
        QVERIFY(TakeTaskListForWindow(window, list));
    }
};

QTEST_MAIN(TstFileHandOver)
#include "tst_filehandover.moc"

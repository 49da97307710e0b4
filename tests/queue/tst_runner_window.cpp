// The queue runner inside the real main window and program shell: the close path during a run
// and the power-off after it, with the fake engine and platform and a private settings folder.
#include "AppShell.h"
#include "FakeMcl.h"
#include "QueueRunner.h"
#include "ScriptedPlatform.h"
#include "TaskListFile.h"
#include "TimeOfDay.h"

#include <QCheckBox>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {
QString readList()
{
    QFile f(TaskListFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct CloseCounter : QObject {
    int closes = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Close)
            ++closes;
        return false;
    }
};
} // namespace

class TestRunnerWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(TaskListFilePath()); }

    // Closing the window during a run: No lets the run finish; Yes aborts it, saves the running
    // task as "Waiting", ends the queue, and a ticked power-off follows once, after that one save.
    void closeDuringRunThenPowerOff_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("conversions");
        QTest::addColumn<QString>("firstStatus");
        QTest::addColumn<int>("closes"); // the user's close, and the power-off's own close after No
        QTest::addColumn<QStringList>("saved"); // statuses in the list file at power-off
        QTest::addRow("no") << false << 2 << Status::Completed << 2 << QStringList();
        QTest::addRow("yes") << true << 1 << Status::Waiting << 1
                             << QStringList({"Status=Waiting", "Status=Waiting"});
    }
    void closeDuringRunThenPowerOff()
    {
        QFETCH(bool, yes);
        QFETCH(int, conversions);
        QFETCH(QString, firstStatus);
        QFETCH(int, closes);
        QFETCH(QStringList, saved);
        ScriptedPlatform platform;
        auto &fake = FakeMcl::reset();
        TFormConvert form;
        form.setFormEvents(std::make_unique<AppShell>(form));
        form.FormCreate();
        form.show();
        CloseCounter counter;
        form.installEventFilter(&counter);
        for (const char *name : {"a", "b"}) {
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
        form.CheckBox2->setChecked(true);
        platform.confirmAnswers.enqueue(yes);
        QString listAtPowerOff;
        bool savedAtPowerOff = false;
        platform.onPowerOff = [&] {
            savedAtPowerOff = QFile::exists(TaskListFilePath());
            listAtPowerOff = readList();
        };
        bool runningAtSave = false;
        fake.conversions.enqueue(FakeConversion().frames(10, [&] {
            form.btnExit->click();
            runningAtSave = fake.converting() && QFile::exists(TaskListFilePath());
        }).frames(90));

        form.btnExecute->click();

        QCOMPARE(platform.texts("Confirm"), QStringList({"Conversion is running, are you sure to exit?"}));
        QCOMPARE(runningAtSave, yes);
        QCOMPARE(fake.count("MclConvert"), conversions);
        QCOMPARE(form.table().status(0), firstStatus);
        QCOMPARE(counter.closes, closes);
        QCOMPARE(platform.powerOffs, 1);
        QVERIFY(savedAtPowerOff);
        static const QRegularExpression statusLine(QStringLiteral("Status=\\w+"));
        QStringList got;
        for (const auto &m : statusLine.globalMatch(listAtPowerOff))
            got << m.captured();
        QCOMPARE(got, saved);
        QVERIFY(form.btnExecute->isEnabled());
    }
};

QTEST_MAIN(TestRunnerWindow)
#include "tst_runner_window.moc"

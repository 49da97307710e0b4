// Make Disc: which tasks it offers, the fill bar before anything runs, Fit writing rates into
// the waiting tasks only, and their correction when a task of the disc finishes.
#include "DiscDialog.h"
#include "FakeMcl.h"
#include "TimeOfDay.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestDiscDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    TaskInfoList m_tasks;

    int add(TaskTable &table, const QString &target, int seconds, const QString &status, int kind = TaskConvert)
    {
        auto t = std::make_unique<TTaskInfo>();
        t->ConvertTo = target;
        t->TV = QStringLiteral("NTSC");
        t->Task = kind;
        t->Duration = SecondsToTime(seconds);
        auto item = std::make_unique<TItemInfo>();
        item->Source = QStringLiteral("/v/%1.mp4").arg(table.rowCount());
        item->Dest = m_dir.filePath(QStringLiteral("%1.mpg").arg(table.rowCount()));
        t->Items.push_back(std::move(item));
        return table.addTask(std::move(t), status);
    }

private slots:
    // Catches tasks of another target or Split tasks offered for the disc, a bar that does not
    // move with the disc size, and Fit touching a task that is already converted.
    void fillAndFit()
    {
        FakeMcl::reset();
        TaskTable table(&m_tasks);
        const int done = add(table, QStringLiteral("DVD"), 40, Status::Completed);
        add(table, QStringLiteral("AVI"), 40, Status::Waiting);
        const int waiting = add(table, QStringLiteral("DVD"), 60, Status::Waiting);
        add(table, QStringLiteral("DVD"), 30, Status::Waiting, TaskSplit);
        {
            QFile out(table.record(done)->Items[0]->Dest);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.resize(30000000); // 30 MB really written
        }
        TFormDisc dialog(table);
        QCOMPARE(dialog.lbTasks->count(), 2);
        dialog.cbSize->setEditText(QStringLiteral("60MB"));
        const int over = dialog.pbFill->value();
        QCOMPARE(over, 1000); // 30 MB + a minute at the DVD's own rate: more than 60 MB
        dialog.cbSize->setEditText(QStringLiteral("DVD-5"));
        QVERIFY(dialog.pbFill->value() < 20);

        dialog.cbSize->setEditText(QStringLiteral("60MB"));
        dialog.btnFit->click();
        QVERIFY(dialog.appliedPlan().has_value());
        QCOMPARE(table.record(done)->VideoBitRate, 0);
        const int32_t fitted = table.record(waiting)->VideoBitRate;
        QVERIFY(fitted > 1000000 && fitted < 6000000);
        QVERIFY2(dialog.pbFill->value() >= 970 && dialog.pbFill->value() <= 1000, qPrintable(dialog.pbFill->format()));

        // The first title is made again, larger: the waiting one gives up bits.
        {
            QFile out(table.record(done)->Items[0]->Dest);
            QVERIFY(out.open(QIODevice::ReadWrite));
            out.resize(33000000);
        }
        QVERIFY(RefitWaiting(table, *dialog.appliedPlan()));
        QVERIFY(table.record(waiting)->VideoBitRate < fitted);
    }
};

QTEST_MAIN(TestDiscDialog)
#include "tst_discdialog.moc"

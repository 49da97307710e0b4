// The whole program headless with the real engine: tasks of the three kinds added through their
// dialogs from generated videos, the queue executed, every output read back with libavformat,
// then the program closed and started again with its unfinished rows.
#include "AppShell.h"
#include "FixtureVideo.h"
#include "MediaReport.h"
#include "ModalDriver.h"
#include "ScriptedPlatform.h"
#include "TaskListFile.h"
#include "TimeOfDay.h"
#include "TimePicker.h"
#include "UnitInput.h"
#include "UnitJoin.h"
#include "UnitSplit.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cmath>

namespace {

constexpr double FrameRate = 25;

// The program as main() runs it: the window with its shell, FormCreate, shown.
struct Program {
    TFormConvert form;
    Program()
    {
        form.setFormEvents(std::make_unique<AppShell>(form));
        form.FormCreate();
        form.show();
    }
    TaskTable &table() { return form.table(); }
    QStringList rows()
    {
        QStringList out;
        for (int r = 0; r < table().rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < TaskColumn::Index; ++c)
                cells << table().cell(r, c);
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
};

template <class Dialog>
Dialog *as(QWidget *w)
{
    auto *d = qobject_cast<Dialog *>(w);
    if (!d)
        qWarning("unexpected modal window %s", qPrintable(w->objectName()));
    return d;
}

struct Expected {
    QString file;
    QString format;
    QSize size;
    double seconds;
};

} // namespace

class TestProgramEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(TaskListFilePath()); }

    // Catches any break between the dialogs, the transfer, the table, the runner and the real
    // engine: a task that does not run, an output of the wrong container, size or length, and
    // unfinished rows not coming back after a restart (or finished ones coming back).
    void convertSplitJoinExecuteRestart()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString a = dir.filePath(QStringLiteral("a.mpg"));
        const QString b = dir.filePath(QStringLiteral("b.mp4"));
        FixtureSpec desc;
        desc.format = QStringLiteral("mpeg");
        desc.seconds = 2;
        QString error;
        QVERIFY2(MakeFixtureVideo(a, desc, &error), qPrintable(error));
        desc.format = QStringLiteral("mp4");
        desc.width = 80;
        desc.height = 60;
        desc.rateNum = 30;
        desc.seconds = 1;
        desc.audio = false;
        QVERIFY2(MakeFixtureVideo(b, desc, &error), qPrintable(error));

        ScriptedPlatform platform;
        ModalDriver driver;
        QStringList saved;
        {
            Program p;
            QVERIFY(p.form.state().EngineHandle != 0);

            // Convert: the whole of a.mpg to VCD PAL.
            driver.onNextModal([&](QWidget *w) {
                auto *d = as<TFormInput>(w);
                QVERIFY(d);
                platform.openAnswers << a;
                d->BitBtn1->click();
                d->Panel->r3->click();
                d->Panel->r12->click();
                d->BitBtn5->click();
            });
            p.form.btnConvert->click();

            // Split: a.mpg into two clips of one second, MPEG-1 at the source's size.
            driver.onNextModal([&](QWidget *w) {
                auto *d = as<TFormSplit>(w);
                QVERIFY(d);
                platform.openAnswers << a;
                d->BitBtn1->click();
                d->Panel->r5->click();
                d->BitBtn5->click();
            });
            p.form.btnSplit->click();

            // Join: the first second of a.mpg, then all of b.mp4, to AVI.
            driver.onNextModal([&](QWidget *w) {
                auto *d = as<TFormJoin>(w);
                QVERIFY(d);
                platform.openAnswers << a << b;
                d->BitBtn1->click();
                d->BitBtn1->click();
                QVERIFY2(d->ListViewJoin->topLevelItemCount() == 2, qPrintable(platform.messages.value(0).text));
                d->ListViewJoin->clearSelection();
                d->ListViewJoin->topLevelItem(0)->setSelected(true);
                d->DateTimePicker2->setSeconds(1);
                d->BitBtn6->click();
                d->Panel->r2->click();
                d->BitBtn5->click();
            });
            p.form.btnJoin->click();

            QCOMPARE(driver.answered(), 3);
            QVERIFY2(platform.messages.isEmpty(), qPrintable(platform.messages.value(0).text));
            QCOMPARE(p.table().rowCount(), 3);

            p.form.btnExecute->click();
            for (int r = 0; r < 3; ++r)
                QVERIFY2(p.table().status(r) == Status::Completed,
                         qPrintable(p.table().status(r) + QLatin1Char(' ') + p.form.LStatus->text()));

            const Expected outputs[] = {
                {QStringLiteral("a_mpg.mpg"), QStringLiteral("mpeg"), QSize(352, 288), 2},
                {QStringLiteral("a_mpg(1).mpg"), QStringLiteral("mpeg"), QSize(64, 48), 1},
                {QStringLiteral("a_mpg(2).mpg"), QStringLiteral("mpeg"), QSize(64, 48), 1},
                {QStringLiteral("a_mpg.avi"), QStringLiteral("avi"), QSize(64, 48), 2},
            };
            for (const Expected &o : outputs) {
                const MediaReport m = ReadMedia(dir.filePath(o.file));
                QVERIFY2(m.ok, qPrintable(o.file + QStringLiteral(": ") + m.error));
                QCOMPARE(m.format, o.format);
                QCOMPARE(QSize(m.width, m.height), o.size);
                QVERIFY2(std::fabs(m.videoSeconds - o.seconds) <= 1.0 / FrameRate + 1e-6,
                         qPrintable(QStringLiteral("%1 lasts %2 s").arg(o.file).arg(m.videoSeconds)));
            }

            // Two more tasks that are not run: one waiting, one stopped.
            driver.onNextModal([&](QWidget *w) {
                auto *d = as<TFormInput>(w);
                QVERIFY(d);
                platform.openAnswers << b;
                d->BitBtn1->click();
                d->Panel->r4->click();
                d->BitBtn5->click();
            });
            p.form.btnConvert->click();
            driver.onNextModal([&](QWidget *w) {
                auto *d = as<TFormSplit>(w);
                QVERIFY(d);
                platform.openAnswers << b;
                d->SpinEdit1->setValue(1);
                d->BitBtn1->click();
                d->BitBtn5->click();
            });
            p.form.btnSplit->click();
            p.form.Stop2->trigger();
            QCOMPARE(p.table().status(4), Status::Stopped);
            saved = p.rows().mid(3);

            p.form.close();
            QVERIFY(!p.form.isVisible());
        }

        Program again;
        QCOMPARE(again.rows(), saved);
        QCOMPARE(again.table().cell(0, TaskColumn::Index), QStringLiteral("0"));
        QCOMPARE(again.table().cell(1, TaskColumn::Index), QStringLiteral("1"));
        QCOMPARE(again.table().selectedRow(), 0);
        QCOMPARE(again.table().status(1), Status::Stopped);

        // The restored waiting task still converts.
        again.form.ExeFirst->trigger();
        QCOMPARE(again.table().status(0), Status::Completed);
        const MediaReport svcd = ReadMedia(dir.filePath(QStringLiteral("b_mp4.mpg")));
        QVERIFY2(svcd.ok, qPrintable(svcd.error));
        QCOMPARE(QSize(svcd.width, svcd.height), QSize(480, 480));
        QVERIFY(std::fabs(svcd.videoSeconds - 1.0) <= 1.0 / 29.97 + 1e-6);
        again.form.close();
    }
};

QTEST_MAIN(TestProgramEndToEnd)
#include "tst_program_e2e.moc"

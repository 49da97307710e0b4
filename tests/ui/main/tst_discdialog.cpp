// Make Disc: which tasks it offers, the fill bar before anything runs, Fit writing rates into
// the waiting tasks only, and their correction when a task of the disc finishes; a disc queued
// from it and made by Execute once its titles are converted, with the real authoring tools;
// the disc's own file across a restart.
#include "DiscDialog.h"
#include "ElidedLabel.h"
#include "FakeMcl.h"
#include "ScriptedPlatform.h"
#include "TaskListFile.h"
#include "TimeOfDay.h"
#include "UnitConvert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

std::unique_ptr<TTaskInfo> task(const QString &target, int kind, const QStringList &dests, int seconds)
{
    auto t = std::make_unique<TTaskInfo>();
    t->ConvertTo = target;
    t->TV = QStringLiteral("NTSC");
    t->Task = kind;
    t->Duration = SecondsToTime(seconds * int(dests.size()));
    t->RealFrame = 10;
    for (const QString &dest : dests) {
        auto item = std::make_unique<TItemInfo>();
        item->Source = QStringLiteral("/v/%1.mp4").arg(QFileInfo(dest).completeBaseName());
        item->Dest = dest;
        item->FromTime = kind == TaskSplit ? int32_t(t->Items.size()) * seconds : 0;
        item->ToTime = item->FromTime + seconds;
        item->IsFull = kind != TaskSplit;
        t->Items.push_back(std::move(item));
    }
    return t;
}

QStringList leftIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestDiscDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    TaskInfoList m_tasks;
    QString m_title; // three seconds in DVD form, as the conversions would leave it

    int add(TaskTable &table, const QString &target, int seconds, const QString &status, int kind = TaskConvert)
    {
        const QString dest = m_dir.filePath(QStringLiteral("%1.mpg").arg(table.rowCount()));
        return table.addTask(task(target, kind, {dest}, seconds), status);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        for (const char *tool : {"ffmpeg", "dvdauthor", "genisoimage"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return; // the authoring rows skip themselves
        m_title = m_dir.filePath(QStringLiteral("title.mpg"));
        // Noise at a steady 8 Mbit/s: the size of the image follows from its length.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=720x480:rate=30000/1001:duration=3,noise=alls=100:allf=t"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=3"), QStringLiteral("-target"),
                      QStringLiteral("ntsc-dvd"), QStringLiteral("-b:v"), QStringLiteral("8000k"), QStringLiteral("-minrate"),
                      QStringLiteral("8000k"), QStringLiteral("-maxrate"), QStringLiteral("8000k"), QStringLiteral("-bufsize"),
                      QStringLiteral("1835k"), QStringLiteral("-y"), m_title});
        QVERIFY(ffmpeg.waitForFinished(120000));
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
    }

    void init()
    {
        FakeMcl::reset();
        QFile::remove(QueuedDiscFilePath(TaskListFilePath()));
    }

    // Catches tasks of another target offered for the disc, a bar that does not move with the
    // disc size, and Fit touching a task that is already converted.
    void fillAndFit()
    {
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
        QCOMPARE(dialog.lbTasks->count(), 3); // the Split too: its clips are titles
        dialog.lbTasks->item(2)->setCheckState(Qt::Unchecked);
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

    // A Split's clips are titles of their own, each as long as its clip, and count together
    // for the fit (they share the task's one rate).
    void splitTitles()
    {
        TaskTable table(&m_tasks);
        const QStringList clips{m_dir.filePath(QStringLiteral("clip1.mpg")), m_dir.filePath(QStringLiteral("clip2.mpg"))};
        const int row = table.addTask(task(QStringLiteral("DVD"), TaskSplit, clips, 20), Status::Completed);
        for (const QString &clip : clips) {
            QFile out(clip);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.resize(1000000);
        }
        const std::vector<DiscTitle> titles = DiscTitlesOf(*table.record(row), DiscTarget::Dvd);
        QCOMPARE(int(titles.size()), 2);
        QCOMPARE(titles[1].file, clips[1]);
        QCOMPARE(titles[1].seconds, 20.0);
        const DiscFitTask f = DiscTaskOf(table, table.record(row));
        QCOMPARE(f.seconds, 40.0);
        QCOMPARE(f.realBytes, int64_t(2000000));
        QFile::remove(clips[1]); // a clip gone: the task's size is not known
        QCOMPARE(DiscTaskOf(table, table.record(row)).realBytes, int64_t(-1));
    }

    // Make Image with titles still to convert queues the disc; Execute makes it as soon as
    // its tasks are Completed (before a later task that is not on it), through the window's
    // progress line. A failed title keeps it from being made, and says why; an image larger
    // than the disc is refused; Stop while it is made leaves nothing and the queue as it was.
    void queuedDisc_data()
    {
        QTest::addColumn<QString>("capacity");
        QTest::addColumn<bool>("split");    // the second title is a Split of two clips
        QTest::addColumn<bool>("failTask"); // its conversion fails
        QTest::addColumn<bool>("stop");     // Stop while dvdauthor works
        QTest::addColumn<QString>("outcome");
        QTest::addRow("made after its tasks") << "DVD-5" << false << false << false << "made";
        QTest::addRow("split clips as titles") << "DVD-5" << true << false << false << "made";
        QTest::addRow("needed task fails") << "DVD-5" << false << true << false << "not made";
        QTest::addRow("over capacity") << "5MB" << false << false << false << "too large";
        QTest::addRow("stop while authoring") << "DVD-5" << false << false << true << "aborted";
    }
    void queuedDisc()
    {
        QFETCH(QString, capacity);
        QFETCH(bool, split);
        QFETCH(bool, failTask);
        QFETCH(bool, stop);
        QFETCH(QString, outcome);
        if (m_title.isEmpty())
            QSKIP("ffmpeg, dvdauthor or genisoimage is not installed (scripts/setup.sh installs them)");
        ScriptedPlatform platform;
        QTemporaryDir out;
        const auto title = [&](const QString &name) {
            const QString path = out.filePath(name);
            QFile::copy(m_title, path);
            return path;
        };
        TFormConvert form;
        form.state().EngineHandle = MclCreate();
        form.FormCreate();
        TaskTable &table = form.table();
        table.addTask(task(QStringLiteral("DVD"), TaskConvert, {title(QStringLiteral("a.mpg"))}, 3), Status::Completed);
        const QStringList second = split ? QStringList{title(QStringLiteral("b1.mpg")), title(QStringLiteral("b2.mpg"))}
                                         : QStringList{title(QStringLiteral("b.mpg"))};
        table.addTask(task(QStringLiteral("DVD"), split ? TaskSplit : TaskConvert, second, 3), Status::Waiting);
        table.addTask(task(QStringLiteral("DVD"), TaskConvert, {title(QStringLiteral("c.mpg"))}, 3), Status::Waiting);
        const QStringList titles = leftIn(out.path());
        const QString iso = out.filePath(QStringLiteral("disc.iso"));

        // Whether the image is there while each conversion runs.
        QList<bool> seen;
        const auto look = [&] { seen << QFileInfo::exists(iso); };
        FakeMcl &engine = FakeMcl::instance();
        for (int clip = 0; clip < int(second.size()); ++clip)
            engine.conversions.enqueue(failTask ? FakeConversion().error(5, QStringLiteral("Cannot read /v/b.mp4"))
                                                : FakeConversion::upTo(10, 1).progress(MCL_PROGRESS_FINISHING, 0, look));
        engine.conversions.enqueue(FakeConversion::upTo(10, 1).progress(MCL_PROGRESS_FINISHING, 0, look));

        {
            TFormDisc dialog(table, &form, &form.discQueue());
            QCOMPARE(dialog.lbTasks->count(), 3);
            dialog.lbTasks->item(2)->setCheckState(Qt::Unchecked);
            dialog.cbSize->setEditText(capacity);
            dialog.chMenu->setChecked(false);
            dialog.edImage->setText(iso);
            dialog.btnMake->click();
            QVERIFY2(dialog.lQueued->text().contains(QLatin1String("disc.iso")), qPrintable(dialog.lQueued->text()));
        }
        QVERIFY(form.discQueue().disc().has_value());
        QVERIFY(QFileInfo::exists(QueuedDiscFilePath(TaskListFilePath())));

        const QByteArray path = qgetenv("PATH");
        QTemporaryDir tools;
        QTimer stopper;
        if (stop) {
            // dvdauthor that never ends, the other tools as they are.
            for (const char *tool : {"spumux", "genisoimage"})
                QFile::link(QStandardPaths::findExecutable(QLatin1String(tool)), tools.filePath(QLatin1String(tool)));
            QFile script(tools.filePath(QStringLiteral("dvdauthor")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nexec /bin/sleep 120\n");
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv("PATH", QFile::encodeName(tools.path()));
            connect(&stopper, &QTimer::timeout, &form, [&] {
                if (form.discQueue().authoring() && form.LStatus->text().contains(QLatin1String("dvdauthor")))
                    form.btnStop->click();
            });
            stopper.start(20);
        }
        form.btnExecute->click();
        stopper.stop();
        qputenv("PATH", path);

        const QString status = form.LStatus->text();
        QCOMPARE(QFileInfo::exists(iso), outcome == QLatin1String("made"));
        if (outcome == QLatin1String("made")) {
            QCOMPARE(seen, QList<bool>(second.size(), false) << true); // after its titles, before the next task
            QVERIFY(!form.discQueue().disc());
            QVERIFY(!QFileInfo::exists(QueuedDiscFilePath(TaskListFilePath())));
            QCOMPARE(leftIn(out.path()), QStringList(titles) << QStringLiteral("disc.iso"));
            if (!QStandardPaths::findExecutable(QStringLiteral("lsdvd")).isEmpty()) {
                QProcess lsdvd;
                lsdvd.start(QStringLiteral("lsdvd"), {iso});
                QVERIFY(lsdvd.waitForFinished(60000));
                const QString said = QString::fromUtf8(lsdvd.readAllStandardOutput());
                static const QRegularExpression titleLine(QStringLiteral("^Title: "), QRegularExpression::MultilineOption);
                QVERIFY2(said.count(titleLine) == 1 + second.size(), qPrintable(said));
            }
            return;
        }
        QCOMPARE(leftIn(out.path()), titles); // no image, no work folder
        QVERIFY(form.discQueue().disc().has_value());
        QVERIFY2(status.contains(outcome), qPrintable(status));
        if (outcome == QLatin1String("not made")) {
            QVERIFY2(status.contains(QLatin1String("b.mpg")), qPrintable(status));
            QCOMPARE(table.status(2), Status::Completed); // the queue went on without it
        } else if (outcome == QLatin1String("too large")) {
            QVERIFY(form.discQueue().disc()->failure.contains(QLatin1String("too large")));
        } else {
            QVERIFY2(status.contains(QLatin1String("authoring (dvdauthor)")), qPrintable(status));
            QVERIFY(form.discQueue().disc()->failure.isEmpty()); // made at the next run
            QCOMPARE(table.status(0), Status::Completed);
            QCOMPARE(table.status(1), Status::Completed);
            QCOMPARE(table.status(2), Status::Waiting);
            QVERIFY(form.btnExecute->isEnabled());
        }
    }

    // A name typed for a title in Make Disc reaches the queued disc and its menu; a title left
    // unnamed shows its source's name, and a Split's clips cannot be named there.
    void menuNames()
    {
        ScriptedPlatform platform;
        QTemporaryDir out;
        TFormConvert form;
        form.state().EngineHandle = MclCreate();
        form.FormCreate();
        TaskTable &table = form.table();
        FakeMcl::instance().titleTags.insert(QStringLiteral("/v/b.mp4"), QStringLiteral("Tagged"));
        table.addTask(task(QStringLiteral("DVD"), TaskConvert, {out.filePath(QStringLiteral("a.mpg"))}, 3), Status::Waiting);
        table.addTask(task(QStringLiteral("DVD"), TaskConvert, {out.filePath(QStringLiteral("b.mpg"))}, 3), Status::Waiting);
        table.addTask(task(QStringLiteral("DVD"), TaskSplit, {out.filePath(QStringLiteral("c_1.mpg")), out.filePath(QStringLiteral("c_2.mpg"))}, 3),
                      Status::Waiting);
        TFormDisc dialog(table, &form, &form.discQueue());
        dialog.lbTasks->setCurrentRow(0);
        QVERIFY(dialog.edName->isEnabled());
        QCOMPARE(dialog.edName->placeholderText(), QStringLiteral("a"));
        QTest::keyClicks(dialog.edName, QStringLiteral("Our wedding"));
        dialog.lbTasks->setCurrentRow(1);
        QCOMPARE(dialog.edName->placeholderText(), QStringLiteral("Tagged"));
        QCOMPARE(dialog.edName->text(), QString());
        dialog.lbTasks->setCurrentRow(2);
        QVERIFY(!dialog.edName->isEnabled());
        dialog.lbTasks->setCurrentRow(0);
        QCOMPARE(dialog.edName->text(), QStringLiteral("Our wedding"));
        dialog.edImage->setText(out.filePath(QStringLiteral("named.iso")));
        dialog.btnMake->click();
        QVERIFY(form.discQueue().disc().has_value());
        QCOMPARE(form.discQueue().disc()->tasks[0].names, QStringList{QStringLiteral("Our wedding")});
        QCOMPARE(form.discQueue().disc()->tasks[1].names, QStringList());
        const DiscJob job = form.discQueue().job();
        QCOMPARE(int(job.titles.size()), 4);
        QCOMPARE(job.titles[0].label, QStringLiteral("Our wedding"));
        QCOMPARE(job.titles[1].label, QString()); // named from its source when the menu is drawn
        QCOMPARE(job.titles[1].picture, QStringLiteral("/v/b.mp4"));
        QCOMPARE(job.titles[3].label, QStringLiteral("c 1 (2)"));
    }

    // Preview draws the menu's first page as the TV shows it (4:3 here) with each title's
    // picture in it, and puts the pictures beside the titles in the list.
    void menuPreview()
    {
        ScriptedPlatform platform;
        QTemporaryDir out;
        TFormConvert form;
        form.state().EngineHandle = MclCreate();
        form.FormCreate();
        TaskTable &table = form.table();
        // task() takes its sources from /v/a.mp4, /v/b.mp4, ... in the order of the tasks.
        FakeMcl::instance().pictures.insert(QStringLiteral("/v/a.mp4"), 0xff0000);
        FakeMcl::instance().pictures.insert(QStringLiteral("/v/b.mp4"), 0x0000ff);
        table.addTask(task(QStringLiteral("DVD"), TaskConvert, {out.filePath(QStringLiteral("a.mpg"))}, 3), Status::Waiting);
        table.addTask(task(QStringLiteral("DVD"), TaskConvert, {out.filePath(QStringLiteral("b.mpg"))}, 3), Status::Waiting);
        TFormDisc dialog(table, &form, &form.discQueue());
        QVERIFY(dialog.lPreview->pixmap().isNull());
        dialog.btnPreview->click();
        const QImage shown = dialog.lPreview->pixmap().toImage();
        QVERIFY(!shown.isNull());
        QVERIFY2(qAbs(double(shown.width()) / shown.height() - 4.0 / 3) < 0.02, qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        int red = 0, blue = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                red += c.red() > 200 && c.blue() < 60 && c.green() < 60;
                blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
            }
        QVERIFY2(red > 500 && blue > 500, qPrintable(QStringLiteral("%1 %2").arg(red).arg(blue)));
        QVERIFY(!dialog.lbTasks->item(0)->icon().isNull() && !dialog.lbTasks->item(1)->icon().isNull());
    }

    // A fitted disc whose last title came out small would end under 97 %: the title that used
    // its whole rate is made again, once, at the rate that fills the disc, before the image.
    void topUpAfterTheLastTitle()
    {
        ScriptedPlatform platform;
        QTemporaryDir out;
        TFormConvert form;
        form.state().EngineHandle = MclCreate();
        form.FormCreate();
        TaskTable &table = form.table();
        const QString a = out.filePath(QStringLiteral("a.mpg")), b = out.filePath(QStringLiteral("b.mpg"));
        const int ra = table.addTask(task(QStringLiteral("DVD"), TaskConvert, {a}, 60), Status::Waiting);
        const int rb = table.addTask(task(QStringLiteral("DVD"), TaskConvert, {b}, 60), Status::Waiting);
        const DiscFit model(DiscTarget::Dvd, *ParseDiscCapacity(QStringLiteral("60MB"), DiscTarget::Dvd, nullptr), false);
        // Each conversion leaves an output of the size its rate predicts, times `share`.
        const auto writes = [&](const QString &file, int row, double share) {
            return FakeConversion::upTo(10, 1).progress(MCL_PROGRESS_FINISHING, 0, [&table, &model, file, row, share] {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.resize(qint64(share * model.streamBytes(60, table.record(row)->VideoBitRate)));
            });
        };
        FakeMcl &engine = FakeMcl::instance();
        engine.conversions << writes(a, ra, 1.0) << writes(b, rb, 0.3) << writes(a, ra, 1.0);

        QueuedDisc disc;
        disc.capacity = QStringLiteral("60MB");
        disc.menu = false;
        disc.fitted = true;
        disc.image = out.filePath(QStringLiteral("no such folder/x.iso")); // the image itself is not the point
        form.discQueue().set(disc, {table.record(ra), table.record(rb)});
        QVERIFY(RefitWaiting(table, *form.discQueue().fitPlan()));
        form.btnExecute->click();

        QCOMPARE(engine.converted.size(), 3);
        QCOMPARE(engine.converted[2].videoFileName, a);
        QVERIFY(engine.converted[2].videoBitRate > engine.converted[0].videoBitRate);
        QVERIFY(form.discQueue().disc()->toppedUp);
        const double share = model.measure({{QString(), 60, 0, QFileInfo(a).size()}, {QString(), 60, 0, QFileInfo(b).size()}}).share;
        QVERIFY2(share >= DiscFit::Least && share <= 1.0, qPrintable(QString::number(share)));
        QVERIFY(form.discQueue().disc()->failure.contains(QLatin1String("does not exist")));
    }

    // Every title converted before the program was closed (so none is in the list read back):
    // Execute makes the queued disc although there is no task to run.
    void madeAfterRestart()
    {
        if (m_title.isEmpty())
            QSKIP("ffmpeg, dvdauthor or genisoimage is not installed (scripts/setup.sh installs them)");
        QTemporaryDir out;
        const QString title = out.filePath(QStringLiteral("a.mpg"));
        QVERIFY(QFile::copy(m_title, title));
        const QString iso = out.filePath(QStringLiteral("later.iso"));
        {
            TaskInfoList tasks;
            TaskTable table(&tasks);
            const int row = table.addTask(task(QStringLiteral("DVD"), TaskConvert, {title}, 3), Status::Completed);
            QueuedDisc disc;
            disc.capacity = QStringLiteral("DVD-5");
            disc.menu = false;
            disc.image = iso;
            DiscQueue(table, QueuedDiscFilePath(TaskListFilePath())).set(disc, {table.record(row)});
        }
        ScriptedPlatform platform;
        TFormConvert form;
        form.state().EngineHandle = MclCreate();
        form.FormCreate();
        QCOMPARE(form.table().rowCount(), 0);
        QVERIFY(form.discQueue().due());
        form.btnExecute->click();
        QVERIFY2(QFileInfo::exists(iso), qPrintable(form.LStatus->text()));
        QVERIFY(!form.discQueue().disc());
    }

    // The queued disc is found again after a restart, with a title converted before it (no
    // longer in the list: completed tasks are not saved) kept by its file. A damaged file, one
    // of another kind and one whose title still to convert left the queue are ignored.
    void discFile_data()
    {
        QTest::addColumn<QByteArray>("damage"); // replaces the file's text; "" keeps it
        QTest::addColumn<bool>("convertedGone"); // the converted task is not in the list read back
        QTest::addColumn<bool>("waitingGone");   // nor the one still to convert
        QTest::addColumn<bool>("found");
        QTest::addRow("restart") << QByteArray() << false << false << true;
        QTest::addRow("converted title kept by its file") << QByteArray() << true << false << true;
        QTest::addRow("title to convert left the queue") << QByteArray() << false << true << false;
        QTest::addRow("not json") << QByteArray("\x00\xff garbage {", 12) << false << false << false;
        QTest::addRow("cut short") << QByteArray("{\"version\": 1, \"target\": \"DVD\", \"tv\": \"NTSC\"") << false << false << false;
        QTest::addRow("avi target") << QByteArray(R"({"version":1,"target":"AVI","tv":"NTSC","capacity":"DVD-5","chapters":5,"menu":true,"fitted":false,"image":"/x/a.iso","tasks":[{"outputs":["/x/a.mpg"],"seconds":[3]}]})")
                                    << false << false << false;
        QTest::addRow("title without a length") << QByteArray(R"({"version":1,"target":"DVD","tv":"NTSC","capacity":"DVD-5","chapters":5,"menu":true,"fitted":false,"image":"/x/a.iso","tasks":[{"outputs":["/x/a.mpg"],"seconds":["3"]}]})")
                                                << false << false << false;
    }
    void discFile()
    {
        QFETCH(QByteArray, damage);
        QFETCH(bool, convertedGone);
        QFETCH(bool, waitingGone);
        QFETCH(bool, found);
        const QString file = m_dir.filePath(QStringLiteral("QueuedDisc.json"));
        QueuedDisc disc;
        disc.capacity = QStringLiteral("120MB");
        disc.image = m_dir.filePath(QStringLiteral("film.iso"));
        disc.fitted = true;
        const QStringList first{m_dir.filePath(QStringLiteral("f1.mpg"))};
        const QStringList clips{m_dir.filePath(QStringLiteral("s1.mpg")), m_dir.filePath(QStringLiteral("s2.mpg"))};
        {
            QFile made(first[0]);
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.resize(100000000); // most of the disc: the minute left gets a lower rate
        }
        QueuedDisc written;
        {
            TaskInfoList tasks;
            TaskTable table(&tasks);
            const int a = table.addTask(task(QStringLiteral("DVD"), TaskConvert, first, 30), Status::Completed);
            const int b = table.addTask(task(QStringLiteral("DVD"), TaskSplit, clips, 30), Status::Waiting);
            DiscQueue queue(table, file);
            queue.set(disc, {table.record(a), table.record(b)});
            written = *queue.disc();
        }
        QVERIFY(written.tasks[0].done && !written.tasks[1].done);
        if (!damage.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(damage);
        }
        // The program again: the list read back, then the disc.
        TaskInfoList tasks;
        TaskTable table(&tasks);
        table.addTask(task(QStringLiteral("AVI"), TaskConvert, {m_dir.filePath(QStringLiteral("x.avi"))}, 30), Status::Waiting);
        if (!convertedGone)
            table.addTask(task(QStringLiteral("DVD"), TaskConvert, first, 30), Status::Completed);
        const int split = waitingGone ? -1 : table.addTask(task(QStringLiteral("DVD"), TaskSplit, clips, 30), Status::Waiting);
        DiscQueue queue(table, file);
        queue.load();
        QCOMPARE(queue.disc().has_value(), found);
        if (!found)
            return;
        QVERIFY(*queue.disc() == written);
        QCOMPARE(queue.tasks().size(), size_t(2));
        QCOMPARE(queue.tasks()[0] == nullptr, convertedGone);
        QCOMPARE(queue.tasks()[1], table.record(split));
        const DiscJob job = queue.job();
        QCOMPARE(int(job.titles.size()), 3);
        QCOMPARE(job.titles[0].file, first[0]);
        QCOMPARE(job.titles[2].seconds, 30.0);
        QCOMPARE(queue.waitingFor(), QStringLiteral("1 conversion"));
        QVERIFY(queue.blockedBy().isEmpty());
        // The fit's loop goes on after the restart, counting the converted title by its size.
        const std::optional<DiscPlan> plan = queue.fitPlan();
        QVERIFY(plan.has_value());
        QVERIFY(RefitWaiting(table, *plan));
        const int32_t rate = table.record(split)->VideoBitRate;
        QVERIFY2(rate > 1000000 && rate < 8000000, qPrintable(QString::number(rate)));
    }
};

QTEST_MAIN(TestDiscDialog)
#include "tst_discdialog.moc"

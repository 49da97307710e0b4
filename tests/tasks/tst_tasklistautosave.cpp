// The queue written shortly after every change: bursts written once, a steady stream still
// written, a run's "Running" rows written as "Waiting" without changing them on screen, the
// close's save, and failures kept rather than lost.
#include "FwError.h"
#include "ProfileFile.h"
#include "TaskListAutosave.h"
#include "TaskListFile.h"
#include "TaskTable.h"
#include "TimeOfDay.h"

#include <QFile>
#include <QMap>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

std::unique_ptr<TTaskInfo> convertTask(const QString &source)
{
    auto t = std::make_unique<TTaskInfo>();
    t->ConvertTo = QStringLiteral("DVD");
    t->TV = QStringLiteral("PAL");
    t->Task = TaskConvert;
    t->Duration = SecondsToTime(60);
    auto item = std::make_unique<TItemInfo>();
    item->Source = source;
    item->Dest = source + QStringLiteral(".mpg");
    item->IsFull = true;
    t->Items.push_back(std::move(item));
    return t;
}

} // namespace

class TestTaskListAutosave : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<QueueModel> m_view;
    std::unique_ptr<TaskInfoList> m_tasks;
    std::unique_ptr<TaskTable> m_table;

    // "status source" of every task in the file.
    QStringList inFile() const
    {
        QueueModel queue;
        TaskInfoList tasks;
        TaskTable table(&queue, &tasks);
        LoadTaskList(table, m_path);
        QStringList out;
        for (int r = 0; r < table.rowCount(); ++r)
            out << table.status(r) + QLatin1Char(' ') + table.record(r)->Items.front()->Source;
        return out;
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("TarnelTaskList.ini"));
    }
    void init()
    {
        QFile::remove(m_path);
        m_view = std::make_unique<QueueModel>();
        m_tasks = std::make_unique<TaskInfoList>();
        m_table = std::make_unique<TaskTable>(m_view.get(), m_tasks.get());
    }

    // Catches a change that autosave does not see because the row's earlier copy and text were
    // kept: after each kind of change, the text made from the kept rows is the full save's text.
    void keptRowsFollowEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *c : {"status", "running", "completed", "target", "tv", "codec", "size", "rate", "quality",
                              "frames", "duration", "lengths", "kind", "source shape", "sound", "subtitles",
                              "bit rate", "item source", "item output", "item range", "item full", "item lengths",
                              "item added", "items cleared", "row moved", "row removed", "record replaced"})
            QTest::addRow("%s", c) << QString::fromLatin1(c);
    }
    void keptRowsFollowEveryChange()
    {
        QFETCH(QString, change);
        for (int i = 0; i < 3; ++i)
            m_table->addTask(convertTask(QStringLiteral("/v/%1.avi").arg(i)), Status::Waiting);
        TaskListRows kept;
        TaskListRows::text(kept.take(*m_table));

        TTaskInfo &t = *m_table->record(1);
        TItemInfo &item = *t.Items.front();
        const QMap<QString, std::function<void()>> changes{
            {"status", [&] { m_table->setStatus(1, Status::Stopped); }},
            {"running", [&] { m_table->setStatus(1, Status::Running); }},
            {"completed", [&] { m_table->setStatus(1, Status::Completed); }},
            {"target", [&] { t.ConvertTo = QStringLiteral("VCD"); }},
            {"tv", [&] { t.TV = QStringLiteral("NTSC"); }},
            {"codec", [&] { t.Codec = 77; }},
            {"size", [&] { t.X = 352; t.Y = 288; }},
            {"rate", [&] { t.Framerate = 29.97; }},
            {"quality", [&] { t.Quality = 1; }},
            {"frames", [&] { t.RealFrame = 10; t.TotalFrame = 20; }},
            {"duration", [&] { t.Duration = SecondsToTime(61); }},
            {"lengths", [&] { t.TotalLen = 99; }},
            {"kind", [&] { t.Task = TaskJoin; }},
            {"source shape", [&] { t.SourceX = 640; t.SourceY = 480; t.SourceFramerate = 25; }},
            {"sound", [&] { t.AudioTrack = QStringLiteral("deu"); }},
            {"subtitles", [&] { t.SubtitleTrack = QStringLiteral("none"); }},
            {"bit rate", [&] { t.VideoBitRate = 4000000; }},
            {"item source", [&] { item.Source = QStringLiteral("/w/other.avi"); }},
            {"item output", [&] { item.Dest = QStringLiteral("/w/other.mpg"); }},
            {"item range", [&] { item.FromTime = 5; item.ToTime = 9; }},
            {"item full", [&] { item.IsFull = false; }},
            {"item lengths", [&] { item.TimeLen = 60; item.FrameLen = 1500; }},
            {"item added", [&] { t.Items.push_back(std::make_unique<TItemInfo>(item)); }},
            {"items cleared", [&] { t.Items.clear(); }},
            {"row moved", [&] { m_table->moveUp(2); }},
            {"row removed", [&] { m_table->removeRow(0); }},
            {"record replaced", [&] { *m_table->record(1) = std::move(*convertTask(QStringLiteral("/x/y.avi"))); }},
        };
        changes.value(change)();
        const QByteArray full = TaskListText(*m_table, m_path);
        QCOMPARE(TaskListRows::text(kept.take(*m_table), m_path), full);
        // Taken again with nothing changed: the same text.
        QCOMPARE(TaskListRows::text(kept.take(*m_table), m_path), full);
    }

    // Catches a burst of changes written once per change (a slow window) or not at all.
    void burstIsWrittenOnce()
    {
        TaskListAutosave autosave(*m_table, m_path);
        QSignalSpy written(&autosave, &TaskListAutosave::written);
        for (int i = 0; i < 20; ++i) {
            m_table->addTask(convertTask(QStringLiteral("/v/%1.avi").arg(i)), Status::Waiting);
            autosave.changed();
        }
        QVERIFY(autosave.pending());
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 10000);
        QCOMPARE(written.at(0).at(0).toString(), QString());
        QCOMPARE(inFile().size(), 20);
        QTest::qWait(TaskListAutosave::DelayMs + 200);
        QCOMPARE(written.size(), 1);
        QVERIFY(!autosave.pending());
    }

    // Catches a stream of changes that keeps postponing the write, so that a kill after a long
    // busy spell loses all of it.
    void steadyChangesAreStillWritten()
    {
        TaskListAutosave autosave(*m_table, m_path);
        QSignalSpy written(&autosave, &TaskListAutosave::written);
        for (int i = 0; i < 12; ++i) {
            m_table->addTask(convertTask(QStringLiteral("/v/%1.avi").arg(i)), Status::Waiting);
            autosave.changed();
            QTest::qWait(150);
        }
        QVERIFY2(written.size() >= 2, qPrintable(QString::number(written.size())));
        QVERIFY(inFile().size() >= 12 - 1000 / 150);
        QTRY_COMPARE_WITH_TIMEOUT(inFile().size(), 12, 10000);
    }

    // Catches a save in the middle of a run that shows the running row as "Waiting", or writes
    // it as "Running" (it would never run again after a kill), or writes finished tasks.
    void runningRowWrittenAsWaitingLeftOnScreen()
    {
        TaskListAutosave autosave(*m_table, m_path);
        m_table->addTask(convertTask(QStringLiteral("/v/done.avi")), Status::Completed);
        m_table->addTask(convertTask(QStringLiteral("/v/run.avi")), Status::Running);
        m_table->addTask(convertTask(QStringLiteral("/v/stop.avi")), Status::Stopped);
        m_table->addTask(convertTask(QStringLiteral("/v/fail.avi")), Status::Failed);
        autosave.changed();
        autosave.flush();
        QCOMPARE(inFile(), (QStringList{"Waiting /v/run.avi", "Stopped /v/stop.avi", "Failed /v/fail.avi"}));
        QCOMPARE(m_table->status(1), Status::Running);
    }

    // Catches the close's save not waiting for a write under way (an older queue written last),
    // not turning "Running" rows into "Waiting" on screen, or writing again after it.
    void saveAtCloseIsTheLastWrite()
    {
        TaskListAutosave autosave(*m_table, m_path);
        m_table->addTask(convertTask(QStringLiteral("/v/a.avi")), Status::Running);
        autosave.changed();
        QTest::qWait(TaskListAutosave::DelayMs + 50); // a write may be under way now
        m_table->addTask(convertTask(QStringLiteral("/v/b.avi")), Status::Waiting);
        autosave.changed();
        autosave.saveAtClose();
        QCOMPARE(m_table->status(0), Status::Waiting);
        QCOMPARE(inFile(), (QStringList{"Waiting /v/a.avi", "Waiting /v/b.avi"}));

        m_table->addTask(convertTask(QStringLiteral("/v/c.avi")), Status::Waiting);
        autosave.changed();
        QTest::qWait(TaskListAutosave::DelayMs + 200);
        QCOMPARE(inFile().size(), 2);
        QVERIFY(!autosave.pending());
    }

    // Catches a failed write that is lost without trace, or that stops later writes from being
    // tried once the disk is fine again.
    void failedWriteIsKeptAndRetried()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Framewell"));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = folder + QStringLiteral("/TarnelTaskList.ini");
        TaskListAutosave autosave(*m_table, path);
        m_table->addTask(convertTask(QStringLiteral("/v/a.avi")), Status::Waiting);
        autosave.changed();
        autosave.flush();
        QVERIFY2(autosave.lastError().startsWith(QStringLiteral("Unable to write to ") + path + QStringLiteral(": ")),
                 qPrintable(autosave.lastError()));

        QVERIFY(QFile::remove(folder));
        autosave.changed();
        autosave.flush();
        QCOMPARE(autosave.lastError(), QString());
        QVERIFY(QFile::exists(path));
    }

    // Catches a file that must not be overwritten (its damaged original could not be copied)
    // being written after all.
    void refusedFileIsNeverWritten()
    {
        QFile old(m_path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("[Task1]\nStatus=Waiting\n");
        old.close();
        TaskListAutosave autosave(*m_table, m_path);
        autosave.refuse(QStringLiteral("no copy"));
        m_table->addTask(convertTask(QStringLiteral("/v/a.avi")), Status::Waiting);
        autosave.changed();
        autosave.flush();
        QCOMPARE(autosave.lastError(), QStringLiteral("Unable to write to ") + m_path + QStringLiteral(": no copy"));
        try {
            autosave.saveAtClose();
            QFAIL("saved over a file that was to be kept");
        } catch (const FwError &e) {
            QCOMPARE(e.reason(), QStringLiteral("no copy"));
        }
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("[Task1]\nStatus=Waiting\n"));
    }
};

QTEST_MAIN(TestTaskListAutosave)
#include "tst_tasklistautosave.moc"

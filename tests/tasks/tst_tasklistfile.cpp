// The task-list file and the codec preference file: what hand-written files load into, what a
// save writes, and that a failed save never costs the old file.
#include "FwError.h"
#include "Platform.h"
#include "ProfileFile.h"
#include "TaskListFile.h"
#include "TaskTable.h"
#include "TimeOfDay.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

namespace {

// The queue of two rows described for the file layout: a waiting Convert task cut to
// 0:00:30-0:02:00 of a ten-minute DVD-size source, and a stopped Join of two whole sources.
const char WorkedExample[] =
    "[TaskList]\n"
    "Have=1\n"
    "Count=2\n"
    "[Task1]\n"
    "Status=Waiting\n"
    "ConvertTo=DVD\n"
    "TV=NTSC\n"
    "Codec=0\n"
    "X=720\n"
    "Y=480\n"
    "Framerate=30\n"
    "Quality=0\n"
    "RealFrame=2697\n"
    "Duration=30 Dec 1899 0:01:30\n"
    "TotalLen=600\n"
    "TotalFrame=17982\n"
    "Task=1\n"
    "SourceX=720\n"
    "SourceY=480\n"
    "SourceFramerate=29.97\n"
    "ItemCount=1\n"
    "ItemSource1=/videos/holiday.vob\n"
    "ItemDest1=/videos/holiday_vob.mpg\n"
    "ItemFromTime1=30\n"
    "ItemToTime1=120\n"
    "ItemIsFull1=0\n"
    "ItemTimeLen1=0\n"
    "ItemFrameLen1=0\n"
    "[Task2]\n"
    "Status=Stopped\n"
    "ConvertTo=MPEG-2\n"
    "TV=PAL\n"
    "Codec=0\n"
    "X=720\n"
    "Y=576\n"
    "Framerate=25\n"
    "Quality=1\n"
    "RealFrame=3875\n"
    "Duration=30 Dec 1899 0:02:35\n"
    "TotalLen=155\n"
    "TotalFrame=3875\n"
    "Task=2\n"
    "SourceX=640\n"
    "SourceY=480\n"
    "SourceFramerate=25\n"
    "ItemCount=2\n"
    "ItemSource1=/videos/a.avi\n"
    "ItemDest1=/videos/ab.mpg\n"
    "ItemFromTime1=0\n"
    "ItemToTime1=95\n"
    "ItemIsFull1=1\n"
    "ItemTimeLen1=95\n"
    "ItemFrameLen1=2375\n"
    "ItemSource2=/videos/b.mpg\n"
    "ItemDest2=/videos/ab.mpg\n"
    "ItemFromTime2=0\n"
    "ItemToTime2=60\n"
    "ItemIsFull2=1\n"
    "ItemTimeLen2=60\n"
    "ItemFrameLen2=1500\n";

// A short Convert task section; `extra` lines go at its end.
QString convertSection(int n, const QString &status, const QString &source, const QString &extra = {})
{
    return QStringLiteral("[Task%1]\nStatus=%2\nConvertTo=DVD\nTV=PAL\nX=720\nY=576\n"
                          "Framerate=25\nDuration=30 Dec 1899 0:01:00\nTask=1\nItemCount=1\n"
                          "ItemSource1=%3\nItemDest1=%3.mpg\nItemIsFull1=1\n%4")
        .arg(n)
        .arg(status, source, extra);
}

QString header(int count)
{
    return QStringLiteral("[TaskList]\nHave=1\nCount=%1\n").arg(count);
}

QString convertRow(int index, const QString &status, const QString &source)
{
    return QStringLiteral("%1|%1.mpg|DVD|Convert|%2|0:01:00|720x576|25|%3").arg(source, status).arg(index);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestTaskListFile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<QueueModel> m_view;
    std::unique_ptr<TaskInfoList> m_tasks;
    std::unique_ptr<TaskTable> m_table;

    // A fresh table, as at program start.
    TaskTable &freshTable()
    {
        m_view = std::make_unique<QueueModel>();
        m_tasks = std::make_unique<TaskInfoList>();
        m_table = std::make_unique<TaskTable>(m_view.get(), m_tasks.get());
        return *m_table;
    }

    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < m_table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < TaskColumn::Count; ++c)
                cells << m_table->cell(r, c);
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // Every row's items as "from-to:full timeLen/frameLen", rows split by ";".
    QString items() const
    {
        QStringList out;
        for (int r = 0; r < m_table->rowCount(); ++r) {
            QStringList its;
            for (const auto &i : m_table->record(r)->Items)
                its << QStringLiteral("%1-%2:%3 %4/%5")
                           .arg(i->FromTime).arg(i->ToTime).arg(int(i->IsFull)).arg(i->TimeLen).arg(i->FrameLen);
            out << its.join(QLatin1Char(','));
        }
        return out.join(QLatin1Char(';'));
    }

    void load(const QByteArray &text)
    {
        writeAll(m_path, text);
        LoadTaskList(freshTable(), m_path);
    }

    // Adds a record the way a dialog would fill it.
    int addConvert(const QString &source, const QString &status)
    {
        auto t = std::make_unique<TTaskInfo>();
        t->ConvertTo = QStringLiteral("DVD");
        t->TV = QStringLiteral("PAL");
        t->X = 720;
        t->Y = 576;
        t->Framerate = 25;
        t->Duration = SecondsToTime(60);
        t->Task = TaskConvert;
        auto item = std::make_unique<TItemInfo>();
        item->Source = source;
        item->Dest = source + QStringLiteral(".mpg");
        item->IsFull = true;
        t->Items.push_back(std::move(item));
        return m_table->addTask(std::move(t), status);
    }

private slots:
    void initTestCase()
    {
        // The expected texts below use the C locale's short date and decimal point.
        QLocale::setDefault(QLocale::c());
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("TarnelTaskList.ini"));
    }

    void init()
    {
        QFile::remove(m_path);
        const QDir dir(m_dir.path());
        for (const QString &copy : dir.entryList({"TarnelTaskList-damaged-*"}, QDir::Files))
            QFile::remove(dir.filePath(copy));
        freshTable();
    }

    // Catches rows read into the wrong cells, the wrong order, wrong Index values or wrong
    // defaults for a range of hand-written files.
    void load_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("items");

        QTest::addRow("worked example")
            << QString::fromLatin1(WorkedExample)
            << QStringList{
                   "/videos/holiday.vob|/videos/holiday_vob.mpg|DVD|Convert|Waiting|0:01:30|720x480|30|0",
                   "/videos/a.avi;/videos/b.mpg|/videos/ab.mpg|MPEG-2|Join|Stopped|0:02:35|720x576|25|1"}
            << QStringLiteral("30-120:0 0/0;0-95:1 95/2375,0-60:1 60/1500");

        // Sections in the file run Task12 down to Task1: they are read by number.
        QString twelve = header(12);
        QStringList twelveRows;
        QStringList twelveItems;
        for (int n = 12; n >= 1; --n)
            twelve += convertSection(n, QStringLiteral("Waiting"), QStringLiteral("/v/%1.avi").arg(n));
        for (int n = 1; n <= 12; ++n) {
            twelveRows << convertRow(n - 1, QStringLiteral("Waiting"), QStringLiteral("/v/%1.avi").arg(n));
            twelveItems << QStringLiteral("0-0:1 0/0");
        }
        QTest::addRow("Task1 to Task12") << twelve << twelveRows << twelveItems.join(QLatin1Char(';'));

        QTest::addRow("running and completed rows keep their stored status")
            << header(2) + convertSection(1, "Running", "/v/r.avi") + convertSection(2, "Completed", "/v/c.avi")
            << QStringList{convertRow(0, "Running", "/v/r.avi"), convertRow(1, "Completed", "/v/c.avi")}
            << QStringLiteral("0-0:1 0/0;0-0:1 0/0");

        QTest::addRow("no ItemIsFull keys: whole sources")
            << header(1)
                   + QStringLiteral("[Task1]\nStatus=Waiting\nConvertTo=VCD\nX=352\nY=240\nFramerate=29.97\n"
                                    "Duration=30 Dec 1899 0:00:40\nTask=3\nItemCount=2\n"
                                    "ItemSource1=/v/s.avi\nItemDest1=/v/s(1).mpg\nItemFromTime1=0\nItemToTime1=20\n"
                                    "ItemSource2=/v/s.avi\nItemDest2=/v/s(2).mpg\nItemFromTime2=20\nItemToTime2=40\n")
            << QStringList{"/v/s.avi|/v/s(1).mpg;/v/s(2).mpg|VCD|Split|Waiting|0:00:40|352x240|29.97|0"}
            << QStringLiteral("0-20:1 0/0,20-40:1 0/0");

        QTest::addRow("unknown section")
            << QStringLiteral("[Window]\nLeft=10\n") + header(1) + convertSection(1, "Stopped", "/v/u.avi")
                   + QStringLiteral("[Other]\nKey=Value\n")
            << QStringList{convertRow(0, "Stopped", "/v/u.avi")} << QStringLiteral("0-0:1 0/0");

        QTest::addRow("blanks, comments and other letter case")
            << QStringLiteral("; saved queue\n[tasklist]\nhave = 1\ncount = 1\n\n[TASK1]\n")
                   + QStringLiteral("status = Waiting\nconvertto = DVD\nx=0x2D0\nY=576\nFramerate=25\n"
                                    "Duration=30 Dec 1899 0:01:00\nTask=1\nItemCount=1\n"
                                    "ItemSource1 = /v/b.avi\nItemDest1=/v/b.avi.mpg\n")
            << QStringList{"/v/b.avi|/v/b.avi.mpg|DVD|Convert|Waiting|0:01:00|720x576|25|0"}
            << QStringLiteral("0-0:1 0/0");

        // A task section is read whatever Have and Count say (more of these in damagedFiles).
        const QStringList oneRow{convertRow(0, "Waiting", "/v/a.avi")};
        QTest::addRow("Have missing") << QStringLiteral("[TaskList]\nCount=1\n") + convertSection(1, "Waiting", "/v/a.avi")
                                      << oneRow << QStringLiteral("0-0:1 0/0");
        QTest::addRow("Have=0") << QStringLiteral("[TaskList]\nHave=0\nCount=1\n") + convertSection(1, "Waiting", "/v/a.avi")
                                << oneRow << QStringLiteral("0-0:1 0/0");
        QTest::addRow("Count=0") << header(0) + convertSection(1, "Waiting", "/v/a.avi") << oneRow << QStringLiteral("0-0:1 0/0");
        QTest::addRow("Count unreadable") << QStringLiteral("[TaskList]\nHave=1\nCount=two\n") + convertSection(1, "Waiting", "/v/a.avi")
                                          << oneRow << QStringLiteral("0-0:1 0/0");
        QTest::addRow("empty file") << QString() << QStringList{} << QString();

        // Nothing can run without a source and an output: dropped, not a blank row.
        QTest::addRow("task without items")
            << header(1) + QStringLiteral("[Task1]\nStatus=Waiting\nConvertTo=DVD\nX=720\nY=576\nFramerate=25\n"
                                          "Duration=30 Dec 1899 0:01:00\nTask=1\nItemCount=0\n")
            << QStringList{} << QString();

        QTest::addRow("unknown task kind")
            << header(1) + QString(convertSection(1, "Waiting", "/v/k.avi")).replace("Task=1", "Task=7")
            << QStringList{"/v/k.avi|/v/k.avi.mpg|DVD||Waiting|0:01:00|720x576|25|0"} << QStringLiteral("0-0:1 0/0");
    }
    void load()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, rows);
        QFETCH(QString, items);
        load(file.toUtf8());
        QCOMPARE(this->rows(), rows);
        QCOMPARE(this->items(), items);
        QCOMPARE(m_tasks->count(), rows.size());
        QCOMPARE(m_table->selectedRow(), -1);
    }

    // Catches a second load and save that changes the file: values read back differently from
    // how they were written, or keys and sections moving.
    void secondSaveIsByteForByteStable_data() { load_data(); }
    void secondSaveIsByteForByteStable()
    {
        QFETCH(QString, file);
        load(file.toUtf8());
        SaveTaskList(*m_table, m_path);
        const QByteArray first = readAll(m_path);
        LoadTaskList(freshTable(), m_path);
        SaveTaskList(*m_table, m_path);
        QCOMPARE(readAll(m_path), first);
    }

    // Catches a writer that puts keys, sections or value forms other than the layout: the worked
    // example built the way the dialogs build it is written exactly as the hand-written file.
    void workedExampleWrittenExactly()
    {
        load(WorkedExample);
        QFile::remove(m_path);
        SaveTaskList(*m_table, m_path);
        QCOMPARE(QString::fromUtf8(readAll(m_path)), QString::fromLatin1(WorkedExample));
    }

    // Catches rows saved in record order, "Completed" rows saved, a "Running" row stored (or
    // left on screen) as "Running", or sections left from the previous file.
    void saveRules()
    {
        writeAll(m_path, "[Old]\nKey=1\n[Task9]\nStatus=Waiting\n");
        addConvert(QStringLiteral("/v/0.avi"), Status::Completed);
        addConvert(QStringLiteral("/v/1.avi"), Status::Running);
        addConvert(QStringLiteral("/v/2.avi"), Status::Waiting);
        addConvert(QStringLiteral("/v/3.avi"), Status::Stopped);
        m_table->moveUp(3); // rows: 0 1 3 2
        m_table->moveUp(2); // rows: 0 3 1 2
        SaveTaskList(*m_table, m_path);

        QCOMPARE(m_table->status(2), Status::Waiting); // was Running
        const ProfileFile file(m_path);
        QCOMPARE(file.sections(), (QStringList{"TaskList", "Task1", "Task2", "Task3"}));
        QCOMPARE(file.readString("TaskList", "Count", {}), QStringLiteral("3"));

        LoadTaskList(freshTable(), m_path);
        QCOMPARE(rows(), (QStringList{convertRow(0, "Stopped", "/v/3.avi"), convertRow(1, "Waiting", "/v/1.avi"),
                                      convertRow(2, "Waiting", "/v/2.avi")}));
    }

    // Catches a track choice lost on save or load, or keys written for tasks without a choice
    // (a reader that does not know them must see the same file as before).
    void trackChoiceKeys()
    {
        addConvert(QStringLiteral("/v/plain.mkv"), Status::Waiting);
        const int chosen = addConvert(QStringLiteral("/v/film.mkv"), Status::Waiting);
        m_table->record(chosen)->AudioTrack = QStringLiteral("deu");
        m_table->record(chosen)->SubtitleTrack = QStringLiteral("/v/film.en.srt");
        SaveTaskList(*m_table, m_path);
        const ProfileFile file(m_path);
        QCOMPARE(file.readString("Task1", "AudioTrack", QStringLiteral("absent")), QStringLiteral("absent"));
        QCOMPARE(file.readString("Task1", "SubtitleTrack", QStringLiteral("absent")), QStringLiteral("absent"));
        QVERIFY(!readAll(m_path).contains("Track=\n"));
        LoadTaskList(freshTable(), m_path);
        QCOMPARE(m_table->record(0)->AudioTrack, QString());
        QCOMPARE(m_table->record(1)->AudioTrack, QStringLiteral("deu"));
        QCOMPARE(m_table->record(1)->SubtitleTrack, QStringLiteral("/v/film.en.srt"));
    }

    // Catches a table of finished tasks leaving sections behind, which the next start would load.
    void allCompletedLeavesNoSections()
    {
        load(WorkedExample);
        m_table->setStatus(0, Status::Completed);
        m_table->setStatus(1, Status::Completed);
        SaveTaskList(*m_table, m_path);
        QVERIFY(QFile::exists(m_path));
        QCOMPARE(ProfileFile(m_path).sections(), QStringList());
        LoadTaskList(freshTable(), m_path);
        QCOMPARE(m_table->rowCount(), 0);
    }

    // Catches a missing Duration read as zero instead of the current time of day.
    void missingDurationIsTheCurrentTime()
    {
        load(QString(header(1) + convertSection(1, "Waiting", "/v/a.avi")).remove("Duration=30 Dec 1899 0:01:00\n").toUtf8());
        QCOMPARE(m_table->rowCount(), 1);
        const int shown = TimeToSeconds(m_table->record(0)->Duration);
        const int now = QTime::currentTime().msecsSinceStartOfDay() / 1000;
        QVERIFY2(std::abs(now - shown) <= 5 || std::abs(now - shown) >= 86400 - 5, qPrintable(m_table->cell(0, TaskColumn::Duration)));
        QCOMPARE(m_table->cell(0, TaskColumn::Duration), FormatTimeOfDay(m_table->record(0)->Duration));

        // Today's date, written with it, reads back as the same value.
        const double loaded = m_table->record(0)->Duration;
        SaveTaskList(*m_table, m_path);
        LoadTaskList(freshTable(), m_path);
        QCOMPARE(TimeToSeconds(m_table->record(0)->Duration), TimeToSeconds(loaded));
        QCOMPARE(std::floor(m_table->record(0)->Duration), std::floor(loaded));
    }

    // Catches a damaged file that loses intact tasks, invents blank ones, is overwritten without
    // a copy, or is copied when nothing was wrong with it. Three tasks /v/1.avi, /v/2.avi,
    // /v/3.avi, damaged in one way each; "loaded" names the sources that come back.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<bool>("copied");

        const auto three = [](const QString &countLine = QStringLiteral("Count=3")) {
            QString t = QStringLiteral("[TaskList]\nHave=1\n") + countLine + QLatin1Char('\n');
            for (int n = 1; n <= 3; ++n)
                t += convertSection(n, "Waiting", QStringLiteral("/v/%1.avi").arg(n));
            return t.toUtf8();
        };
        const QStringList all{"/v/1.avi", "/v/2.avi", "/v/3.avi"};
        QByteArray garbage;
        for (int i = 0; i < 600; ++i)
            garbage += char((i * 7919 + 13) % 256);

        QTest::addRow("garbage bytes") << garbage << QStringList{} << 0 << 0 << true;
        QTest::addRow("0 bytes") << QByteArray() << QStringList{} << 0 << 0 << false;
        QTest::addRow("whole file") << three() << all << 0 << 0 << false;
        {
            QByteArray f = three();
            f.insert(f.indexOf("[Task2]"), garbage.left(40) + "\n");
            QTest::addRow("garbage line between sections") << f << all << 0 << 0 << true;
        }
        {
            QByteArray f = three();
            const qsizetype task2 = f.indexOf("[Task2]");
            f.replace(f.indexOf("Task=1", task2), 6, QByteArray("\xff\xfe\x00\x01", 4));
            QTest::addRow("garbage over a Task line") << f << QStringList{"/v/1.avi", "/v/3.avi"} << 1 << 0 << true;
        }
        {
            QByteArray f = three();
            f.truncate(f.indexOf("TV=PAL", f.indexOf("[Task3]")) + 3);
            QTest::addRow("cut mid-section") << f << QStringList{"/v/1.avi", "/v/2.avi"} << 1 << 0 << true;
        }
        {
            QByteArray f = three();
            f.replace("[Task2]", "[Task2");
            QTest::addRow("header cut") << f << QStringList{"/v/1.avi", "/v/3.avi"} << 1 << 0 << true;
        }
        QTest::addRow("Count=-1") << three(QStringLiteral("Count=-1")) << all << 0 << 0 << true;
        QTest::addRow("Count=abc") << three(QStringLiteral("Count=abc")) << all << 0 << 0 << true;
        QTest::addRow("Count=999999999") << three(QStringLiteral("Count=999999999")) << all << 0 << 0 << true;
        QTest::addRow("Count=2, three sections") << three(QStringLiteral("Count=2")) << all << 0 << 0 << true;
        QTest::addRow("ItemCount huge") << QByteArray(three()).replace("ItemCount=1", "ItemCount=999999999") << all << 0
                                        << 0 << true;
        QTest::addRow("ItemCount non-numeric") << QByteArray(three()).replace("ItemCount=1", "ItemCount=one") << all
                                               << 0 << 0 << true;
        QTest::addRow("duplicated section")
            << three() + convertSection(2, "Stopped", "/v/other.avi").toUtf8() << all << 0 << 1 << true;
        QTest::addRow("one bad number") << QByteArray(three()).replace("X=720", "X=7x0") << all << 0 << 0 << true;
        QTest::addRow("Status missing") << QByteArray(three()).replace("[Task1]\nStatus=Waiting\n", "[Task1]\n")
                                        << QStringList{"/v/2.avi", "/v/3.avi"} << 1 << 0 << true;
        QTest::addRow("Task unreadable") << QByteArray(three()).replace("Task=1", "Task=one") << QStringList{} << 3 << 0
                                         << true;
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, loaded);
        QFETCH(int, dropped);
        QFETCH(int, duplicates);
        QFETCH(bool, copied);
        const QDir dir(m_dir.path());
        for (const QString &old : dir.entryList({"TarnelTaskList-damaged-*"}, QDir::Files))
            QFile::remove(dir.filePath(old));

        writeAll(m_path, file);
        const TaskListLoad result = LoadTaskList(freshTable(), m_path);
        QStringList sources;
        for (int r = 0; r < m_table->rowCount(); ++r) {
            sources << m_table->record(r)->Items.front()->Source;
            QVERIFY(!m_table->status(r).isEmpty());
            QCOMPARE(m_table->taskId(r), r);
        }
        QCOMPARE(sources, loaded);
        QCOMPARE(result.read, loaded.size());
        QCOMPARE(result.dropped, dropped);
        QCOMPARE(result.duplicates, duplicates);

        const QStringList copies = dir.entryList({"TarnelTaskList-damaged-*.ini"}, QDir::Files);
        QCOMPARE(copies.size(), copied ? 1 : 0);
        QCOMPARE(result.damaged, copied);
        if (copied) {
            QVERIFY(QRegularExpression(QStringLiteral("^TarnelTaskList-damaged-\\d{8}-\\d{6}\\.ini$")).match(copies[0]).hasMatch());
            QCOMPARE(result.copyPath, dir.filePath(copies[0]));
            QCOMPARE(readAll(result.copyPath), file);
            const QString hint = result.message(m_path);
            QVERIFY2(hint.contains(result.copyPath) && hint.contains(m_path), qPrintable(hint));
            if (!result.unreadable)
                QVERIFY2(hint.contains(QStringLiteral("Tasks read: %1, tasks dropped: %2").arg(loaded.size()).arg(dropped)),
                         qPrintable(hint));
        } else {
            QVERIFY(result.message(m_path).isEmpty());
        }

        // The file written afterwards keeps every task that was loaded, and nothing else.
        SaveTaskList(*m_table, m_path);
        LoadTaskList(freshTable(), m_path);
        QStringList again;
        for (int r = 0; r < m_table->rowCount(); ++r)
            again << m_table->record(r)->Items.front()->Source;
        QCOMPARE(again, loaded);
    }

    // Catches a task cut inside its items that loads with a half-read item (a cut range
    // becoming the whole source), or that loses the whole items before the cut.
    void cutInsideItemsKeepsWholeItems()
    {
        QString split = header(1)
                        + QStringLiteral("[Task1]\nStatus=Waiting\nConvertTo=VCD\nTV=PAL\nTask=3\nItemCount=3\n");
        for (int j = 1; j <= 3; ++j)
            split += QStringLiteral("ItemSource%1=/v/s.avi\nItemDest%1=/v/s(%1).mpg\nItemFromTime%1=%2\n"
                                    "ItemToTime%1=%3\nItemIsFull%1=0\nItemTimeLen%1=0\nItemFrameLen%1=0\n")
                         .arg(j).arg(j * 10).arg(j * 10 + 10);
        QByteArray bytes = split.toUtf8();
        bytes.truncate(bytes.indexOf("ItemFromTime3"));
        writeAll(m_path, bytes);
        const TaskListLoad result = LoadTaskList(freshTable(), m_path);
        QCOMPARE(m_table->rowCount(), 1);
        QCOMPARE(items(), QStringLiteral("10-20:0 0/0,20-30:0 0/0"));
        QVERIFY(result.damaged);
        QVERIFY(QFile::exists(result.copyPath));
        QFile::remove(result.copyPath);
    }

    // Catches a damaged file that can be overwritten although no copy of it could be made.
    void damagedFileNotCopiedIsNotOverwritten()
    {
        const QByteArray file = QByteArray(header(1).toUtf8()) + "[Task1]\nStatus=Waiting\n";
        writeAll(m_path, file);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = old;
        none.rlim_cur = 0; // no file can grow: the copy cannot be written
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
        const TaskListLoad result = LoadTaskList(freshTable(), m_path);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(result.damaged);
        QVERIFY(result.copyPath.isEmpty());
        QVERIFY(!result.copyError.isEmpty());
        QVERIFY2(result.message(m_path).contains(QStringLiteral("will not be overwritten")), qPrintable(result.message(m_path)));
        QCOMPARE(QDir(m_dir.path()).entryList({"TarnelTaskList-damaged-*"}, QDir::Files), QStringList());
        QCOMPARE(readAll(m_path), file);
    }

    // Catches a reason-less write error: the user must learn why the list cannot be written.
    void writeErrorSaysWhy()
    {
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath(QStringLiteral("Framewell"));
        writeAll(notAFolder, "I am a file");
        addConvert(QStringLiteral("/v/a.avi"), Status::Waiting);
        const QString path = notAFolder + QStringLiteral("/TarnelTaskList.ini");
        try {
            SaveTaskList(*m_table, path);
            QFAIL("saved into a file");
        } catch (const FwError &e) {
            QCOMPARE(e.text(), QStringLiteral("Unable to write to ") + path);
            QVERIFY2(e.reason().contains(notAFolder) && e.reason().contains(QStringLiteral("not a folder")), qPrintable(e.reason()));
            QCOMPARE(e.fullText(), e.text() + QStringLiteral(": ") + e.reason());
        }
    }

    // Catches a damaged count making the loader build a record for every number up to it.
    void hugeCountsAreCutToTheFile()
    {
        load((QStringLiteral("[TaskList]\nHave=1\nCount=2000000000\n")
              + convertSection(1, "Waiting", "/v/a.avi").replace("ItemCount=1", "ItemCount=2000000000"))
                 .toUtf8());
        QVERIFY(m_table->rowCount() <= 2);
        QVERIFY(m_table->record(0)->Items.size() <= 20);
        QCOMPARE(m_table->record(0)->Items.front()->Source, QStringLiteral("/v/a.avi"));
    }

    // Catches a save that truncates or deletes the old file before the new content is safely on
    // disk: the write fails halfway (file size limit) and the old queue must survive whole.
    void failedWriteKeepsOldFile()
    {
        writeAll(m_path, WorkedExample);
        load(WorkedExample);
        for (int i = 0; i < 50; ++i)
            addConvert(QStringLiteral("/v/%1.avi").arg(i), Status::Waiting);

        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 512;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        try {
            SaveTaskList(*m_table, m_path);
        } catch (const FwError &e) {
            error = e.text();
        }
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(error, QStringLiteral("Unable to write to ") + m_path);
        QCOMPARE(readAll(m_path), QByteArray(WorkedExample));
        QCOMPARE(QDir(m_dir.path()).entryList({"TarnelTaskList*"}, QDir::Files | QDir::Hidden),
                 QStringList{"TarnelTaskList.ini"});
    }

    // Catches a line break written into a value, which would end the line early and let a crafted
    // file name add keys of its own; the old file must stay as it was.
    void lineBreakRefused_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::addRow("LF in a source") << 0 << QStringLiteral("/v/a.avi\nItemIsFull1=0");
        QTest::addRow("CR in an output") << 1 << QStringLiteral("/v/a\r.mpg");
        QTest::addRow("CRLF in ConvertTo") << 2 << QStringLiteral("DVD\r\n[Task5]");
    }
    void lineBreakRefused()
    {
        QFETCH(int, field);
        QFETCH(QString, value);
        writeAll(m_path, WorkedExample);
        load(WorkedExample);
        TTaskInfo *t = m_table->record(1);
        (field == 0 ? t->Items[0]->Source : field == 1 ? t->Items[1]->Dest : t->ConvertTo) = value;
        QVERIFY_THROWS_EXCEPTION(FwError, SaveTaskList(*m_table, m_path));
        try {
            SaveTaskList(*m_table, m_path);
        } catch (const FwError &e) {
            QCOMPARE(e.text(), QStringLiteral("Unable to write to ") + m_path);
        }
        QCOMPARE(readAll(m_path), QByteArray(WorkedExample));
    }

    // Catches a disc's fitted rate lost on the way through the file, or a VideoBitRate key
    // written for tasks that carry none (the file must stay as older readers know it).
    void fittedRateOnlyWhereSet()
    {
        addConvert(QStringLiteral("/v/plain.avi"), Status::Waiting);
        const int fitted = addConvert(QStringLiteral("/v/fitted.avi"), Status::Waiting);
        m_table->record(fitted)->VideoBitRate = 4321000;
        SaveTaskList(*m_table, m_path);
        QCOMPARE(readAll(m_path).count("VideoBitRate="), 1);
        QVERIFY(readAll(m_path).contains("VideoBitRate=4321000"));
        LoadTaskList(freshTable(), m_path);
        QCOMPARE(m_table->record(0)->VideoBitRate, 0);
        QCOMPARE(m_table->record(1)->VideoBitRate, 4321000);
    }

    // Catches values that do not come back as they were written: blanks at either end, quotes,
    // characters beyond ASCII.
    void unusualTextsRoundTrip()
    {
        const QStringList texts{" /v/lead.avi", "/v/trail.avi ", "\"/v/quoted.avi\"", "/v/été ü 日本.avi", "/v/a=b;c[1].avi"};
        for (const QString &s : texts)
            addConvert(s, Status::Waiting);
        SaveTaskList(*m_table, m_path);
        LoadTaskList(freshTable(), m_path);
        QStringList sources;
        for (int r = 0; r < m_table->rowCount(); ++r)
            sources << m_table->record(r)->Items[0]->Source;
        QCOMPARE(sources, texts);
    }

    // Catches value forms that do not follow the locale, or that do not read back what they wrote.
    void valueForms_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("seconds"); // of the zero date's time of day; -1: a real 29.97
        QTest::addColumn<QString>("text");
        QTest::addRow("C time") << "C" << 90.0 << "30 Dec 1899 0:01:30";
        QTest::addRow("C midnight: no time") << "C" << 0.0 << "30 Dec 1899";
        QTest::addRow("en_US four-digit year") << "en_US" << 3725.0 << "12/30/1899 1:02:05";
        QTest::addRow("de_DE") << "de_DE" << 86399.0 << "30.12.1899 23:59:59";
        QTest::addRow("de_DE real") << "de_DE" << -1.0 << "29,97";
        QTest::addRow("C real") << "C" << -1.0 << "29.97";
    }
    void valueForms()
    {
        QFETCH(QString, locale);
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
        double back = 0;
        if (seconds < 0) {
            QCOMPARE(FormatReal(29.97), text);
            QVERIFY(ParseReal(text, &back));
            QCOMPARE(back, 29.97);
        } else {
            const double value = SecondsToTime(static_cast<int32_t>(seconds));
            QCOMPARE(FormatDateTime(value), text);
            QVERIFY(ParseDateTime(text, &back));
            QCOMPARE(back, value);
        }
    }

    // Catches integer texts read wrongly: hexadecimal with 0x, signs, junk.
    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::addRow("decimal") << "720" << true << 720;
        QTest::addRow("negative") << "-5" << true << -5;
        QTest::addRow("hex") << "0x2D0" << true << 720;
        QTest::addRow("HEX") << "0X10" << true << 16;
        QTest::addRow("hex, all bits") << "0xFFFFFFFF" << true << -1;
        QTest::addRow("XVID code") << "1145656920" << true << 1145656920;
        QTest::addRow("0x alone") << "0x" << false << 0;
        QTest::addRow("words") << "twelve" << false << 0;
        QTest::addRow("too big") << "4294967296" << false << 0;
        QTest::addRow("empty") << "" << false << 0;
    }
    void integers()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        int32_t v = 0;
        QCOMPARE(ParseProfileInteger(text, &v), ok);
        if (ok)
            QCOMPARE(v, value);
    }

    // Catches a codec write that disturbs the rest of the file, or a read that misses the key.
    void codecPreference()
    {
        const QString path = m_dir.filePath(QStringLiteral("TarnelCodec.ini"));
        QFile::remove(path);
        QCOMPARE(ReadCodecPreference(path), 0);
        WriteCodecPreference(1145656920, path);
        QCOMPARE(ReadCodecPreference(path), 1145656920);
        QCOMPARE(readAll(path), QByteArray("[Codec]\nAVI=1145656920\n"));

        const QByteArray before = "[First]\nA=1\n; remembered codec\n[Codec]\nOther=x\nAVI=5\nMore=y\n[Last]\nB=2\n";
        writeAll(path, before);
        QCOMPARE(ReadCodecPreference(path), 5);
        WriteCodecPreference(0x44495658, path);
        QByteArray expected = before;
        expected.replace("AVI=5", "AVI=1145656920");
        QCOMPARE(readAll(path), expected);

        writeAll(path, "[Codec]\nAVI=0x10\n");
        QCOMPARE(ReadCodecPreference(path), 16);
        writeAll(path, "[Codec]\nAVI=divx\n");
        QCOMPARE(ReadCodecPreference(path), 0);
    }

    // Catches the files being looked for anywhere but the settings folder, under their names.
    void filesLiveInTheSettingsFolder()
    {
        QCOMPARE(TaskListFilePath(), SettingsFolder() + QStringLiteral("/TarnelTaskList.ini"));
        QCOMPARE(CodecFilePath(), SettingsFolder() + QStringLiteral("/TarnelCodec.ini"));
        WriteCodecPreference(7);
        QVERIFY(QFile::exists(SettingsFolder() + QStringLiteral("/TarnelCodec.ini")));
        QCOMPARE(ReadCodecPreference(), 7);
    }
};

QTEST_MAIN(TestTaskListFile)
#include "tst_tasklistfile.moc"

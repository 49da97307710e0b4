// The Convert Files dialog: its rows as read, the names of its outputs, folders, and the tasks
// and the left-out hint of OK.
#include "DialogTest.h"
#include "TimeOfDay.h"
#include "UnitBatch.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {
// An empty file: the fake engine probes by name, the folder walk needs it on disk.
QString touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
}

QStringList column(const QTreeWidget *list, int c)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(c);
    return out;
}
} // namespace

class TstFormBatch : public QObject {
    Q_OBJECT

private slots:
    // Each row shows name, length, size and rate, or why the file cannot be used; a file
    // listed twice is listed once.
    void rowsAsRead()
    {
        DialogFixture f;
        QTemporaryDir dir;
        const QString good = touch(dir.filePath(QStringLiteral("holiday.avi")));
        const QString sound = touch(dir.filePath(QStringLiteral("song.wma")));
        const QString text = touch(dir.filePath(QStringLiteral("notes.txt")));
        f.source(good, 95.5, 2388, 25, 640, 480);
        f.source(sound, 200, 0, 0, 0, 0);
        TFormBatch d(f.engine);
        d.addFiles({good, sound, text, good});
        d.waitUntilRead();
        QCOMPARE(column(d.ListFiles, BatchColumn::Name),
                 (QStringList{QStringLiteral("holiday.avi"), QStringLiteral("song.wma"), QStringLiteral("notes.txt")}));
        QCOMPARE(column(d.ListFiles, BatchColumn::Length), (QStringList{QStringLiteral("0:01:36"), QString(), QString()}));
        QCOMPARE(column(d.ListFiles, BatchColumn::Size), (QStringList{QStringLiteral("640x480"), QString(), QString()}));
        QCOMPARE(column(d.ListFiles, BatchColumn::Framerate), (QStringList{QStringLiteral("25"), QString(), QString()}));
        const QStringList notes = column(d.ListFiles, BatchColumn::Note);
        QCOMPARE(notes[0], QString());
        QCOMPARE(notes[1], QStringLiteral("The file has not valid video stream."));
        QVERIFY2(notes[2].startsWith(QStringLiteral("Cannot open source")), qPrintable(notes[2]));
    }

    // Output names: the Convert dialog's rule, inside the chosen folder, stepping to " (2)",
    // " (3)" around each other, queued outputs and existing files.
    void outputNames_data()
    {
        QTest::addColumn<QStringList>("sources");  // relative to the temporary folder
        QTest::addColumn<QString>("folder");       // relative; empty: beside each source
        QTest::addColumn<QStringList>("taken");    // queued outputs, relative
        QTest::addColumn<QStringList>("existing"); // files already there, relative
        QTest::addColumn<bool>("avi");
        QTest::addColumn<QStringList>("outputs");
        QTest::addRow("beside each source") << QStringList{"in/a.avi", "in/sub/b.mp4"} << QString() << QStringList{}
                                            << QStringList{} << false << QStringList{"in/a_avi.mpg", "in/sub/b_mp4.mpg"};
        QTest::addRow("same name from two folders") << QStringList{"x/a.avi", "y/a.avi"} << "out" << QStringList{}
                                                    << QStringList{} << false
                                                    << QStringList{"out/a_avi.mpg", "out/a_avi (2).mpg"};
        QTest::addRow("a queued output") << QStringList{"x/a.avi"} << "out" << QStringList{"out/a_avi.mpg"}
                                         << QStringList{} << false << QStringList{"out/a_avi (2).mpg"};
        QTest::addRow("existing files") << QStringList{"x/a.avi"} << "out" << QStringList{}
                                        << QStringList{"out/a_avi.mpg", "out/a_avi (2).mpg"} << false
                                        << QStringList{"out/a_avi (3).mpg"};
        QTest::addRow("all three at once") << QStringList{"x/a.avi", "y/a.avi"} << "out" << QStringList{"out/a_avi (2).mpg"}
                                           << QStringList{"out/a_avi.mpg"} << false
                                           << QStringList{"out/a_avi (3).mpg", "out/a_avi (4).mpg"};
        QTest::addRow("avi extension") << QStringList{"x/my.clip.mov"} << "out" << QStringList{}
                                       << QStringList{"out/my_clip_mov.mpg"} << true
                                       << QStringList{"out/my_clip_mov.avi"};
    }
    void outputNames()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, folder);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, existing);
        QFETCH(bool, avi);
        QFETCH(QStringList, outputs);
        DialogFixture f;
        QTemporaryDir dir;
        const auto abs = [&dir](const QString &rel) { return dir.filePath(rel); };
        QStringList paths;
        for (const QString &s : sources) {
            paths << touch(abs(s));
            f.source(paths.last(), 10, 250);
        }
        for (const QString &e : existing)
            touch(abs(e));
        QDir().mkpath(abs(QStringLiteral("out")));
        QSet<QString> queued;
        for (const QString &t : taken)
            queued.insert(abs(t));

        TFormBatch d(f.engine);
        d.setTakenOutputs(queued);
        d.addFiles(paths);
        d.waitUntilRead();
        if (!folder.isEmpty())
            d.Edit2->setText(abs(folder));
        if (avi)
            d.Panel->r2->setChecked(true);
        d.BitBtn5Click();
        QCOMPARE(d.result(), int(mrOk));
        QStringList got;
        for (const auto &t : d.Tasks)
            got << QDir(dir.path()).relativeFilePath(t->Items.front()->Dest);
        QCOMPARE(got, outputs);
    }

    // Add Folder takes the video files of the folder and its subfolders, in name order, and
    // nothing else.
    void folderWithNestedFiles()
    {
        DialogFixture f;
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("f/b.mp4")));
        touch(dir.filePath(QStringLiteral("f/sub/a.AVI")));
        touch(dir.filePath(QStringLiteral("f/sub/deeper/c.mkv")));
        touch(dir.filePath(QStringLiteral("f/readme.txt")));
        touch(dir.filePath(QStringLiteral("f/sub/cover.jpg")));
        f.sp().folderAnswers.enqueue(dir.filePath(QStringLiteral("f")));
        TFormBatch d(f.engine);
        d.BtnAddFolder->click();
        d.waitUntilRead();
        QCOMPARE(column(d.ListFiles, BatchColumn::Name),
                 (QStringList{QStringLiteral("b.mp4"), QStringLiteral("a.AVI"), QStringLiteral("c.mkv")}));
    }

    // OK makes one whole-length Convert task per usable file with the panel's settings (each
    // source's own size where the panel shows source entries) and names the files left out.
    void okMakesTasksAndNamesLeftOut()
    {
        DialogFixture f;
        QTemporaryDir dir;
        const QString a = touch(dir.filePath(QStringLiteral("a.avi")));
        const QString b = touch(dir.filePath(QStringLiteral("b.avi")));
        const QString bad = touch(dir.filePath(QStringLiteral("bad.avi")));
        f.source(a, 60, 1500, 25, 640, 480);
        f.source(b, 10, 300, 29.97, 320, 240);
        f.sp().openManyAnswers.enqueue({a, bad, b});
        TFormBatch d(f.engine);
        d.BtnAddFiles->click();
        d.waitUntilRead();
        d.Panel->r5->setChecked(true); // MPEG-1: size and rate from each source
        d.BitBtn5Click();
        QCOMPARE(d.result(), int(mrOk));
        QCOMPARE(d.Tasks.size(), size_t(2));
        const TTaskInfo &ta = *d.Tasks[0];
        QCOMPARE(ta.Task, int32_t(TaskConvert));
        QCOMPARE(ta.ConvertTo, QStringLiteral("MPEG-1"));
        QCOMPARE(ta.TV, QStringLiteral("NTSC"));
        QCOMPARE(ta.X, 640);
        QCOMPARE(ta.Y, 480);
        QCOMPARE(ta.Framerate, 25.0);
        QCOMPARE(ta.RealFrame, 1500);
        QCOMPARE(ta.TotalLen, 60);
        QCOMPARE(TimeToSeconds(ta.Duration), 60);
        QVERIFY(ta.Items.front()->IsFull);
        QCOMPARE(ta.Items.front()->ToTime, 60);
        const TTaskInfo &tb = *d.Tasks[1];
        QCOMPARE(tb.X, 320);
        QCOMPARE(tb.Framerate, 29.97);
        QCOMPARE(tb.SourceFramerate, 29.97);
        QCOMPARE(d.LeftOut.size(), 1);
        const QStringList hints = f.sp().texts(QStringLiteral("Hint"));
        QCOMPARE(hints.size(), 1);
        QVERIFY2(hints[0].contains(QStringLiteral("bad.avi: Cannot open source")), qPrintable(hints[0]));
    }

    // A hint about many left-out files names the first twenty and counts the rest.
    void manyLeftOutAreCounted()
    {
        DialogFixture f;
        QTemporaryDir dir;
        const QString good = touch(dir.filePath(QStringLiteral("good.avi")));
        f.source(good, 10, 250);
        QStringList paths{good};
        for (int i = 0; i < 25; ++i)
            paths << dir.filePath(QStringLiteral("bad%1.avi").arg(i, 2, 10, QLatin1Char('0')));
        TFormBatch d(f.engine);
        d.addFiles(paths);
        d.waitUntilRead();
        d.BitBtn5Click();
        QCOMPARE(d.result(), int(mrOk));
        QCOMPARE(d.LeftOut.size(), 25);
        const QString hint = f.sp().texts(QStringLiteral("Hint")).value(0);
        QCOMPARE(hint.count(QLatin1Char('\n')), 21);
        QVERIFY2(hint.endsWith(QStringLiteral("... and 5 more.")), qPrintable(hint));
    }

    // OK with nothing usable, or nothing listed, stays open and says why.
    void okRefuses_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addRow("empty list") << false;
        QTest::addRow("nothing usable") << true;
    }
    void okRefuses()
    {
        QFETCH(bool, listed);
        DialogFixture f;
        TFormBatch d(f.engine);
        if (listed)
            d.addFiles({QStringLiteral("/nowhere/x.avi")});
        d.waitUntilRead();
        d.BitBtn5Click();
        QVERIFY(d.result() != int(mrOk));
        QCOMPARE(f.sp().texts(QStringLiteral("Hint")).size(), 1);
        QVERIFY(d.Tasks.empty());
    }

    // Remove takes the selected rows out, Clear all; a file removed can be listed again.
    void removeAndClear()
    {
        DialogFixture f;
        TFormBatch d(f.engine);
        d.addFiles({QStringLiteral("/v/1.avi"), QStringLiteral("/v/2.avi"), QStringLiteral("/v/3.avi")});
        d.waitUntilRead();
        d.ListFiles->topLevelItem(1)->setSelected(true);
        d.BtnRemove->click();
        QCOMPARE(column(d.ListFiles, BatchColumn::Name), (QStringList{QStringLiteral("1.avi"), QStringLiteral("3.avi")}));
        d.addFiles({QStringLiteral("/v/2.avi")});
        QCOMPARE(d.ListFiles->topLevelItemCount(), 3);
        d.BtnClear->click();
        QCOMPARE(d.ListFiles->topLevelItemCount(), 0);
    }
};

QTEST_MAIN(TstFormBatch)
#include "tst_formbatch.moc"

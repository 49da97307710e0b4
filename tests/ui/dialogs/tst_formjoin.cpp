// The Join dialog against the scripted fake engine.
#include "DialogTest.h"
#include "OutputName.h"
#include "TimePicker.h"
#include "UnitJoin.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace {
const QString BadRange = QStringLiteral("Please reset start time and end time.");

struct JoinUnderTest {
    DialogFixture f;
    TFormJoin dlg{f.engine};

    void insert(const QString &path, double seconds, int32_t frames = 1500, int32_t width = 320,
                int32_t height = 240, double rate = 25)
    {
        f.source(path, seconds, frames, rate, width, height);
        f.sp().openAnswers << path;
        dlg.BitBtn1->click();
    }
    QTreeWidgetItem *row(int i) const { return dlg.ListViewJoin->topLevelItem(i); }
    QStringList texts(int i) const
    {
        QStringList out;
        for (int c = 0; c < JoinColumn::Count; ++c)
            out << row(i)->text(c);
        return out;
    }
    QStringList sources() const
    {
        QStringList out;
        for (int i = 0; i < dlg.ListViewJoin->topLevelItemCount(); ++i)
            out << row(i)->text(JoinColumn::Source);
        return out;
    }
    void select(std::initializer_list<int> rows)
    {
        dlg.ListViewJoin->clearSelection();
        for (int i : rows)
            row(i)->setSelected(true);
    }
    void pickers(int start, int end)
    {
        dlg.DateTimePicker1->setSeconds(start);
        dlg.DateTimePicker2->setSeconds(end);
    }
    QList<int> pickerSeconds() const { return {dlg.DateTimePicker1->seconds(), dlg.DateTimePicker2->seconds()}; }
    QStringList hints() const { return f.platform->texts(QStringLiteral("Hint")); }
};
} // namespace

class TestFormJoin : public QObject {
    Q_OBJECT
private slots:
    void newDialog();
    void insertRow();
    void firstFileIsReference();
    void refusedFile_data();
    void refusedFile();
    void setAndDefault_data();
    void setAndDefault();
    void sums();
    void zeroWholeLength();
    void moves_data();
    void moves();
    void firstSelectedOnly();
    void removeAllThenInsert();
    void pickersFollowSelection();
    void changeOutput();
};

// A new dialog: the four columns, an empty list, OK refused.
void TestFormJoin::newDialog()
{
    JoinUnderTest t;
    QTreeWidget *list = t.dlg.ListViewJoin;
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Source File List"));
    QCOMPARE(list->headerItem()->text(3), QStringLiteral("EndTime"));
    QCOMPARE(list->columnWidth(0), 220);
    QCOMPARE(list->columnWidth(2), 65);
    QVERIFY(list->isColumnHidden(JoinColumn::Length) && list->isColumnHidden(JoinColumn::Frames));
    t.dlg.BitBtn5->click();
    QCOMPARE(t.hints(), QStringList{"Please insert source file."});
    QCOMPARE(t.dlg.result(), 0);
}

// An inserted 95 s file: the row's five texts, the pickers and the selection.
void TestFormJoin::insertRow()
{
    JoinUnderTest t;
    t.insert(QStringLiteral("/v/a.avi"), 95.4, 2375);
    QCOMPARE(t.texts(0), QStringList({"/v/a.avi", "0:01:35", "0:00:00", "0:01:35", "0:01:35", "2375"}));
    QVERIFY(t.row(0)->isSelected());
    QCOMPARE(t.pickerSeconds(), QList<int>({0, 95}));
}

// The file that goes into the empty list sets the source values, DVD/NTSC and the output
// name; later files change none of them.
void TestFormJoin::firstFileIsReference()
{
    JoinUnderTest t;
    t.dlg.Panel->r2->click();
    t.insert(QStringLiteral("/d/clips/a.part1.avi"), 60, 1500, 720, 576, 25);
    QCOMPARE(t.dlg.Edit2->text(), QStringLiteral("/d/clips/a_part1_avi.mpg"));
    QCOMPARE(t.dlg.Panel->ComboBox1->itemText(0), QStringLiteral("720 (Source)"));
    QCOMPARE(t.dlg.Panel->ComboBox3->itemText(0), QStringLiteral("25.00 (Source)"));
    QVERIFY(t.dlg.Panel->r1->isChecked());
    QCOMPARE(t.dlg.SourceX, 720);

    t.dlg.Panel->r5->click();
    t.insert(QStringLiteral("/d/b.avi"), 30, 750, 320, 240, 29.97);
    t.insert(QStringLiteral("/d/c.avi"), 30, 750, 320, 240, 29.97);
    QCOMPARE(t.dlg.Edit2->text(), QStringLiteral("/d/clips/a_part1_avi.mpg"));
    QCOMPARE(t.dlg.Panel->ComboBox1->itemText(0), QStringLiteral("720 (Source)"));
    QVERIFY(t.dlg.Panel->r5->isChecked());
    QCOMPARE(t.dlg.SourceX, 720);
    QCOMPARE(t.dlg.ListViewJoin->topLevelItemCount(), 3);
}

// A refused file adds no row.
void TestFormJoin::refusedFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("hint");
    QTest::addRow("no video") << "/v/sound.mp3" << 60.0 << 0.0 << BrowseText::NoVideo;
    QTest::addRow("24 hours") << "/v/day.avi" << 90000.0 << 25.0 << BrowseText::TooLong;
    QTest::addRow("line break") << "/v/a\rb.avi" << 60.0 << 25.0 << BrowseText::LineBreak;
}

void TestFormJoin::refusedFile()
{
    QFETCH(QString, path);
    QFETCH(double, seconds);
    QFETCH(double, rate);
    QFETCH(QString, hint);
    JoinUnderTest t;
    t.f.source(path, seconds, 100, rate);
    t.f.sp().openAnswers << path;
    t.dlg.BitBtn1->click();
    QCOMPARE(t.dlg.ListViewJoin->topLevelItemCount(), 0);
    QCOMPARE(t.dlg.Edit2->text(), QString());
    QCOMPARE(t.hints(), QStringList{hint});
}

// Set writes a good range into the first selected row; Default brings the whole file back.
void TestFormJoin::setAndDefault_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QStringList>("shown"); // Duration, StartTime, EndTime after Set
    QTest::addColumn<bool>("refused");
    QTest::addRow("10 to 40") << 10 << 40 << QStringList{"0:00:30", "0:00:10", "0:00:40"} << false;
    QTest::addRow("end at the length") << 5 << 95 << QStringList{"0:01:30", "0:00:05", "0:01:35"} << false;
    QTest::addRow("one second past") << 5 << 96 << QStringList{"0:01:35", "0:00:00", "0:01:35"} << true;
    QTest::addRow("end equals start") << 20 << 20 << QStringList{"0:01:35", "0:00:00", "0:01:35"} << true;
}

void TestFormJoin::setAndDefault()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QStringList, shown);
    QFETCH(bool, refused);
    JoinUnderTest t;
    t.insert(QStringLiteral("/v/a.avi"), 95);
    t.pickers(start, end);
    t.dlg.BitBtn6->click();
    QCOMPARE(t.texts(0).mid(1, 3), shown);
    QCOMPARE(t.hints(), refused ? QStringList{BadRange} : QStringList());

    t.dlg.BitBtn7->click();
    QCOMPARE(t.texts(0).mid(1, 4), QStringList({"0:01:35", "0:00:00", "0:01:35", "0:01:35"}));
    QCOMPARE(t.pickerSeconds(), QList<int>({0, 95}));
}

// OK sums whole and selected lengths and frames, and estimates the frames of the ranges.
void TestFormJoin::sums()
{
    JoinUnderTest t;
    t.insert(QStringLiteral("/v/a.avi"), 60, 1500);
    t.insert(QStringLiteral("/v/b.avi"), 60, 1500);
    t.select({1});
    t.pickers(10, 40);
    t.dlg.BitBtn6->click();
    t.dlg.BitBtn5->click();
    QCOMPARE(t.dlg.result(), int(mrOk));
    QCOMPARE(t.dlg.RealLen, 90);
    QCOMPARE(t.dlg.TotalLen, 120);
    QCOMPARE(t.dlg.TotalFrame, 3000);
    QCOMPARE(t.dlg.RealFrame, 2250);
}

// Sources that add up to 0 s are refused at OK rather than dividing 0 by 0.
void TestFormJoin::zeroWholeLength()
{
    JoinUnderTest t;
    t.insert(QStringLiteral("/v/a.avi"), 0.4, 10);
    t.insert(QStringLiteral("/v/b.avi"), 0.2, 5);
    t.dlg.BitBtn5->click();
    QCOMPARE(t.hints(), QStringList{BadRange});
    QCOMPARE(t.dlg.result(), 0);
}

// Up and Down move the first selected row one place with all six texts and keep it selected;
// at the ends they do nothing.
void TestFormJoin::moves_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("at");
    QTest::addRow("up") << 1 << true << QStringList{"/v/b.avi", "/v/a.avi", "/v/c.avi"} << 0;
    QTest::addRow("down") << 1 << false << QStringList{"/v/a.avi", "/v/c.avi", "/v/b.avi"} << 2;
    QTest::addRow("up at the top") << 0 << true << QStringList{"/v/a.avi", "/v/b.avi", "/v/c.avi"} << 0;
    QTest::addRow("down at the bottom") << 2 << false << QStringList{"/v/a.avi", "/v/b.avi", "/v/c.avi"} << 2;
}

void TestFormJoin::moves()
{
    QFETCH(int, selected);
    QFETCH(bool, up);
    QFETCH(QStringList, order);
    QFETCH(int, at);
    JoinUnderTest t;
    t.insert(QStringLiteral("/v/a.avi"), 60, 1500);
    t.insert(QStringLiteral("/v/b.avi"), 70, 1750);
    t.insert(QStringLiteral("/v/c.avi"), 80, 2000);
    t.select({1});
    t.pickers(10, 40);
    t.dlg.BitBtn6->click();
    t.select({selected});
    const QStringList moved = t.texts(selected);
    (up ? t.dlg.SpeedButton3 : t.dlg.SpeedButton2)->click();
    QCOMPARE(t.sources(), order);
    QCOMPARE(t.texts(at), moved);
    QCOMPARE(t.dlg.ListViewJoin->selectedItems(), QList<QTreeWidgetItem *>{t.row(at)});
}

// With rows 2 and 4 selected, Set, Default, Play and the moves act on row 2 only; Remove
// deletes both.
void TestFormJoin::firstSelectedOnly()
{
    JoinUnderTest t;
    for (const char *name : {"/v/1.avi", "/v/2.avi", "/v/3.avi", "/v/4.avi"})
        t.insert(QLatin1String(name), 60);
    t.select({1, 3});
    t.pickers(10, 20);
    t.dlg.BitBtn6->click();
    QCOMPARE(t.texts(1).mid(1, 3), QStringList({"0:00:10", "0:00:10", "0:00:20"}));
    QCOMPARE(t.texts(3).mid(1, 3), QStringList({"0:01:00", "0:00:00", "0:01:00"}));
    t.dlg.BitBtn2->click();
    QCOMPARE(t.f.sp().opened, QStringList{"/v/2.avi"});
    t.dlg.SpeedButton2->click();
    QCOMPARE(t.sources(), QStringList({"/v/1.avi", "/v/3.avi", "/v/2.avi", "/v/4.avi"}));
    t.dlg.BitBtn7->click();
    QCOMPARE(t.texts(2).mid(1, 3), QStringList({"0:01:00", "0:00:00", "0:01:00"}));
    t.pickers(5, 6);
    t.dlg.SpeedButton1->click();
    QCOMPARE(t.sources(), QStringList({"/v/1.avi", "/v/3.avi"}));
    QCOMPARE(t.pickerSeconds(), QList<int>({0, 0}));
}

// Removing every row and inserting again makes the new file the reference, over a name chosen
// by browsing.
void TestFormJoin::removeAllThenInsert()
{
    JoinUnderTest t;
    t.insert(QStringLiteral("/v/a.avi"), 60, 1500, 640, 480);
    t.f.sp().saveAnswers << QStringLiteral("/out/chosen.mpg");
    t.dlg.BitBtn3->click();
    QCOMPARE(t.dlg.Edit2->text(), QStringLiteral("/out/chosen.mpg"));
    t.select({0});
    t.dlg.SpeedButton1->click();
    QCOMPARE(t.dlg.Edit2->text(), QStringLiteral("/out/chosen.mpg"));
    QCOMPARE(t.dlg.SourceX, 640);

    t.insert(QStringLiteral("/w/b.v2.avi"), 30, 750, 320, 240);
    QCOMPARE(t.dlg.Edit2->text(), QStringLiteral("/w/b_v2_avi.mpg"));
    QCOMPARE(t.dlg.SourceX, 320);
    QCOMPARE(t.dlg.Panel->ComboBox7->currentText(), QStringLiteral("320 (Source)"));
}

// The pickers show the first selected row; edits in them reach a row only through Set.
void TestFormJoin::pickersFollowSelection()
{
    JoinUnderTest t;
    t.insert(QStringLiteral("/v/a.avi"), 60);
    t.pickers(10, 20); // not Set
    t.insert(QStringLiteral("/v/b.avi"), 95); // row a stays selected, and is the first
    QCOMPARE(t.dlg.ListViewJoin->selectedItems().size(), 2);
    QCOMPARE(t.pickerSeconds(), QList<int>({0, 60}));
    t.select({1});
    QCOMPARE(t.pickerSeconds(), QList<int>({0, 95}));
    QCOMPARE(t.texts(0).mid(1, 3), QStringList({"0:01:00", "0:00:00", "0:01:00"}));
    t.select({});
    QCOMPARE(t.pickerSeconds(), QList<int>({0, 0}));
}

// AVI turns the output name's extension by the panel's rule, on the file name only.
void TestFormJoin::changeOutput()
{
    JoinUnderTest t;
    t.insert(QStringLiteral("/v.1/a.avi"), 60);
    t.dlg.Panel->r2->click();
    QCOMPARE(t.dlg.Edit2->text(), QStringLiteral("/v.1/a_avi.avi"));
}

QTEST_MAIN(TestFormJoin)
#include "tst_formjoin.moc"

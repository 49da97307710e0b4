// The Split dialog against the scripted fake engine.
#include "DialogTest.h"
#include "OutputName.h"
#include "TimePicker.h"
#include "UnitSplit.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>

namespace {
const QString NoGoodClip = QStringLiteral("Please reset start time, end time, output file name of clips.");

using Ranges = QList<QPair<int, int>>;

struct SplitUnderTest {
    DialogFixture f;
    TFormSplit dlg{f.engine};

    void choose(const QString &path, double seconds, int32_t frames = 1500)
    {
        f.source(path, seconds, frames, 25, 320, 240);
        f.sp().openAnswers << path;
        dlg.BitBtn1->click();
    }
    Ranges ranges() const
    {
        Ranges r;
        for (const TClipRow &row : dlg.ClipRows)
            r.append({row.StartPicker->seconds(), row.EndPicker->seconds()});
        return r;
    }
    QStringList outputs() const
    {
        QStringList out;
        for (const TClipRow &row : dlg.ClipRows)
            out << row.OutputEdit->text();
        return out;
    }
    void setClip(int i, int start, int end, const QString &output = QStringLiteral("/out/x.mpg"))
    {
        dlg.ClipRows[i].StartPicker->setSeconds(start);
        dlg.ClipRows[i].EndPicker->setSeconds(end);
        dlg.ClipRows[i].OutputEdit->setText(output);
    }
    QList<int> skipMarks() const
    {
        QList<int> marks;
        for (const TClipRow &row : dlg.ClipRows)
            marks << row.SkipMark;
        return marks;
    }
};
} // namespace

class TestFormSplit : public QObject {
    Q_OBJECT
private slots:
    void newDialog();
    void layout_data();
    void layout();
    void defaultNames();
    void countChanges();
    void clearedCount();
    void refusedSource_data();
    void refusedSource();
    void badClips_data();
    void badClips();
    void realFrame();
    void changeOutput();
    void browseRow();
    void rowTabOrder();
};

// A new dialog: two empty rows at their places; OK asks for a source.
void TestFormSplit::newDialog()
{
    SplitUnderTest t;
    QCOMPARE(t.dlg.ClipRows.size(), 2);
    QCOMPARE(t.dlg.ClipRows[0].ClipLabel->text(), QStringLiteral("Clip1:"));
    QCOMPARE(t.dlg.ClipRows[1].ClipLabel->text(), QStringLiteral("Clip2:"));
    QCOMPARE(t.dlg.ClipRows[1].OutputEdit->geometry().topLeft(), QPoint(333, 13 + 36 - 3));
    QCOMPARE(t.dlg.ClipRows[1].BrowseButton->property("Tag").toInt(), 1);
    QCOMPARE(t.ranges(), Ranges({{0, 0}, {0, 0}}));
    QCOMPARE(t.outputs(), QStringList({"", ""}));
    QCOMPARE(t.dlg.NextRowTop, 13 + 2 * 36);
    QCOMPARE(t.dlg.SpinEdit1->value(), 2);
    t.dlg.BitBtn5->click();
    QCOMPARE(t.f.sp().texts(QStringLiteral("Hint")), QStringList{"Please indicate source file."});
    QCOMPARE(t.dlg.result(), 0);
}

// The even default layout: step rounded half to even, at least 1, stopping at the source's
// end; rows after the stop keep their times and names. Then what OK says (No to a question).
void TestFormSplit::layout_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("count");
    QTest::addColumn<Ranges>("ranges");
    QTest::addColumn<int>("named"); // rows given a default name
    QTest::addColumn<QString>("okSays");
    QTest::addRow("100 s into 3") << 100.0 << 3 << Ranges{{0, 33}, {33, 66}, {66, 99}} << 3 << "";
    QTest::addRow("10 s into 4") << 10.0 << 4 << Ranges{{0, 2}, {2, 4}, {4, 6}, {6, 8}} << 4 << "";
    QTest::addRow("7 s into 2") << 7.0 << 2 << Ranges{{0, 4}, {4, 7}} << 2 << "";
    QTest::addRow("3 s into 4") << 3.0 << 4 << Ranges{{0, 1}, {1, 2}, {2, 3}, {0, 0}} << 3
                                << "Clip4 Setting Error, Ignore them?";
    QTest::addRow("under half a second") << 0.4 << 2 << Ranges{{0, 0}, {0, 0}} << 1 << NoGoodClip;
    QTest::addRow("one clip") << 59.6 << 1 << Ranges{{0, 60}} << 1 << "";
}

void TestFormSplit::layout()
{
    QFETCH(double, seconds);
    QFETCH(int, count);
    QFETCH(Ranges, ranges);
    QFETCH(int, named);
    QFETCH(QString, okSays);
    SplitUnderTest t;
    t.dlg.SpinEdit1->setValue(count);
    t.choose(QStringLiteral("/v/a.avi"), seconds);
    QCOMPARE(t.ranges(), ranges);
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << (i <= named ? QStringLiteral("/v/a_avi(%1).mpg").arg(i) : QString());
    QCOMPARE(t.outputs(), names);

    t.dlg.BitBtn5->click();
    const QStringList said = t.f.sp().messages.isEmpty() ? QStringList() : QStringList{t.f.sp().messages.last().text};
    QCOMPARE(said, okSays.isEmpty() ? QStringList() : QStringList{okSays});
    QCOMPARE(t.dlg.result(), okSays.isEmpty() ? int(mrOk) : 0);
}

// Default names: dots of the file name become "_", the folder stays as it is.
void TestFormSplit::defaultNames()
{
    SplitUnderTest t;
    t.choose(QStringLiteral("/media/My.Videos/talk.show.avi"), 60);
    QCOMPARE(t.outputs(), QStringList({"/media/My.Videos/talk_show_avi(1).mpg", "/media/My.Videos/talk_show_avi(2).mpg"}));
    // The end of each name is in view.
    QCOMPARE(t.dlg.ClipRows[0].OutputEdit->cursorPosition(), t.outputs()[0].size());
}

// Rows are added and removed only at the end; the others keep their settings, and a new count
// after the source was chosen lays nothing out again.
void TestFormSplit::countChanges()
{
    SplitUnderTest t;
    t.dlg.SpinEdit1->setValue(5);
    t.choose(QStringLiteral("/v/a.avi"), 50);
    const Ranges laid{{0, 10}, {10, 20}, {20, 30}, {30, 40}, {40, 50}};
    QCOMPARE(t.ranges(), laid);

    t.dlg.SpinEdit1->setValue(3);
    QCOMPARE(t.ranges(), laid.mid(0, 3));
    QCOMPARE(t.dlg.NextRowTop, 13 + 3 * 36);
    QCOMPARE(t.dlg.Label2->y(), 13 + 3 * 36);
    QCOMPARE(t.dlg.findChildren<QLineEdit *>(QStringLiteral("OutputEdit")).size(), 3);

    t.dlg.SpinEdit1->setValue(5);
    const Ranges fresh{{0, 0}, {0, 0}};
    QCOMPARE(t.ranges(), laid.mid(0, 3) + fresh);
    QCOMPARE(t.outputs().mid(3), QStringList({"", ""}));
    QCOMPARE(t.dlg.ClipRows[4].ClipLabel->text(), QStringLiteral("Clip5:"));
    QCOMPARE(t.dlg.ClipRows[4].BrowseButton->property("Tag").toInt(), 4);

    t.dlg.SpinEdit1->setValue(100);
    QCOMPARE(t.dlg.ClipRows.size(), 100);
    QCOMPARE(t.dlg.ClipRows[99].ClipLabel->text(), QStringLiteral("Clip100:"));
    QVERIFY(t.dlg.ClipRows[99].ClipLabel->geometry().right() < t.dlg.ClipRows[99].StartLabel->x());
    t.dlg.SpinEdit1->setValue(1);
    QCOMPARE(t.dlg.ClipRows.size(), 1);
    QCOMPARE(t.ranges(), laid.mid(0, 1));
}

// An emptied count leaves the rows, and the layout of a source then covers the rows there are.
void TestFormSplit::clearedCount()
{
    SplitUnderTest t;
    t.dlg.SpinEdit1->setValue(3);
    QVERIFY(showActive(&t.dlg));
    t.dlg.SpinEdit1->setFocus();
    t.dlg.SpinEdit1->selectAll();
    QTest::keyClick(t.dlg.SpinEdit1, Qt::Key_Delete);
    QCOMPARE(t.dlg.SpinEdit1->text(), QString());
    QCOMPARE(t.dlg.ClipRows.size(), 3);
    t.dlg.BitBtn1->setFocus(); // what a click on Browse does first
    t.choose(QStringLiteral("/v/a.avi"), 30);
    QCOMPARE(t.dlg.ClipRows.size(), 3);
    QCOMPARE(t.ranges(), Ranges({{0, 10}, {10, 20}, {20, 30}}));
}

// A refused source leaves the rows and the source as they were.
void TestFormSplit::refusedSource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("hint");
    QTest::addRow("no video") << "/v/sound.mp3" << 60.0 << 0.0 << BrowseText::NoVideo;
    QTest::addRow("24 hours") << "/v/day.avi" << 86400.0 << 25.0 << BrowseText::TooLong;
    QTest::addRow("line break") << "/v/a\nb.avi" << 60.0 << 25.0 << BrowseText::LineBreak;
}

void TestFormSplit::refusedSource()
{
    QFETCH(QString, path);
    QFETCH(double, seconds);
    QFETCH(double, rate);
    QFETCH(QString, hint);
    SplitUnderTest t;
    t.choose(QStringLiteral("/v/first.avi"), 60);
    t.f.fake.setProbe(path, 100, seconds, rate, 320, 240);
    t.f.sp().openAnswers << path;
    t.dlg.BitBtn1->click();
    QCOMPARE(t.dlg.Edit1->text(), QStringLiteral("/v/first.avi"));
    QCOMPARE(t.ranges(), Ranges({{0, 30}, {30, 60}}));
    QCOMPARE(t.outputs(), QStringList({"/v/first_avi(1).mpg", "/v/first_avi(2).mpg"}));
    QCOMPARE(t.dlg.TotalLen, 60);
    QCOMPARE(t.f.sp().texts(QStringLiteral("Hint")), QStringList{hint});
}

// Which clips OK takes: a clip must end after its start, at most at the source's end, and have
// an output name; bad clips are named in one question, Yes skips them, No stays.
void TestFormSplit::badClips_data()
{
    QTest::addColumn<Ranges>("clips"); // end -1: no output name
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QList<int>>("marks");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("realLen");
    QTest::addRow("rows 2 and 4 bad, yes") << Ranges{{0, 10}, {20, 20}, {10, 30}, {50, 61}} << true
                                           << "Clip2,Clip4 Setting Error, Ignore them?" << QList<int>{0, 1, 0, 1} << 1 << 30;
    QTest::addRow("rows 2 and 4 bad, no") << Ranges{{0, 10}, {20, 20}, {10, 30}, {50, 61}} << false
                                          << "Clip2,Clip4 Setting Error, Ignore them?" << QList<int>{0, 1, 0, 1} << 0 << 0;
    QTest::addRow("end at the length") << Ranges{{50, 60}} << false << "" << QList<int>{0} << 1 << 10;
    QTest::addRow("a second past the length") << Ranges{{50, 61}, {0, 5}} << true
                                              << "Clip1 Setting Error, Ignore them?" << QList<int>{1, 0} << 1 << 5;
    QTest::addRow("no output name") << Ranges{{0, 5}, {5, -1}} << true
                                    << "Clip2 Setting Error, Ignore them?" << QList<int>{0, 1} << 1 << 5;
    QTest::addRow("same range twice counts twice") << Ranges{{0, 20}, {0, 20}} << false << "" << QList<int>{0, 0} << 1 << 40;
    QTest::addRow("end before start") << Ranges{{30, 20}} << false << NoGoodClip << QList<int>{1} << 0 << 0;
}

void TestFormSplit::badClips()
{
    QFETCH(Ranges, clips);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(QList<int>, marks);
    QFETCH(int, result);
    QFETCH(int, realLen);
    SplitUnderTest t;
    t.dlg.SpinEdit1->setValue(static_cast<int>(clips.size()));
    t.choose(QStringLiteral("/v/a.avi"), 60);
    for (int i = 0; i < clips.size(); ++i) {
        if (clips[i].second < 0)
            t.setClip(i, clips[i].first, clips[i].first, QString());
        else
            t.setClip(i, clips[i].first, clips[i].second);
    }
    t.f.sp().confirmAnswers << answer;
    t.dlg.BitBtn5->click();
    const QStringList said = t.f.sp().messages.isEmpty() ? QStringList() : QStringList{t.f.sp().messages.last().text};
    QCOMPARE(said, question.isEmpty() ? QStringList() : QStringList{question});
    QCOMPARE(t.skipMarks(), marks);
    QCOMPARE(t.dlg.result(), result);
    if (result == mrOk)
        QCOMPARE(t.dlg.RealLen, realLen);
}

// RealFrame is the taken clips' share of the source's frames.
void TestFormSplit::realFrame()
{
    SplitUnderTest t;
    t.choose(QStringLiteral("/v/a.avi"), 60, 1799);
    t.setClip(0, 0, 3);
    t.setClip(1, 10, 14);
    t.dlg.BitBtn5->click();
    QCOMPARE(t.dlg.RealLen, 7);
    QCOMPARE(t.dlg.RealFrame, 210);
}

// A format change changes every clip's extension up to the first row without a name; a
// browsed name in a dotted folder keeps its folder.
void TestFormSplit::changeOutput()
{
    SplitUnderTest t;
    t.dlg.SpinEdit1->setValue(4);
    t.choose(QStringLiteral("/v/a.avi"), 3); // rows 1 to 3 named, row 4 not
    t.dlg.ClipRows[1].OutputEdit->setText(QStringLiteral("/d/a.b/clip.mpg"));
    t.dlg.Panel->r2->click();
    QCOMPARE(t.outputs(), QStringList({"/v/a_avi(1).avi", "/d/a.b/clip.avi", "/v/a_avi(3).avi", ""}));

    t.dlg.ClipRows[1].OutputEdit->clear();
    t.dlg.ClipRows[3].OutputEdit->setText(QStringLiteral("/v/four.avi"));
    t.dlg.Panel->r1->click();
    QCOMPARE(t.outputs(), QStringList({"/v/a_avi(1).mpg", "", "/v/a_avi(3).avi", "/v/four.avi"}));
}

// A row's Browse offers the format's filter and sets that row only.
void TestFormSplit::browseRow()
{
    SplitUnderTest t;
    t.choose(QStringLiteral("/v/a.avi"), 60);
    t.dlg.Panel->r5->click();
    t.f.sp().saveAnswers << QStringLiteral("/out/second");
    t.dlg.ClipRows[1].BrowseButton->click();
    QCOMPARE(t.outputs(), QStringList({"/v/a_avi(1).mpg", "/out/second.mpg"}));
    QCOMPARE(t.f.sp().filters.last(), QStringLiteral("MPEG-1 (*.mpg)"));
}

// Tab goes through a row and on to the next one, after the source row's buttons.
void TestFormSplit::rowTabOrder()
{
    SplitUnderTest t;
    t.dlg.SpinEdit1->setValue(3);
    const auto nextStop = [](QWidget *w) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled()
               || qobject_cast<QAbstractSpinBox *>(w->parentWidget())); // a picker's own edit

        return w;
    };
    QWidget *w = t.dlg.BitBtn2;
    for (const TClipRow &row : t.dlg.ClipRows) {
        for (QWidget *expected : {static_cast<QWidget *>(row.StartPicker), static_cast<QWidget *>(row.EndPicker),
                                  static_cast<QWidget *>(row.OutputEdit), static_cast<QWidget *>(row.BrowseButton)}) {
            w = nextStop(w);
            QCOMPARE(w, expected);
        }
    }
    QCOMPARE(nextStop(w), t.dlg.Panel->r1);
}

QTEST_MAIN(TestFormSplit)
#include "tst_formsplit.moc"

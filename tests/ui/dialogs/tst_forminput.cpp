// The Convert dialog against the scripted fake engine.
#include "DialogTest.h"
#include "OutputName.h"
#include "TimePicker.h"
#include "UnitInput.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace {
const QString BadRange = QStringLiteral("Please reset start time and end time.");

struct InputUnderTest {
    DialogFixture f;
    TFormInput dlg{f.engine};

    // Chooses a source through the browse, the fake probing it as given.
    void choose(const QString &path, double seconds, int32_t frames = 1500, double rate = 25,
                int32_t width = 320, int32_t height = 240)
    {
        f.source(path, seconds, frames, rate, width, height);
        f.sp().openAnswers << path;
        dlg.BitBtn1->click();
    }
    void range(int32_t start, int32_t end)
    {
        dlg.DateTimePicker1->setSeconds(start);
        dlg.DateTimePicker2->setSeconds(end);
    }
    QStringList hints() const { return f.platform->texts(QStringLiteral("Hint")); }
    // Everything a browse may change.
    QStringList state() const
    {
        return {dlg.Edit1->text(), dlg.Edit2->text(), dlg.Label7->text(),
                QString::number(dlg.DateTimePicker1->seconds()), QString::number(dlg.DateTimePicker2->seconds()),
                QString::number(dlg.TotalLen), QString::number(dlg.TotalFrame), dlg.ConvertTo,
                dlg.Panel->ComboBox1->itemText(0), dlg.Panel->ComboBox7->currentText(),
                QString::number(dlg.Panel->ComboBox4->currentIndex())};
    }
};
} // namespace

class TestFormInput : public QObject {
    Q_OBJECT
private slots:
    void newDialog();
    void sourceLength_data();
    void sourceLength();
    void refusedSource_data();
    void refusedSource();
    void sourceFilter();
    void defaultOutputName_data();
    void defaultOutputName();
    void newSourceResetsPanel_data();
    void newSourceResetsPanel();
    void rangeChecks_data();
    void rangeChecks();
    void defaultRange();
    void realFrame_data();
    void realFrame();
    void codecRememberedOnlyByAviOk_data();
    void codecRememberedOnlyByAviOk();
    void cancelAndClose();
    void play();
    void outputBrowse();
    void okChecksFocusedBox();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
};

// A new dialog: OK asks for a source, Set refuses (length 0), nothing is accepted.
void TestFormInput::newDialog()
{
    InputUnderTest t;
    QCOMPARE(t.dlg.Label7->text(), QStringLiteral("00:00:00 "));
    QCOMPARE(t.dlg.windowTitle(), QStringLiteral("Convert"));
    t.dlg.BitBtn5->click();
    t.dlg.btnSetTime->click();
    QCOMPARE(t.hints(), QStringList({"Please indicate the source file name.", BadRange}));
    QCOMPARE(t.dlg.result(), 0);
}

// Whole seconds of the source: halves to even, shown in the label and the end picker.
void TestFormInput::sourceLength_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("totalLen");
    QTest::addColumn<QString>("label");
    QTest::addRow("95.5 s") << 95.5 << 96 << "0:01:36";
    QTest::addRow("94.5 s") << 94.5 << 94 << "0:01:34";
    QTest::addRow("under half a second") << 0.4 << 0 << "0:00:00";
    QTest::addRow("just under a day") << 86399.4 << 86399 << "23:59:59";
}

void TestFormInput::sourceLength()
{
    QFETCH(double, seconds);
    QFETCH(int, totalLen);
    QFETCH(QString, label);
    InputUnderTest t;
    t.range(5, 9);
    t.choose(QStringLiteral("/v/a.avi"), seconds, 1234, 25, 720, 576);
    QCOMPARE(t.dlg.TotalLen, totalLen);
    QCOMPARE(t.dlg.TotalFrame, 1234);
    QCOMPARE(t.dlg.Label7->text(), label);
    QCOMPARE(t.dlg.DateTimePicker1->seconds(), 0);
    QCOMPARE(t.dlg.DateTimePicker2->seconds(), totalLen);
    QCOMPARE(t.dlg.Edit1->text(), QStringLiteral("/v/a.avi"));
    QCOMPARE(t.f.calls("MclGetFileInfo"), QStringList{"MclGetFileInfo(/v/a.avi,0,0,0)"});
    QCOMPARE(t.dlg.Panel->ComboBox9->currentText(), QStringLiteral("25.00 (Source)"));
    QCOMPARE(t.dlg.SourceFramerate, 25.0);
    QVERIFY(t.hints().isEmpty());
    if (totalLen == 0) {
        // Nothing can be accepted, so no frame estimate ever divides by 0.
        t.dlg.btnSetTime->click();
        t.dlg.BitBtn5->click();
        QCOMPARE(t.hints(), QStringList({BadRange, BadRange}));
        QCOMPARE(t.dlg.result(), 0);
    }
}

// A refused source leaves the previous source, range, panel and output name as they were.
void TestFormInput::refusedSource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("probed"); // the fake knows the file
    QTest::addColumn<QString>("hint");
    QTest::addRow("no video") << "/v/sound.mp3" << 60.0 << 0.0 << true << BrowseText::NoVideo;
    // The engine leaves the frame rate of a failed probe at 0.
    QTest::addRow("probe fails") << "/v/missing.avi" << 0.0 << 0.0 << false << BrowseText::NoVideo;
    QTest::addRow("24 hours") << "/v/day.avi" << 86400.0 << 25.0 << true << BrowseText::TooLong;
    QTest::addRow("rounds to 24 hours") << "/v/day.avi" << 86399.5 << 25.0 << true << BrowseText::TooLong;
    QTest::addRow("line break") << "/v/a\nb.avi" << 60.0 << 25.0 << true << BrowseText::LineBreak;
    QTest::addRow("cancelled") << "" << 0.0 << 0.0 << false << "";
}

void TestFormInput::refusedSource()
{
    QFETCH(QString, path);
    QFETCH(double, seconds);
    QFETCH(double, rate);
    QFETCH(bool, probed);
    QFETCH(QString, hint);
    InputUnderTest t;
    t.choose(QStringLiteral("/v/first.avi"), 60, 1500, 25, 640, 480);
    t.range(10, 40);
    t.dlg.BitBtn7->setFocus();
    t.dlg.Panel->r6->click();
    t.dlg.Panel->ComboBox4->setCurrentIndex(1);
    const QStringList before = t.state();

    if (probed)
        t.f.source(path, seconds, 100, rate);
    t.f.sp().openAnswers << path;
    t.dlg.BitBtn1->click();
    QCOMPARE(t.state(), before);
    QCOMPARE(t.hints(), hint.isEmpty() ? QStringList() : QStringList{hint});
    // A path with a line break never reaches the engine.
    QCOMPARE(t.f.fake.count(QStringLiteral("MclGetFileInfo")),
             path.isEmpty() || path.contains(QLatin1Char('\n')) ? 1 : 2);
}

// The source browse offers the media-file filter.
void TestFormInput::sourceFilter()
{
    InputUnderTest t;
    t.dlg.BitBtn1->click();
    QCOMPARE(t.f.sp().filters,
             QStringList{"All Supported Media Files (*.mpg *.mpeg *.mpe *.m1v *.m2v *.mpeg4 *.vob *.avi *.divx *.ivf *.wma *.wmv *.asf *.rm *.rmvb);;"
                         "MPEG files (*.mpg *.mpeg *.vob *.mpe *.m1v *.m2v *.mpeg4);;"
                         "AVI Files(*.avi *.divx *.ivf);;"
                         "Windows Media Files(*.wma *.wmv *.asf);;"
                         "Real Media Files(*.rm *.rmvb);;"
                         "All Files (*)"});
}

// The proposed output name: dots of the file name become "_", folders stay as they are.
void TestFormInput::defaultOutputName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    QTest::addRow("dotted folder") << "/videos/my.trip/clip.avi" << "/videos/my.trip/clip_avi.mpg";
    QTest::addRow("hidden folder, dotted name") << "/home/u/.local/a.part1.avi" << "/home/u/.local/a_part1_avi.mpg";
    QTest::addRow("no extension") << "/v/clip" << "/v/clip.mpg";
}

void TestFormInput::defaultOutputName()
{
    QFETCH(QString, source);
    QFETCH(QString, output);
    InputUnderTest t;
    t.choose(source, 60);
    QCOMPARE(t.dlg.Edit2->text(), output);
}

// A new source brings back DVD and NTSC; quality goes back to "Fast" only when the format
// changed; the old output name's extension was changed first, the new name ends ".mpg".
void TestFormInput::newSourceResetsPanel_data()
{
    QTest::addColumn<QStringList>("select");
    QTest::addColumn<int>("quality");
    QTest::addRow("mpeg-2 high") << QStringList{"r6"} << 0;
    QTest::addRow("avi") << QStringList{"r2"} << 0;
    QTest::addRow("dvd pal high") << QStringList{"r12"} << 1;
    QTest::addRow("dvd ntsc high") << QStringList{} << 1;
}

void TestFormInput::newSourceResetsPanel()
{
    QFETCH(QStringList, select);
    QFETCH(int, quality);
    InputUnderTest t;
    t.choose(QStringLiteral("/v/first.avi"), 60);
    for (const QString &b : select)
        t.dlg.findChild<QRadioButton *>(b)->click();
    t.dlg.Panel->ComboBox4->setCurrentIndex(1);
    t.choose(QStringLiteral("/v/second.avi"), 30, 750, 29.97, 640, 480);
    QVERIFY(t.dlg.Panel->r1->isChecked());
    QVERIFY(t.dlg.Panel->R11->isChecked());
    QCOMPARE(t.dlg.ConvertTo, QStringLiteral("DVD"));
    QCOMPARE(t.dlg.Panel->ComboBox4->currentIndex(), quality);
    QCOMPARE(t.dlg.Panel->ComboBox1->currentText(), QStringLiteral("720"));
    QCOMPARE(t.dlg.Panel->ComboBox3->currentText(), QStringLiteral("30"));
    QCOMPARE(t.dlg.Panel->ComboBox3->itemText(0), QStringLiteral("29.97 (Source)"));
    QCOMPARE(t.dlg.Edit2->text(), QStringLiteral("/v/second_avi.mpg"));
}

// Set and OK accept a range ending at most at the source's length and later than its start.
void TestFormInput::rangeChecks_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("good");
    QTest::addColumn<QString>("label");
    QTest::addRow("10 to 40") << 10 << 40 << true << "0:00:30";
    QTest::addRow("end at the length") << 0 << 60 << true << "0:01:00";
    QTest::addRow("one second past") << 0 << 61 << false << "0:01:00";
    QTest::addRow("start equals end") << 20 << 20 << false << "0:01:00";
    QTest::addRow("end before start") << 30 << 20 << false << "0:01:00";
}

void TestFormInput::rangeChecks()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, good);
    QFETCH(QString, label);
    InputUnderTest t;
    t.choose(QStringLiteral("/v/a.avi"), 60);
    t.range(start, end);
    t.dlg.btnSetTime->click();
    QCOMPARE(t.dlg.Label7->text(), label);
    t.dlg.BitBtn5->click();
    QCOMPARE(t.hints(), good ? QStringList() : QStringList({BadRange, BadRange}));
    QCOMPARE(t.dlg.result(), good ? int(mrOk) : 0);
}

// Default brings the whole source back.
void TestFormInput::defaultRange()
{
    InputUnderTest t;
    t.choose(QStringLiteral("/v/a.avi"), 95);
    t.range(10, 40);
    t.dlg.btnSetTime->click();
    t.dlg.BitBtn7->click();
    QCOMPARE(t.dlg.DateTimePicker1->seconds(), 0);
    QCOMPARE(t.dlg.DateTimePicker2->seconds(), 95);
    QCOMPARE(t.dlg.Label7->text(), QStringLiteral("0:01:35"));
}

// RealLen from the range, RealFrame rounded from the share of the source's frames.
void TestFormInput::realFrame_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("realLen");
    QTest::addColumn<int>("realFrame");
    QTest::addRow("30 of 60 s, 1500 frames") << 1500 << 10 << 40 << 30 << 750;
    QTest::addRow("7 of 60 s, 1799 frames") << 1799 << 0 << 7 << 7 << 210;
    QTest::addRow("whole source") << 1500 << 0 << 60 << 60 << 1500;
}

void TestFormInput::realFrame()
{
    QFETCH(int, frames);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, realLen);
    QFETCH(int, realFrame);
    InputUnderTest t;
    t.choose(QStringLiteral("/v/a.avi"), 60, frames);
    t.range(start, end);
    t.dlg.BitBtn5->click();
    QCOMPARE(t.dlg.result(), int(mrOk));
    QCOMPARE(t.dlg.RealLen, realLen);
    QCOMPARE(t.dlg.RealFrame, realFrame);
    QCOMPARE(t.dlg.TotalLen, 60);
}

// OK with AVI remembers the chosen codec; any other format, and a refused OK, store nothing.
void TestFormInput::codecRememberedOnlyByAviOk_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<int>("stored");
    QTest::addRow("avi") << "r2" << true << int(CodecCode::Xvid);
    QTest::addRow("avi refused") << "r2" << false << 0;
    QTest::addRow("dvd") << "r1" << true << 0;
    QTest::addRow("mpeg-1") << "r5" << true << 0;
}

void TestFormInput::codecRememberedOnlyByAviOk()
{
    QFETCH(QString, format);
    QFETCH(bool, withSource);
    QFETCH(int, stored);
    InputUnderTest t;
    t.f.fake.addCodec(QStringLiteral("XviD"), "XVID");
    if (withSource)
        t.choose(QStringLiteral("/v/a.avi"), 60);
    t.dlg.Panel->r2->click();
    t.dlg.Panel->RadioButton2->click();
    t.dlg.findChild<QRadioButton *>(format)->click();
    t.dlg.BitBtn5->click();
    QCOMPARE(ReadCodecPreference(), stored);
}

// Cancel and the close box end with 2 and store nothing.
void TestFormInput::cancelAndClose()
{
    InputUnderTest t;
    t.choose(QStringLiteral("/v/a.avi"), 60);
    t.dlg.Panel->r2->click();
    t.dlg.BitBtn4->click();
    QCOMPARE(t.dlg.result(), int(mrCancel));

    TFormInput other(t.f.engine);
    QVERIFY(showActive(&other));
    other.close();
    QCOMPARE(other.result(), int(mrCancel));
    QCOMPARE(ReadCodecPreference(), 0);
}

// Play opens the source, and nothing without one.
void TestFormInput::play()
{
    InputUnderTest t;
    t.dlg.BitBtn2->click();
    QVERIFY(t.f.sp().opened.isEmpty());
    t.choose(QStringLiteral("/v/a b.avi"), 60);
    t.dlg.BitBtn2->click();
    QCOMPARE(t.f.sp().opened, QStringList{"/v/a b.avi"});
}

// The output browse proposes the current name and replaces it only when confirmed.
void TestFormInput::outputBrowse()
{
    InputUnderTest t;
    t.choose(QStringLiteral("/v/a.avi"), 60);
    t.dlg.BitBtn3->click(); // cancelled
    QCOMPARE(t.dlg.Edit2->text(), QStringLiteral("/v/a_avi.mpg"));
    t.f.sp().saveAnswers << QStringLiteral("/out/b");
    t.dlg.BitBtn3->click();
    QCOMPARE(t.dlg.Edit2->text(), QStringLiteral("/out/b.mpg"));
}

// OK taken with Enter in a size box checks that box first, as leaving it would.
void TestFormInput::okChecksFocusedBox()
{
    InputUnderTest t;
    t.choose(QStringLiteral("/v/a.avi"), 60, 1500, 25, 640, 480);
    t.dlg.Panel->r5->click();
    QVERIFY(showActive(&t.dlg));
    t.dlg.Panel->ComboBox1->setFocus();
    t.dlg.Panel->ComboBox1->setEditText(QString());
    QTest::keyClicks(t.dlg.Panel->ComboBox1, QStringLiteral("0"));
    QTest::keyClick(t.dlg.Panel->ComboBox1, Qt::Key_Return);
    QCOMPARE(t.dlg.result(), int(mrOk));
    QCOMPARE(t.dlg.Panel->ComboBox1->currentText(), QStringLiteral("640 (Source)"));
}

// An output that can never be written is refused at OK, not found after the conversion ran; a
// folder not there yet is left to the run (a disk mounted later).
void TestFormInput::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("hint"); // the start of the Hint, empty: accepted
    QTest::addRow("a folder") << "folder" << "The output \"";
    QTest::addRow("under a file") << "file" << "The output \"";
    QTest::addRow("name of 256 bytes") << "long" << "The output file name \"";
    QTest::addRow("name of 250 bytes") << "250" << "";
    QTest::addRow("folder not there yet") << "missing" << "";
}

void TestFormInput::outputThatCannotBeWritten()
{
    QFETCH(QString, kind);
    QFETCH(QString, hint);
    QTemporaryDir dir;
    QString output = dir.path();
    if (kind == QLatin1String("file")) {
        QFile f(dir.filePath(QStringLiteral("plain")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        output = f.fileName() + QStringLiteral("/out.mpg");
    } else if (kind == QLatin1String("long")) {
        output = dir.filePath(QString(252, QLatin1Char('n')) + QStringLiteral(".mpg"));
    } else if (kind == QLatin1String("250")) {
        output = dir.filePath(QString(246, QLatin1Char('n')) + QStringLiteral(".mpg"));
    } else if (kind == QLatin1String("missing")) {
        output = dir.filePath(QStringLiteral("later/out.mpg"));
    }
    InputUnderTest t;
    t.choose(QStringLiteral("/v/a.avi"), 60);
    t.dlg.Edit2->setText(output);
    t.dlg.BitBtn5->click();
    if (hint.isEmpty()) {
        QCOMPARE(t.hints(), QStringList());
        QCOMPARE(t.dlg.result(), int(mrOk));
    } else {
        QCOMPARE(t.hints().size(), 1);
        QVERIFY2(t.hints()[0].startsWith(hint), qPrintable(t.hints()[0]));
        QCOMPARE(t.dlg.result(), 0);
    }
}

QTEST_MAIN(TestFormInput)
#include "tst_forminput.moc"

// The output settings panel and its AVI codec choice, on a bare host that records what the
// panel asks of its dialog.
#include "DialogTest.h"
#include "OutputName.h"
#include "OutputPanel.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Stands in for the dialog that owns the panel. The panel's constructor takes the host by
// reference, so both pointers are still null while the panel is being built and are filled right
// afterwards. ChangeOutput dereferences both, so nothing may trigger it before they are set.
struct Host final : OutputHost {
    // A snapshot holding copies, not references, so a test can still see what the panel looked
    // like at the moment of the call after the handler has gone on to change it.
    struct Call {
        QString ext;
        QString convertTo; // what the panel had set when it asked
        QString width;     // ComboBox1's text then
    };
    TPanelValues *values = nullptr;
    OutputPanel *panel = nullptr;
    QList<Call> calls;
    void ChangeOutput(const QString &ext) override
    {
        calls.append({ext, values->ConvertTo, panel->ComboBox1->currentText()});
    }
};

// Member order matters here: the window owns the panel as its parent and is declared after the
// fixture, the values and the host. Destruction runs in reverse, so the panel goes first, while
// the references it was given are still valid.
struct PanelUnderTest {
    DialogFixture f;
    TPanelValues values;
    Host host;
    QWidget window;
    OutputPanel *panel;
    QPushButton *elsewhere; // somewhere for the focus to go

    // The false argument is the one that codecListClosesOnWholeEntry passes as true, which is why
    // that test builds its own panel instead of using this struct.
    PanelUnderTest() : panel(new OutputPanel(values, host, f.engine, false, &window))
    {
        host.values = &values;
        host.panel = panel;
        elsewhere = new QPushButton(QStringLiteral("elsewhere"), &window);
        elsewhere->move(0, 200);
        window.resize(620, 240);
    }
    // Looks the button up by object name, case-sensitively. The panel mixes "R11" with "r12", so
    // data rows must spell names exactly: a miss gives null, and the callers dereference the
    // result unchecked.
    QRadioButton *button(const QString &name) { return panel->findChild<QRadioButton *>(name); }
    QComboBox *box(const QString &name) { return panel->findChild<QComboBox *>(name); }
    QStringList texts(const char *a, const char *b, const char *c)
    {
        return {box(QLatin1String(a))->currentText(), box(QLatin1String(b))->currentText(),
                box(QLatin1String(c))->currentText()};
    }
};

// Two of these codes belong to the same button: DivX stands for the lower-case code when that
// codec is installed and for the upper-case one otherwise. XviD has its own button, and H264
// serves as a code with no button at all.
const int32_t Divx = CodecCode::LowerDivx;
const int32_t UpperDivx = CodecCode::UpperDivx;
const int32_t Xvid = CodecCode::Xvid;
const int32_t H264 = FakeMcl::fourCC("H264");
} // namespace

// Qt Test runs the private slots in order and takes the rows for a test from the slot of the same
// name ending in _data. Each test that needs a panel builds a new one, so selections do not carry
// over from row to row.
class TestOutputPanel : public QObject {
    Q_OBJECT
private slots:
    void creationState();
    void presets_data();
    void presets();
    void handlersRunOnlyOnSelection();
    void exitChecks_data();
    void exitChecks();
    void sourceValues_data();
    void sourceValues();
    void sourceValuesSelectDvdNtsc();
    void outputNames_data();
    void outputNames();
    void outputBrowse_data();
    void outputBrowse();
    void codecChoice_data();
    void codecChoice();
    void codecListBuiltOnce();
    void codecButtonsFollowList_data();
    void codecButtonsFollowList();
    void configureCodec();
    void codecListClosesOnWholeEntry();
};

// A fresh panel shows DVD, NTSC, DivX, the fixed DVD preset and the MPEG group in front.
void TestOutputPanel::creationState()
{
    PanelUnderTest t;
    QVERIFY(t.panel->r1->isChecked() && t.panel->R11->isChecked() && t.panel->RadioButton1->isChecked());
    QCOMPARE(t.panel->r1->text(), QStringLiteral("DVD "));
    QCOMPARE(t.texts("ComboBox1", "ComboBox2", "ComboBox3"), QStringList({"720", "480", "30"}));
    // The AVI boxes also start with the DVD NTSC numbers; they show the source entries only once
    // AVI is chosen or source values are set.
    QCOMPARE(t.texts("ComboBox7", "ComboBox8", "ComboBox9"), QStringList({"720", "480", "30"}));
    QVERIFY(!t.panel->ComboBox1->isEnabled());
    QCOMPARE(t.panel->ComboBox4->currentText(), QStringLiteral("Fast"));
    // The window is never shown in this test, so isVisible would be false for both groups.
    // isVisibleTo asks whether a group would appear if the window did.
    QVERIFY(t.panel->GroupBox1->isVisibleTo(&t.window) && !t.panel->GroupBox2->isVisibleTo(&t.window));
    QCOMPARE(t.values.ConvertTo, QStringLiteral("DVD"));
    // Listing the codecs is put off until AVI is first chosen, so a new panel must not have asked
    // the engine for them.
    QVERIFY(!t.values.CodecListFilled);
    QCOMPARE(t.f.fake.count(QStringLiteral("MclCodecsVideoCreate")), 0);
}

// Presets, enabling, quality and the visible group after a sequence of selections (quality
// set to "High" first); catches a preset or enabling rule tied to the wrong button.
void TestOutputPanel::presets_data()
{
    // Button names, clicked from left to right on a fresh panel, which starts as DVD and NTSC. The
    // later columns describe the state after the last click.
    QTest::addColumn<QStringList>("select");
    QTest::addColumn<QStringList>("mpegTexts");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("front");
    // No source has been set in this test, so the source entries carry no number and begin with a
    // space.
    const QStringList source{" (Source)", " (Source)", " (Source)"};
    QTest::addRow("dvd pal") << QStringList{"r12"} << QStringList{"720", "576", "25"} << false << "High" << "GroupBox1";
    QTest::addRow("dvd pal, then ntsc") << QStringList{"r12", "R11"} << QStringList{"720", "480", "30"} << false << "High" << "GroupBox1";
    QTest::addRow("vcd ntsc") << QStringList{"r3"} << QStringList{"352", "240", "30"} << false << "Fast" << "GroupBox1";
    // The TV system outlives a change of format: PAL was picked under DVD, so VCD takes 352x288 at
    // 25 instead of the 352x240 at 30 of the row above.
    QTest::addRow("dvd pal, then vcd") << QStringList{"r12", "r3"} << QStringList{"352", "288", "25"} << false << "Fast" << "GroupBox1";
    QTest::addRow("svcd ntsc") << QStringList{"r4"} << QStringList{"480", "480", "30"} << false << "Fast" << "GroupBox1";
    QTest::addRow("svcd, then pal") << QStringList{"r4", "r12"} << QStringList{"480", "576", "25"} << false << "Fast" << "GroupBox1";
    QTest::addRow("mpeg-1") << QStringList{"r5"} << source << true << "Fast" << "GroupBox1";
    QTest::addRow("mpeg-2") << QStringList{"r6"} << source << true << "Fast" << "GroupBox1";
    QTest::addRow("mpeg-1, then pal changes nothing") << QStringList{"r5", "r12"} << source << true << "Fast" << "GroupBox1";
    // While MPEG-1 is selected the PAL click leaves the boxes alone, but the choice is kept: going
    // back to DVD gives 576 lines at 25, not 480 at 30.
    QTest::addRow("mpeg-1 pal, then dvd") << QStringList{"r5", "r12", "r1"} << QStringList{"720", "576", "25"} << false << "Fast" << "GroupBox1";
    // AVI works on its own boxes 7 to 9, so the MPEG boxes keep the last preset and the quality
    // stays at "High". Each other change of format in this table puts the quality back to "Fast".
    QTest::addRow("avi keeps quality and mpeg boxes") << QStringList{"r2"} << QStringList{"720", "480", "30"} << false << "High" << "GroupBox2";
    QTest::addRow("avi, then pal changes nothing") << QStringList{"r2", "r12"} << QStringList{"720", "480", "30"} << false << "High" << "GroupBox2";
    QTest::addRow("avi, then vcd") << QStringList{"r2", "r3"} << QStringList{"352", "240", "30"} << false << "Fast" << "GroupBox1";
}

void TestOutputPanel::presets()
{
    QFETCH(QStringList, select);
    QFETCH(QStringList, mpegTexts);
    QFETCH(bool, enabled);
    QFETCH(QString, quality);
    QFETCH(QString, front);
    PanelUnderTest t;
    // Index 1 is "High". Starting away from the default makes a reset to "Fast" visible; with
    // "Fast" to begin with, a reset and no reset would look the same.
    t.panel->ComboBox4->setCurrentIndex(1);
    for (const QString &name : select)
        t.button(name)->click();
    QCOMPARE(t.texts("ComboBox1", "ComboBox2", "ComboBox3"), mpegTexts);
    for (const char *name : {"ComboBox1", "ComboBox2", "ComboBox3"})
        QCOMPARE(t.box(QLatin1String(name))->isEnabled(), enabled);
    QCOMPARE(t.panel->ComboBox4->currentText(), quality);
    auto *shown = t.panel->findChild<QGroupBox *>(front);
    auto *hidden = shown == t.panel->GroupBox1 ? t.panel->GroupBox2 : t.panel->GroupBox1;
    QVERIFY(shown->isVisibleTo(&t.window));
    QVERIFY(!hidden->isVisibleTo(&t.window));
    // The AVI boxes are checked only when their group is in front, because selecting AVI is what
    // moves them to the source entries here.
    if (front == QLatin1String("GroupBox2"))
        QCOMPARE(t.texts("ComboBox7", "ComboBox8", "ComboBox9"), QStringList({" (Source)", " (Source)", " (Source)"}));
}

// Handlers run when a button becomes selected, by click or by code, never again for a button
// already selected; ConvertTo is set before the dialog is asked to change its output, and the
// preset comes after.
void TestOutputPanel::handlersRunOnlyOnSelection()
{
    PanelUnderTest t;
    // DVD is selected from the start, so neither the click nor setChecked changes the button's
    // state, and no call may reach the host.
    t.panel->r1->click();
    t.panel->r1->setChecked(true);
    QCOMPARE(t.host.calls.size(), 0);

    t.panel->r12->click(); // switches to PAL first: the VCD call below must see the DVD PAL width
    t.panel->r3->setChecked(true);
    QCOMPARE(t.host.calls.size(), 1);
    QCOMPARE(t.host.calls[0].ext, QStringLiteral("mpg"));
    QCOMPARE(t.host.calls[0].convertTo, QStringLiteral("VCD"));
    // This pins the order inside the handler. The VCD preset is 352 wide, so reading 720 here and
    // 352 from the box afterwards proves that the dialog was asked before the preset was written.
    QCOMPARE(t.host.calls[0].width, QStringLiteral("720"));
    QCOMPARE(t.panel->ComboBox1->currentText(), QStringLiteral("352"));

    t.panel->r2->click();
    // The second click finds AVI already selected, so the total goes from 1 to 2, not to 3.
    t.panel->r2->click();
    QCOMPARE(t.host.calls.size(), 2);
    QCOMPARE(t.host.calls[1].ext, QStringLiteral("avi"));
    QCOMPARE(t.host.calls[1].convertTo, QStringLiteral("AVI"));
    QVERIFY(!t.panel->r3->isChecked());
}

// What is left in a size or rate box when the focus leaves it: bad values fall back to the
// source entry, good ones stay, and characters of the wrong kind never get in.
void TestOutputPanel::exitChecks_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("keys");
    // The text in the box just before the focus leaves, after unwanted characters were dropped;
    // "left" is the text after the check on leaving. Keeping them apart shows whether the key
    // filter or the exit check did the work.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("left");
    const QString w = QStringLiteral("640 (Source)");
    const QString r = QStringLiteral("29.97 (Source)");
    QTest::addRow("width abc") << "ComboBox1" << "abc" << "" << w;
    // Sizes are accepted from 1 to 1024 with both ends included: 0 and 1025 fall back to the
    // source entry, 1 and 1024 stay.
    QTest::addRow("width 0") << "ComboBox1" << "0" << "0" << w;
    QTest::addRow("width 1025") << "ComboBox1" << "1025" << "1025" << w;
    QTest::addRow("width 1") << "ComboBox1" << "1" << "1" << "1";
    QTest::addRow("width 1024") << "ComboBox1" << "1024" << "1024" << "1024";
    // The size boxes drop the dot but keep the digits around it, so "1.5" becomes 15, which is in
    // range and stays.
    QTest::addRow("width dot discarded") << "ComboBox1" << "1.5" << "15" << "15";
    QTest::addRow("width empty") << "ComboBox1" << "" << "" << w;
    QTest::addRow("height 1025") << "ComboBox2" << "1025" << "1025" << "480 (Source)";
    QTest::addRow("avi width 0") << "ComboBox7" << "0" << "0" << w;
    QTest::addRow("avi height 1024") << "ComboBox8" << "1024" << "1024" << "1024";
    QTest::addRow("rate abc") << "ComboBox3" << "abc" << "" << r;
    // Rates are accepted from 1 to 600 with both ends included, so 0.5 and 600.1 fall back while 1
    // and 600 stay.
    QTest::addRow("rate 0.5") << "ComboBox3" << "0.5" << "0.5" << r;
    QTest::addRow("rate 600.1") << "ComboBox3" << "600.1" << "600.1" << r;
    // The rate boxes let in more than one dot, so text that is no number can be typed and is
    // caught only when the focus leaves.
    QTest::addRow("rate 2.9.7") << "ComboBox3" << "2.9.7" << "2.9.7" << r;
    QTest::addRow("rate 1") << "ComboBox3" << "1" << "1" << "1";
    QTest::addRow("rate 29.97") << "ComboBox3" << "29.97" << "29.97" << "29.97";
    QTest::addRow("rate 600") << "ComboBox3" << "600" << "600" << "600";
    QTest::addRow("avi rate 600.1") << "ComboBox9" << "600.1" << "600.1" << r;
}

void TestOutputPanel::exitChecks()
{
    QFETCH(QString, box);
    QFETCH(QString, keys);
    QFETCH(QString, typed);
    QFETCH(QString, left);
    PanelUnderTest t;
    // The source must be set first: SetSourceValues selects DVD, whose size and rate boxes are
    // disabled, and the MPEG-1 click after it enables them for typing.
    t.panel->SetSourceValues(640, 480, 29.97);
    t.panel->r5->click();
    // Boxes 7 to 9 sit in the AVI group, which is hidden until AVI is selected and could not take
    // the focus before that.
    if (box == QLatin1String("ComboBox7") || box == QLatin1String("ComboBox8") || box == QLatin1String("ComboBox9"))
        t.panel->r2->click();
    // Keyboard focus needs an active window, and the check under test runs when the focus leaves
    // the box.
    QVERIFY(showActive(&t.window));
    QComboBox *c = t.box(box);
    QCOMPARE(typeAndLeave(c, keys, t.elsewhere), typed);
    QCOMPARE(c->currentText(), left);
}

// Source entries and fields after SetSourceValues; the MPEG boxes keep their texts.
void TestOutputPanel::sourceValues_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<double>("sourceFramerate");
    QTest::addRow("640x480 at 29.97") << 640 << 480 << 29.97 << QStringList{"640 (Source)", "480 (Source)", "29.97 (Source)"} << 29.97;
    QTest::addRow("720x576 at 25") << 720 << 576 << 25.0 << QStringList{"720 (Source)", "576 (Source)", "25.00 (Source)"} << 25.0;
    // 30000/1001 is about 29.97003. The stored rate must be the rounded 29.97, not just its text
    // in the entry: QCOMPARE allows doubles to differ by about one part in 10^12, so the unrounded
    // value would fail.
    QTest::addRow("ntsc rate rounded") << 720 << 480 << 30000.0 / 1001 << QStringList{"720 (Source)", "480 (Source)", "29.97 (Source)"} << 29.97;
}

void TestOutputPanel::sourceValues()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, rate);
    QFETCH(QStringList, entries);
    QFETCH(double, sourceFramerate);
    PanelUnderTest t;
    t.panel->SetSourceValues(width, height, rate);
    const auto items0 = [&](const char *a, const char *b, const char *c) {
        return QStringList{t.box(QLatin1String(a))->itemText(0), t.box(QLatin1String(b))->itemText(0),
                           t.box(QLatin1String(c))->itemText(0)};
    };
    QCOMPARE(items0("ComboBox1", "ComboBox2", "ComboBox3"), entries);
    QCOMPARE(items0("ComboBox7", "ComboBox8", "ComboBox9"), entries);
    // The AVI boxes show the new source entries at once, although DVD is selected. The MPEG boxes
    // get the same entry 0 but stay on the DVD preset.
    QCOMPARE(t.texts("ComboBox7", "ComboBox8", "ComboBox9"), entries);
    QCOMPARE(t.texts("ComboBox1", "ComboBox2", "ComboBox3"), QStringList({"720", "480", "30"}));
    QCOMPARE(t.values.SourceX, width);
    QCOMPARE(t.values.SourceY, height);
    QCOMPARE(t.values.SourceFramerate, sourceFramerate);
}

// SetSourceValues selects DVD and NTSC, running only the handlers of buttons that change; a
// box showing the source entry keeps its text when the entry changes.
void TestOutputPanel::sourceValuesSelectDvdNtsc()
{
    PanelUnderTest t;
    t.panel->ComboBox4->setCurrentIndex(1);
    t.panel->SetSourceValues(640, 480, 25);
    // DVD and NTSC are already selected, so no handler runs: the host hears nothing and the
    // quality set above survives.
    QCOMPARE(t.host.calls.size(), 0);
    QCOMPARE(t.panel->ComboBox4->currentIndex(), 1);

    t.panel->r6->click();
    t.panel->r12->click();
    // The MPEG-2 click has put the quality back to "Fast", so it is raised again. The next
    // SetSourceValues really changes the format to DVD, and the drop to index 0 shows that the DVD
    // handler ran.
    t.panel->ComboBox4->setCurrentIndex(1);
    t.panel->ComboBox1->setCurrentIndex(0); // the user picks the source entry
    t.panel->SetSourceValues(320, 240, 25);
    QVERIFY(t.panel->r1->isChecked() && t.panel->R11->isChecked());
    QCOMPARE(t.values.ConvertTo, QStringLiteral("DVD"));
    QCOMPARE(t.panel->ComboBox4->currentIndex(), 0);
    QCOMPARE(t.texts("ComboBox1", "ComboBox2", "ComboBox3"), QStringList({"720", "480", "30"}));

    t.panel->r5->click();
    t.panel->ComboBox1->setCurrentIndex(0);
    // Entry 0 is rewritten while it is the current one. The visible text must stay "320 (Source)"
    // although the list now holds "100 (Source)", so the two are checked separately.
    t.panel->SetSourceEntries(QStringLiteral("100"), QStringLiteral("50"), QStringLiteral("10"));
    QCOMPARE(t.panel->ComboBox1->currentText(), QStringLiteral("320 (Source)"));
    QCOMPARE(t.panel->ComboBox1->itemText(0), QStringLiteral("100 (Source)"));
}

// The extension rule of the output name: cut after the first "." of the file name, folders
// with dots kept whole.
void TestOutputPanel::outputNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");
    QTest::addRow("mpg to avi") << "/out/clip_avi.mpg" << "avi" << "/out/clip_avi.avi";
    QTest::addRow("first dot of the name") << "/out/a.b.mpg" << "avi" << "/out/a.avi";
    QTest::addRow("dotted folder") << "/media/v.1/a.mpg" << "avi" << "/media/v.1/a.avi";
    // The only dot belongs to the folder ".local". A search over the whole path would cut there
    // and lose the file name, so the search has to start after the last slash.
    QTest::addRow("hidden folder, no extension") << "/home/u/.local/noext" << "mpg" << "/home/u/.local/noext.mpg";
    QTest::addRow("no extension") << "/out/noext" << "avi" << "/out/noext.avi";
    QTest::addRow("empty stays empty") << "" << "avi" << "";
}

void TestOutputPanel::outputNames()
{
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    // ChangeExtension is a free function working on the path text alone, so no panel is needed.
    QCOMPARE(ChangeExtension(path, ext), expected);
}

// The output browse offers the selected format's one filter, proposes the current name and
// adds the default extension to a name typed without one; a path with a line break is refused.
void TestOutputPanel::outputBrowse_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("chosen");
    QTest::addRow("dvd") << "r1" << "/out/a.mpg" << "DVD (*.mpg)" << "/out/a.mpg";
    QTest::addRow("avi adds avi") << "r2" << "/out/a" << "AVI (*.avi)" << "/out/a.avi";
    // An extension that was typed is kept even if it differs from the filter's: ".mpeg" does not
    // become ".mpg" or gain a second ending.
    QTest::addRow("vcd") << "r3" << "/out/a.mpeg" << "VCD (*.mpg)" << "/out/a.mpeg";
    QTest::addRow("svcd") << "r4" << "/out/a" << "SVCD (*.mpg)" << "/out/a.mpg";
    QTest::addRow("mpeg-1") << "r5" << "/out/a.mpg" << "MPEG-1 (*.mpg)" << "/out/a.mpg";
    QTest::addRow("mpeg-2 in dotted folder") << "r6" << "/out/v.2/a" << "MPEG-2 (*.mpg)" << "/out/v.2/a.mpg";
    QTest::addRow("cancelled") << "r1" << "" << "DVD (*.mpg)" << "";
    // A refused path and a cancelled dialog both return an empty string; the hint is what tells
    // them apart, and cancelling must not produce one.
    QTest::addRow("line break") << "r1" << "/out/a\nb.mpg" << "DVD (*.mpg)" << "";
}

void TestOutputPanel::outputBrowse()
{
    QFETCH(QString, format);
    QFETCH(QString, answer);
    QFETCH(QString, filter);
    QFETCH(QString, chosen);
    PanelUnderTest t;
    t.button(format)->click();
    t.f.sp().saveAnswers << answer;
    QCOMPARE(t.panel->BrowseOutput(&t.window, QStringLiteral("/out/current.mpg")), chosen);
    QCOMPARE(t.f.sp().filters, QStringList{filter});
    QCOMPARE(t.f.sp().texts(QStringLiteral("Hint")),
             answer.contains(QLatin1Char('\n')) ? QStringList{BrowseText::LineBreak} : QStringList{});
}

// The first AVI choice: which codec, buttons and list entry the remembered code and the
// installed codecs give, and what the engine is told.
void TestOutputPanel::codecChoice_data()
{
    // Zero means that no preference is written before the panel asks for one.
    QTest::addColumn<int>("remembered");
    QTest::addColumn<bool>("lowerDivxInstalled");
    QTest::addColumn<int>("codec");
    QTest::addColumn<QString>("button"); // "DivX", "XviD" or "" for neither
    QTest::addColumn<QString>("entry");  // selected ComboBox5 entry, "" for none
    QTest::addColumn<QStringList>("setCodec");
    const auto n = [](int32_t code) { return QString::number(code); };
    // The fake logs codes in decimal, so the expected calls are built from the number and not from
    // its four letters.
    const QString sd = QStringLiteral("MclVideoSetCodec(%1)");
    QTest::addRow("nothing, divx installed") << 0 << true << Divx << "DivX" << "DivX 5" << QStringList{sd.arg(n(Divx))};
    QTest::addRow("nothing, no divx") << 0 << false << UpperDivx << "DivX" << "DivX 4" << QStringList{sd.arg(n(UpperDivx))};
    QTest::addRow("divx") << int(Divx) << true << Divx << "DivX" << "DivX 5" << QStringList{sd.arg(n(Divx))};
    // A remembered code is kept even when its codec is absent: the DivX button and the engine
    // follow it, but the list has no entry to select.
    QTest::addRow("divx, not installed") << int(Divx) << false << Divx << "DivX" << "" << QStringList{sd.arg(n(Divx))};
    // Selecting XviD tells the engine twice. The other rows tell it once: there the DivX button,
    // checked from the start, either stays checked or is cleared.
    QTest::addRow("XVID") << int(Xvid) << true << Xvid << "XviD" << "XviD" << QStringList{sd.arg(n(Xvid)), sd.arg(n(Xvid))};
    QTest::addRow("XVID, no divx") << int(Xvid) << false << Xvid << "XviD" << "XviD" << QStringList{sd.arg(n(Xvid)), sd.arg(n(Xvid))};
    QTest::addRow("other code") << int(H264) << true << H264 << "" << "H.264" << QStringList{sd.arg(n(H264))};
    QTest::addRow("other code, no divx") << int(H264) << false << H264 << "" << "H.264" << QStringList{sd.arg(n(H264))};
    QTest::addRow("code not installed") << 0x31323334 << true << 0x31323334 << "" << "" << QStringList{sd.arg(n(0x31323334))};
    // With both codecs installed the DivX button means the lower-case code, so a remembered
    // upper-case one selects its list entry but no button. In the next row the lower-case codec is
    // missing, and the same code does check DivX.
    QTest::addRow("DIVX, divx installed") << int(UpperDivx) << true << UpperDivx << "" << "DivX 4" << QStringList{sd.arg(n(UpperDivx))};
    QTest::addRow("DIVX, no divx") << int(UpperDivx) << false << UpperDivx << "DivX" << "DivX 4" << QStringList{sd.arg(n(UpperDivx))};
}

void TestOutputPanel::codecChoice()
{
    QFETCH(int, remembered);
    QFETCH(bool, lowerDivxInstalled);
    QFETCH(int, codec);
    QFETCH(QString, button);
    QFETCH(QString, entry);
    QFETCH(QStringList, setCodec);
    PanelUnderTest t;
    // The preference and the fake's codecs must be in place before the AVI click below, because
    // the first choice of AVI reads them and the list is not built again.
    if (remembered)
        WriteCodecPreference(remembered);
    t.f.fake.addCodec(QStringLiteral("DivX 4"), "DIVX");
    if (lowerDivxInstalled)
        t.f.fake.addCodec(QStringLiteral("DivX 5"), "divx");
    t.f.fake.addCodec(QStringLiteral("XviD"), "XVID");
    t.f.fake.addCodec(QStringLiteral("H.264"), "H264");

    t.panel->r2->click();
    QCOMPARE(t.values.Codec, codec);
    QCOMPARE(t.values.HasLowerDivx, lowerDivxInstalled);
    QCOMPARE(t.panel->RadioButton1->isChecked(), button == QLatin1String("DivX"));
    QCOMPARE(t.panel->RadioButton2->isChecked(), button == QLatin1String("XviD"));
    // With nothing selected the index is -1, which is turned into an empty string to match the
    // "none" rows.
    QCOMPARE(t.panel->ComboBox5->currentIndex() < 0 ? QString() : t.panel->ComboBox5->currentText(), entry);
    QCOMPARE(t.f.calls("MclVideoSetCodec"), setCodec);
    QCOMPARE(t.f.calls("MclCodecsVideoCreate"), QStringList{"MclCodecsVideoCreate(6,100,100,24)"});
    // The codec list taken from the engine must be given back exactly once for its one creation.
    QCOMPARE(t.f.fake.count(QStringLiteral("MclCodecsFree")), 1);
    // The placeholder output name reaches the engine before the final codec.
    const int nameAt = t.f.fake.log.indexOf(QStringLiteral("MclVideoSetFileName(c:\\123.avi)"));
    QVERIFY(nameAt >= 0);
    // Comparing with the last codec call matters for XviD, where two are logged: the final one
    // directly follows the file name, so the other must have come before it.
    QCOMPARE(t.f.fake.log.lastIndexOf(QRegularExpression(QStringLiteral("MclVideoSetCodec.*"))), nameAt + 1);
    QVERIFY(t.values.CodecListFilled);
    QCOMPARE(t.panel->ComboBox6->count(), t.panel->ComboBox5->count());
}

// A second AVI choice lists no codecs again but again resets the AVI boxes and the extension.
void TestOutputPanel::codecListBuiltOnce()
{
    PanelUnderTest t;
    t.f.fake.addCodec(QStringLiteral("XviD"), "XVID");
    t.panel->SetSourceValues(640, 480, 25);
    t.panel->r2->click();
    t.panel->ComboBox7->setEditText(QStringLiteral("320"));
    t.panel->r1->click();
    t.panel->r2->click();
    QCOMPARE(t.f.fake.count(QStringLiteral("MclCodecsVideoCreate")), 1);
    QCOMPARE(t.panel->ComboBox5->count(), 1);
    QCOMPARE(t.panel->ComboBox7->currentText(), QStringLiteral("640 (Source)"));
    // One call for each change of format: AVI, DVD, then AVI again. The 320 typed in between is
    // gone, because choosing AVI returns the box to the source entry.
    QCOMPARE(t.host.calls.size(), 3);
    QCOMPARE(t.host.calls.last().ext, QStringLiteral("avi"));
}

// Picking a codec from the list sets Codec, moves the buttons with it and tells the engine.
void TestOutputPanel::codecButtonsFollowList_data()
{
    QTest::addColumn<bool>("lowerDivxInstalled");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<int>("codec");
    QTest::addColumn<QString>("button");
    QTest::addRow("xvid") << true << "XviD" << int(Xvid) << "XviD";
    QTest::addRow("other") << true << "H.264" << int(H264) << "";
    QTest::addRow("divx") << true << "DivX 5" << int(Divx) << "DivX";
    // The button depends on what is installed, not only on the code: DIVX clears both buttons here
    // but checks DivX in the row below, where the lower-case codec is absent.
    QTest::addRow("DIVX while divx installed") << true << "DivX 4" << int(UpperDivx) << "";
    QTest::addRow("DIVX without divx") << false << "DivX 4" << int(UpperDivx) << "DivX";
}

void TestOutputPanel::codecButtonsFollowList()
{
    QFETCH(bool, lowerDivxInstalled);
    QFETCH(QString, pick);
    QFETCH(int, codec);
    QFETCH(QString, button);
    PanelUnderTest t;
    WriteCodecPreference(Xvid); // start from the XviD button, so DivX must be selected anew
    t.f.fake.addCodec(QStringLiteral("DivX 4"), "DIVX");
    if (lowerDivxInstalled)
        t.f.fake.addCodec(QStringLiteral("DivX 5"), "divx");
    t.f.fake.addCodec(QStringLiteral("XviD"), "XVID");
    t.f.fake.addCodec(QStringLiteral("H.264"), "H264");
    t.panel->r2->click();

    t.panel->ComboBox5->setCurrentIndex(t.panel->ComboBox5->findText(pick));
    // Qt emits a combo box's activated signal only for a user's pick, not for setCurrentIndex, so
    // the test runs the handler itself.
    t.panel->ComboBox5Change();
    QCOMPARE(t.values.Codec, codec);
    QCOMPARE(t.panel->RadioButton1->isChecked(), button == QLatin1String("DivX"));
    QCOMPARE(t.panel->RadioButton2->isChecked(), button == QLatin1String("XviD"));
    QCOMPARE(t.f.fake.lastVideoCodec, codec);
    // Moving the buttons must not move the list in turn: with "DivX 4" picked while "DivX 5" is
    // installed, the entry has to stay as picked.
    QCOMPARE(t.panel->ComboBox5->currentText(), pick);

    // And back with the DivX button.
    t.panel->RadioButton1->click();
    // In the two rows where the pick already checked DivX, this click changes nothing and the code
    // simply stays. From XviD or no button it selects DivX anew, which gives the lower-case code
    // if installed and the upper-case one if not.
    QCOMPARE(t.values.Codec, lowerDivxInstalled ? Divx : UpperDivx);
    QCOMPARE(t.f.fake.lastVideoCodec, t.values.Codec);
}

// "Configue" opens the engine's dialog for the codec set on it.
void TestOutputPanel::configureCodec()
{
    PanelUnderTest t;
    // Choosing AVI comes first because it sets a codec on the engine, and the configuration dialog
    // opens for that codec.
    t.panel->r2->click();
    t.panel->BitBtn8->click();
    QCOMPARE(t.f.fake.codecConfigDialogs, 1);
}

// The Convert dialog's codec list closes as soon as the typed search text is a whole entry,
// letter case ignored, and the pick counts as the user's.
void TestOutputPanel::codecListClosesOnWholeEntry()
{
    // Built by hand because this test needs the constructor's true argument. The window is again
    // declared last of the objects the panel refers to, so it deletes the panel before they go.
    DialogFixture f;
    f.fake.addCodec(QStringLiteral("DivX 5"), "divx");
    f.fake.addCodec(QStringLiteral("XviD"), "XVID");
    TPanelValues values;
    Host host;
    QWidget window;
    auto *panel = new OutputPanel(values, host, f.engine, true, &window);
    host.values = &values;
    host.panel = panel;
    panel->r2->click();
    QVERIFY(showActive(&window));
    panel->ComboBox5->showPopup();
    QTRY_VERIFY(panel->ComboBox5->view()->isVisible());
    // "xvi" already leads to the XviD entry but is not all of it, so the list must stay open. A
    // list closing on the first match would fail here.
    QTest::keyClicks(panel->ComboBox5->view(), QStringLiteral("xvi"));
    QVERIFY(panel->ComboBox5->view()->isVisible());
    // The fourth letter completes "xvid", which equals "XviD" apart from case. The list closes
    // without Enter or a click, and the codec and button checked below show that the pick took
    // effect.
    QTest::keyClicks(panel->ComboBox5->view(), QStringLiteral("d"));
    QTRY_VERIFY(!panel->ComboBox5->view()->isVisible());
    QCOMPARE(values.Codec, Xvid);
    QVERIFY(panel->RadioButton2->isChecked());
}

// The generated main creates the QApplication that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestOutputPanel)
#include "tst_outputpanel.moc"

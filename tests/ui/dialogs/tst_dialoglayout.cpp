// Where the dialogs' controls stand, and that no text is cut off or covered with the platform's
// fonts. With FW_SCREENSHOT_DIR set, each dialog is also saved there as a PNG to look at.
#include "DialogTest.h"
#include "UnitInput.h"
#include "UnitJoin.h"
#include "UnitSplit.h"

#include <QSpinBox>
#include <QScrollArea>
#include <QTimeEdit>
#include <QScrollBar>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <functional>
#include <memory>

namespace {
using Factory = std::function<std::unique_ptr<TTaskDialog>(DialogFixture &)>;

// A dialog as a user sees it after choosing a source, with long names in its fields.
std::unique_ptr<TTaskDialog> convertDialog(DialogFixture &f)
{
    // The probe answer and the path for the open dialog are both set before BitBtn1Click, because
    // the click has nobody to ask: it gets its answers from the scripts. The length of 5400.5
    // seconds is 1:30:00 and a half, which is where the "picker down" row of narrowStepButtonsStep
    // starts.
    auto d = std::make_unique<TFormInput>(f.engine);
    const QString source = QStringLiteral("/home/user/Videos/holiday.2024/beach.trip.avi");
    f.source(source, 5400.5, 161000, 29.97, 640, 480);
    f.sp().openAnswers << source;
    d->BitBtn1Click();
    return d;
}

std::unique_ptr<TTaskDialog> splitDialog(DialogFixture &f)
{
    auto d = std::make_unique<TFormSplit>(f.engine);
    // The "clips" rows of narrowStepButtonsStep count from this 12: 13 after a step up, 11 after a
    // step down, and still 12 when the click lands in the field. Change it together with those
    // rows.
    d->SpinEdit1->setValue(12);
    const QString source = QStringLiteral("/home/user/Videos/holiday.2024/beach.trip.avi");
    f.source(source, 5400.5, 161000, 29.97, 640, 480);
    f.sp().openAnswers << source;
    d->BitBtn1Click();
    return d;
}

std::unique_ptr<TTaskDialog> joinDialog(DialogFixture &f)
{
    auto d = std::make_unique<TFormJoin>(f.engine);
    const QString source = QStringLiteral("/home/user/Videos/holiday.2024/beach.trip.avi");
    f.source(source, 5400.5, 161000, 29.97, 640, 480);
    // 35999 seconds is 9:59:59, so the second row has a long length to show as well as its own
    // size and rate.
    f.source(QStringLiteral("/home/user/Videos/b.avi"), 35999, 900000, 25, 720, 576);
    // Two answers are queued for the two clicks below, in the order the files are to be joined.
    f.sp().openAnswers << source << QStringLiteral("/home/user/Videos/b.avi");
    d->BitBtn1Click();
    d->BitBtn1Click();
    return d;
}

// The widget's rectangle in the dialog's coordinates.
QRect inDialog(const QWidget *w, const QWidget *dialog)
{
    // Adds up the offsets of all parents on the way, so a control inside a group box can be
    // compared with the sums in places_data. The widget must be a descendant of the dialog.
    return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size());
}

QString toText(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Where a widget draws: a label's trailing blanks draw nothing.
QRect inkRect(const QWidget *w)
{
    // Both branches give coordinates of the widget's parent, so two results can only be
    // intersected when the widgets are siblings. A label keeps its full height; only its width
    // shrinks to the trimmed text.
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return QRect(l->pos(), QSize(l->fontMetrics().horizontalAdvance(l->text().trimmed()), l->height()));
    return w->geometry();
}

// Width the text of a button needs with its indicator or icon, without the style's padding.
int neededWidth(const QAbstractButton *b)
{
    // The ampersand marks the shortcut letter and takes no room of its own, so it is dropped
    // before measuring.
    const int text = b->fontMetrics().horizontalAdvance(QString(b->text()).remove(QLatin1Char('&')));
    if (qobject_cast<const QRadioButton *>(b)) {
        return text + b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b)
               + b->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b);
    }
    // A button with neither text nor icon needs nothing and passes at any width.
    if (b->text().isEmpty())
        return b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    // A 40 pixel text with a 16 pixel icon needs 40 + 20 + 8 = 68 pixels, which fits a button 75
    // wide.
    return text + (b->icon().isNull() ? 0 : b->iconSize().width() + 4) + 8;
}
} // namespace

// Qt Test finds the data of a test by its name with _data added and runs the test once per row, so
// the two slots of a pair must be renamed together. Each run builds its own fixture and dialog,
// and no row depends on another.
class TestDialogLayout : public QObject {
    Q_OBJECT
private slots:
    void places_data();
    void places();
    void nothingClipped_data();
    void nothingClipped();
    void widestValueShowsWhole_data();
    void widestValueShowsWhole();
    void narrowStepButtonsStep_data();
    void narrowStepButtonsStep();
};

// Controls at their form places (left, top, width, height in the dialog).
void TestDialogLayout::places_data()
{
    // QFETCH looks columns up by name and type at run time, so a mismatch fails the test instead
    // of the build.
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    // The function is wrapped first because a streamed value must have exactly the type of its
    // column; the bare function name would not count as a Factory.
    const Factory convert = convertDialog;
    QTest::addRow("convert Edit1") << convert << "Edit1" << QRect(80, 8, 367, 23);
    QTest::addRow("convert BitBtn2") << convert << "BitBtn2" << QRect(538, 7, 75, 25);
    QTest::addRow("convert GroupBox3") << convert << "GroupBox3" << QRect(85, 34, 531, 42);
    // Places inside a group box are written as the box's corner plus the control's offset in it,
    // here 387 and 48, so when a group moves, the rows of its controls must move too.
    QTest::addRow("convert DateTimePicker2") << convert << "DateTimePicker2" << QRect(85 + 302, 34 + 14, 67, 22);
    QTest::addRow("convert GroupBox7") << convert << "GroupBox7" << QRect(14, 80, 106, 184);
    QTest::addRow("convert GroupBox1") << convert << "GroupBox1" << QRect(128, 80, 489, 184);
    // The same rectangle as GroupBox1: the two settings groups lie on top of each other and take
    // turns in front.
    QTest::addRow("convert GroupBox2") << convert << "GroupBox2" << QRect(128, 80, 489, 184);
    QTest::addRow("convert r6") << convert << "r6" << QRect(14 + 15, 80 + 157, 82, 17);
    QTest::addRow("convert ComboBox3") << convert << "ComboBox3" << QRect(128 + 296, 80 + 82, 110, 23);
    QTest::addRow("convert ComboBox9") << convert << "ComboBox9" << QRect(128 + 351, 80 + 111, 110, 23);
    QTest::addRow("convert Edit2") << convert << "Edit2" << QRect(83, 274, 451, 23);
    QTest::addRow("convert BitBtn3") << convert << "BitBtn3" << QRect(542, 274, 75, 25);
    QTest::addRow("convert BitBtn5") << convert << "BitBtn5" << QRect(446, 321, 75, 25);
    QTest::addRow("convert BitBtn4") << convert << "BitBtn4" << QRect(542, 321, 75, 25);
    const Factory split = splitDialog;
    QTest::addRow("split Edit1") << split << "Edit1" << QRect(78, 8, 282, 23);
    QTest::addRow("split SpinEdit1") << split << "SpinEdit1" << QRect(391, 9, 41, 24);
    QTest::addRow("split BitBtn1") << split << "BitBtn1" << QRect(470, 7, 70, 25);
    QTest::addRow("split ScrollBox1") << split << "ScrollBox1" << QRect(14, 38, 603, 115);
    QTest::addRow("split GroupBox7") << split << "GroupBox7" << QRect(14, 161, 106, 184);
    QTest::addRow("split GroupBox2") << split << "GroupBox2" << QRect(128, 161, 489, 184);
    QTest::addRow("split BitBtn5") << split << "BitBtn5" << QRect(438, 359, 75, 25);
    QTest::addRow("split BitBtn4") << split << "BitBtn4" << QRect(534, 359, 75, 25);
    const Factory join = joinDialog;
    QTest::addRow("join ListViewJoin") << join << "ListViewJoin" << QRect(13, 12, 409, 96);
    QTest::addRow("join BitBtn1") << join << "BitBtn1" << QRect(435, 13, 67, 25);
    QTest::addRow("join SpeedButton1") << join << "SpeedButton1" << QRect(479, 82, 23, 22);
    QTest::addRow("join GroupBox3") << join << "GroupBox3" << QRect(512, 8, 105, 99);
    QTest::addRow("join DateTimePicker2") << join << "DateTimePicker2" << QRect(512 + 32, 8 + 46, 67, 23);
    QTest::addRow("join BitBtn7") << join << "BitBtn7" << QRect(512 + 52, 8 + 73, 48, 22);
    QTest::addRow("join GroupBox1") << join << "GroupBox1" << QRect(128, 116, 489, 184);
    QTest::addRow("join Edit2") << join << "Edit2" << QRect(83, 313, 446, 23);
    QTest::addRow("join BitBtn3") << join << "BitBtn3" << QRect(542, 313, 75, 25);
    QTest::addRow("join BitBtn5") << join << "BitBtn5" << QRect(446, 358, 75, 25);
}

void TestDialogLayout::places()
{
    QFETCH(Factory, make);
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    // Declared before the dialog so that it is destroyed after it; the dialog works with the
    // fixture's engine until its end.
    DialogFixture f;
    const auto d = make(f);
    const QWidget *w = d->findChild<QWidget *>(name);
    // The search goes through all levels by object name and gives null for an unknown one, which
    // must stop the test before the widget is mapped.
    QVERIFY(w);
    QCOMPARE(inDialog(w, d.get()), rect);
}

// Every caption fits its control, and no visible control covers a sibling (labels size
// themselves to their text, so a long text shows up as an overlap). Both settings groups are
// looked at, each in front in turn.
void TestDialogLayout::nothingClipped_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("file");
    QTest::addRow("convert") << Factory(convertDialog) << "convert";
    QTest::addRow("split") << Factory(splitDialog) << "split";
    QTest::addRow("join") << Factory(joinDialog) << "join";
}

void TestDialogLayout::nothingClipped()
{
    QFETCH(Factory, make);
    QFETCH(QString, file);
    DialogFixture f;
    // The codecs are registered before the dialog is made, so they are there whenever it asks for
    // them.
    f.fake.addCodec(QStringLiteral("DivX Pro 5.0.5 Codec"), "divx");
    f.fake.addCodec(QStringLiteral("XviD MPEG-4 Codec"), "XVID");
    const auto d = make(f);
    d->show();
    const QString shots = qEnvironmentVariable("FW_SCREENSHOT_DIR");
    for (QRadioButton *format : {d->Panel->r1, d->Panel->r2}) {
        format->click();
        QCoreApplication::processEvents(); // scroll bars settle in the event loop
        // The name is built after the click, so ConvertTo is that of the format now chosen and
        // becomes part of the picture's name.
        if (!shots.isEmpty())
            QVERIFY(d->grab().save(QStringLiteral("%1/%2-%3.png").arg(shots, file, d->ConvertTo)));
        for (QWidget *w : d->findChildren<QWidget *>()) {
            // Visibility is asked relative to the dialog, which leaves out the controls of the
            // settings group that is not in front. They get their turn with the other format.
            if (!w->isVisibleTo(d.get()))
                continue;
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                QVERIFY2(neededWidth(b) <= b->width(), qPrintable(b->objectName()));
            if (auto *l = qobject_cast<QLabel *>(w))
                QVERIFY2(l->parentWidget()->rect().contains(l->geometry()), qPrintable(l->objectName()));
            // Only direct children of the same parent are compared, since their rectangles share
            // one coordinate system. Widgets without an object name are left out on either side.
            for (QWidget *other : w->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (other == w || !other->isVisibleTo(d.get()) || w->objectName().isEmpty()
                    || other->objectName().isEmpty())
                    continue;
                // The forms let neighbouring buttons share an edge pixel.
                const QRect common = inkRect(w).intersected(inkRect(other));
                // Separate widgets have an empty intersection and pass. Two buttons 25 high that
                // share one pixel column give 1x25 and pass too; 2x25 fails.
                QVERIFY2(common.width() <= 1 || common.height() <= 1,
                         qPrintable(QStringLiteral("%1 %2 covers %3 %4").arg(w->objectName(), toText(w->geometry()), other->objectName(), toText(other->geometry()))));
            }
        }
    }
}

// The small fields show their widest value whole: a line edit scrolls its text sideways once the
// text and the cursor after it do not fit, which cuts off the first digit.
void TestDialogLayout::widestValueShowsWhole_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    const QString latest = QStringLiteral("23:59:59");
    QTest::addRow("convert DateTimePicker1") << Factory(convertDialog) << "DateTimePicker1" << latest;
    QTest::addRow("convert DateTimePicker2") << Factory(convertDialog) << "DateTimePicker2" << latest;
    QTest::addRow("split SpinEdit1") << Factory(splitDialog) << "SpinEdit1" << "100";
    QTest::addRow("split StartPicker") << Factory(splitDialog) << "StartPicker" << latest;
    QTest::addRow("split EndPicker") << Factory(splitDialog) << "EndPicker" << latest;
    QTest::addRow("join DateTimePicker1") << Factory(joinDialog) << "DateTimePicker1" << latest;
    QTest::addRow("join DateTimePicker2") << Factory(joinDialog) << "DateTimePicker2" << latest;
}

void TestDialogLayout::widestValueShowsWhole()
{
    QFETCH(Factory, make);
    QFETCH(QString, name);
    QFETCH(QString, value);
    DialogFixture f;
    const auto d = make(f);
    // The common base class lets one lookup serve time pickers and number boxes. A row must name
    // one of these two kinds, as the branch below treats whatever is not a QTimeEdit as a
    // QSpinBox.
    auto *box = d->findChild<QAbstractSpinBox *>(name);
    QVERIFY(box);
    if (auto *picker = qobject_cast<QTimeEdit *>(box))
        picker->setTime(QTime::fromString(value, QStringLiteral("H:mm:ss")));
    else
        qobject_cast<QSpinBox *>(box)->setValue(value.toInt());
    d->show();
    // A value outside the box's range would be clamped when set, so the text is checked first;
    // otherwise the width of a shorter text would be measured.
    QCOMPARE(box->text(), value);
    auto *edit = box->findChild<QLineEdit *>();
    QVERIFY(edit);
    // The edit works out its sideways scroll when it paints.
    const auto cursorX = [edit](bool atEnd) {
        // False moves the cursor without selecting text.
        atEnd ? edit->end(false) : edit->home(false);
        edit->grab();
        return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    };
    // The end is measured in a statement of its own, since each call moves the cursor.
    const int end = cursorX(true);
    // Unscrolled, the two cursor places lie exactly one text width apart. If a text of 48 pixels
    // had to scroll by 5 to show the cursor at its end, the distance would be only 43.
    QCOMPARE(end - cursorX(false), edit->fontMetrics().horizontalAdvance(value));
    const QString shots = qEnvironmentVariable("FW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        // Row names hold a blank, so "split EndPicker" is saved as widest-split-EndPicker.png.
        const QString file = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        QVERIFY(d->grab().save(QStringLiteral("%1/widest-%2.png").arg(shots, file)));
    }
}

// The narrowed step buttons still take the clicks where they are drawn, and the strip the field
// gained from them edits rather than steps.
void TestDialogLayout::narrowStepButtonsStep_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("name");
    // Pixels from the right edge: 5 must hit a step button and 12 must already be in the field,
    // which keeps the buttons narrower than 12.
    QTest::addColumn<int>("fromRight");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("shown");
    QTest::addRow("picker up") << Factory(convertDialog) << "DateTimePicker1" << 5 << true << "1:00:00";
    // One step takes the hour from 1:30:00 to 0:30:00 and leaves the minutes alone.
    QTest::addRow("picker down") << Factory(convertDialog) << "DateTimePicker2" << 5 << false << "0:30:00";
    // Aimed at the height of the upper button but left of it, so the time must stay as it was.
    QTest::addRow("picker field") << Factory(convertDialog) << "DateTimePicker1" << 12 << true << "0:00:00";
    QTest::addRow("clips up") << Factory(splitDialog) << "SpinEdit1" << 5 << true << "13";
    QTest::addRow("clips down") << Factory(splitDialog) << "SpinEdit1" << 5 << false << "11";
    QTest::addRow("clips field") << Factory(splitDialog) << "SpinEdit1" << 12 << false << "12";
}

void TestDialogLayout::narrowStepButtonsStep()
{
    QFETCH(Factory, make);
    QFETCH(QString, name);
    QFETCH(int, fromRight);
    QFETCH(bool, up);
    QFETCH(QString, shown);
    DialogFixture f;
    const auto d = make(f);
    QVERIFY(showActive(d.get()));
    auto *box = d->findChild<QAbstractSpinBox *>(name);
    QVERIFY(box);
    // A quarter of the height lies in the upper button and three quarters in the lower. For
    // SpinEdit1, 41 by 24, the "clips up" row clicks at (36, 6), "clips down" at (36, 18) and
    // "clips field" at (29, 18).
    const QPoint at(box->width() - fromRight, up ? box->height() / 4 : box->height() * 3 / 4);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(box->text(), shown);
}

// Supplies main with the QApplication that widgets need. The moc file is included after it because
// the test class is declared in this source file rather than in a header.
QTEST_MAIN(TestDialogLayout)
#include "tst_dialoglayout.moc"

// The main window's frame: every control and menu item where the form has it, and the close
// path from the close box and Exit through the window events.
#include "ElidedLabel.h"
#include "FakeMcl.h"
#include "FwError.h"
#include "ScriptedPlatform.h"
#include "UnitConvert.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

// Records the window events and answers the close question from a script.
struct RecordingEvents final : FormEvents {
    // Not owned. The list must outlive the form, because FormDestroy is logged while the form is
    // being destroyed.
    QStringList *log;
    bool canClose = true;
    // Makes FormClose throw after it has logged itself, so the log still proves that the step was
    // reached.
    bool failClose = false;
    explicit RecordingEvents(QStringList *l) : log(l) {}
    void FormCreate() override { *log << QStringLiteral("FormCreate"); }
    void FormCloseQuery(bool &CanClose) override
    {
        *log << QStringLiteral("FormCloseQuery");
        // The answer goes back through the reference. With false, the form must stop here and
        // never reach FormClose.
        CanClose = canClose;
    }
    void FormClose() override
    {
        *log << QStringLiteral("FormClose");
        // The form has to catch this, show the text as an error and stay open. The "close step
        // fails" row of closePaths checks all three.
        if (failClose)
            throw FwError(QStringLiteral("Unable to write to /x/TarnelTaskList.ini"));
    }
    void FormDestroy() override { *log << QStringLiteral("FormDestroy"); }
};

// Gives family and pixel size as one text, such as "Times New Roman 13". A font set in points
// reports a pixel size of -1, so it fails the comparison too.
QString fontText(const QWidget *w)
{
    return QStringLiteral("%1 %2").arg(w->font().family()).arg(w->font().pixelSize());
}

} // namespace

class TestFormConvert : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no fake
    // engine state carries over from one row to the next.
    void init() { FakeMcl::reset(); }

    // Catches a long status text cut off mid-letter (the reason of a failure unreadable): it is
    // drawn with an ellipsis and stays whole in the label's text.
    void statusLineElidesLongText()
    {
        TFormConvert form;
        // The cast makes the test stop here if LStatus is a plain QLabel, which would have no
        // shownText() to ask.
        auto *status = qobject_cast<ElidedLabel *>(form.LStatus);
        QVERIFY(status);
        const QString text = QStringLiteral("Conversion failed: Cannot write the output \"/home/user/videos/out.mpg\": No space left on device");
        status->setText(text);
        QCOMPARE(status->text(), text);
        const QString shown = status->shownText();
        // U+2026 is the single ellipsis character, not three dots. The shorter length shows that
        // letters were really left out and not just an ellipsis added.
        QVERIFY2(shown.endsWith(QChar(0x2026)) && shown.size() < text.size(), qPrintable(shown));
        // Measured with the label's own font against the area inside its margins, so the check
        // holds whichever font the machine substitutes.
        QVERIFY(status->fontMetrics().horizontalAdvance(shown) <= status->contentsRect().width());
        // A short text after a long one must come out unchanged. An elided text kept from the
        // first call would show up here.
        status->setText(QStringLiteral("Converting..."));
        QCOMPARE(status->shownText(), QStringLiteral("Converting..."));
    }

    // Rows of one deep folder must not all read the same: paths are cut in the middle, so the
    // file name shows, and the whole path is the cell's tooltip, also after a move.
    void pathsKeepTheirFileNames()
    {
        TFormConvert form;
        // The cutting is done by the view when it paints, so the model's cells below still hold
        // the whole path.
        QCOMPARE(form.ListView1->textElideMode(), Qt::ElideMiddle);
        const QString folder = QStringLiteral("/home/user/Videos/Holidays 2026/Norway/Camera/Day 3/");
        for (const char *name : {"harbour.mp4", "fjord.mp4"}) {
            auto task = std::make_unique<TTaskInfo>();
            task->Task = TaskConvert;
            task->ConvertTo = QStringLiteral("DVD");
            auto item = std::make_unique<TItemInfo>();
            item->Source = folder + QLatin1String(name);
            item->Dest = folder + QLatin1String(name) + QStringLiteral(".mpg");
            task->Items.push_back(std::move(item));
            form.table().addTask(std::move(task), Status::Waiting);
        }
        // Swaps the two rows, putting fjord.mp4 at row 0. Tooltips that stayed with the old row
        // would then differ from the cell text.
        form.table().moveUp(1);
        const QAbstractItemModel *rows = form.ListView1->model();
        const auto tip = [rows](int row, int column) { return rows->index(row, column).data(Qt::ToolTipRole).toString(); };
        const auto text = [rows](int row, int column) { return rows->index(row, column).data().toString(); };
        for (int row = 0; row < 2; ++row) {
            QCOMPARE(tip(row, TaskColumn::SourceFile), text(row, TaskColumn::SourceFile));
            QCOMPARE(tip(row, TaskColumn::OutputFile), text(row, TaskColumn::OutputFile));
            // Proves that the cell text is itself the whole path. Without it, a path shortened in
            // both the cell and the tooltip would pass the two comparisons above.
            QVERIFY(text(row, TaskColumn::SourceFile).startsWith(folder));
        }
        // Confirms that the move took place; the loop alone would also pass on rows that never
        // moved.
        QVERIFY(tip(0, TaskColumn::SourceFile).endsWith(QStringLiteral("fjord.mp4")));
    }

    // Catches a control missing, misnamed, mis-captioned or out of place.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("place"); // an empty size: only the top-left corner is given

        QTest::addRow("btnConvert") << "btnConvert" << "ClientArea" << "Convert" << QRect(17, 5, 70, 25);
        // Neighbouring buttons share one pixel column: btnConvert starts at 17 and is 70 wide, so
        // its last column is 86, where btnSplit begins.
        QTest::addRow("btnSplit") << "btnSplit" << "ClientArea" << "Split" << QRect(86, 5, 70, 25);
        QTest::addRow("btnJoin") << "btnJoin" << "ClientArea" << "Join" << QRect(155, 5, 70, 25);
        // The caption is an upward arrow, and the next row's is a downward one. The escapes keep
        // the source independent of the file's encoding.
        QTest::addRow("SpeedButton3") << "SpeedButton3" << "ClientArea" << QStringLiteral("\u2191") << QRect(241, 8, 23, 22);
        QTest::addRow("SpeedButton2") << "SpeedButton2" << "ClientArea" << QStringLiteral("\u2193") << QRect(263, 8, 23, 22);
        QTest::addRow("btnExecute") << "btnExecute" << "ClientArea" << "Execute" << QRect(336, 5, 70, 25);
        QTest::addRow("btnStop") << "btnStop" << "ClientArea" << "Abort" << QRect(405, 5, 70, 25);
        QTest::addRow("btnExit") << "btnExit" << "ClientArea" << "Exit" << QRect(536, 5, 70, 25);
        // A list has no caption. controls() leaves its text empty for any widget that is not a
        // button, label or group box, and that equals "".
        QTest::addRow("ListView1") << "ListView1" << "ClientArea" << "" << QRect(5, 37, 620, 137);
        QTest::addRow("GroupBox2") << "GroupBox2" << "ClientArea" << "Progress" << QRect(5, 177, 622, 97);
        // Places are relative to the parent, here GroupBox2. The zero size says that only the
        // corner (16, 22) is compared, since a label's size may depend on its font.
        QTest::addRow("Label2") << "Label2" << "GroupBox2" << "File:" << QRect(16, 22, 0, 0);
        QTest::addRow("LFileName") << "LFileName" << "GroupBox2" << "-" << QRect(40, 22, 0, 0);
        QTest::addRow("Label4") << "Label4" << "GroupBox2" << "Progress:" << QRect(16, 47, 0, 0);
        QTest::addRow("LProcess") << "LProcess" << "GroupBox2" << "-" << QRect(72, 47, 0, 0);
        QTest::addRow("ProgressBar1") << "ProgressBar1" << "GroupBox2" << "" << QRect(108, 51, 504, 9);
        QTest::addRow("Label1") << "Label1" << "GroupBox2" << "Status:" << QRect(16, 72, 0, 0);
        QTest::addRow("LStatus") << "LStatus" << "GroupBox2" << "-" << QRect(59, 72, 0, 0);
        QTest::addRow("Label6") << "Label6" << "GroupBox2" << "Time:" << QRect(208, 72, 0, 0);
        QTest::addRow("LUseTime") << "LUseTime" << "GroupBox2" << "-" << QRect(241, 72, 0, 0);
        QTest::addRow("Label8") << "Label8" << "GroupBox2" << "Time Left:" << QRect(316, 72, 0, 0);
        QTest::addRow("LLeftTime") << "LLeftTime" << "GroupBox2" << "-" << QRect(374, 72, 0, 0);
        QTest::addRow("Label12") << "Label12" << "GroupBox2" << "Process Frames:" << QRect(444, 72, 0, 0);
        QTest::addRow("LFrames") << "LFrames" << "GroupBox2" << "-" << QRect(533, 72, 0, 0);
        QTest::addRow("CheckBox2") << "CheckBox2" << "ClientArea" << "Shut down PC when done" << QRect(14, 287, 157, 17);
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, caption);
        QFETCH(QRect, place);
        TFormConvert form;
        // Searches the whole tree below the form by object name, so a control put in the wrong
        // parent is still found and then fails the parent check, not this one.
        auto *w = form.findChild<QWidget *>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QString text;
        // Covers push buttons, tool buttons and the check box, which all derive from
        // QAbstractButton.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            text = b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            text = l->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            text = g->title();
        QCOMPARE(text, caption);
        // isEmpty() is true for a rectangle with no width or height, while topLeft() still returns
        // the corner it was given, such as (40, 22) for LFileName.
        if (place.isEmpty())
            QCOMPARE(w->pos(), place.topLeft());
        else
            QCOMPARE(w->geometry(), place);
    }

    // Catches a value label too narrow for its value or reaching over the next control.
    void valueLabelsFitBetweenNeighbours()
    {
        TFormConvert form;
        // A long text is set first, so a label that grows with its text is caught reaching over
        // Label6.
        form.LStatus->setText(QStringLiteral("Cannot open source /videos/a.avi"));
        // right() is the last column inside the label, x + width - 1. With LStatus at 59 and
        // Label6 at 208, the label may be at most 149 pixels wide: 59 + 149 - 1 = 207.
        QVERIFY(form.LStatus->geometry().right() < form.Label6->x());
        QVERIFY(form.LProcess->geometry().right() < form.ProgressBar1->x());
        QVERIFY(form.LUseTime->geometry().right() < form.Label8->x());
        QVERIFY(form.LLeftTime->geometry().right() < form.Label12->x());
        // LFrames has no neighbour on its right, so the group's own width is the limit.
        QVERIFY(form.LFrames->geometry().right() < form.GroupBox2->width());
        QVERIFY(form.LFileName->width() > 400);
        QVERIFY(form.Label2->geometry().right() < form.LFileName->x());
    }

    // Catches the progress group drawing its caption above its frame, unlike the dialogs'
    // groups, which draw it on the frame's top line.
    void progressCaptionOnFrameLine()
    {
        TFormConvert form;
        // The group box's own method for filling this option is protected, so it is built by hand:
        // initFrom() copies the rectangle, state and font metrics, and the title and parts must be
        // added.
        QStyleOptionGroupBox opt;
        opt.initFrom(form.GroupBox2);
        opt.text = form.GroupBox2->title();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QStyle *style = form.GroupBox2->style();
        const QRect frame = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, form.GroupBox2);
        const QRect caption = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, form.GroupBox2);
        // Both rectangles are in the group's coordinates. The frame's top line must run strictly
        // between the caption's top and bottom, that is, through the text.
        QVERIFY2(frame.top() > caption.top() && frame.top() < caption.bottom(),
                 qPrintable(QStringLiteral("frame top %1, caption %2..%3").arg(frame.top()).arg(caption.top()).arg(caption.bottom())));
    }

    // Catches a wrong frame: size, caption, border, fonts, the table's columns and the state
    // of the progress group and timer at start.
    void windowFrame()
    {
        TFormConvert form;
        QCOMPARE(form.objectName(), QStringLiteral("FormConvert"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Framewell"));
        // The central widget is measured and not the window, so the height of the menu bar does
        // not count.
        QCOMPARE(form.centralWidget()->size(), QSize(632, 314));
        // Equal limits are what fix the window's size; the user cannot drag it larger or smaller.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(fontText(&form), QStringLiteral("Times New Roman 13"));
        QCOMPARE(fontText(form.btnExecute), QStringLiteral("Times New Roman 13"));
        QCOMPARE(fontText(form.ListView1), QStringLiteral("MS Sans Serif 11"));
        QCOMPARE(fontText(form.SpeedButton3), QStringLiteral("MS Sans Serif 11"));
        QCOMPARE(form.SpeedButton2->palette().color(QPalette::ButtonText), QColor(0x80, 0, 0));

        QStringList captions;
        for (int c = 0; c < form.ListView1->model()->columnCount(); ++c)
            captions << form.ListView1->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{"Source File", "Output File", "Convert to", "Task", "Status",
                                        "Duration", "Size", "Framerate", "Index"}));
        // The column is hidden only in the view. The model still has it, which is why it is among
        // the captions compared above.
        QVERIFY(form.ListView1->isColumnHidden(TaskColumn::Index));
        QCOMPARE(form.ListView1->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(form.ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);
        // With this policy the list emits a signal for a right click and shows no menu by itself,
        // so the form can open its own popup.
        QCOMPARE(form.ListView1->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(form.ListView1->model()->rowCount(), 0);

        QCOMPARE(form.ProgressBar1->minimum(), 0);
        QCOMPARE(form.ProgressBar1->maximum(), 100);
        QCOMPARE(form.ProgressBar1->value(), 0);
        QVERIFY(!form.CheckBox2->isChecked());
        QCOMPARE(form.Timer1->objectName(), QStringLiteral("Timer1"));
        QCOMPARE(form.Timer1->interval(), 1000);
        // The timer has its one-second interval from the start but must not tick while nothing is
        // being converted.
        QVERIFY(!form.Timer1->isActive());
        QVERIFY(form.btnExecute->isEnabled());
        QVERIFY(!form.conversionRunning());
    }

    // Catches a menu item missing, misnamed, mis-captioned or out of order.
    void menus_data()
    {
        QTest::addColumn<QString>("menu");
        // Spaces inside a caption are written as underscores, because a space separates the items:
        // "Make_Disc..." stands for "Make Disc...".
        QTest::addColumn<QString>("items"); // name:caption, "-" for a separator
        QTest::addRow("Task") << "File1"
                              << "Convert:Convert Split:Split Join:Join ConvertFiles:Convert_Files... MakeDisc:Make_Disc... N3:- "
                                 "Execute2:Execute Stop:Abort N4:- Exit1:Exit";
        // The menu is looked up by this object name, exactly as spelled here, not by its title
        // "Item".
        QTest::addRow("Item") << "Settiong1"
                              << "CodecSetting:Setting Removefile:Remove N10:- ExeFirst:Execute_it_only "
                                 "Resume2:Resume Stop2:Stop N5:- Up:Up Down:Down N8:- PlaySource:Play_Source "
                                 "PlayOutput:Play_Output";
        QTest::addRow("Help") << "Help1" << "Help:Help N2:- About:About...";
        // The popup has actions with the same names as the Item menu, but its separators have
        // names of their own. Each menu lists just its own actions, so the repeated names do not
        // mix.
        QTest::addRow("context") << "PopupMenu1"
                                 << "ConvertFiles:Convert_Files... N11:- "
                                    "CodecSetting:Setting Removefile:Remove N9:- ExeFirst:Execute_it_only "
                                    "Resume2:Resume Stop2:Stop N6:- Up:Up Down:Down N7:- PlaySource:Play_Source "
                                    "PlayOutput:Play_Output";
    }
    void menus()
    {
        QFETCH(QString, menu);
        QFETCH(QString, items);
        TFormConvert form;
        auto *m = form.findChild<QMenu *>(menu);
        QVERIFY(m);
        QStringList seen;
        for (QAction *a : m->actions())
            seen << a->objectName() + QLatin1Char(':')
                        + (a->isSeparator() ? QStringLiteral("-") : QString(a->text()).replace(' ', '_'));
        // One comparison of the joined text catches a missing, extra, renamed or moved item at
        // once, and the failure message shows both lists.
        QCOMPARE(seen.join(QLatin1Char(' ')), items);
    }

    // Catches the main menu's titles out of order, or Help without its F1 key.
    void menuBar()
    {
        TFormConvert form;
        // Compares pointers: MainMenu1 must be the bar the window really shows, not a second one
        // that was never installed.
        QCOMPARE(form.menuBar(), form.MainMenu1);
        QCOMPARE(form.MainMenu1->objectName(), QStringLiteral("MainMenu1"));
        QStringList titles;
        for (QAction *a : form.MainMenu1->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"Task", "Item", "Help"}));
        QCOMPARE(form.Help->shortcut(), QKeySequence(Qt::Key_F1));
    }

    // Catches Exit doing anything but what the close box does, a refused close closing anyway,
    // or a failed close step closing the window (and losing the queue with it) silently.
    void closePaths_data()
    {
        // "close" stands for the close box; any other value is the object name of the control that
        // is used.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("canClose");
        QTest::addColumn<bool>("failClose");
        QTest::addColumn<QString>("events");
        QTest::addColumn<bool>("open");
        QTest::addRow("close box") << "close" << true << false << "FormCloseQuery FormClose" << false;
        QTest::addRow("Exit button") << "btnExit" << true << false << "FormCloseQuery FormClose" << false;
        QTest::addRow("Exit menu item") << "Exit1" << true << false << "FormCloseQuery FormClose" << false;
        // FormClose is missing from the expected events: once the question is answered with no,
        // the closing step must not run.
        QTest::addRow("refused") << "btnExit" << false << false << "FormCloseQuery" << true;
        QTest::addRow("close step fails") << "close" << true << true << "FormCloseQuery FormClose" << true;
    }
    void closePaths()
    {
        QFETCH(QString, how);
        QFETCH(bool, canClose);
        QFETCH(bool, failClose);
        QFETCH(QString, events);
        QFETCH(bool, open);
        // Declared before the form, so it outlives it and can still be asked for the error
        // messages after the close.
        ScriptedPlatform platform;
        // Kept outside the inner block, because the last event is logged by the form's destructor
        // at the end of that block.
        QStringList log;
        {
            TFormConvert form;
            // The answers are set before the object is handed over; after the move below, events_
            // is null and the form owns the handler.
            auto events_ = std::make_unique<RecordingEvents>(&log);
            events_->canClose = canClose;
            events_->failClose = failClose;
            // None of the expected lists has FormCreate, so neither installing the handler nor
            // show() may raise it.
            form.setFormEvents(std::move(events_));
            form.show();
            if (how == QLatin1String("btnExit"))
                form.btnExit->click();
            else if (how == QLatin1String("Exit1"))
                form.Exit1->trigger();
            else
                form.close();
            QCOMPARE(log.join(QLatin1Char(' ')), events);
            // The form lives on the stack, so closing may only hide it and never delete it.
            // Visibility is therefore the sign of a closed window.
            QCOMPARE(form.isVisible(), open);
            QCOMPARE(platform.texts(QStringLiteral("Error")),
                     failClose ? QStringList{"Unable to write to /x/TarnelTaskList.ini"} : QStringList{});
            // Leaves only what destruction adds, so the comparison after the block shows that
            // FormDestroy comes exactly once, also for a window that stayed open.
            log.clear();
        }
        QCOMPARE(log, QStringList{"FormDestroy"});
    }
};

// Supplies main() with an application object, which widgets need. The moc file is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFormConvert)
#include "tst_formconvert.moc"

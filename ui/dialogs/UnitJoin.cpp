/*
 * Keeps a list of sources in ListViewJoin and turns it into the totals of one join. AppendRow
 * writes a source's facts into the texts of a row, and the later steps parse those texts back, so
 * the rows hold the state of the join. The list's signals run ListViewJoinChange, which copies the
 * range of the first selected row into the two pickers; BitBtn6Click goes the other way and writes
 * the pickers into that row. On OK, BitBtn5Click sums the rows, checks the output path and sets
 * the four totals before it calls Accept.
 */
#include "UnitJoin.h"

#include "FormBuild.h"
#include "OutputName.h"
#include "Platform.h"
#include "TimeOfDay.h"
#include "TimePicker.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <tuple>

using namespace FormBuild;

namespace {
const QString BadRange = QStringLiteral("Please reset start time and end time.");

QString timeText(int32_t seconds)
{
    return FormatTimeOfDay(SecondsToTime(seconds));
}

// Seconds of a row's time text; the dialog writes these texts itself, so they always read.
int32_t seconds(const QTreeWidgetItem *row, int column)
{
    double t = 0;
    ParseTimeOfDay(row->text(column), &t);
    return TimeToSeconds(t);
}

QToolButton *speedButton(QWidget *parent, const char *name, const QRect &r, const QString &tip)
{
    auto *b = named<QToolButton>(parent, name);
    b->setGeometry(r);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}
} // namespace

TFormJoin::TFormJoin(MclHandle engine, QWidget *parent)
    : TTaskDialog(engine, QStringLiteral("Join"), 393, 116, false, parent)
{
    setObjectName(QStringLiteral("FormJoin"));
    ListViewJoin = named<QTreeWidget>(this, "ListViewJoin");
    ListViewJoin->setGeometry(13, 12, 409, 96);
    QFont listFont;
    listFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    listFont.setPixelSize(11);
    ListViewJoin->setFont(listFont);
    ListViewJoin->setRootIsDecorated(false);
    ListViewJoin->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListViewJoin->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The row texts are data that seconds() and toInt() read back, so they must not be edited in
    // place.
    ListViewJoin->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewJoin->setColumnCount(JoinColumn::Count);
    ListViewJoin->setHeaderLabels({QStringLiteral("Source File List"), QStringLiteral("Duration"),
                                   QStringLiteral("StartTime"), QStringLiteral("EndTime"), QString(), QString()});
    ListViewJoin->header()->setStretchLastSection(false);
    ListViewJoin->setColumnWidth(JoinColumn::Source, 220);
    ListViewJoin->setColumnWidth(JoinColumn::Duration, 60);
    ListViewJoin->setColumnWidth(JoinColumn::Start, 65);
    ListViewJoin->setColumnWidth(JoinColumn::End, 60);
    // Hidden, not dropped: BitBtn6Click checks a new end against Length, and BitBtn5Click sums
    // both columns.
    ListViewJoin->setColumnHidden(JoinColumn::Length, true);
    ListViewJoin->setColumnHidden(JoinColumn::Frames, true);

    BitBtn1 = button(this, "BitBtn1", QStringLiteral("Insert File"), QRect(435, 13, 67, 25));
    BitBtn2 = button(this, "BitBtn2", QStringLiteral("Play"), QRect(435, 48, 67, 25));
    SpeedButton3 = speedButton(this, "SpeedButton3", QRect(435, 82, 23, 22), QStringLiteral("Up"));
    SpeedButton3->setArrowType(Qt::UpArrow);
    SpeedButton2 = speedButton(this, "SpeedButton2", QRect(457, 82, 23, 22), QStringLiteral("Down"));
    SpeedButton2->setArrowType(Qt::DownArrow);
    SpeedButton1 = speedButton(this, "SpeedButton1", QRect(479, 82, 23, 22), QStringLiteral("Remove"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));

    GroupBox3 = groupBox(this, "GroupBox3", QStringLiteral("Time Range"), QRect(512, 8, 105, 99));
    Label1 = label(GroupBox3, "Label1", QStringLiteral("Start"), 6, 24);
    Label3 = label(GroupBox3, "Label3", QStringLiteral("End"), 8, 49);
    DateTimePicker1 = named<TTimePicker>(GroupBox3, "DateTimePicker1");
    DateTimePicker1->setGeometry(32, 21, 67, 23);
    DateTimePicker2 = named<TTimePicker>(GroupBox3, "DateTimePicker2");
    DateTimePicker2->setGeometry(32, 46, 67, 23);
    BitBtn6 = button(GroupBox3, "BitBtn6", QStringLiteral("Set"), QRect(5, 73, 48, 22));
    BitBtn7 = button(GroupBox3, "BitBtn7", QStringLiteral("Default"), QRect(52, 73, 48, 22));

    const Footer foot = footer(this, {QStringLiteral("Output File:"), 315, QRect(83, 313, 446, 23), true, 345, QPoint(446, 358)});
    // Paired by position. BitBtn3, BitBtn5 and BitBtn4 share one type, so two of them swapped
    // would still compile and exchange, say, OK and Cancel.
    std::tie(Label2, Edit2, BitBtn3, Bevel1, BitBtn5, BitBtn4) =
        std::tie(foot.label, foot.edit, foot.browse, foot.bevel, foot.ok, foot.cancel);

    const OutputPanel *p = Panel;
    QWidget *order[] = {ListViewJoin, BitBtn1, BitBtn2, SpeedButton3, SpeedButton2, SpeedButton1,
                        DateTimePicker1, DateTimePicker2, BitBtn6, BitBtn7, p->r1, p->r2, p->r3,
                        p->r4, p->r6, p->r5, p->R11, p->r12, p->ComboBox1, p->ComboBox2,
                        p->ComboBox3, p->ComboBox4, p->ComboBox5, p->BitBtn8, p->ComboBox7,
                        p->ComboBox8, p->ComboBox9, p->RadioButton1, p->RadioButton2, Edit2,
                        BitBtn3, BitBtn5, BitBtn4};
    // Each call puts one control right behind its predecessor, so the pairs are linked from front
    // to back.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    AddTracksButton(358, BitBtn4);

    // Any change of the list: its rows, their texts or the selection.
    connect(ListViewJoin, &QTreeWidget::itemSelectionChanged, this, [this] { ListViewJoinChange(); });
    // The model's signals also come from changes made in code, and the handler runs at once,
    // inside the setText, insert or take call that causes them.
    QAbstractItemModel *model = ListViewJoin->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { ListViewJoinChange(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { ListViewJoinChange(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { ListViewJoinChange(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
}

// The texts must stand in the order of JoinColumn, since readers find them by column number.
// Duration is derived here: from 10 and to 70 give 60 seconds, "0:01:00". The range is taken as
// given, so the caller must pass 0 <= from < to <= length for a usable row.
QTreeWidgetItem *TFormJoin::AppendRow(const QString &source, int32_t from, int32_t to,
                                      int32_t length, int32_t frames)
{
    // All six texts are made before the row joins the list: a row never lacks one.
    auto *row = new QTreeWidgetItem(QStringList{source, timeText(to - from), timeText(from), timeText(to),
                                                timeText(length), QString::number(frames)});
    ListViewJoin->addTopLevelItem(row);
    return row;
}

// Walks the rows from the top, because the order of selectedItems() need not be the order of the
// list.
QTreeWidgetItem *TFormJoin::FirstSelected() const
{
    for (int i = 0; i < ListViewJoin->topLevelItemCount(); ++i)
        if (ListViewJoin->topLevelItem(i)->isSelected())
            return ListViewJoin->topLevelItem(i);
    return nullptr;
}

void TFormJoin::BitBtn1Click()
{
    const std::optional<SourceFacts> s = ChooseSource();
    if (!s)
        return;
    QTreeWidgetItem *row = AppendRow(s->path, 0, s->length, s->length, s->frames);
    DateTimePicker1->setSeconds(0);
    DateTimePicker2->setSeconds(s->length);
    row->setSelected(true);
    // Only the first source sets the panel's values and the output name; sources added to a list
    // that already has rows leave both as they are.
    if (ListViewJoin->topLevelItemCount() == 1) {
        Panel->SetSourceValues(s->width, s->height, s->frameRate);
        Edit2->setText(DefaultOutputName(s->path, QStringLiteral(".mpg")));
    }
}

void TFormJoin::BitBtn2Click()
{
    // Plays the whole source file, whatever range the row is cut to.
    if (const QTreeWidgetItem *row = FirstSelected())
        Platform::instance().openWithDefaultApp(row->text(JoinColumn::Source));
}

// Copies from the row to the pickers and never back, so it cannot set off the list signals that
// call it. With nothing selected both pickers go to zero.
void TFormJoin::ListViewJoinChange()
{
    if (const QTreeWidgetItem *row = FirstSelected()) {
        DateTimePicker1->setSeconds(seconds(row, JoinColumn::Start));
        DateTimePicker2->setSeconds(seconds(row, JoinColumn::End));
    } else {
        DateTimePicker1->setSeconds(0);
        DateTimePicker2->setSeconds(0);
    }
}

void TFormJoin::BitBtn6Click()
{
    QTreeWidgetItem *row = FirstSelected();
    if (!row)
        return;
    // Both pickers are read before the row is touched. The first setText below runs
    // ListViewJoinChange, which reloads the pickers from the row: with a row of 0 to 60 and
    // pickers at 10 and 20, the end picker jumps back to 60 as soon as Start is written.
    const int32_t start = DateTimePicker1->seconds();
    const int32_t end = DateTimePicker2->seconds();
    // The end may equal the whole length but not pass it, and an empty range is refused. For a
    // length of 60, 10 to 60 is accepted, while 10 to 61 and 10 to 10 are not.
    if (end > seconds(row, JoinColumn::Length) || end <= start) {
        Platform::instance().hint(this, BadRange);
        return;
    }
    row->setText(JoinColumn::Start, timeText(start));
    row->setText(JoinColumn::End, timeText(end));
    // Duration has to follow every change of Start or End, because BitBtn5Click sums this text and
    // does not subtract again.
    row->setText(JoinColumn::Duration, timeText(end - start));
}

void TFormJoin::BitBtn7Click()
{
    QTreeWidgetItem *row = FirstSelected();
    if (!row)
        return;
    const QString length = row->text(JoinColumn::Length);
    row->setText(JoinColumn::Start, timeText(0));
    row->setText(JoinColumn::End, length);
    row->setText(JoinColumn::Duration, length);
    // Needed even though a changed text reloads the pickers: if the row already has its whole
    // range, setText changes nothing and sends no signal, and times typed into the pickers would
    // stay.
    DateTimePicker1->setSeconds(0);
    DateTimePicker2->setSeconds(seconds(row, JoinColumn::Length));
}

// Moves one row by the given number of places; a move past either end of the list does nothing.
void TFormJoin::moveFirstSelected(int by)
{
    QTreeWidgetItem *row = FirstSelected();
    if (!row)
        return;
    const int from = ListViewJoin->indexOfTopLevelItem(row);
    const int to = from + by;
    if (to < 0 || to >= ListViewJoin->topLevelItemCount())
        return;
    // Taking the row out hands it to this method until the insert gives it back to the list. The
    // target index needs no correction for the gap: in A, B, C, moving A from 0 to 1 leaves B, C,
    // and inserting at 1 gives B, A, C.
    ListViewJoin->takeTopLevelItem(from);
    ListViewJoin->insertTopLevelItem(to, row);
    // A row loses its selection when it is taken out. Selecting it again lets repeated clicks go
    // on moving it and brings its range back into the pickers.
    row->setSelected(true);
}

void TFormJoin::SpeedButton3Click()
{
    moveFirstSelected(-1);
}

void TFormJoin::SpeedButton2Click()
{
    moveFirstSelected(1);
}

void TFormJoin::SpeedButton1Click()
{
    // Deleting an item also removes it from the tree, and selectedItems() returns a separate list,
    // so the loop is not disturbed by the rows that vanish. Each removal refreshes the pickers.
    qDeleteAll(ListViewJoin->selectedItems());
}

void TFormJoin::BitBtn3Click()
{
    const QString path = Panel->BrowseOutput(this, Edit2->text());
    if (!path.isEmpty())
        Edit2->setText(path);
}

void TFormJoin::ChangeOutput(const QString &ext)
{
    Edit2->setText(ChangeExtension(Edit2->text(), ext));
}

void TFormJoin::BitBtn5Click()
{
    FinishEditing();
    Platform &platform = Platform::instance();
    if (ListViewJoin->topLevelItemCount() == 0) {
        platform.hint(this, QStringLiteral("Please insert source file."));
        return;
    }
    // The sums go into locals first, so an OK that is refused below leaves the totals of the
    // dialog unchanged. They come from the row texts, not from the pickers: a time range counts
    // once it has been written to its row.
    int32_t realLen = 0;
    int32_t totalLen = 0;
    int32_t totalFrame = 0;
    for (int i = 0; i < ListViewJoin->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = ListViewJoin->topLevelItem(i);
        realLen += seconds(row, JoinColumn::Duration);
        totalLen += seconds(row, JoinColumn::Length);
        totalFrame += row->text(JoinColumn::Frames).toInt();
    }
    // Sources all shorter than half a second: no share of frames to estimate.
    if (totalLen == 0) {
        platform.hint(this, BadRange);
        return;
    }
    if (const QString problem = OutputPathProblem(Edit2->text(), MissingFolder::Allow); !problem.isEmpty()) {
        platform.hint(this, problem);
        return;
    }
    RealLen = realLen;
    TotalLen = totalLen;
    TotalFrame = totalFrame;
    // The frames are estimated from the share of time kept. Sources of 100 s with 2500 frames, cut
    // to 50 s, and 60 s with 1500 frames, kept whole, give 110 / 160 * 4000 = 2750. Without the
    // cast the integer division would give 0 for any cut list.
    RealFrame = RoundHalfEven(static_cast<double>(RealLen) / TotalLen * TotalFrame);
    Accept();
}

void TFormJoin::BitBtn4Click()
{
    done(mrCancel);
}

QString TFormJoin::TracksSource() const
{
    // The first row speaks for the whole join; an empty list gives an empty path.
    return ListViewJoin->topLevelItemCount() > 0 ? ListViewJoin->topLevelItem(0)->text(JoinColumn::Source) : QString();
}

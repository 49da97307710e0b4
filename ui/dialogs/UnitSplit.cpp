/*
 * Cuts one source into clips, with a row of controls for each clip in ClipRows. SpinEdit1 drives
 * the number of rows: each new value runs SpinEdit1Change, which adds or removes rows at the end
 * and then resizes the scrolled area. BitBtn1Click loads a source, keeps its length and frame
 * count in TotalLen and TotalFrame, and spreads even ranges and numbered output names over the
 * rows. On OK, BitBtn5Click marks each row as taken or skipped, asks about the skipped ones, and
 * computes RealLen and RealFrame from the rest before it calls Accept.
 */
#include "UnitSplit.h"

#include "FormBuild.h"
#include "OutputName.h"
#include "Platform.h"
#include "TimeOfDay.h"
#include "TimePicker.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>

#include <tuple>

using namespace FormBuild;

namespace {
// Distance between the tops of two rows. The first row is at 13, so the third is at 13 + 2 * 36 =
// 85; addRow and removeLastRow must step NextRowTop by the same amount.
constexpr int RowPitch = 36;
constexpr int RowsWidth = 580; // the scrolled content: the widest row and a margin
} // namespace

TFormSplit::TFormSplit(MclHandle engine, QWidget *parent)
    : TTaskDialog(engine, QStringLiteral("Split"), 393, 161, false, parent)
{
    setObjectName(QStringLiteral("FormSplit"));
    Label1 = label(this, "Label1", QStringLiteral("Source File:"), 15, 11);
    Edit1 = readOnlyEdit(this, "Edit1", QRect(78, 8, 282, 23));
    Label3 = label(this, "Label3", QStringLiteral("Split "), 366, 11);
    SpinEdit1 = named<QSpinBox>(this, "SpinEdit1");
    SpinEdit1->setGeometry(391, 9, 41, 24);
    SpinEdit1->setRange(1, 100);
    compactSpinBox(SpinEdit1);
    Label4 = label(this, "Label4", QStringLiteral("Clips"), 435, 11);
    BitBtn1 = button(this, "BitBtn1", QStringLiteral("Browse..."), QRect(470, 7, 70, 25));
    BitBtn2 = button(this, "BitBtn2", QStringLiteral("Play"), QRect(546, 7, 70, 25));
    ScrollBox1 = named<QScrollArea>(this, "ScrollBox1");
    ScrollBox1->setGeometry(14, 38, 603, 115);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget hands it to the scroll area. The area does not
    // size it, so placeEndMarker has to.
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("ClipRowsArea"));
    Label2 = named<QLabel>(m_rows, "Label2");
    Label2->setGeometry(272, 96, 3, 15);
    ScrollBox1->setWidget(m_rows);
    // No output row: each clip row has its own.
    const Footer foot = footer(this, {QString(), 0, QRect(), true, 0, QPoint(438, 359)});
    std::tie(BitBtn5, BitBtn4) = std::tie(foot.ok, foot.cancel);

    const OutputPanel *p = Panel;
    // The clip rows come in after BitBtn2 as they are added.
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    QWidget *order[] = {Edit1, SpinEdit1, BitBtn1, BitBtn2, p->r1, p->r2, p->r3,
                        p->r4, p->r6, p->r5, p->R11, p->r12, p->ComboBox1, p->ComboBox2,
                        p->ComboBox3, p->ComboBox4, p->ComboBox5, p->BitBtn8, p->ComboBox7,
                        p->ComboBox8, p->ComboBox9, p->RadioButton1, p->RadioButton2, BitBtn5, BitBtn4};
    // The chain is closed here without clip rows; addRow later slips its controls in between
    // BitBtn2 and p->r1.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    AddTracksButton(359, BitBtn4);

    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { SpinEdit1Change(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });

    // The range set above has already raised the value to 1, so this is a real change and its
    // signal builds the first two rows. It must stay after the connect and after m_rows, Label2
    // and BitBtn2 exist, as adding rows uses them.
    SpinEdit1->setValue(2);
}

// Adds clip k, counted from 1, below the last row. k must be the current number of rows plus one,
// because the caption and the "Tag" index are both made from it.
void TFormSplit::addRow(int k)
{
    const int y = NextRowTop;
    TClipRow row;
    // The label's last pixel is at x + width - 1. A label 45 wide would end at 60, so the check
    // below moves it to 54 - 45 = 9, where it ends at 53, short of "Start" at 56.
    row.ClipLabel = label(m_rows, "ClipLabel", QStringLiteral("Clip%1:").arg(k), 16, y);
    // "Clip100:" is wider than the room before "Start": it moves left rather than under it.
    if (row.ClipLabel->geometry().right() > 53)
        row.ClipLabel->move(std::max(0, 54 - row.ClipLabel->width()), y);
    row.StartLabel = label(m_rows, "StartLabel", QStringLiteral("Start"), 56, y);
    row.StartPicker = named<TTimePicker>(m_rows, "StartPicker");
    row.StartPicker->setGeometry(85, y - 3, 67, 22);
    row.EndLabel = label(m_rows, "EndLabel", QStringLiteral("End"), 157, y);
    row.EndPicker = named<TTimePicker>(m_rows, "EndPicker");
    row.EndPicker->setGeometry(181, y - 3, 67, 22);
    row.OutputLabel = label(m_rows, "OutputLabel", QStringLiteral("Output File"), 268, y);
    row.OutputEdit = readOnlyEdit(m_rows, "OutputEdit", QRect(333, y - 3, 175, 22));
    row.BrowseButton = button(m_rows, "BrowseButton", QStringLiteral("Browse"), QRect(511, y - 3, 60, 24));
    row.BrowseButton->setProperty("Tag", k - 1);
    // The button is captured by value, since row is a local that is gone when the click comes.
    connect(row.BrowseButton, &QPushButton::clicked, this, [this, b = row.BrowseButton] { OnBrowse(b); });
    // Children added to a parent that is already visible stay hidden until they are shown, which
    // is the case for rows added while the dialog is open.
    for (QWidget *w : {static_cast<QWidget *>(row.ClipLabel), static_cast<QWidget *>(row.StartLabel),
                       static_cast<QWidget *>(row.EndLabel), static_cast<QWidget *>(row.OutputLabel)})
        w->show();
    // Keyboard order: through the row, and from the previous row's last control.
    QWidget *previous = ClipRows.isEmpty() ? static_cast<QWidget *>(BitBtn2) : ClipRows.last().BrowseButton;
    for (QWidget *w : {static_cast<QWidget *>(row.StartPicker), static_cast<QWidget *>(row.EndPicker),
                       static_cast<QWidget *>(row.OutputEdit), static_cast<QWidget *>(row.BrowseButton)}) {
        w->show();
        // Puts w directly behind previous and leaves what followed previous behind w, so the last
        // row's button still leads on to the output panel.
        setTabOrder(previous, w);
        previous = w;
    }
    ClipRows.append(row);
    NextRowTop += RowPitch;
}

// Only the last row may go: removing one from the middle would leave the captions and "Tag"
// indexes of later rows wrong. The list must not be empty. Deleting each control also takes it out
// of m_rows and out of the keyboard order.
void TFormSplit::removeLastRow()
{
    const TClipRow row = ClipRows.takeLast();
    delete row.ClipLabel;
    delete row.StartLabel;
    delete row.EndLabel;
    delete row.StartPicker;
    delete row.EndPicker;
    delete row.OutputLabel;
    delete row.OutputEdit;
    delete row.BrowseButton;
    NextRowTop -= RowPitch;
}

// Must run after each change in the number of rows, since the scroll range follows the size of
// m_rows. With two rows NextRowTop is 85, and the marker's height of 15 makes the content 100
// high.
void TFormSplit::placeEndMarker()
{
    Label2->move(272, NextRowTop);
    m_rows->resize(RowsWidth, NextRowTop + Label2->height());
}

void TFormSplit::SpinEdit1Change()
{
    // A cleared field is not a new count, so the rows and what they hold are kept while a number
    // is being typed.
    if (SpinEdit1->text().isEmpty())
        return;
    const int n = SpinEdit1->value();
    const int rows = static_cast<int>(ClipRows.size());
    if (n == rows)
        return;
    // At most one of the two loops runs. Going from 2 to 4 adds clips 3 and 4; going from 4 to 1
    // removes three. Rows that remain keep their ranges and paths, as nothing is spread anew here.
    for (int k = rows + 1; k <= n; ++k)
        addRow(k);
    for (int k = rows; k > n; --k)
        removeLastRow();
    placeEndMarker();
}

void TFormSplit::BitBtn1Click()
{
    const std::optional<SourceFacts> s = ChooseSource();
    if (!s)
        return;
    Edit1->setText(s->path);
    const QString base = DefaultOutputName(s->path, QString());
    TotalFrame = s->frames;
    TotalLen = s->length;

    // Never more clips than rows: the spin box may hold a value its rows have not caught up with.
    const int n = std::min(SpinEdit1->value(), static_cast<int>(ClipRows.size()));
    if (n >= 1) {
        // Even length of a clip in whole seconds. For 11 s in 3 clips, 3.67 rounds to 4 and the
        // ranges are 0 to 4, 4 to 8 and 8 to 11, the last one cut at TotalLen. For 1 s in 2 clips,
        // 0.5 rounds to 0 and is raised to 1, so that the first clip is not empty.
        int32_t step = RoundHalfEven(static_cast<double>(TotalLen) / n);
        if (step == 0)
            step = 1;
        for (int i = 1; i <= n; ++i) {
            const TClipRow &row = ClipRows[i - 1];
            row.OutputEdit->setText(base + QStringLiteral("(%1).mpg").arg(i));
            // Moves the cursor to the end without selecting, so a path too long for the field
            // shows its file name.
            row.OutputEdit->end(false);
            row.StartPicker->setSeconds((i - 1) * step);
            if (TotalLen > i * step) {
                row.EndPicker->setSeconds(i * step);
            } else {
                row.EndPicker->setSeconds(TotalLen);
                // The source is used up: a further clip would start at or after its end.
                break;
            }
        }
    }
    Panel->SetSourceValues(s->width, s->height, s->frameRate);
}

void TFormSplit::BitBtn2Click()
{
    if (!Edit1->text().isEmpty())
        Platform::instance().openWithDefaultApp(Edit1->text());
}

void TFormSplit::OnBrowse(QObject *sender)
{
    bool ok = false;
    // A null sender gives -1, and a sender without a numeric "Tag" leaves ok false; both are
    // ignored, as is an index with no row.
    const int index = sender ? sender->property("Tag").toInt(&ok) : -1;
    if (!ok || index < 0 || index >= ClipRows.size())
        return;
    const TClipRow &row = ClipRows[index];
    const QString path = Panel->BrowseOutput(this, row.OutputEdit->text());
    if (!path.isEmpty())
        row.OutputEdit->setText(path);
}

void TFormSplit::ChangeOutput(const QString &ext)
{
    for (const TClipRow &row : ClipRows) {
        if (row.OutputEdit->text().isEmpty())
            break;
        row.OutputEdit->setText(ChangeExtension(row.OutputEdit->text(), ext));
        row.OutputEdit->end(false);
    }
}

void TFormSplit::BitBtn5Click()
{
    FinishEditing();
    Platform &platform = Platform::instance();
    if (Edit1->text().isEmpty()) {
        platform.hint(this, QStringLiteral("Please indicate source file."));
        return;
    }
    QString errors;
    bool anyGood = false;
    for (qsizetype i = 0; i < ClipRows.size(); ++i) {
        TClipRow &row = ClipRows[i];
        const int32_t start = row.StartPicker->seconds();
        const int32_t end = row.EndPicker->seconds();
        // For a source of 60 s, 20 to 40 and 50 to 60 are good, while 50 to 70 and 40 to 40 are
        // not. A row without an output path is bad whatever its times.
        const bool good = end > start && end <= TotalLen && !row.OutputEdit->text().isEmpty();
        // Written for each row on each OK, so a mark from an earlier attempt cannot survive.
        row.SkipMark = good ? 0 : 1;
        anyGood = anyGood || good;
        if (!good)
            errors += QStringLiteral("Clip%1,").arg(i + 1);
    }
    if (!anyGood) {
        platform.hint(this, QStringLiteral("Please reset start time, end time, output file name of clips."));
        return;
    }
    for (qsizetype i = 0; i < ClipRows.size(); ++i) {
        // Skipped rows are passed over, as their path may be empty and will not be used.
        if (ClipRows[i].SkipMark != 0)
            continue;
        if (const QString problem = OutputPathProblem(ClipRows[i].OutputEdit->text(), MissingFolder::Allow); !problem.isEmpty()) {
            platform.hint(this, QStringLiteral("Clip%1: ").arg(i + 1) + problem);
            return;
        }
    }
    if (!errors.isEmpty()) {
        // Drops the comma after the last name: "Clip2,Clip4," becomes "Clip2,Clip4". Declining the
        // question keeps the dialog open for corrections.
        errors.chop(1);
        if (!platform.confirm(this, errors + QStringLiteral(" Setting Error, Ignore them?")))
            return;
    }
    // Sums the taken clips only. Overlapping clips count in full, so the sum can exceed TotalLen:
    // 0 to 60 and 40 to 100 give 120.
    RealLen = 0;
    for (const TClipRow &row : ClipRows)
        if (row.SkipMark == 0)
            RealLen += row.EndPicker->seconds() - row.StartPicker->seconds();
    // A good clip ends within the source, after its start: TotalLen is at least 1 here.
    RealFrame = RoundHalfEven(static_cast<double>(RealLen) / TotalLen * TotalFrame);
    Accept();
}

void TFormSplit::BitBtn4Click()
{
    done(mrCancel);
}

QString TFormSplit::TracksSource() const
{
    return Edit1->text();
}

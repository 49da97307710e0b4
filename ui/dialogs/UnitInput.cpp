/*
 * Edits one Convert task: a source, a time range within it, the output settings and the output
 * file. Browse and OpenSource both end in useSource, which stores the source's length and frame
 * count and resets the range to the whole file. The Set and Default buttons only refresh the
 * duration label and the pickers. OK checks the source, the range and the output path in that
 * order, then derives RealLen and RealFrame before accepting.
 */
#include "UnitInput.h"

#include "FormBuild.h"
#include "OutputName.h"
#include "Platform.h"
#include "TimeOfDay.h"
#include "TimePicker.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <tuple>

using namespace FormBuild;

namespace {
const QString BadRange = QStringLiteral("Please reset start time and end time.");
}

TFormInput::TFormInput(MclHandle engine, QWidget *parent)
    : TTaskDialog(engine, QStringLiteral("Convert"), 353, 80, true, parent)
{
    setObjectName(QStringLiteral("FormInput"));
    Label1 = label(this, "Label1", QStringLiteral("Source File:"), 16, 12);
    Edit1 = readOnlyEdit(this, "Edit1", QRect(80, 8, 367, 23));
    BitBtn1 = button(this, "BitBtn1", QStringLiteral("Browse..."), QRect(455, 7, 75, 25));
    BitBtn2 = button(this, "BitBtn2", QStringLiteral("Play"), QRect(538, 7, 75, 25));

    GroupBox3 = groupBox(this, "GroupBox3", QStringLiteral("Time Range"), QRect(85, 34, 531, 42));
    Label6 = label(GroupBox3, "Label6", QStringLiteral("Duration:"), 15, 19);
    Label7 = label(GroupBox3, "Label7", QStringLiteral("00:00:00 "), 69, 20);
    Label3 = label(GroupBox3, "Label3", QStringLiteral("StartTime"), 125, 19);
    DateTimePicker1 = named<TTimePicker>(GroupBox3, "DateTimePicker1");
    DateTimePicker1->setGeometry(178, 14, 67, 22);
    Label4 = label(GroupBox3, "Label4", QStringLiteral("EndTime"), 252, 19);
    DateTimePicker2 = named<TTimePicker>(GroupBox3, "DateTimePicker2");
    DateTimePicker2->setGeometry(302, 14, 67, 22);
    btnSetTime = button(GroupBox3, "btnSetTime", QStringLiteral("Set"), QRect(388, 14, 60, 22));
    BitBtn7 = button(GroupBox3, "BitBtn7", QStringLiteral("Default"), QRect(447, 14, 60, 22));

    const Footer foot = footer(this, {QStringLiteral("Output File:"), 278, QRect(83, 274, 451, 23), true, 307, QPoint(446, 321)});
    std::tie(Label2, Edit2, BitBtn3, Bevel1, BitBtn5, BitBtn4) =
        std::tie(foot.label, foot.edit, foot.browse, foot.bevel, foot.ok, foot.cancel);

    const OutputPanel *p = Panel;
    QWidget *order[] = {Edit1, BitBtn1, BitBtn2, p->r1, p->r2, p->r3, p->r4, p->r6, p->r5,
                        p->R11, p->r12, p->ComboBox1, p->ComboBox2, p->ComboBox3, p->ComboBox4,
                        Edit2, BitBtn3, BitBtn5, BitBtn4, p->ComboBox5, p->BitBtn8, p->ComboBox7,
                        p->ComboBox8, p->ComboBox9, p->RadioButton1, p->RadioButton2,
                        DateTimePicker1, DateTimePicker2, btnSetTime, BitBtn7};
    // Chains neighbours in the array, so its order is the keyboard order: the time range controls
    // come last although they sit near the top.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    AddTracksButton(321, BitBtn7);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(btnSetTime, &QPushButton::clicked, this, [this] { btnSetTimeClick(); });
    connect(BitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
}

void TFormInput::BitBtn1Click()
{
    useSource(ChooseSource());
}

void TFormInput::OpenSource(const QString &path)
{
    useSource(ProbeChosenSource(path));
}

void TFormInput::useSource(const std::optional<SourceFacts> &s)
{
    // No value means no source was obtained; the previous source, range and output name all stay.
    if (!s)
        return;
    Edit1->setText(s->path);
    TotalLen = s->length;
    TotalFrame = s->frames;
    showLength(TotalLen);
    // The range is set back to the whole source, since times picked for an earlier one may lie
    // beyond its end.
    DateTimePicker1->setSeconds(0);
    DateTimePicker2->setSeconds(TotalLen);
    Panel->SetSourceValues(s->width, s->height, s->frameRate);
    // Replaces whatever the output box held, including a name typed by hand.
    Edit2->setText(DefaultOutputName(s->path, QStringLiteral(".mpg")));
}

void TFormInput::showLength(int32_t seconds)
{
    Label7->setText(FormatTimeOfDay(SecondsToTime(seconds)));
    // The label is placed by coordinates, not by a layout, so it has to be resized to its new text
    // here.
    Label7->adjustSize();
}

void TFormInput::BitBtn2Click()
{
    if (!Edit1->text().isEmpty())
        Platform::instance().openWithDefaultApp(Edit1->text());
}

// The end may equal the source length but not the start. For a 90 second source, 0 to 90 passes,
// while 30 to 30 and 0 to 91 fail.
bool TFormInput::rangeIsGood() const
{
    const int32_t start = DateTimePicker1->seconds();
    const int32_t end = DateTimePicker2->seconds();
    return end <= TotalLen && end > start;
}

void TFormInput::btnSetTimeClick()
{
    if (!rangeIsGood()) {
        Platform::instance().hint(this, BadRange);
        return;
    }
    // Only the label changes; the task's length is worked out when OK is pressed, so using Set is
    // optional.
    showLength(DateTimePicker2->seconds() - DateTimePicker1->seconds());
}

void TFormInput::BitBtn7Click()
{
    showLength(TotalLen);
    DateTimePicker1->setSeconds(0);
    DateTimePicker2->setSeconds(TotalLen);
}

void TFormInput::BitBtn3Click()
{
    const QString path = Panel->BrowseOutput(this, Edit2->text());
    if (!path.isEmpty())
        Edit2->setText(path);
}

void TFormInput::ChangeOutput(const QString &ext)
{
    Edit2->setText(ChangeExtension(Edit2->text(), ext));
}

void TFormInput::BitBtn5Click()
{
    // Comes ahead of the checks because they read the pickers and the output box.
    FinishEditing();
    if (Edit1->text().isEmpty()) {
        Platform::instance().hint(this, QStringLiteral("Please indicate the source file name."));
        return;
    }
    if (!rangeIsGood()) {
        Platform::instance().hint(this, BadRange);
        return;
    }
    if (const QString problem = OutputPathProblem(Edit2->text(), MissingFolder::Allow); !problem.isEmpty()) {
        Platform::instance().hint(this, problem);
        return;
    }
    // Set may not have been pressed since the pickers last changed, so the label is brought up to
    // date before it is read.
    showLength(DateTimePicker2->seconds() - DateTimePicker1->seconds());
    // The label's text is what the task's duration is read from, so read it back.
    double length = 0;
    ParseTimeOfDay(Label7->text(), &length);
    RealLen = TimeToSeconds(length);
    // Scales the frame count by the chosen share of the source: 30 of 120 seconds with 3000 frames
    // gives 0.25 * 3000 = 750. The cast avoids an integer division, which would give 0 for any
    // partial range. TotalLen cannot be 0 here, since rangeIsGood() requires it to reach an end
    // that is greater than the start.
    RealFrame = RoundHalfEven(static_cast<double>(RealLen) / TotalLen * TotalFrame);
    Accept();
}

void TFormInput::BitBtn4Click()
{
    done(mrCancel);
}

QString TFormInput::TracksSource() const
{
    // Empty until a source has been chosen.
    return Edit1->text();
}

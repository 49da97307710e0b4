/*
 * Carries a task record into its dialog and back in two halves: settings with source facts, and
 * items. The first half goes through TTaskDialog and its panel, which the three dialogs share; the
 * second has a branch for each dialog, because their source controls differ. Text that has to be
 * parsed is read before the record is changed, and text that cannot be read ends in a throw.
 * CopyTask() gives callers a separate record to write into.
 */
#include "TaskTransfer.h"

#include "FwError.h"
#include "OutputSettings.h"
#include "TimeOfDay.h"
#include "TimePicker.h"
#include "UnitInput.h"
#include "UnitJoin.h"
#include "UnitSplit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// The three task dialogs, tried in this order; anything else is no task dialog.
TTaskDialog *taskDialog(QDialog *dialog)
{
    if (auto *d = qobject_cast<TFormSplit *>(dialog))
        return d;
    if (auto *d = qobject_cast<TFormJoin *>(dialog))
        return d;
    if (auto *d = qobject_cast<TFormInput *>(dialog))
        return d;
    return nullptr;
}

// The dialogs read and write numbers with "." whatever the locale.
QString rateText(double rate)
{
    // A double keeps 15 significant digits of a decimal text, so 23.976 comes back as "23.976"
    // without stray digits, and 25.0 reads "25".
    return QString::number(rate, 'g', 15);
}

// Seconds of a time text that the Join dialog wrote.
int32_t cellSeconds(const QTreeWidgetItem *row, int column)
{
    double t = 0;
    // A cell that cannot be read throws instead of giving 0, which would pass for a real time.
    // FormToItems() counts on this to stop before it replaces any items.
    if (!ParseTimeOfDay(row->text(column), &t))
        throw FwError(QStringLiteral("'%1' is not a valid time").arg(row->text(column)));
    return TimeToSeconds(t);
}

} // namespace

void DataToForm(QDialog *dialog, const TTaskInfo &task)
{
    TTaskDialog *d = taskDialog(dialog);
    if (!d)
        return;
    OutputPanel *p = d->Panel;
    p->ShowSettings(TaskSettings(task));
    // The source facts go to two places: into the dialog's fields, from which FormToData() takes
    // them back, and as text into the panel's entries.
    d->SourceX = task.SourceX;
    d->SourceY = task.SourceY;
    d->SourceFramerate = task.SourceFramerate;
    p->SetSourceEntries(QString::number(task.SourceX), QString::number(task.SourceY),
                        rateText(task.SourceFramerate));
    d->TotalFrame = task.TotalFrame;
    d->TotalLen = task.TotalLen;
    d->SetTrackChoice(task.AudioTrack, task.SubtitleTrack, task.AudioTracks, task.SubtitleStreams);
}

void FormToData(QDialog *dialog, TTaskInfo &task)
{
    TTaskDialog *d = taskDialog(dialog);
    if (!d)
        return;
    // Read whole before anything is written: a bad number leaves the record as it was.
    const OutputSettings settings = d->Panel->Settings();
    // Worked out here and not in its assignment below, because a length of 24 hours or more
    // throws.
    const double duration = SecondsToTime(d->RealLen);
    ApplySettings(task, settings);
    task.AudioTrack = d->AudioTrack;
    task.SubtitleTrack = d->SubtitleTrack;
    task.AudioTracks = d->AudioTracks;
    task.SubtitleStreams = d->SubtitleStreams;
    task.SourceX = d->SourceX;
    task.SourceY = d->SourceY;
    task.SourceFramerate = d->SourceFramerate;
    task.Duration = duration;
    task.RealFrame = d->RealFrame;
    task.TotalLen = d->TotalLen;
    task.TotalFrame = d->TotalFrame;
}

void ItemsToForm(QDialog *dialog, const TTaskInfo &task)
{
    // The branches below use the first item, and Join selects the first row, so a task without
    // items leaves the dialog as it is.
    if (task.Items.empty())
        return;
    if (auto *split = qobject_cast<TFormSplit *>(dialog)) {
        split->SpinEdit1->setValue(static_cast<int>(task.Items.size()));
        // setValue() sends no signal when the box already holds that count, so the handler is
        // called by hand before ClipRows is read.
        split->SpinEdit1Change();
        // The clips of a Split share one source, as FormToItems() writes them, so the first item
        // speaks for all.
        split->Edit1->setText(task.Items.front()->Source);
        // The spin box stops at 100 clips; a longer list (never written by this program) shows
        // its first 100.
        const size_t rows = std::min(task.Items.size(), static_cast<size_t>(split->ClipRows.size()));
        for (size_t i = 0; i < rows; ++i) {
            const TItemInfo &item = *task.Items[i];
            const TClipRow &row = split->ClipRows[static_cast<qsizetype>(i)];
            row.OutputEdit->setText(item.Dest);
            row.StartPicker->setSeconds(item.FromTime);
            row.EndPicker->setSeconds(item.ToTime);
        }
    } else if (auto *join = qobject_cast<TFormJoin *>(dialog)) {
        // A Join is the other way round: each row has its own source, and all items carry the same
        // Dest.
        join->Edit2->setText(task.Items.front()->Dest);
        for (const auto &item : task.Items)
            join->AppendRow(item->Source, item->FromTime, item->ToTime, item->TimeLen, item->FrameLen);
        join->ListViewJoin->topLevelItem(0)->setSelected(true);
    } else if (auto *input = qobject_cast<TFormInput *>(dialog)) {
        const TItemInfo &item = *task.Items.front();
        input->Edit1->setText(item.Source);
        input->Edit2->setText(item.Dest);
        input->Label7->setText(FormatTimeOfDay(task.Duration));
        input->Label7->adjustSize();
        input->DateTimePicker1->setSeconds(item.FromTime);
        input->DateTimePicker2->setSeconds(item.ToTime);
    }
}

void FormToItems(QDialog *dialog, TTaskInfo &task)
{
    if (auto *split = qobject_cast<TFormSplit *>(dialog)) {
        task.Items.clear();
        for (const TClipRow &row : split->ClipRows) {
            // Skipped clips leave no gap: 5 rows with the second skipped give 4 items, and the
            // third row becomes item 1. An item's index is therefore not always its row.
            if (row.SkipMark != 0)
                continue;
            auto item = std::make_unique<TItemInfo>();
            item->Source = split->Edit1->text();
            item->Dest = row.OutputEdit->text();
            item->FromTime = row.StartPicker->seconds();
            item->ToTime = row.EndPicker->seconds();
            // A clip is not marked full even when its times span the whole source.
            item->IsFull = false;
            task.Items.push_back(std::move(item));
        }
    } else if (auto *join = qobject_cast<TFormJoin *>(dialog)) {
        // Read every row before touching the record, so a bad text leaves the items whole.
        std::vector<std::unique_ptr<TItemInfo>> items;
        const QTreeWidget *list = join->ListViewJoin;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = list->topLevelItem(i);
            auto item = std::make_unique<TItemInfo>();
            item->Source = row->text(JoinColumn::Source);
            item->Dest = join->Edit2->text();
            item->FromTime = cellSeconds(row, JoinColumn::Start);
            item->ToTime = cellSeconds(row, JoinColumn::End);
            // Full means that the chosen length equals the file's duration, both compared in whole
            // seconds.
            item->IsFull = cellSeconds(row, JoinColumn::Length) == cellSeconds(row, JoinColumn::Duration);
            item->TimeLen = cellSeconds(row, JoinColumn::Length);
            item->FrameLen = ReadInteger(row->text(JoinColumn::Frames));
            items.push_back(std::move(item));
        }
        // The old items are freed here, so pointers to them taken earlier are no longer valid.
        task.Items = std::move(items);
    } else if (auto *input = qobject_cast<TFormInput *>(dialog)) {
        // A new record has no item yet. An edited one keeps its own, so fields not set below, such
        // as TimeLen and FrameLen, survive.
        if (task.Items.empty())
            task.Items.push_back(std::make_unique<TItemInfo>());
        TItemInfo &item = *task.Items.front();
        item.Source = input->Edit1->text();
        item.Dest = input->Edit2->text();
        item.FromTime = input->DateTimePicker1->seconds();
        item.ToTime = input->DateTimePicker2->seconds();
        // A selection as long as the source or longer counts as full.
        item.IsFull = input->RealLen >= input->TotalLen;
    }
}

// A null dialog gives 0 too, since qobject_cast passes null through.
int32_t DialogTaskKind(const QDialog *dialog)
{
    if (qobject_cast<const TFormSplit *>(dialog))
        return TaskSplit;
    if (qobject_cast<const TFormJoin *>(dialog))
        return TaskJoin;
    if (qobject_cast<const TFormInput *>(dialog))
        return TaskConvert;
    return 0;
}

// Copied field by field, because the items are held by unique_ptr and the record cannot be copied
// whole. A field added to TTaskInfo has to be added here as well, or the copy loses it.
std::unique_ptr<TTaskInfo> CopyTask(const TTaskInfo &task)
{
    auto copy = std::make_unique<TTaskInfo>();
    copy->ConvertTo = task.ConvertTo;
    copy->Codec = task.Codec;
    copy->TV = task.TV;
    copy->X = task.X;
    copy->Y = task.Y;
    copy->Framerate = task.Framerate;
    copy->Quality = task.Quality;
    copy->RealFrame = task.RealFrame;
    copy->Duration = task.Duration;
    copy->TotalLen = task.TotalLen;
    copy->TotalFrame = task.TotalFrame;
    copy->Task = task.Task;
    // Each item is duplicated, so changes to the copy's items do not reach the original.
    for (const auto &item : task.Items)
        copy->Items.push_back(std::make_unique<TItemInfo>(*item));
    copy->SourceX = task.SourceX;
    copy->SourceY = task.SourceY;
    copy->SourceFramerate = task.SourceFramerate;
    copy->AudioTrack = task.AudioTrack;
    copy->SubtitleTrack = task.SubtitleTrack;
    copy->AudioTracks = task.AudioTracks;
    copy->SubtitleStreams = task.SubtitleStreams;
    copy->VideoBitRate = task.VideoBitRate;
    return copy;
}

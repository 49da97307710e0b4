// The bridge between a task record and the dialog that sets it up: the output settings and the
// source facts (DataToForm, FormToData) and the task's items (ItemsToForm, FormToItems), for the
// Convert (TFormInput), Split (TFormSplit) and Join (TFormJoin) dialogs. Any other dialog is
// left alone.
//
// Adding: exec, then on OK FormToData into a new record, set Task, FormToItems.
// Editing: DataToForm, ItemsToForm, exec, then on OK FormToData and FormToItems.
#pragma once

#include "TaskInfo.h"

#include <cstdint>
#include <memory>

class QDialog;

// Fills the dialog from the record: the panel shows the record's settings (the target and TV
// buttons first, whose handlers set presets, extension and codec list; the record's own sizes,
// rate, quality and codec over those), then the source facts.
void DataToForm(QDialog *dialog, const TTaskInfo &task);

// Fills the record from an accepted dialog: the panel's settings by the one rule every task is
// built by (ApplySettings), then the source facts and lengths. Throws FwError when a size or rate
// text is not a number ("'x' is not a valid integer value") or the selected length is 24 hours
// or more ("Invalid argument to time encode"), before anything is written; FormToItems can still
// refuse later, so callers write into a copy (CopyTask) and keep it only when both succeed.
void FormToData(QDialog *dialog, TTaskInfo &task);

// Puts the task's items into the dialog's source controls (editing only, after DataToForm).
void ItemsToForm(QDialog *dialog, const TTaskInfo &task);

// Takes the dialog's source controls into the task's items: a Convert task's one item is made
// or updated in place; Split and Join items are made anew (skipped clips make none).
void FormToItems(QDialog *dialog, TTaskInfo &task);

// The Task value of the dialog's kind: TaskConvert, TaskSplit or TaskJoin; 0 for other forms.
int32_t DialogTaskKind(const QDialog *dialog);

// A copy of the record with copies of its items.
std::unique_ptr<TTaskInfo> CopyTask(const TTaskInfo &task);

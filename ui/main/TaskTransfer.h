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

// Fills the dialog from the record. The target and TV buttons are selected first, which runs
// their handlers (presets, extension, codec list); the record's own sizes, rate, quality and
// codec then go over those defaults.
void DataToForm(QDialog *dialog, const TTaskInfo &task);

// Fills the record from an accepted dialog. Throws FwError when a size or rate text is not a
// number ("'x' is not a valid integer value") or the selected length is 24 hours or more
// ("Invalid argument to time encode"); the record is then partly written, so callers write
// into a copy (CopyTask) and keep it only when this and FormToItems succeed.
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

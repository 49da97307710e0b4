// Make Disc: the queue's DVD, VCD or SVCD tasks chosen for a disc, how much of it they fill,
// Fit (their picture rates set to fill it), and the image: made at once from finished outputs,
// or queued to be made when the queue has converted its titles.
#pragma once

#include "DiscAuthor.h"
#include "DiscFit.h"
#include "QueuedDisc.h"
#include "TaskTable.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class RunnerView;
struct ConvertState;
class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

// A fit in force: the tasks (by record) it covers and the disc, so that the rates of those still
// waiting are corrected as each one finishes.
struct DiscPlan {
    DiscTarget target = DiscTarget::Dvd;
    DiscCapacity capacity;
    bool menu = true;
    std::vector<const TTaskInfo *> tasks; // in queue order
    // Titles made by tasks that are no longer in the queue (completed before a restart).
    std::vector<DiscFitTask> finished;
};

// The tasks Make Disc offers for a target: Convert, Join and Split tasks of that target.
bool DiscTaskFor(const TTaskInfo *task, DiscTarget target);
// The fit's view of a task: its length, rate and, once completed, the size of its output (a
// Split's clips together: they share the task's one rate).
DiscFitTask DiscTaskOf(const TaskTable &table, const TTaskInfo *task);
// The titles a task gives the disc: its output, or one per clip of a Split.
std::vector<DiscTitle> DiscTitlesOf(const TTaskInfo &task, DiscTarget target);
// The outputs that name a task in the disc file.
QStringList DiscOutputsOf(const TTaskInfo &task);
// Works the plan's rates out again from the outputs finished so far and writes them into the
// records still waiting. True when a rate changed (the queue is to be saved).
bool RefitWaiting(TaskTable &table, const DiscPlan &plan);

// The disc waiting in the queue, its tasks found in the table, its file and its authoring
// when the queue runs. The main window owns one; Make Disc shows and changes it.
class DiscQueue final {
public:
    DiscQueue(TaskTable &table, QString path);
    DiscQueue(const DiscQueue &) = delete;
    DiscQueue &operator=(const DiscQueue &) = delete;

    const QString &path() const { return m_path; }
    // Reads the file once the task list is loaded. A damaged file, or one whose tasks are not
    // in the queue any more, is ignored (and left for the next save to replace).
    void load();
    // Writes the file when the disc changed since the last write (a task's output renamed
    // counts); nothing before load() or set().
    void save();

    const std::optional<QueuedDisc> &disc() const { return m_disc; }
    // Its tasks in title order; null for one that is no longer in the list but was converted
    // (completed tasks are not saved with the list), known by its files.
    const std::vector<const TTaskInfo *> &tasks() const { return m_tasks; }
    // Queues the disc (replacing one queued before) and saves it.
    void set(QueuedDisc disc, std::vector<const TTaskInfo *> tasks);
    void remove();
    // The fit in force for its waiting tasks, when Fit was applied to it.
    std::optional<DiscPlan> fitPlan() const;

    // Why the disc cannot be made now: a task still to run (waiting), or one that failed, was
    // stopped or was removed (blocked). Empty when every task is Completed.
    QString waitingFor() const;
    QString blockedBy() const;
    // Execute would make it now.
    bool due() const { return m_disc && m_disc->failure.isEmpty() && !m_author && blockedBy().isEmpty() && waitingFor().isEmpty(); }
    // One line for the user: what is queued and where it stands.
    QString summary() const;
    // The job for DiscAuthor, its titles from the tasks as they are now.
    DiscJob job() const;

    // Called by the queue runner between tasks: authors the disc when every task it needs is
    // Completed, showing its progress in `view`; says why when one of them failed.
    void runDue(RunnerView &view, const ConvertState &state);
    // Stop or Abort: the authoring under way ends, leaving nothing of the image.
    void abort();
    bool authoring() const { return m_author != nullptr; }

private:
    int rowOf(const TTaskInfo *task) const;
    // The disc's record of each task brought up to date from the task (outputs, lengths, done).
    void refresh();
    // Title i is converted: its task Completed, or gone from the queue after it was.
    bool finished(size_t i) const;
    // Once every title is converted: a fitted disc that would end under 97 % has its titles
    // that used their whole rate put back to Waiting at the rate that fills it. True when
    // there are such titles.
    bool topUp();

    TaskTable m_table;
    QString m_path;
    bool m_loaded = false;
    QByteArray m_written;
    std::optional<QueuedDisc> m_disc;
    std::vector<const TTaskInfo *> m_tasks;
    DiscAuthor *m_author = nullptr; // the authoring under way
};

class TFormDisc final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormDisc)
public:
    // queue: where Make Image puts a disc whose titles are not converted yet; without one, it
    // asks to run the queue first.
    TFormDisc(TaskTable &table, QWidget *owner = nullptr, DiscQueue *queue = nullptr);

    // The fit the user applied with Fit, if any.
    const std::optional<DiscPlan> &appliedPlan() const { return m_applied; }

    QComboBox *cbTarget;
    QListWidget *lbTasks;
    QComboBox *cbSize;
    QSpinBox *seChapters;
    QCheckBox *chMenu;
    QLineEdit *edImage;
    QPushButton *btnBrowse;
    QProgressBar *pbFill;
    QPushButton *btnFit;
    QPushButton *btnMake;
    QPushButton *btnClose;
    QLabel *lQueued;           // the disc waiting in the queue, if any
    QPushButton *btnRemoveQueued;

    void refresh();   // the task list for the target, then the fill bar
    void showFill();  // the bar for the tasks ticked
    void fitClick();
    void makeClick();
    void showQueued();

private:
    std::optional<DiscPlan> plan(QString *why) const;

    TaskTable &m_table;
    DiscQueue *m_queue;
    std::optional<DiscPlan> m_applied;
};

// The disc waiting in the queue, without widgets: its plan, the fit of its titles' rates, the
// corrections as titles finish, its file beside the task list and its authoring when the queue
// has converted its titles. The Make Disc dialog shows and edits it; framewell-cli disc runs
// it through the same task records.
#pragma once

#include "DiscAuthor.h"
#include "DiscFit.h"
#include "QueuedDisc.h"
#include "TaskTable.h"

#include <functional>
#include <optional>
#include <vector>

class RunnerView;
struct ConvertState;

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
// A title of the task is 16:9 on the disc (DVD and SVCD; VCD is always 4:3).
bool DiscWideTitle(const TTaskInfo &task, DiscTarget target);
// The titles a task gives the disc: its output, or one per clip of a Split.
std::vector<DiscTitle> DiscTitlesOf(const TTaskInfo &task, DiscTarget target);
// The same with the languages of the streams a DVD title carries (reads the sources' tracks).
std::vector<DiscTitle> DiscTitlesWithStreams(const TTaskInfo &task, DiscTarget target);
// The outputs that name a task in the disc file.
QStringList DiscOutputsOf(const TTaskInfo &task);
// Works the plan's rates out again from the outputs finished so far and writes them into the
// records still waiting. True when a rate changed (the queue is to be saved).
bool RefitWaiting(TaskTable &table, const DiscPlan &plan);

// The disc waiting in the queue, its tasks found in the table, its file and its authoring
// when the queue runs. The main window owns one; Make Disc shows and changes it.
class DiscQueue final {
public:
    // `path`: the disc file beside the task list; empty keeps the disc in memory only (a
    // terminal's disc command, whose queue is its own).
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
    // A fit applied in Make Disc to tasks that were not queued as a disc: it is followed until
    // a queued disc brings its own. nullopt forgets it.
    void keepPlan(std::optional<DiscPlan> plan) { m_kept = std::move(plan); }
    // A task of a fitted disc ended: the rates of those still waiting follow the sizes really
    // written (the queued disc's fit, else the kept one). True when a rate changed.
    bool refitWaiting();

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
    // The last authoring's failure or abort, empty after an image was made.
    const QString &lastError() const { return m_lastError; }
    // The last authoring's warnings from the tools.
    const QStringList &lastWarnings() const { return m_lastWarnings; }
    // Told of each authoring step besides the view, for a front end that reports steps itself.
    std::function<void(const QString &step, int percent)> onStep;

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
    std::optional<DiscPlan> m_kept;
    QString m_lastError;
    QStringList m_lastWarnings;
};


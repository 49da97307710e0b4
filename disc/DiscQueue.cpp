/*
 * Turns conversion tasks into the titles of a disc and keeps one disc queued until its tasks are
 * done and it can be made. The free functions derive output files, titles, lengths and bit rates
 * from a task, and the DiscQueue methods build on them. The queued record and the list of task
 * pointers run in parallel by index: a task still in the table is read live, while one that has
 * left is represented by its record. runDue drives the work: it stops on a stored failure, a block
 * or a pending conversion, then tops up, then authors. Changes to the queued disc end in save,
 * which refreshes the record first.
 */
#include "DiscQueue.h"
#include "TrackChoice.h"

#include "ConvertState.h"
#include "JobConfig.h"
#include "OutputSettings.h"
#include "RunnerView.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// Duration is a fraction of a day, so it is scaled by 86400: 0.5 gives 43200 seconds.
double taskSeconds(const TTaskInfo &t)
{
    return t.Duration * 86400.0;
}

QString taskName(const TTaskInfo *t)
{
    return t && !t->Items.empty() ? QFileInfo(t->Items.front()->Dest).fileName() : QStringLiteral("a task");
}

} // namespace

// Accepts a null task and one without items, answering false for both, so callers can test a table
// record directly. A true result also means Items is not empty, which DiscOutputsOf and
// DiscTitlesOf rely on.
bool DiscTaskFor(const TTaskInfo *t, DiscTarget target)
{
    return t && (t->Task == TaskConvert || t->Task == TaskJoin || t->Task == TaskSplit) && !t->Items.empty()
           && DiscTargetFromName(t->ConvertTo) == target;
}

QStringList DiscOutputsOf(const TTaskInfo &task)
{
    // Outside a Split the task has one output, held by its last item, so Items must not be empty.
    // A Join of three sources therefore gives one file, while a Split into three gives three, in
    // item order.
    if (task.Task != TaskSplit)
        return {task.Items.back()->Dest};
    QStringList outputs;
    for (const auto &item : task.Items)
        outputs << item->Dest;
    return outputs;
}

bool DiscWideTitle(const TTaskInfo &task, DiscTarget target)
{
    const int32_t aspect = AspectRatioCode(task);
    // A Vcd title is reported as not wide whatever the aspect of the task.
    return target != DiscTarget::Vcd && (aspect == MCL_ASPECT_16_9 || aspect == MCL_ASPECT_221_1);
}

std::vector<DiscTitle> DiscTitlesOf(const TTaskInfo &task, DiscTarget target)
{
    const bool wide = DiscWideTitle(task, target);
    // Named and pictured after what the user chose, not after our work files: the source (its
    // tag or file name, looked up when the menu is drawn: an empty label), a Split's clip by
    // its number.
    const TItemInfo &head = *task.Items.front();
    const double headFrom = head.IsFull ? 0 : head.FromTime;
    // For a full item the measured length is used when there is one, otherwise that of the whole
    // task; a cut item counts only its range, so 60 to 90 gives 30 seconds.
    const double headSeconds = head.IsFull ? (head.TimeLen > 0 ? head.TimeLen : taskSeconds(task)) : head.ToTime - head.FromTime;
    std::vector<DiscTitle> titles;
    if (task.Task != TaskSplit) {
        const double seconds = taskSeconds(task);
        // For a Join the source named here is only the first one, so the span that goes with it is
        // limited to that item: a 100-second Join whose first item lasts 40 seconds gets a span of
        // 40, though the title still lasts 100.
        titles.push_back({task.Items.back()->Dest, QString(), seconds, wide, head.Source, headFrom,
                          task.Task == TaskJoin ? std::min(seconds, headSeconds) : seconds});
        return titles;
    }
    const QString name = DiscAuthor::FileTitleName(head.Source);
    for (size_t i = 0; i < task.Items.size(); ++i) {
        const auto &item = task.Items[i];
        const double seconds = double(item->ToTime - item->FromTime);
        // Start and length are those of the clip within its source. The number in the label counts
        // from 1, so the second clip of a source gets "(2)" after its name.
        titles.push_back({item->Dest, QStringLiteral("%1 (%2)").arg(name).arg(i + 1), seconds, wide, item->Source,
                          double(item->FromTime), seconds});
    }
    return titles;
}

// Adds the stream languages to the titles of a Dvd task. The plan is made once per task and copied
// to each title, so the clips of a Split share the same languages. Other targets return before any
// plan is made.
std::vector<DiscTitle> DiscTitlesWithStreams(const TTaskInfo &task, DiscTarget target)
{
    std::vector<DiscTitle> titles = DiscTitlesOf(task, target);
    DvdStreamPlan plan;
    QString ignored;
    // A plan that cannot be made leaves the authoring tool to find the streams.
    if (target != DiscTarget::Dvd || !PlanDvdStreams(task, plan, ignored))
        return titles;
    for (DiscTitle &title : titles) {
        title.soundLanguages = plan.soundLanguages;
        title.subtitleLanguages = plan.subtitleLanguages;
        title.playingSubtitle = plan.playingSubtitle;
    }
    return titles;
}

// Gathers what the fit needs to know about one task: length, current rate, sound streams for a
// Dvd, and the real size once it is converted. The task must not be null, even though the name
// lookup would accept that.
DiscFitTask DiscTaskOf(const TaskTable &table, const TTaskInfo *task)
{
    DiscFitTask f;
    f.name = taskName(task);
    f.seconds = taskSeconds(*task);
    f.rate = task->VideoBitRate;
    if (task->ConvertTo == Format::Dvd) {
        DvdStreamPlan plan;
        QString ignored;
        if (PlanDvdStreams(*task, plan, ignored))
            f.soundStreams = std::max(1, plan.soundStreams());
    }
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.record(row) != task || table.status(row) != Status::Completed)
            continue;
        int64_t bytes = 0;
        for (const QString &out : DiscOutputsOf(*task)) {
            if (!QFileInfo(out).isFile()) {
                // One missing file makes the size of the whole task unknown, marked by -1, as a
                // sum of the remaining files would be too small.
                bytes = -1;
                break;
            }
            bytes += QFileInfo(out).size();
        }
        f.realBytes = bytes;
    }
    return f;
}

// Runs the fit over all of the plan's titles and copies the resulting rates to tasks that are
// still waiting. Running and completed tasks keep their rate, as they have already been started
// with it. The result tells whether any rate really changed; a Vcd is not fitted at all.
bool RefitWaiting(TaskTable &table, const DiscPlan &plan)
{
    if (plan.target == DiscTarget::Vcd)
        return false;
    std::vector<DiscFitTask> tasks;
    for (const TTaskInfo *t : plan.tasks)
        tasks.push_back(DiscTaskOf(table, t));
    // After those of the plan's tasks, so that indexes match: the fit does not mind the order.
    tasks.insert(tasks.end(), plan.finished.begin(), plan.finished.end());
    DiscFit(plan.target, plan.capacity, plan.menu).fit(tasks);
    bool changed = false;
    for (size_t i = 0; i < tasks.size(); ++i) {
        for (int row = 0; row < table.rowCount(); ++row) {
            TTaskInfo *t = table.record(row);
            if (t != plan.tasks[i] || table.status(row) != Status::Waiting || t->VideoBitRate == tasks[i].rate)
                continue;
            t->VideoBitRate = tasks[i].rate;
            changed = true;
        }
    }
    return changed;
}

// ---- the queued disc

DiscQueue::DiscQueue(TaskTable &table, QString path) : m_table(table), m_path(std::move(path)) {}

// Compares pointers only and does not look into the task, so it can be asked about one that has
// left the table. Callers also test the pointer for null before trusting the row.
int DiscQueue::rowOf(const TTaskInfo *task) const
{
    for (int row = 0; row < m_table.rowCount(); ++row)
        if (m_table.record(row) == task)
            return row;
    return -1;
}

void DiscQueue::load()
{
    // Set before anything can return early, since save does nothing until the state has been
    // loaded, set or removed.
    m_loaded = true;
    if (m_path.isEmpty())
        return;
    std::optional<QueuedDisc> d = LoadQueuedDisc(m_path);
    if (!d)
        return;
    // The tasks are found by their outputs. One converted before is kept by its files; one
    // still to convert that left the queue makes the disc stale.
    std::vector<const TTaskInfo *> tasks;
    for (const QueuedDiscTask &entry : d->tasks) {
        const TTaskInfo *found = nullptr;
        for (int row = 0; row < m_table.rowCount() && !found; ++row) {
            const TTaskInfo *t = m_table.record(row);
            // The outputs must match in number and order, as the lists are compared whole.
            if (DiscTaskFor(t, d->target) && DiscOutputsOf(*t) == entry.outputs)
                found = t;
        }
        if (!found && !entry.done)
            return;
        // A finished entry without a task adds a null pointer, which keeps this list in step with
        // the entries by index.
        tasks.push_back(found);
    }
    m_disc = std::move(d);
    m_tasks = std::move(tasks);
    // Remembers the text of what was just loaded, so that the next save writes only if refreshing
    // changes something.
    m_written = QueuedDiscText(*m_disc);
}

void DiscQueue::refresh()
{
    if (!m_disc)
        return;
    for (size_t i = 0; i < m_tasks.size() && i < size_t(m_disc->tasks.size()); ++i) {
        const TTaskInfo *t = m_tasks[i];
        const int row = rowOf(t);
        if (!t || row < 0)
            continue; // its record as it was last seen
        QueuedDiscTask &entry = m_disc->tasks[qsizetype(i)];
        entry.outputs.clear();
        entry.seconds.clear();
        for (const DiscTitle &title : DiscTitlesOf(*t, m_disc->target)) {
            entry.outputs << title.file;
            entry.seconds << title.seconds;
            // The titles of one task share the same width, so it does not matter which one sets it
            // last.
            entry.wide = title.wide;
        }
        entry.done = m_table.status(row) == Status::Completed;
    }
}

bool DiscQueue::finished(size_t i) const
{
    // The table decides while the task is still in it; the saved flag counts only after it has
    // left. A task sent back to convert again is thus unfinished at once.
    const int row = rowOf(m_tasks[i]);
    if (m_tasks[i] && row >= 0)
        return m_table.status(row) == Status::Completed;
    return m_disc->tasks[qsizetype(i)].done;
}

void DiscQueue::save()
{
    if (!m_loaded)
        return;
    // Outputs may have been renamed, and tasks finished, since.
    refresh();
    // No disc gives an empty text, which differs from the text of a disc written earlier, so
    // removing a disc also reaches the file.
    const QByteArray text = m_disc ? QueuedDiscText(*m_disc) : QByteArray();
    if (text == m_written)
        return;
    // Not written now: tried again at the next change, as the file holds nothing else.
    if (m_path.isEmpty() || SaveQueuedDisc(m_disc, m_path))
        m_written = text;
}

void DiscQueue::set(QueuedDisc disc, std::vector<const TTaskInfo *> tasks)
{
    m_loaded = true;
    m_disc = std::move(disc);
    m_tasks = std::move(tasks);
    // Gives each task an entry, as the other methods index the entries by task number. With three
    // tasks and one entry, two blank ones are added, and the refresh in save fills them in from
    // the table.
    while (m_disc->tasks.size() < qsizetype(m_tasks.size()))
        m_disc->tasks << QueuedDiscTask();
    save();
}

void DiscQueue::remove()
{
    m_loaded = true;
    m_disc.reset();
    m_tasks.clear();
    save();
}

// Gives the plan only for a disc that is to be fitted, has not been topped up and has a readable
// capacity. Tasks in the table go into one list; those that have left go into another, with the
// length and size added up from their record. Outputs of 600 and 900 seconds count as one entry of
// 1500.
std::optional<DiscPlan> DiscQueue::fitPlan() const
{
    // Once topped up, the titles made again keep the rates predicted from their own sizes.
    if (!m_disc || !m_disc->fitted || m_disc->toppedUp)
        return std::nullopt;
    const std::optional<DiscCapacity> c = ParseDiscCapacity(m_disc->capacity, m_disc->target, nullptr);
    if (!c)
        return std::nullopt;
    DiscPlan plan{m_disc->target, *c, m_disc->menu, {}, {}};
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i] && rowOf(m_tasks[i]) >= 0) {
            plan.tasks.push_back(m_tasks[i]);
            continue;
        }
        const QueuedDiscTask &entry = m_disc->tasks[qsizetype(i)];
        DiscFitTask f{QFileInfo(entry.outputs.value(0)).fileName(), 0, 0, 0};
        for (int k = 0; k < entry.outputs.size(); ++k) {
            f.seconds += entry.seconds.value(k);
            f.realBytes += QFileInfo(entry.outputs[k]).size();
        }
        plan.finished.push_back(f);
    }
    return plan;
}

bool DiscQueue::refitWaiting()
{
    // The plan of the queued disc takes precedence and drops the kept one, so two plans do not set
    // rates on the same tasks.
    if (const std::optional<DiscPlan> plan = fitPlan()) {
        m_kept.reset();
        return RefitWaiting(m_table, *plan);
    }
    return m_kept && RefitWaiting(m_table, *m_kept);
}

QString DiscQueue::waitingFor() const
{
    int count = 0;
    for (const TTaskInfo *t : m_tasks) {
        const int row = rowOf(t);
        // Running counts as well as waiting, so the disc is not started while one of its titles is
        // still being converted.
        count += t && row >= 0 && (m_table.status(row) == Status::Waiting || m_table.status(row) == Status::Running);
    }
    return count == 0 ? QString() : count == 1 ? QStringLiteral("1 conversion") : QStringLiteral("%1 conversions").arg(count);
}

// Gives the first reason the disc cannot be made, or an empty string. Finished titles are passed
// over before anything else, so a completed one may leave the queue without blocking the disc.
QString DiscQueue::blockedBy() const
{
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const TTaskInfo *t = m_tasks[i];
        const int row = rowOf(t);
        if (finished(i))
            continue;
        if (!t || row < 0)
            return QStringLiteral("its title %1 is no longer in the queue").arg(taskName(t));
        if (!DiscTaskFor(t, m_disc->target))
            return QStringLiteral("%1 is no longer made for a %2").arg(taskName(t), DiscTargetName(m_disc->target));
        if (m_table.status(row) == Status::Failed)
            return QStringLiteral("the conversion of %1 failed").arg(taskName(t));
        if (m_table.status(row) == Status::Stopped)
            return QStringLiteral("the conversion of %1 was stopped").arg(taskName(t));
    }
    return QString();
}

QString DiscQueue::summary() const
{
    if (!m_disc)
        return QStringLiteral("No disc is queued.");
    // Counts titles and not tasks: a Split into three clips adds three.
    const size_t titles = job().titles.size();
    const QString what = QStringLiteral("%1 (%2, %3 %4)")
                             .arg(QFileInfo(m_disc->image).fileName(), DiscTargetName(m_disc->target))
                             .arg(titles)
                             .arg(titles == 1 ? QStringLiteral("title") : QStringLiteral("titles"));
    if (!m_disc->failure.isEmpty())
        return QStringLiteral("%1 failed; Make Image queues it again. %2").arg(what, m_disc->failure);
    if (const QString blocked = blockedBy(); !blocked.isEmpty())
        return QStringLiteral("%1 cannot be made: %2.").arg(what, blocked);
    if (const QString waiting = waitingFor(); !waiting.isEmpty())
        return QStringLiteral("%1 waits for %2.").arg(what, waiting);
    return QStringLiteral("%1 is made when the queue runs.").arg(what);
}

// Lists the titles in the order of the tasks. Those in the table are derived afresh, with streams,
// so later changes to a task are followed; the rest come from the saved record, without a source.
// Names in the record replace the labels, and an empty or absent name leaves the label as it was.
DiscJob DiscQueue::job() const
{
    DiscJob job;
    if (!m_disc)
        return job;
    job.target = m_disc->target;
    job.pal = m_disc->pal;
    job.image = m_disc->image;
    job.chapterMinutes = m_disc->chapterMinutes;
    // A menu is passed on only for a Dvd, whatever the record says.
    job.menu = m_disc->target == DiscTarget::Dvd && m_disc->menu;
    job.capacity = ParseDiscCapacity(m_disc->capacity, m_disc->target, nullptr);
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const QueuedDiscTask &entry = m_disc->tasks[qsizetype(i)];
        if (m_tasks[i] && rowOf(m_tasks[i]) >= 0) {
            int k = 0;
            for (DiscTitle &title : DiscTitlesWithStreams(*m_tasks[i], m_disc->target)) {
                if (!entry.names.value(k).isEmpty())
                    title.label = entry.names.value(k);
                job.titles.push_back(std::move(title));
                ++k;
            }
            continue;
        }
        for (int k = 0; k < entry.outputs.size(); ++k)
            job.titles.push_back({entry.outputs[k], entry.names.value(k), entry.seconds.value(k), entry.wide, QString(), 0, 0});
    }
    return job;
}

void DiscQueue::runDue(RunnerView &view, const ConvertState &state)
{
    // The author pointer is set while a disc is being made, so a call that arrives during that
    // time returns here and does not start a second one.
    if (!m_disc || m_author || state.AbortQueue)
        return;
    const QString image = QFileInfo(m_disc->image).fileName();
    // Said before every task and after the last, so it is what the status line shows when
    // the run ends. A disc that failed is not tried again until it is queued again.
    if (!m_disc->failure.isEmpty()) {
        view.showText(ProgressText::Status, m_disc->failure);
        view.showFailureText(m_disc->failure);
        return;
    }
    if (const QString blocked = blockedBy(); !blocked.isEmpty()) {
        const QString text = QStringLiteral("Disc %1 not made: %2.").arg(image, blocked);
        view.showText(ProgressText::Status, text);
        view.showFailureText(text);
        return;
    }
    if (!waitingFor().isEmpty())
        return;
    // Comes after the waiting test, as the top-up works from the real sizes of converted files.
    if (topUp()) {
        // The runner converts them next, then comes back here.
        view.showText(ProgressText::Status, QStringLiteral("Disc %1: titles made again to fill it.").arg(image));
        return;
    }

    DiscAuthor author;
    // Lets abort reach the author during the run. The author is local to this call, so the pointer
    // is cleared as soon as the run returns.
    m_author = &author;
    view.showText(ProgressText::FileName, m_disc->image);
    view.showText(ProgressText::Status, QStringLiteral("Making the disc..."));
    for (ProgressText t : {ProgressText::Process, ProgressText::UseTime, ProgressText::LeftTime, ProgressText::Frames})
        view.showText(t, QStringLiteral("-"));
    view.showPercent(0);
    author.onProgress = [this, &view](const QString &step, int percent) {
        view.showText(ProgressText::Status, QStringLiteral("Making the disc: %1").arg(step));
        view.showText(ProgressText::Process, QString::number(percent) + QLatin1Char('%'));
        view.showPercent(percent);
        if (onStep)
            onStep(step, percent);
    };
    const bool made = author.run(job());
    m_author = nullptr;
    m_lastError = made ? QString() : author.error();
    m_lastWarnings = author.warnings();
    if (made) {
        view.showText(ProgressText::Status, QStringLiteral("Disc made: %1").arg(m_disc->image));
        // The image name has to be shown before this, as removing drops the disc record.
        remove();
        return;
    }
    // Aborted: still queued, made at the next run. Failed: kept with its reason until queued again.
    if (!author.aborted())
        m_disc->failure = author.error();
    view.showText(ProgressText::Status, author.error());
    view.showFailureText(author.error());
    save();
}

// Sends finished titles back to be converted at a new rate when the fit asks for it, and tells
// whether any were. Setting them to waiting makes waitingFor hold the disc back until they are
// done again.
bool DiscQueue::topUp()
{
    const std::optional<DiscPlan> plan = fitPlan();
    if (!plan || plan->target == DiscTarget::Vcd)
        return false;
    std::vector<DiscFitTask> tasks;
    for (const TTaskInfo *t : plan->tasks)
        tasks.push_back(DiscTaskOf(m_table, t));
    tasks.insert(tasks.end(), plan->finished.begin(), plan->finished.end());
    const std::vector<size_t> redo = DiscFit(plan->target, plan->capacity, plan->menu).topUp(tasks);
    // Only tasks of the queue can be made again; the others are only counted.
    bool again = false;
    for (size_t i : redo) {
        // Indexes from the size of the plan's task list onward belong to titles that have left the
        // queue: with two tasks and one finished title, index 2 is skipped.
        if (i >= plan->tasks.size())
            continue;
        const int row = rowOf(plan->tasks[i]);
        m_table.record(row)->VideoBitRate = tasks[i].rate;
        m_table.setStatus(row, Status::Waiting);
        again = true;
    }
    // Set even if nothing is made again, so a disc is topped up at most once: fitPlan gives no
    // plan from here on. Without it the disc could keep sending its titles back. The save also
    // records the requeued titles as not done.
    m_disc->toppedUp = true;
    save();
    return again;
}

void DiscQueue::abort()
{
    // Does nothing unless a disc is being made at the moment; the disc then stays queued.
    if (m_author)
        m_author->abort();
}


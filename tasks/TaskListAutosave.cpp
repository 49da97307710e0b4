#include "TaskListAutosave.h"

#include "FwError.h"

#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <sched.h>

namespace {

// Batch work, as the engine's: the thread that runs the window wins every wake-up.
void runAsBatch()
{
    sched_param param{};
    sched_setscheduler(0, SCHED_BATCH, &param);
}

} // namespace

TaskListAutosave::TaskListAutosave(const TaskTable &table, QString path, QObject *parent)
    : QObject(parent), m_table(table), m_path(std::move(path))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(DelayMs);
    connect(&m_timer, &QTimer::timeout, this, &TaskListAutosave::writeNow);
    // One writer: writes reach the disk in the order they were built.
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &TaskListAutosave::writeEnded);
    // The queue as loaded is taken and its text made now, in the background, so the first save
    // of a run copies and makes only the rows that changed.
    if (table.rowCount() > 0) {
        auto rows = std::make_shared<TaskListRows::Rows>(m_rows.take(m_table));
        const QString at = m_path;
        m_pool.start([rows, at] {
            runAsBatch();
            try {
                TaskListRows::text(*rows, at);
            } catch (const FwError &) {
                // A row that cannot be written fails its save, not this.
            }
        });
    }
}

TaskListAutosave::~TaskListAutosave()
{
    m_timer.stop();
    m_pool.waitForDone();
}

void TaskListAutosave::changed()
{
    // Not restarted by later changes: a steady stream of them still reaches the file.
    if (!m_stopped && !m_timer.isActive())
        m_timer.start();
}

bool TaskListAutosave::pending() const
{
    return m_timer.isActive() || m_writing || m_again;
}

void TaskListAutosave::writeNow()
{
    if (m_stopped)
        return;
    if (m_writing) {
        m_again = true;
        return;
    }
    m_again = false;
    if (!m_refused.isEmpty()) {
        m_lastError = FwError(QStringLiteral("Unable to write to %1").arg(m_path), m_refused).fullText();
        emit written(m_lastError);
        return;
    }
    // Only the rows that changed are copied here; their text is made and the file written on the
    // worker.
    auto rows = std::make_shared<TaskListRows::Rows>(m_rows.take(m_table));
    m_writing = true;
    const QString path = m_path;
    m_watcher.setFuture(QtConcurrent::run(&m_pool, [rows, path]() -> QString {
        runAsBatch();
        try {
            WriteTaskListText(TaskListRows::text(*rows, path), path);
            return QString();
        } catch (const FwError &e) {
            return e.fullText();
        }
    }));
}

void TaskListAutosave::writeEnded()
{
    // Once for each write, whether its end is seen by waiting or by the watcher's signal.
    if (!m_writing)
        return;
    m_writing = false;
    m_lastError = m_watcher.result();
    emit written(m_lastError);
    if (m_again && !m_stopped)
        writeNow();
}

void TaskListAutosave::flush()
{
    if (m_timer.isActive()) {
        m_timer.stop();
        m_again = true;
    }
    // The end of a write under way starts the pending one.
    if (m_writing) {
        m_watcher.waitForFinished();
        writeEnded();
    } else if (m_again) {
        writeNow();
    }
    if (m_writing) {
        m_watcher.waitForFinished();
        writeEnded();
    }
    m_pool.waitForDone();
}

void TaskListAutosave::saveAtClose()
{
    m_timer.stop();
    m_again = false;
    m_watcher.waitForFinished();
    m_writing = false;
    if (!m_refused.isEmpty())
        throw FwError(QStringLiteral("Unable to write to %1").arg(m_path), m_refused);
    SaveTaskList(m_table, m_path);
    m_lastError.clear();
    m_stopped = true;
}

void TaskListAutosave::stop()
{
    m_stopped = true;
    m_timer.stop();
    m_again = false;
}

void TaskListAutosave::refuse(const QString &reason)
{
    m_refused = reason;
}

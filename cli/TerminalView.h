// The queue runner's view on a terminal: a progress line on standard error (redrawn in place on
// a terminal, plain lines otherwise), or JSON objects, one a line, on standard output.
#pragma once

#include <set>

#include "ConvertState.h"
#include "RunnerView.h"
#include "TaskTable.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>

#include <functional>

class TerminalView final : public RunnerView {
public:
    TerminalView(ConvertState &state, TaskTable &table, bool json);

    // Called after every status change of a row (the run saves its task list from here).
    std::function<void()> onStatusChange;

    void showText(ProgressText which, const QString &text) override;
    void showPercent(int percent) override;
    void rowStatusChanged(int row, const QString &status) override;
    void showNotice(const QString &text) override;
    void setExecuteEnabled(bool enabled) override { m_executeEnabled = enabled; }
    bool executeEnabled() const override { return m_executeEnabled; }
    void showItemMenus(const ItemMenus &) override {}
    void disableExecuteOnly() override {}
    void startClock() override {}
    void stopClock() override {}

    // Tasks that ended "Failed" in this run.
    int failedCount() const { return m_failed; }
    // Tasks completed, each once however often it ran (a disc's titles made again to fill it).
    int completedCount() const { return int(m_completed.size()); }

    // A JSON object on a line of standard output; a message line on standard error.
    void emitJson(const QJsonObject &object);
    void message(const QString &text);
    bool json() const { return m_json; }

private:
    void progressLine(bool force);
    void endLine();
    int taskNumber(int row) const { return row + 1; }

    ConvertState &m_state;
    TaskTable &m_table;
    bool m_json;
    bool m_terminal;
    bool m_executeEnabled = true;
    bool m_lineOpen = false; // a progress line is drawn and not yet ended
    int m_row = -1;
    int m_percent = 0;
    int m_lastShownPercent = -1;
    int m_failed = 0;
    std::set<const TTaskInfo *> m_completed;
    QString m_lastStatusText;
    QElapsedTimer m_taskClock;
    QElapsedTimer m_drawClock;
};

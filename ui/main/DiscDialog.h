// Make Disc: the queue's DVD, VCD or SVCD tasks chosen for a disc, how much of it they fill,
// Fit (their picture rates set to fill it), and the image made from their finished outputs.
#pragma once

#include "DiscFit.h"
#include "TaskTable.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCheckBox;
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
};

// The fit's view of a task: its length, rate and, once completed, the size of its output.
DiscFitTask DiscTaskOf(const TaskTable &table, const TTaskInfo *task);
// Works the plan's rates out again from the outputs finished so far and writes them into the
// records still waiting. True when a rate changed (the queue is to be saved).
bool RefitWaiting(TaskTable &table, const DiscPlan &plan);

class TFormDisc final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormDisc)
public:
    TFormDisc(TaskTable &table, QWidget *owner = nullptr);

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

    void refresh();   // the task list for the target, then the fill bar
    void showFill();  // the bar for the tasks ticked
    void fitClick();
    void makeClick();

private:
    std::optional<DiscPlan> plan(QString *why) const;

    TaskTable &m_table;
    std::optional<DiscPlan> m_applied;
};

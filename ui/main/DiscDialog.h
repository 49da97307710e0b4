// Make Disc: the queue's DVD, VCD or SVCD tasks chosen for a disc, how much of it they fill,
// Fit (their picture rates set to fill it), and the image: made at once from finished outputs,
// or queued to be made when the queue has converted its titles.
#pragma once

#include "DiscQueue.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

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
    QLineEdit *edName;         // the selected title's name on the menu; empty: its own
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
    QPushButton *btnPreview;   // draws the menu's first page into lPreview
    QLabel *lPreview;

    void refresh();   // the task list for the target, then the fill bar
    void showFill();  // the bar for the tasks ticked
    void fitClick();
    void makeClick();
    void showQueued();
    void previewClick();

    // The name given to the task of list row `i` for the menu, empty when none.
    QString titleName(int i) const;

private:
    std::optional<DiscPlan> plan(QString *why) const;
    // The disc as the ticked tasks and the dialog's settings make it.
    DiscJob chosenJob(const DiscPlan &p) const;
    void showName();

    TaskTable &m_table;
    DiscQueue *m_queue;
    std::optional<DiscPlan> m_applied;
};

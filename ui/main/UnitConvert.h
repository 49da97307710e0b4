// The main window: the task table, the command buttons and menus, the progress group. It owns
// the queue's state (ConvertState) and the task table over ListView1; it wires commands and
// leaves the work to the task, engine and app layers.
#pragma once

#include "ConvertState.h"
#include "TaskTable.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeView;
class QueueRunner;
class DiscQueue;
class RunObserver;

// Thrown by FormEvents::FormClose to keep the window open when the user has already been told
// why (and chose to stay).
struct CloseCancelled {};

// What the window does when it is created, asked to close, closed and destroyed; the program
// shell (app/) supplies it.
class FormEvents {
public:
    virtual ~FormEvents() = default;
    virtual void FormCreate() = 0;
    // CanClose is true on entry; leave it true to let the window close.
    virtual void FormCloseQuery(bool &CanClose) = 0;
    // May throw: the error is reported and the window stays open; CloseCancelled keeps it open
    // without a report.
    virtual void FormClose() = 0;
    virtual void FormDestroy() = 0;
};

class TFormConvert final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormConvert)
public:
    explicit TFormConvert(QWidget *parent = nullptr);
    // Runs FormDestroy of the installed events, then frees them.
    ~TFormConvert() override;

    // The window owns the events from now on.
    void setFormEvents(std::unique_ptr<FormEvents> events);

    ConvertState &state() { return m_state; }
    TaskTable &table() { return m_table; }
    // The queue runner behind the queue commands; Remove tells it when the running row goes.
    QueueRunner &runner() { return *m_runner; }
    // The disc queued by Make Disc, made by Execute after its titles.
    DiscQueue &discQueue() { return *m_discQueue; }
    // A conversion of the queue is running.
    bool conversionRunning() const;

    // Controls, named as on the form.
    QPushButton *btnConvert;
    QPushButton *btnSplit;
    QPushButton *btnJoin;
    QToolButton *SpeedButton3; // up
    QToolButton *SpeedButton2; // down
    QPushButton *btnExecute;
    QPushButton *btnStop;
    QPushButton *btnExit;
    QTreeView *ListView1; // shows the queue's model
    QGroupBox *GroupBox2;
    QLabel *Label2;
    QLabel *LFileName;
    QLabel *Label4;
    QLabel *LProcess;
    QProgressBar *ProgressBar1;
    QLabel *Label1;
    QLabel *LStatus;
    QLabel *Label6;
    QLabel *LUseTime;
    QLabel *Label8;
    QLabel *LLeftTime;
    QLabel *Label12;
    QLabel *LFrames;
    QCheckBox *CheckBox2;
    QTimer *Timer1;

    // Main menu: Task, Item, Help.
    QMenuBar *MainMenu1;
    QMenu *File1;
    QAction *Convert, *Split, *Join, *ConvertFiles, *MakeDisc, *N3, *Execute2, *Stop, *N4, *Exit1;
    QMenu *Settiong1;
    QAction *CodecSetting, *Removefile, *N10, *ExeFirst, *Resume2, *Stop2, *N5, *Up, *Down, *N8,
        *PlaySource, *PlayOutput;
    QMenu *Help1;
    QAction *Help, *N2, *About;

    // Context menu of ListView1: the Task and Item menus' own actions, shown again.
    QMenu *PopupMenu1;
    QAction *ConvertFiles2, *N11;
    QAction *CodecSetting2, *RemoveFile2, *N9, *ExeFirst2, *Resume1, *Stop1, *N6, *Up2, *Down2,
        *N7, *PlaySource2, *PlayOutput2;

public slots:
    // Window events, run by the installed FormEvents.
    void FormCreate();

    // Task-list commands.
    void btnConvertClick();
    void btnSplitClick();
    void btnJoinClick();
    void ConvertFilesClick();
    // Make Disc: the disc's titles, its fill, Fit and the image.
    void MakeDiscClick();
    // Files handed to the window (dropped, or named on a command line): several open the
    // Convert Files dialog with them listed, one opens the Convert dialog with it chosen.
    void OpenSourceFiles(const QStringList &files);
    void CodecSettingClick();
    void UpClick();
    void DownClick();
    void RemovefileClick();
    void PlaySourceClick();
    void PlayOutputClick();
    void HelpClick();
    void AboutClick();

    // Queue commands.
    void btnExecuteClick();
    void btnStopClick();
    void ExeFirstClick();
    void Resume2Click();
    void Stop2Click();
    void ListView1SelectItem();
    void Timer1Timer();

    // Closes the window exactly as its close box does.
    void btnExitClick();


signals:
    // The queue changed: a task added, edited, removed or moved, or a status written.
    void queueChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildControls(QWidget *client);
    void buildMenus();
    void buildRunner();
    void openBatch(const QStringList &files);
    // Runs a command; an error it raises ends it and is shown by the general error report.
    // False when it raised one.
    template <class F>
    bool runCommand(F &&command);

    ConvertState m_state;
    TaskTable m_table;
    std::unique_ptr<FormEvents> m_events;
    // NOTE: declared before the runner, which holds it, so that it outlives the runner.
    std::unique_ptr<RunObserver> m_runNotice; // the desktop's notification and taskbar progress
    std::unique_ptr<QueueRunner> m_runner;
    // The disc fit last applied: its waiting tasks' rates are corrected as others finish.
    // The disc waiting for its titles; Execute makes it when they are converted.
    std::unique_ptr<DiscQueue> m_discQueue;
};

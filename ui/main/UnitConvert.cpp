/*
 * Builds the main window, turns button, menu and drop events into commands on the task table, and
 * hands the running of the queue to QueueRunner. Construction goes in order: the controls with
 * their model, the table over them, the disc queue, the menus, and last the runner, which takes
 * pointers to what came before. Commands that open a task dialog go through runCommand, which
 * reports an error and leaves the window open. Changes to the model's rows end in the queueChanged
 * signal, which saves the disc queue. Closing passes through closeEvent, where the installed
 * FormEvents can refuse it.
 */
#include "UnitConvert.h"

#include "CodecConfigDialog.h"
#include "ControlsView.h"
#include "DiscDialog.h"
#include "ElidedLabel.h"
#include "FormBuild.h"
#include "FwBuildInfo.h"
#include "FwError.h"
#include "Platform.h"
#include "QueueRunner.h"
#include "RunNotice.h"
#include "TaskListFile.h"
#include "TaskTransfer.h"
#include "TaskView.h"
#include "UnitAbout.h"
#include "UnitBatch.h"
#include "UnitInput.h"
#include "UnitJoin.h"
#include "UnitSplit.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

namespace {

// Size in pixels of the area below the menu bar. The coordinates in buildControls are laid out for
// it: the list ends at 5 + 620 = 625 and the progress group at 5 + 622 = 627, both inside 632.
constexpr int ClientWidth = 632;
constexpr int ClientHeight = 314;

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed pixel coordinates
// of the controls.
QFont formFont(const char *family, int pixels)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    return f;
}

// W needs a constructor that takes just the parent. The parent owns the new object, so callers
// keep the plain pointer and never delete it.
template <class W, class Parent>
W *named(Parent *parent, const char *name)
{
    auto *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QPushButton *button(QWidget *parent, const char *name, const char *caption, const QRect &r)
{
    auto *b = named<QPushButton>(parent, name);
    b->setText(QString::fromLatin1(caption));
    b->setGeometry(r);
    b->setAutoDefault(false);
    return b;
}

QToolButton *arrowButton(QWidget *parent, const char *name, QChar arrow, const QRect &r)
{
    auto *b = named<QToolButton>(parent, name);
    b->setText(arrow);
    b->setGeometry(r);
    b->setFont(formFont("MS Sans Serif", 11));
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, QColor(0x80, 0, 0)); // maroon
    b->setPalette(p);
    return b;
}

// A label whose text starts at left, top. Captions are sized to their text; value labels
// (width > 0) reach up to the next control, so a longer value shows without moving anything.
template <class Label = QLabel>
QLabel *label(QWidget *parent, const char *name, const char *caption, int left, int top, int width = 0)
{
    auto *l = named<Label>(parent, name);
    l->setText(QString::fromUtf8(caption));
    l->move(left, top);
    l->adjustSize();
    // Just the width is replaced; the height stays the one adjustSize() found for the font.
    if (width > 0)
        l->resize(width, l->height());
    return l;
}

// The menu owns the action as its parent. Adding the action to a second menu later, as buildMenus
// does for PopupMenu1, does not change that owner.
QAction *action(QMenu *menu, const char *name, const char *caption)
{
    auto *a = named<QAction>(menu, name);
    a->setText(QString::fromLatin1(caption));
    menu->addAction(a);
    return a;
}

QAction *separator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    a->setObjectName(QLatin1String(name));
    return a;
}

} // namespace

// The table starts out empty because the model and selection it works on do not exist until
// buildControls has run; the body then assigns the real one.
TFormConvert::TFormConvert(QWidget *parent) : QMainWindow(parent), m_table(nullptr, nullptr)
{
    setObjectName(QStringLiteral("FormConvert"));
    setWindowTitle(QStringLiteral("Framewell"));
    // Must come before buildControls: label() sizes each caption to its text once, with the font
    // inherited from the window at that time.
    setFont(formFont("Times New Roman", 13));

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    buildControls(client);
    // The engine has no windows: Codec Setting opens the dialog the window hands it.
    InstallCodecConfigDialog();
    // The cast holds as long as the view shows the QueueModel itself; putting a proxy model
    // between them would break it. The table points into m_state, which is declared before m_table
    // and so outlives it.
    m_table = TaskTable(static_cast<QueueModel *>(ListView1->model()), &m_state.TaskInfoList,
                        ListView1->selectionModel());
    // Beside the task list; read once the list is loaded (FormCreate).
    m_discQueue = std::make_unique<DiscQueue>(m_table, QueuedDiscFilePath(TaskListFilePath()));
    // Has to run before buildRunner, which copies the action pointers made here into the runner's
    // controls.
    buildMenus();
    buildRunner();

    // Fixed single border: system menu and minimise, no maximise, no resizing.
    setAcceptDrops(true);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    // The menu bar takes its height from the window, so it is added to keep the full 314 pixels
    // for the client area. This needs the menu bar to be filled already, since its size hint
    // depends on its menus.
    setFixedSize(ClientWidth, ClientHeight + MainMenu1->sizeHint().height());
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
    setAcceptDrops(true);
}

// The members, m_discQueue among them, are destroyed before the base class deletes the child
// objects. A row signal sent during that teardown would pass through queueChanged to save() on a
// queue already gone, so the model is cut off first.
TFormConvert::~TFormConvert()
{
    // The rows go with the window's children, after this object is no longer whole.
    ListView1->model()->disconnect(this);
    // Runs while the controls, the table and the runner still exist, so the handler may use them.
    if (m_events)
        m_events->FormDestroy();
}

void TFormConvert::setFormEvents(std::unique_ptr<FormEvents> events)
{
    m_events = std::move(events);
}

// False as well while there is no runner yet, during construction.
bool TFormConvert::conversionRunning() const
{
    return m_runner && m_runner->running();
}

// Creates the controls at fixed positions inside the client area and connects the buttons and the
// timer. The menu commands are connected in buildMenus to the same handlers, so a button and its
// menu item cannot drift apart.
void TFormConvert::buildControls(QWidget *client)
{
    btnConvert = button(client, "btnConvert", "Convert", {17, 5, 70, 25});
    btnSplit = button(client, "btnSplit", "Split", {86, 5, 70, 25});
    btnJoin = button(client, "btnJoin", "Join", {155, 5, 70, 25});
    SpeedButton3 = arrowButton(client, "SpeedButton3", QChar(0x2191), {241, 8, 23, 22});
    SpeedButton2 = arrowButton(client, "SpeedButton2", QChar(0x2193), {263, 8, 23, 22});
    btnExecute = button(client, "btnExecute", "Execute", {336, 5, 70, 25});
    btnStop = button(client, "btnStop", "Abort", {405, 5, 70, 25});
    btnExit = button(client, "btnExit", "Exit", {536, 5, 70, 25});

    ListView1 = named<QTreeView>(client, "ListView1");
    ListView1->setGeometry(5, 37, 620, 137);
    ListView1->setFont(formFont("MS Sans Serif", 11));
    ListView1->setUniformRowHeights(true);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The model belongs to the window, not to the view. The constructor and buildRunner fetch it
    // back through ListView1->model().
    SetUpTaskView(ListView1, new QueueModel(this));

    // Caption on the frame line, as the dialogs draw their groups.
    GroupBox2 = FormBuild::groupBox(client, "GroupBox2", QStringLiteral("Progress"), QRect(5, 177, 622, 97));
    Label2 = label(GroupBox2, "Label2", "File:", 16, 22);
    LFileName = label(GroupBox2, "LFileName", "-", 40, 22, 622 - 40 - 8);
    Label4 = label(GroupBox2, "Label4", "Progress:", 16, 47);
    // Widths of value labels are written as the next control's left edge minus their own: 108 - 72
    // leaves 36 pixels before the progress bar.
    LProcess = label(GroupBox2, "LProcess", "-", 72, 47, 108 - 72);
    ProgressBar1 = named<QProgressBar>(GroupBox2, "ProgressBar1");
    ProgressBar1->setGeometry(108, 51, 504, 9);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Label1 = label(GroupBox2, "Label1", "Status:", 16, 72);
    // Failure texts are long: cut with an ellipsis, whole in the tooltip.
    LStatus = label<ElidedLabel>(GroupBox2, "LStatus", "-", 59, 72, 208 - 59);
    Label6 = label(GroupBox2, "Label6", "Time:", 208, 72);
    LUseTime = label(GroupBox2, "LUseTime", "-", 241, 72, 316 - 241);
    Label8 = label(GroupBox2, "Label8", "Time Left:", 316, 72);
    LLeftTime = label(GroupBox2, "LLeftTime", "-", 374, 72, 444 - 374);
    Label12 = label(GroupBox2, "Label12", "Process Frames:", 444, 72);
    LFrames = label(GroupBox2, "LFrames", "-", 533, 72, 622 - 533 - 8);

    CheckBox2 = named<QCheckBox>(client, "CheckBox2");
    CheckBox2->setText(QStringLiteral("Shut down PC when done"));
    CheckBox2->setGeometry(14, 287, 157, 17);

    // The interval is one second. The timer is not started here; the runner receives it with the
    // other controls.
    Timer1 = named<QTimer>(this, "Timer1");
    Timer1->setInterval(1000);

    connect(btnConvert, &QPushButton::clicked, this, &TFormConvert::btnConvertClick);
    connect(btnSplit, &QPushButton::clicked, this, &TFormConvert::btnSplitClick);
    connect(btnJoin, &QPushButton::clicked, this, &TFormConvert::btnJoinClick);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFormConvert::UpClick);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFormConvert::DownClick);
    connect(btnExecute, &QPushButton::clicked, this, &TFormConvert::btnExecuteClick);
    connect(btnStop, &QPushButton::clicked, this, &TFormConvert::btnStopClick);
    connect(btnExit, &QPushButton::clicked, this, &TFormConvert::btnExitClick);
    connect(Timer1, &QTimer::timeout, this, &TFormConvert::Timer1Timer);
}

// Gives the runner what it may touch: the controls, a way to close the window, and hooks into the
// disc queue. Then it connects the model's change signals to queueChanged and that signal to the
// saving of the disc queue.
void TFormConvert::buildRunner()
{
    // The view has its model and selection from here on.
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFormConvert::ListView1SelectItem);
    RunnerControls c;
    c.owner = this;
    c.btnExecute = btnExecute;
    c.Execute2 = Execute2;
    c.CodecSetting = CodecSetting;
    // CodecSetting2, ExeFirst2, Resume1 and Stop1 are the same QAction objects as CodecSetting,
    // ExeFirst, Resume2 and Stop2, since the context menu shares them. Enabling one name therefore
    // enables the other.
    c.CodecSetting2 = CodecSetting2;
    c.ExeFirst = ExeFirst;
    c.ExeFirst2 = ExeFirst2;
    c.Resume1 = Resume1;
    c.Resume2 = Resume2;
    c.Stop1 = Stop1;
    c.Stop2 = Stop2;
    c.CheckBox2 = CheckBox2;
    c.LFileName = LFileName;
    c.LStatus = LStatus;
    c.LProcess = LProcess;
    c.LUseTime = LUseTime;
    c.LLeftTime = LLeftTime;
    c.LFrames = LFrames;
    c.ProgressBar1 = ProgressBar1;
    c.Timer1 = Timer1;
    // Goes through close(), so a close asked for by the runner passes the same checks in
    // closeEvent as one made by the user.
    c.closeMainWindow = [this] { close(); };
    m_runNotice = std::make_unique<RunNotice>();
    // The hooks capture the window and look up m_runner and m_discQueue when they are called. They
    // could not take the runner itself, which is made from them a few lines further down.
    RunnerHooks hooks;
    hooks.queueChanged = [this] {
        // A task of a fitted disc ended: the rates of those still waiting follow its real size.
        m_discQueue->refitWaiting();
        // Sent after the refit, so the save that follows it runs with the rates already corrected.
        emit queueChanged();
    };
    hooks.runDue = [this] { m_discQueue->runDue(m_runner->view(), m_state); };
    hooks.abortDue = [this] { m_discQueue->abort(); };
    hooks.hasDue = [this] { return m_discQueue->due(); };
    hooks.observer = m_runNotice.get();
    m_runner = std::make_unique<QueueRunner>(m_state, std::make_unique<ControlsView>(c), m_table, hooks);
    // Rows added, removed or moved, and cells rewritten, by whatever command.
    const QAbstractItemModel *rows = ListView1->model();
    // One command can raise several of these signals, so queueChanged may fire more than once for
    // it. Slots connected to it must tolerate repeats.
    connect(rows, &QAbstractItemModel::rowsInserted, this, &TFormConvert::queueChanged);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &TFormConvert::queueChanged);
    connect(rows, &QAbstractItemModel::rowsMoved, this, &TFormConvert::queueChanged);
    connect(rows, &QAbstractItemModel::dataChanged, this, &TFormConvert::queueChanged);
    // The disc file names its tasks by their outputs, which an edit may change.
    connect(this, &TFormConvert::queueChanged, this, [this] { m_discQueue->save(); });
}

// Creates the menu bar and its three menus, fills the context menu with the same actions, then
// connects each action once.
void TFormConvert::buildMenus()
{
    MainMenu1 = named<QMenuBar>(this, "MainMenu1");
    // Menus use the system's menu font, not the form's.
    MainMenu1->setFont(QApplication::font("QMenuBar"));
    setMenuBar(MainMenu1);

    File1 = named<QMenu>(MainMenu1, "File1");
    File1->setTitle(QStringLiteral("Task"));
    MainMenu1->addMenu(File1);
    Convert = action(File1, "Convert", "Convert");
    Split = action(File1, "Split", "Split");
    Join = action(File1, "Join", "Join");
    ConvertFiles = action(File1, "ConvertFiles", "Convert Files...");
    MakeDisc = action(File1, "MakeDisc", "Make Disc...");
    N3 = separator(File1, "N3");
    Execute2 = action(File1, "Execute2", "Execute");
    Stop = action(File1, "Stop", "Abort");
    N4 = separator(File1, "N4");
    Exit1 = action(File1, "Exit1", "Exit");

    Settiong1 = named<QMenu>(MainMenu1, "Settiong1");
    Settiong1->setTitle(QStringLiteral("Item"));
    MainMenu1->addMenu(Settiong1);
    CodecSetting = action(Settiong1, "CodecSetting", "Setting");
    Removefile = action(Settiong1, "Removefile", "Remove");
    N10 = separator(Settiong1, "N10");
    ExeFirst = action(Settiong1, "ExeFirst", "Execute it only");
    Resume2 = action(Settiong1, "Resume2", "Resume");
    Stop2 = action(Settiong1, "Stop2", "Stop");
    N5 = separator(Settiong1, "N5");
    Up = action(Settiong1, "Up", "Up");
    Down = action(Settiong1, "Down", "Down");
    N8 = separator(Settiong1, "N8");
    PlaySource = action(Settiong1, "PlaySource", "Play Source");
    PlayOutput = action(Settiong1, "PlayOutput", "Play Output");

    Help1 = named<QMenu>(MainMenu1, "Help1");
    Help1->setTitle(QStringLiteral("Help"));
    MainMenu1->addMenu(Help1);
    Help = action(Help1, "Help", "Help");
    Help->setShortcut(QKeySequence(Qt::Key_F1));
    // Application-wide, so F1 is not tied to the keyboard focus being in this window.
    Help->setShortcutContext(Qt::ApplicationShortcut);
    N2 = separator(Help1, "N2");
    About = action(Help1, "About", "About...");

    // The context menu shows the same actions as the Task and Item menus: one enabled state,
    // one handler each.
    PopupMenu1 = named<QMenu>(this, "PopupMenu1");
    // Adds an existing action to the context menu and returns that same pointer, so the second
    // name stored for it is an alias and not a copy.
    const auto shared = [this](QAction *a) {
        PopupMenu1->addAction(a);
        return a;
    };
    ConvertFiles2 = shared(ConvertFiles);
    N11 = separator(PopupMenu1, "N11");
    CodecSetting2 = shared(CodecSetting);
    RemoveFile2 = shared(Removefile);
    N9 = separator(PopupMenu1, "N9");
    ExeFirst2 = shared(ExeFirst);
    Resume1 = shared(Resume2);
    Stop1 = shared(Stop2);
    N6 = separator(PopupMenu1, "N6");
    Up2 = shared(Up);
    Down2 = shared(Down);
    N7 = separator(PopupMenu1, "N7");
    PlaySource2 = shared(PlaySource);
    PlayOutput2 = shared(PlayOutput);
    // For a scrolling view the position is given in viewport coordinates. Mapping it from the view
    // itself would shift the menu by the height of the column header.
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopupMenu1->popup(ListView1->viewport()->mapToGlobal(pos));
    });

    const auto wire = [this](QAction *a, void (TFormConvert::*handler)()) {
        connect(a, &QAction::triggered, this, handler);
    };
    // Shared actions are connected under one name only. Connecting Up2 as well as Up, for
    // instance, would move the row twice for one click.
    wire(Convert, &TFormConvert::btnConvertClick);
    wire(Split, &TFormConvert::btnSplitClick);
    wire(Join, &TFormConvert::btnJoinClick);
    wire(ConvertFiles, &TFormConvert::ConvertFilesClick);
    wire(MakeDisc, &TFormConvert::MakeDiscClick);
    wire(Execute2, &TFormConvert::btnExecuteClick);
    wire(Stop, &TFormConvert::btnStopClick);
    wire(Exit1, &TFormConvert::btnExitClick);
    wire(CodecSetting, &TFormConvert::CodecSettingClick);
    wire(Removefile, &TFormConvert::RemovefileClick);
    wire(ExeFirst, &TFormConvert::ExeFirstClick);
    wire(Resume2, &TFormConvert::Resume2Click);
    wire(Stop2, &TFormConvert::Stop2Click);
    wire(Up, &TFormConvert::UpClick);
    wire(Down, &TFormConvert::DownClick);
    wire(PlaySource, &TFormConvert::PlaySourceClick);
    wire(PlayOutput, &TFormConvert::PlayOutputClick);
    wire(Help, &TFormConvert::HelpClick);
    wire(About, &TFormConvert::AboutClick);
}

// A command that returns early, for example after a cancelled dialog, still counts as a success.
// Exceptions of types other than the two caught here pass through to the caller, and closeEvent
// relies on that for CloseCancelled.
template <class F>
bool TFormConvert::runCommand(F &&command)
{
    try {
        command();
        return true;
    } catch (const FwError &e) {
        // Caught ahead of std::exception so that the error's own text() is shown even if both
        // handlers would match.
        Platform::instance().showError(this, e.text());
    } catch (const std::exception &e) {
        // what() is a byte string, read here in the system's local encoding.
        Platform::instance().showError(this, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

// ---- Window events

void TFormConvert::FormCreate()
{
    if (m_events)
        m_events->FormCreate();
    // Comes after the events' FormCreate, so that the rows the disc file refers to can be in the
    // table before it is read.
    m_discQueue->load();
}

// Asks first, then closes in steps. FormCloseQuery may refuse, FormClose may fail or throw
// CloseCancelled, and each of these ignores the event and leaves the window as it was. Without
// installed events the window simply closes.
void TFormConvert::closeEvent(QCloseEvent *event)
{
    bool CanClose = true;
    if (m_events)
        m_events->FormCloseQuery(CanClose);
    if (!CanClose) {
        event->ignore();
        return;
    }
    // A close step that fails (the task list cannot be written) keeps the window open, so the
    // queue is not lost with it.
    try {
        if (m_events && !runCommand([this] { m_events->FormClose(); })) {
            event->ignore();
            return;
        }
    } catch (const CloseCancelled &) {
        event->ignore();
        return;
    }
    // Reached only when nothing has refused the close, so the runner is not told of a closing that
    // is then called off.
    m_runner->windowClosed();
    event->accept();
}

void TFormConvert::btnExitClick()
{
    close();
}

// ---- Task-list commands

namespace {

// The end of an add command: the accepted dialog becomes a new record and a "Waiting" row at
// the bottom, selected. A dialog FormToData refuses adds nothing.
void addFromDialog(TaskTable &table, TTaskDialog &dialog)
{
    if (dialog.exec() != mrOk)
        return;
    // Held by a unique_ptr until addTask takes it: if FormToData or FormToItems throws, the record
    // is freed, the table is untouched, and the caller's runCommand shows the error.
    auto task = std::make_unique<TTaskInfo>();
    FormToData(&dialog, *task);
    task->Task = DialogTaskKind(&dialog);
    FormToItems(&dialog, *task);
    // Selecting the new row also changes the view's selection, which reaches the runner through
    // ListView1SelectItem.
    table.selectRow(table.addTask(std::move(task), Status::Waiting));
}

} // namespace

void TFormConvert::btnConvertClick()
{
    // The dialog is made inside the command, so an error raised while it is being built is
    // reported as well, not only one from its fields.
    runCommand([this] {
        TFormInput dialog(m_state.EngineHandle, this);
        addFromDialog(m_table, dialog);
    });
}

void TFormConvert::btnSplitClick()
{
    runCommand([this] {
        TFormSplit dialog(m_state.EngineHandle, this);
        addFromDialog(m_table, dialog);
    });
}

void TFormConvert::btnJoinClick()
{
    runCommand([this] {
        TFormJoin dialog(m_state.EngineHandle, this);
        addFromDialog(m_table, dialog);
    });
}

void TFormConvert::ConvertFilesClick()
{
    openBatch({});
}

void TFormConvert::MakeDiscClick()
{
    runCommand([this] {
        TFormDisc dialog(m_table, this, m_discQueue.get());
        dialog.exec();
        // Looked at after the dialog has closed, however it was closed. If the disc queue holds a
        // fit of its own, the separately kept plan is cleared so that only one is in force;
        // otherwise a plan applied in the dialog is kept. With neither, nothing changes and no
        // signal is sent.
        if (m_discQueue->fitPlan()) {
            // The queued disc carries its fit, across a restart too.
            m_discQueue->keepPlan(std::nullopt);
            emit queueChanged();
        } else if (dialog.appliedPlan()) {
            m_discQueue->keepPlan(*dialog.appliedPlan());
            emit queueChanged();
        }
    });
}

// Opens the Convert Files dialog with the given files listed; the list may be empty. On OK each
// task it made becomes a waiting row, in the dialog's order.
void TFormConvert::openBatch(const QStringList &files)
{
    runCommand([this, &files] {
        TFormBatch dialog(m_state.EngineHandle, this);
        // Collects the outputs of the tasks that still have a row. The record of a removed task
        // stays in TaskInfoList but is not visited here, so its output names are free again.
        QSet<QString> taken;
        for (int row = 0; row < m_table.rowCount(); ++row)
            if (const TTaskInfo *task = m_table.record(row))
                for (const auto &item : task->Items)
                    taken.insert(item->Dest);
        dialog.setTakenOutputs(taken);
        dialog.addFiles(files);
        if (dialog.exec() != mrOk)
            return;
        // Stays -1 when the dialog yields no tasks, and the selection is then left alone. With
        // three tasks added as rows 4, 5 and 6, row 6 ends up selected.
        int last = -1;
        for (auto &task : dialog.Tasks)
            last = m_table.addTask(std::move(task), Status::Waiting);
        if (last >= 0)
            m_table.selectRow(last);
    });
}

void TFormConvert::OpenSourceFiles(const QStringList &files)
{
    if (files.isEmpty())
        return;
    if (files.size() > 1) {
        openBatch(files);
        return;
    }
    runCommand([this, &files] {
        TFormInput dialog(m_state.EngineHandle, this);
        // Made absolute, so that a relative name from a command line does not depend on the
        // current folder later on.
        dialog.OpenSource(QFileInfo(files.front()).absoluteFilePath());
        addFromDialog(m_table, dialog);
    });
}

namespace {
// Keeps only existing local files. Folders, web addresses and names that no longer exist are
// dropped silently, and null data gives an empty list.
QStringList droppedFiles(const QMimeData *data)
{
    QStringList files;
    if (data)
        for (const QUrl &url : data->urls())
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
                files << url.toLocalFile();
    return files;
}
} // namespace

// One usable file is enough to accept the drag; the others are filtered out again in dropEvent.
void TFormConvert::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFormConvert::dropEvent(QDropEvent *event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // The dialog runs after the drop has ended, so the dragging program is not kept waiting.
    QMetaObject::invokeMethod(this, [this, files] { OpenSourceFiles(files); }, Qt::QueuedConnection);
}

// Edits the selected task in the dialog of its kind. The record is changed only after OK, and only
// once the whole form has been read without error.
void TFormConvert::CodecSettingClick()
{
    runCommand([this] {
        const int selected = m_table.selectedRow();
        if (selected < 0)
            return;
        // The id is kept across the dialog instead of the row number, because rows can move or go
        // while it is open.
        const int id = m_table.taskId(selected);
        TTaskInfo *task = m_state.TaskInfoList.at(id);
        if (!task)
            return;
        std::unique_ptr<TTaskDialog> dialog;
        switch (task->Task) {
        case TaskConvert: dialog = std::make_unique<TFormInput>(m_state.EngineHandle, this); break;
        case TaskJoin: dialog = std::make_unique<TFormJoin>(m_state.EngineHandle, this); break;
        case TaskSplit: dialog = std::make_unique<TFormSplit>(m_state.EngineHandle, this); break;
        // A task of another kind has no dialog, so the command ends without a message.
        default: return;
        }
        DataToForm(dialog.get(), *task);
        ItemsToForm(dialog.get(), *task);
        if (dialog->exec() != mrOk)
            return;
        // Written into a copy: a refused FormToData (a Join of 24 hours or more) leaves the
        // record, its items and its row as they were.
        std::unique_ptr<TTaskInfo> edited = CopyTask(*task);
        FormToData(dialog.get(), *edited);
        FormToItems(dialog.get(), *edited);
        *task = std::move(*edited);
        // The row is looked up again: the dialog ran its own event loop.
        const int row = m_table.findTaskRow(id);
        // A task whose row was removed meanwhile has no row to refresh.
        if (row >= 0)
            m_table.refreshRow(row);
        // Settings the row does not show changed too.
        emit queueChanged();
    });
}

void TFormConvert::UpClick()
{
    const int row = m_table.selectedRow();
    // Covers both no selection, which is a negative row, and the top row, which cannot go higher.
    if (row <= 0)
        return;
    m_table.moveUp(row);
    // A row can move and stay selected without a selectionChanged signal, so the runner is told of
    // the new position directly.
    ListView1SelectItem();
}

void TFormConvert::DownClick()
{
    const int row = m_table.selectedRow();
    // With five rows the last is row 4, and 4 >= 5 - 1 stops the move there.
    if (row < 0 || row >= m_table.rowCount() - 1)
        return;
    m_table.moveDown(row);
    ListView1SelectItem();
}

void TFormConvert::RemovefileClick()
{
    const int row = m_table.selectedRow();
    if (row < 0)
        return;
    // A completed task goes without a question; for any other status, a refusal leaves the row in
    // place.
    if (m_table.status(row) != Status::Completed
        && !Platform::instance().confirm(this, QStringLiteral("Are you sure to delete this task?")))
        return;
    // Read before the removal, since afterwards the same number means the next row or none.
    const QString status = m_table.status(row);
    m_table.removeRow(row);
    // The record stays in TaskInfoList; the runner finds no row for it and writes no status.
    if (status == Status::Running)
        m_runner->runningRowRemoved();
}

void TFormConvert::PlaySourceClick()
{
    const TTaskInfo *task = m_table.record(m_table.selectedRow());
    // No selection gives no record and nothing happens. For a task with several items, such as a
    // join, just the first source is opened.
    if (task && !task->Items.empty())
        Platform::instance().openWithDefaultApp(task->Items.front()->Source);
}

void TFormConvert::PlayOutputClick()
{
    const TTaskInfo *task = m_table.record(m_table.selectedRow());
    // Opens the first item's output. Whether the file has been written yet is not checked here.
    if (task && !task->Items.empty())
        Platform::instance().openWithDefaultApp(task->Items.front()->Dest);
}

void TFormConvert::HelpClick()
{
    // Next to the program when run from its build folder; installed, in the documentation
    // folder. Neither there: the path next to the program, as before.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    QString manual = programFolder.filePath(QStringLiteral("Framewell.html"));
    const QString installed = QDir::cleanPath(programFolder.filePath(QStringLiteral(FRAMEWELL_MANUAL_FROM_BINDIR)));
    // The installed copy is taken only when the one beside the program is missing and the
    // installed one exists, so a manual in the program's folder wins when both are there.
    if (!QFileInfo::exists(manual) && QFileInfo::exists(installed))
        manual = installed;
    Platform::instance().openWithDefaultApp(manual);
}

void TFormConvert::AboutClick()
{
    TFormAbout about(this);
    about.exec();
}

// ---- Files from outside

// ---- Queue commands

void TFormConvert::btnExecuteClick()
{
    m_runner->btnExecuteClick();
}

void TFormConvert::btnStopClick()
{
    m_runner->btnStopClick();
}

void TFormConvert::ExeFirstClick()
{
    m_runner->ExeFirstClick();
}

void TFormConvert::Resume2Click()
{
    m_runner->Resume2Click();
}

void TFormConvert::Stop2Click()
{
    m_runner->Stop2Click();
}

void TFormConvert::ListView1SelectItem()
{
    // The selection also changes while the window's children are torn down.
    if (m_runner)
        m_runner->ListView1SelectItem();
}

void TFormConvert::Timer1Timer()
{
    m_runner->Timer1Timer();
}

#include "AppShell.h"

#include "FwError.h"
#include "MclDef.h"
#include "Platform.h"
#include "QueueRunner.h"
#include "TaskListAutosave.h"
#include "TaskListFile.h"
#include "TerminationSignals.h"
#include "UnitInit.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// Lets window events run until the notice has been put on the screen and painted, for half a
// second at most: the engine instance is created on this thread, so nothing paints meanwhile.
void paintNow(QWidget *w)
{
    QElapsedTimer waited;
    waited.start();
    QApplication::processEvents();
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && waited.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    w->repaint();
    QApplication::processEvents();
}

} // namespace

AppShell::AppShell(TFormConvert &form) : m_form(form)
{
}

AppShell::~AppShell() = default;

void AppShell::FormCreate()
{
    ConvertState &state = m_form.state();
    TaskTable &table = m_form.table();
    const QString path = TaskListFilePath();
    const TaskListLoad loaded = LoadTaskList(table, path);
    if (table.rowCount() > 0)
        table.selectRow(0);

    m_autosave = std::make_unique<TaskListAutosave>(table, path);
    if (!loaded.copyError.isEmpty())
        m_autosave->refuse(QStringLiteral("the damaged file could not be copied aside first (%1)").arg(loaded.copyError));
    QObject::connect(&m_form, &TFormConvert::queueChanged, m_autosave.get(), &TaskListAutosave::changed);
    // Said once the main window is up, not over the start-up notice.
    if (const QString hint = loaded.message(path); !hint.isEmpty())
        QTimer::singleShot(0, &m_form, [this, hint] { Platform::instance().hint(&m_form, hint); });

    {
        TFormInit notice(&m_form);
        notice.show();
        paintNow(&notice);
        try {
            state.EngineHandle = MclCreate();
        } catch (...) {
            state.EngineHandle = 0;
        }
    }
    keepEngineLog(QFileInfo(path).absolutePath());
    state.AbortQueue = false;
}

void AppShell::keepEngineLog(const QString &folder)
{
    // The conversion library's own lines (damaged pictures, odd streams) are for a bug report,
    // not for the user: they go to a file beside the settings, the last megabyte or two kept.
    if (!QFileInfo(folder).isDir())
        return;
    const QString log = QDir(folder).filePath(QStringLiteral("engine.log"));
    if (QFileInfo(log).size() > 1024 * 1024) {
        QFile::remove(log + QStringLiteral(".1"));
        QFile::rename(log, log + QStringLiteral(".1"));
    }
    MclSetLogFile(QFile::encodeName(log).constData());
}

void AppShell::FormCloseQuery(bool &CanClose)
{
    CanClose = m_ending || m_form.runner().confirmClose();
}

void AppShell::FormClose()
{
    // Saved first: when that fails and the user keeps the window, the run goes on untouched. A
    // "Running" row is written as "Waiting" either way.
    try {
        if (m_autosave)
            m_autosave->saveAtClose();
        else
            SaveTaskList(m_form.table());
    } catch (const FwError &e) {
        if (m_ending) {
            // Nobody to ask: the program ends all the same.
            std::fprintf(stderr, "framewell: %s\n", qPrintable(e.fullText()));
        } else if (!Platform::instance().confirm(&m_form, QStringLiteral("The task list cannot be saved.\n\n%1\n\n"
                                                                           "Close anyway? Changes to the queue that "
                                                                           "were not saved before are lost.")
                                                                .arg(e.fullText()))) {
            throw CloseCancelled();
        }
        if (m_autosave)
            m_autosave->stop();
    }
    // A run going on is aborted; the engine call returns after this close has.
    m_form.runner().windowClosing();
}

void AppShell::endSession()
{
    if (m_ending)
        return;
    m_ending = true;
    m_form.runner().sessionEnding();
    // Dialogs open over the window end as their Cancel would; their own event loops return
    // once this has.
    for (int guard = 0; guard < 32; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == &m_form)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            modal->hide();
    }
    // The main window was the last one open: the event loop ends, with status 0, once control
    // is back in it.
    m_form.close();
}

void AppShell::FormDestroy()
{
    ConvertState &state = m_form.state();
    MclFree(state.EngineHandle);
    state.EngineHandle = 0;
    state.TaskInfoList.clear();
}

namespace {
QString UnusableSettingsHint(const QString &reason)
{
    return QStringLiteral("The queue cannot be saved: %1.\n\nTasks can still be added and converted, but they "
                          "will not be there when Framewell starts again.")
        .arg(reason);
}
} // namespace

int RunFramewell(const std::function<void(TFormConvert &)> &shown, const QString &unusableSettings)
{
    TFormConvert form;
    auto shell = std::make_unique<AppShell>(form);
    AppShell *events = shell.get();
    form.setFormEvents(std::move(shell));

    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, &form, [events](int) { events->endSession(); });
    // The desktop session ends: nobody is there to answer a question.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &form, [events](QSessionManager &) { events->endSession(); });

    form.FormCreate();
    form.show();
    if (!unusableSettings.isEmpty())
        QTimer::singleShot(0, &form, [&form, unusableSettings] {
            Platform::instance().hint(&form, UnusableSettingsHint(unusableSettings));
        });
    if (shown)
        shown(form);
    return QApplication::exec();
}

#include "AppShell.h"

#include "MclDef.h"
#include "QueueRunner.h"
#include "TaskListFile.h"
#include "UnitInit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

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

void AppShell::FormCreate()
{
    ConvertState &state = m_form.state();
    TaskTable &table = m_form.table();
    LoadTaskList(table);
    if (table.rowCount() > 0)
        table.selectRow(0);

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
    state.AbortQueue = false;
}

void AppShell::FormCloseQuery(bool &CanClose)
{
    CanClose = m_form.runner().confirmClose();
}

void AppShell::FormClose()
{
    // A run going on is aborted first; the engine call returns after this close has.
    m_form.runner().windowClosing();
    SaveTaskList(m_form.table());
}

void AppShell::FormDestroy()
{
    ConvertState &state = m_form.state();
    MclFree(state.EngineHandle);
    state.EngineHandle = 0;
    state.TaskInfoList.clear();
}

int RunFramewell(const std::function<void(TFormConvert &)> &shown)
{
    TFormConvert form;
    form.setFormEvents(std::make_unique<AppShell>(form));
    form.FormCreate();
    form.show();
    if (shown)
        shown(form);
    return QApplication::exec();
}

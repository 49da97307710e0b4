/*
 * Carries the runner's calls over to the widgets and actions in m_c, and answers its questions
 * from their state. Any control may be null: a setter then does nothing, and a query falls back to
 * a fixed answer. Each command that appears twice in the menus has both its actions switched
 * together.
 */
#include "ControlsView.h"

#include "Platform.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace {
void enable(QAction *action, bool on)
{
    if (action)
        action->setEnabled(on);
}
} // namespace

void ControlsView::showText(ProgressText which, const QString &text)
{
    QLabel *label = nullptr;
    switch (which) {
    case ProgressText::FileName: label = m_c.LFileName; break;
    case ProgressText::Status: label = m_c.LStatus; break;
    case ProgressText::Process: label = m_c.LProcess; break;
    case ProgressText::UseTime: label = m_c.LUseTime; break;
    case ProgressText::LeftTime: label = m_c.LLeftTime; break;
    case ProgressText::Frames: label = m_c.LFrames; break;
    }
    if (label)
        label->setText(text);
}

void ControlsView::showPercent(int percent)
{
    if (m_c.ProgressBar1)
        m_c.ProgressBar1->setValue(percent);
}

void ControlsView::setExecuteEnabled(bool enabled)
{
    if (m_c.btnExecute)
        m_c.btnExecute->setEnabled(enabled);
    enable(m_c.Execute2, enabled);
}

bool ControlsView::executeEnabled() const
{
    // Without a button the answer is true, which to the runner means that no run is going on.
    return !m_c.btnExecute || m_c.btnExecute->isEnabled();
}

void ControlsView::showItemMenus(const ItemMenus &on)
{
    enable(m_c.CodecSetting, on.setting);
    enable(m_c.CodecSetting2, on.setting);
    enable(m_c.ExeFirst, on.exeFirst);
    enable(m_c.ExeFirst2, on.exeFirst);
    enable(m_c.Resume1, on.resume);
    enable(m_c.Resume2, on.resume);
    enable(m_c.Stop1, on.stop);
    enable(m_c.Stop2, on.stop);
}

void ControlsView::disableExecuteOnly()
{
    // Switches off just this pair and leaves the other item menus as showItemMenus last set them.
    enable(m_c.ExeFirst, false);
    enable(m_c.ExeFirst2, false);
}

void ControlsView::startClock()
{
    if (m_c.Timer1)
        m_c.Timer1->start();
}

void ControlsView::stopClock()
{
    if (m_c.Timer1)
        m_c.Timer1->stop();
}

bool ControlsView::powerOffWhenDone() const
{
    // Without the check box the answer is no, so the computer is never shut down by default.
    return m_c.CheckBox2 && m_c.CheckBox2->isChecked();
}

bool ControlsView::confirmClose(const QString &question)
{
    return Platform::instance().confirm(m_c.owner, question, true);
}

void ControlsView::closeMainWindow()
{
    // Calling an empty std::function would throw, hence the test.
    if (m_c.closeMainWindow)
        m_c.closeMainWindow();
}

void ControlsView::showFailureText(const QString &text)
{
    // The failure goes into the tooltip, so the status text itself stays readable.
    if (m_c.LStatus)
        m_c.LStatus->setToolTip(text);
}

// Answers modal windows from inside their own event loop, as a user would: each queued action
// runs on the next modal window that opens (QApplication::activeModalWidget), the way Qt's own
// tests answer an exec() (ExecCloseHelper). A window the action leaves open is closed with
// Cancel, so a failed check inside an action cannot hang the test.
#pragma once

#include <QApplication>
#include <QBasicTimer>
#include <QDialog>
#include <QPointer>
#include <QQueue>
#include <QTimerEvent>
#include <QWidget>

#include <functional>

class ModalDriver final : public QObject {
public:
    using Action = std::function<void(QWidget *)>;

    ~ModalDriver() override { m_timer.stop(); }

    // Queues an action for the next modal window that opens after the ones already open.
    void onNextModal(Action action)
    {
        if (m_actions.isEmpty())
            m_open = QApplication::activeModalWidget();
        m_actions.enqueue(std::move(action));
        if (!m_timer.isActive())
            m_timer.start(5, this);
    }
    // Modal windows answered so far.
    int answered() const { return m_answered; }
    // Actions still waiting for their window; drops them.
    int dropPending()
    {
        const int n = static_cast<int>(m_actions.size());
        m_actions.clear();
        m_timer.stop();
        return n;
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timer.timerId())
            return;
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == m_open || !w->isVisible() || m_actions.isEmpty())
            return;
        const Action action = m_actions.dequeue();
        if (m_actions.isEmpty())
            m_timer.stop();
        QPointer<QWidget> window(w);
        m_open = w;
        ++m_answered;
        action(w);
        if (window && window->isVisible() && QApplication::activeModalWidget() == window) {
            if (auto *d = qobject_cast<QDialog *>(window.data()))
                d->reject();
            else
                window->close();
        }
    }

private:
    QBasicTimer m_timer;
    QQueue<Action> m_actions;
    QPointer<QWidget> m_open; // the modal window already handled or open before
    int m_answered = 0;
};

// Termination signals (a logout, a shutdown, Ctrl+C, a closed terminal) turned into a Qt signal
// on the thread that runs the event loop. The handler does nothing but write the signal's number
// into a socket pair; a socket notifier reads it when events run. The window and the terminal
// program both use it.
#pragma once

#include <QList>
#include <QObject>

#include <csignal>
#include <vector>

class QSocketNotifier;

class TerminationSignals final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)
public:
    // What a second signal of a kind already received does.
    enum class Second {
        Delivered, // reported like the first
        EndsAtOnce // the system's default action: a program that does not react still ends
    };

    // Installs the handlers; one object at a time.
    explicit TerminationSignals(const QList<int> &numbers = {SIGTERM, SIGINT, SIGHUP},
                                Second second = Second::Delivered, QObject *parent = nullptr);
    // Puts the handlers that were there before back and closes the sockets.
    ~TerminationSignals() override;

    // The first signal received, 0 while none came.
    int first() const { return m_first; }

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
    QList<int> m_numbers;
    std::vector<struct sigaction> m_previous;
    int m_first = 0;
};

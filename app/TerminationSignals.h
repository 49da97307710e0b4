// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed terminal) turned into a Qt
// signal on the thread that runs the event loop. The handler does nothing but write the
// signal's number into a socket pair; a socket notifier reads it when events run.
#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

class TerminationSignals final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TerminationSignals)
public:
    // Installs the handlers; one object at a time.
    explicit TerminationSignals(QObject *parent = nullptr);
    // Puts the handlers that were there before back.
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
};

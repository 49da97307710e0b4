// SIGINT and SIGTERM turned into a Qt notification: the handler only writes the signal number
// into a pipe; the event loop (which the runner keeps turning during a conversion) reads it.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

class InterruptPipe final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterruptPipe)
public:
    // Installs the handlers; a second signal of the same kind ends the program at once.
    explicit InterruptPipe(QObject *parent = nullptr);
    ~InterruptPipe() override;

    // The first signal received, 0 while none came.
    int signalNumber() const { return m_signal; }

signals:
    void interrupted(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_signal = 0;
};

/*
 * Carries SIGINT and SIGTERM from the handler through a pipe to the event loop, where readPipe
 * keeps the first and emits it.
 */
#include "InterruptPipe.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Shared by the process, since a handler has no object to reach; a later InterruptPipe reuses it.
int s_pipe[2] = {-1, -1};

extern "C" void onSignal(int signalNumber)
{
    // Back to the default: a second Ctrl+C ends a program that does not react.
    std::signal(signalNumber, SIG_DFL);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    (void)!::write(s_pipe[1], &byte, 1);
}
} // namespace

InterruptPipe::InterruptPipe(QObject *parent) : QObject(parent)
{
    // Without a pipe no handler is installed, so both signals keep their present effect.
    if (s_pipe[0] < 0 && ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &InterruptPipe::readPipe);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

InterruptPipe::~InterruptPipe()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

void InterruptPipe::readPipe()
{
    unsigned char byte = 0;
    // The pipe does not block, so the loop ends once it is empty.
    while (::read(s_pipe[0], &byte, 1) == 1) {
        if (m_signal == 0) {
            m_signal = byte;
            emit interrupted(m_signal);
        }
    }
}

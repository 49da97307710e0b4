/*
 * Carries signal numbers from an asynchronous handler to the event loop. onSignal writes one byte
 * to s_pair[0]; the notifier on s_pair[1] then wakes readPending, which records the first number
 * and emits received for each byte. The handler has no object to work on, so the pair and the
 * second-signal flag live at file level, and the constructor sets both before it installs the
 * handlers.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_pair[2] = {-1, -1};
std::atomic<bool> s_secondEndsAtOnce{false};

extern "C" void onSignal(int number)
{
    // Only async-signal-safe calls here.
    const int saved = errno;
    if (s_secondEndsAtOnce.load(std::memory_order_relaxed)) {
        // Resets this number only: after one SIGINT the next SIGINT ends the process, while a
        // first SIGTERM is still reported.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(number, &fallback, nullptr);
    }
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(s_pair[0], &byte, 1);
    // write() may change errno, which the interrupted code could be about to read.
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(const QList<int> &numbers, Second second, QObject *parent)
    : QObject(parent), m_numbers(numbers)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_pair) != 0) {
        // With -1 here no handler gets installed, and the destructor sees that there is nothing to
        // undo.
        s_pair[0] = s_pair[1] = -1;
        return;
    }
    // A full buffer must not block the handler; signals that do not fit are the same request.
    ::fcntl(s_pair[0], F_SETFL, ::fcntl(s_pair[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(s_pair[1], F_SETFL, ::fcntl(s_pair[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(s_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);

    s_secondEndsAtOnce = second == Second::EndsAtOnce;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_previous.resize(static_cast<size_t>(m_numbers.size()));
    for (qsizetype i = 0; i < m_numbers.size(); ++i)
        ::sigaction(m_numbers[i], &action, &m_previous[static_cast<size_t>(i)]);
}

TerminationSignals::~TerminationSignals()
{
    if (s_pair[0] < 0)
        return;
    // Handlers go back before the sockets close, so a late signal is not written to a closed
    // descriptor.
    for (qsizetype i = 0; i < m_numbers.size(); ++i)
        ::sigaction(m_numbers[i], &m_previous[static_cast<size_t>(i)], nullptr);
    delete m_notifier;
    ::close(s_pair[0]);
    ::close(s_pair[1]);
    s_pair[0] = s_pair[1] = -1;
}

void TerminationSignals::readPending()
{
    unsigned char bytes[16];
    ssize_t n = 0;
    while ((n = ::read(s_pair[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (m_first == 0)
                m_first = bytes[i];
            emit received(bytes[i]);
        }
    }
}

/*
 * Opens a pidfd for one process, then sends signals and waits through that descriptor instead of
 * the numeric id. If opening fails, the descriptor stays negative, the signal and wait methods
 * return false, and the errno of the failed open is kept.
 */
#include "processhandle.h"

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

namespace Platform {

ProcessHandle::ProcessHandle(quint32 processId)
{
    m_descriptor = ::pidfd_open(pid_t(processId), 0);
    if (m_descriptor < 0)
        m_errorNumber = errno;
}

ProcessHandle::~ProcessHandle()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool ProcessHandle::askToQuit()
{
    return sendSignal(SIGTERM);
}

bool ProcessHandle::forceToQuit()
{
    return sendSignal(SIGKILL);
}

bool ProcessHandle::sendSignal(int signalNumber)
{
    if (m_descriptor < 0)
        return false;
    if (::pidfd_send_signal(m_descriptor, signalNumber, nullptr, 0) == 0)
        return true;
    m_errorNumber = errno;
    return false;
}

bool ProcessHandle::waitForEnd(int msecs)
{
    if (m_descriptor < 0)
        return false;

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Worked out anew each round so that interruptions do not lengthen the wait: of 1000 ms
        // with 300 gone, poll() gets 700.
        const int remaining = msecs < 0 ? -1 : int(qMax<qint64>(0, msecs - clock.elapsed()));
        // A pidfd becomes readable when its process ends, so POLLIN is the event to wait for.
        pollfd request = { m_descriptor, POLLIN, 0 };
        const int ready = ::poll(&request, 1, remaining);
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR) {
            m_errorNumber = errno;
            return false;
        }
    }
}

} // namespace Platform

#ifndef PLATFORM_PROCESSHANDLE_H
#define PLATFORM_PROCESSHANDLE_H

#include <QtGlobal>

namespace Platform {

// A handle on one running process that stays bound to it even when its id is
// reused after it ended, so that signals never reach a stranger. Not copyable.
class ProcessHandle
{
public:
    explicit ProcessHandle(quint32 processId);
    ~ProcessHandle();

    bool isOpen() const { return m_descriptor >= 0; }
    int errorNumber() const { return m_errorNumber; }

    // The polite request to quit (SIGTERM) and the one that cannot be refused (SIGKILL).
    bool askToQuit();
    bool forceToQuit();

    // Waits until the process has exited (a zombie counts as exited); -1 waits without limit.
    bool waitForEnd(int msecs);

private:
    Q_DISABLE_COPY(ProcessHandle)
    bool sendSignal(int signalNumber);

    int m_descriptor = -1;
    int m_errorNumber = 0;
};

} // namespace Platform

#endif // PLATFORM_PROCESSHANDLE_H

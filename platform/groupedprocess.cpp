#include "groupedprocess.h"

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace Platform {

GroupedProcess::GroupedProcess(QObject *parent)
    : QProcess(parent)
{
    // The group keeps the leader's id as long as one of its members lives.
    connect(this, &QProcess::started, this, [this] { m_group = processId(); });
}

void GroupedProcess::setupChildProcess()
{
    // In the child, before the program starts: only async-signal-safe calls.
    ::setpgid(0, 0);
}

void GroupedProcess::signalGroup(int signal)
{
    if (m_group > 0)
        ::kill(-pid_t(m_group), signal);
}

void GroupedProcess::terminate()
{
    signalGroup(SIGTERM);
    QProcess::terminate();
}

void GroupedProcess::kill()
{
    signalGroup(SIGKILL);
    QProcess::kill();
}

} // namespace Platform

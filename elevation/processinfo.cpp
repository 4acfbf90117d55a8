#include "processinfo.h"

#include "processhandle.h"
#include "processtable.h"

namespace WrenUpdater {

namespace {

// After SIGKILL the kernel still has to tear the process down; bounded, because
// a process stuck in the kernel (a dead network mount) may never go.
const int forcedEndWaitMsecs = 5000;

} // namespace

QList<ProcessInfo> runningProcesses()
{
    QList<ProcessInfo> processes;
    const QList<quint32> ids = Platform::runningProcessIds();
    for (const quint32 id : ids) {
        const QString executable = Platform::executableOfProcess(id);
        if (!executable.isEmpty())
            processes.append({ id, executable });
    }
    return processes;
}

bool killProcess(const ProcessInfo &process, int msecs)
{
    Platform::ProcessHandle handle(process.id);
    if (!handle.isOpen())
        return false;
    // The id may have been given to another program since the list was taken;
    // the handle is bound to the process now, so one check after opening suffices.
    if (!process.name.isEmpty() && Platform::executableOfProcess(process.id) != process.name)
        return false;

    if (!handle.askToQuit())
        return false;
    if (handle.waitForEnd(msecs))
        return false;
    return handle.forceToQuit() && handle.waitForEnd(forcedEndWaitMsecs);
}

} // namespace WrenUpdater

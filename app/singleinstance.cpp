#include "singleinstance.h"

#include "runoncechecker.h"

#include <QThread>

namespace {

// Each test reads the whole process table; a person starting a program does
// not notice a tenth of a second.
const unsigned long pollIntervalMsecs = 100;

} // namespace

bool waitUntilOnlyCopy(RunOnceChecker &checker)
{
    if (!checker.isRunning(RunOnceChecker::CheckProcesses))
        return true;
    if (checker.isRunning(RunOnceChecker::CheckLockFile))
        return false;
    while (checker.isRunning(RunOnceChecker::CheckProcesses))
        QThread::msleep(pollIntervalMsecs);
    return true;
}

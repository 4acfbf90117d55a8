/*
 * Decides what this copy does when the checker counts another process of the same executable. One
 * function may wait for that process to end; the other reports it and returns at once, without
 * touching the lock file.
 */
#include "singleinstance.h"

#include "runoncechecker.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <iostream>

namespace {

// Each test reads the whole process table; a person starting a program does
// not notice a tenth of a second.
const unsigned long pollIntervalMsecs = 100;

void tell(const QString &text)
{
    std::cerr << qPrintable(text.arg(QCoreApplication::applicationFilePath())) << std::endl;
}

} // namespace

bool waitUntilOnlyCopy(RunOnceChecker &checker)
{
    if (!checker.isRunning(RunOnceChecker::CheckProcesses))
        return true;
    // Asking also tries to take the lock, so this copy may hold it from here on.
    if (checker.isRunning(RunOnceChecker::CheckLockFile)) {
        tell(QStringLiteral("Another copy of %1 is already running; this one quits without doing anything."));
        return false;
    }
    tell(QStringLiteral("Waiting for another copy of %1 to end..."));
    while (checker.isRunning(RunOnceChecker::CheckProcesses))
        QThread::msleep(pollIntervalMsecs);
    return true;
}

bool leaveToRunningCopy(RunOnceChecker &checker, const QString &undone)
{
    if (!checker.isRunning(RunOnceChecker::CheckProcesses))
        return false;
    // The texts are joined before tell() fills in the path, so a "%1" in undone would be replaced
    // too.
    tell(QStringLiteral("Another copy of %1 is already running: ") + undone);
    return true;
}

/*
 * Sets up a short-lived QProcess and starts its program detached, so destroying that object on
 * return leaves the program running.
 */
#include "detachedstart.h"

#include <QProcess>

namespace Vireo {

bool startDetachedHidden(const QString &program, const QStringList &arguments, const QString &workingDirectory,
    qint64 *pid)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A local receives the id, so the caller's pid changes only after a successful start.
    qint64 startedPid = 0;
    if (!process.startDetached(&startedPid))
        return false;
    if (pid)
        *pid = startedPid;
    return true;
}

} // namespace Vireo

#include "keelsonmodes.h"

#include "corbelapp.h"
#include "runoncechecker.h"

#include <QCoreApplication>

namespace KeelsonModes {

int selfUpdate(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce)
{
    Q_UNUSED(arguments)
    CorbelApp<QCoreApplication> app(argc, argv);
    // Another copy of this executable is at work already: it does the job.
    if (runOnce.isRunning(RunOnceChecker::CheckProcesses))
        return 0;
    return reportUnavailable(QStringLiteral("Replacing the executable's base (--update-keelson)"));
}

} // namespace KeelsonModes

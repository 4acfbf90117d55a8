#include "keelsonmodes.h"

#include "corbelapp.h"
#include "init.h"
#include "runoncechecker.h"

#include <QCoreApplication>

namespace KeelsonModes {

int updateCheck(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce)
{
    Q_UNUSED(arguments)
    CorbelApp<QCoreApplication> app(argc, argv);
    // Another copy of this executable is at work already: it does the job.
    if (runOnce.isRunning(RunOnceChecker::CheckProcesses))
        return 0;
    Vireo::init();
    return reportUnavailable(QStringLiteral("The update check (--checkupdates)"));
}

} // namespace KeelsonModes

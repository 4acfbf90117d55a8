#include "keelsonmodes.h"

#include "corbelapp.h"
#include "runoncechecker.h"
#include "updater.h"

#include <QCoreApplication>

namespace KeelsonModes {

int updateCheck(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce)
{
    CorbelApp<QCoreApplication> app(argc, argv);
    // Another copy of this executable is at work already: it does the job.
    if (runOnce.isRunning(RunOnceChecker::CheckProcesses))
        return 0;
    Vireo::Updater updater;
    updater.setVerbose(hasVerboseOption(arguments));
    return updater.checkForUpdates() ? 0 : 1;
}

} // namespace KeelsonModes

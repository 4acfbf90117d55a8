#include "keelsonmodes.h"

#include "corbelapp.h"
#include "keelson.h"
#include "messagehandler.h"
#include "runoncechecker.h"

#include <QCoreApplication>

namespace KeelsonModes {

int selfUpdate(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce)
{
    CorbelApp<QCoreApplication> app(argc, argv);
    // Another copy of this executable is at work already: it does the job.
    if (runOnce.isRunning(RunOnceChecker::CheckProcesses))
        return 0;
    qInstallMessageHandler(Vireo::messageHandler);
    Keelson keelson;
    return keelson.replaceMaintenanceTool(arguments);
}

} // namespace KeelsonModes

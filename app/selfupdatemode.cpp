#include "keelsonmodes.h"

#include "corbelapp.h"
#include "keelson.h"
#include "messagehandler.h"
#include "runoncechecker.h"
#include "singleinstance.h"

#include <QCoreApplication>

namespace KeelsonModes {

int selfUpdate(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce)
{
    CorbelApp<QCoreApplication> app(argc, argv);
    // Another copy of this executable is at work: it must not find its
    // files replaced under it, and this run did nothing.
    if (leaveToRunningCopy(runOnce, QStringLiteral("the maintenance tool was not replaced.")))
        return 1;
    qInstallMessageHandler(Vireo::messageHandler);
    Keelson keelson;
    return keelson.replaceMaintenanceTool(arguments);
}

} // namespace KeelsonModes

/*
 * Creates the application object before the runner, whose default constructor needs it to find the
 * executable's path.
 */
#include "keelsonmodes.h"

#include "corbelapp.h"
#include "operationrunner.h"

#include <QCoreApplication>

namespace KeelsonModes {

int operationRunner(int &argc, char **argv, const QStringList &arguments)
{
    CorbelApp<QCoreApplication> app(argc, argv);
    OperationRunner runner;
    runner.setVerbose(hasVerboseOption(arguments));
    return runner.runOperation(arguments);
}

} // namespace KeelsonModes

#include "keelsonmodes.h"

#include "corbelapp.h"
#include "elevatedserver.h"

#include <QCoreApplication>

namespace KeelsonModes {

// Arguments: the program, "--startserver", 0 (the system chooses the port),
// the key file, the folder of the user's registry hive.
int elevatedServer(int &argc, char **argv, const QStringList &arguments)
{
    CorbelApp<QCoreApplication> app(argc, argv);
    return Vireo::runElevatedServer(arguments);
}

} // namespace KeelsonModes

#include "keelsonmodes.h"

#include "corbelapp.h"

#include <QCoreApplication>

namespace KeelsonModes {

// Arguments: the program, "--startserver", the port, the key file, the
// folder of the user's registry hive.
int elevatedServer(int &argc, char **argv, const QStringList &arguments)
{
    Q_UNUSED(arguments)
    CorbelApp<QCoreApplication> app(argc, argv);
    return reportUnavailable(QStringLiteral("The elevated server (--startserver)"));
}

} // namespace KeelsonModes

#include "keelsonmodes.h"

#include "corbelapp.h"

#include <QCoreApplication>

namespace KeelsonModes {

int selfUpdate(int &argc, char **argv, const QStringList &arguments)
{
    Q_UNUSED(arguments)
    CorbelApp<QCoreApplication> app(argc, argv);
    return reportUnavailable(QStringLiteral("Replacing the executable's base (--update-keelson)"));
}

} // namespace KeelsonModes

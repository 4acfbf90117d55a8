#include "keelsonmodes.h"

#include "corbelapp.h"

#include <QCoreApplication>

namespace KeelsonModes {

int updateCheck(int &argc, char **argv, const QStringList &arguments)
{
    Q_UNUSED(arguments)
    CorbelApp<QCoreApplication> app(argc, argv);
    return reportUnavailable(QStringLiteral("The update check (--checkupdates)"));
}

} // namespace KeelsonModes

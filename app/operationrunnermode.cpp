#include "keelsonmodes.h"

#include "corbelapp.h"
#include "init.h"

#include <QCoreApplication>

namespace KeelsonModes {

int operationRunner(int &argc, char **argv, const QStringList &arguments)
{
    Q_UNUSED(arguments)
    CorbelApp<QCoreApplication> app(argc, argv);
    Vireo::init();
    return reportUnavailable(QStringLiteral("The operation runner (--runoperation, --undooperation)"));
}

} // namespace KeelsonModes

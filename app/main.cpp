#include "exceptionguard.h"
#include "keelsonmodes.h"
#include "processutils.h"

#include <QDateTime>
#include <QNetworkProxyFactory>

#include <cstdlib>

namespace {

bool contains(const QStringList &arguments, const char *option)
{
    return arguments.contains(QLatin1String(option));
}

// The first mode that matches runs; the order is part of the command line's
// meaning ("--help" beats everything, the GUI takes whatever is left).
int runMode(int &argc, char **argv, const QStringList &arguments)
{
    using namespace KeelsonModes;
    if (contains(arguments, "--help") || contains(arguments, "-h"))
        return help();
    if (contains(arguments, "--version"))
        return version();
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--startserver"))
        return elevatedServer(argc, argv, arguments);
    if (contains(arguments, "--proxy"))
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    if (contains(arguments, "--checkupdates"))
        return updateCheck(argc, argv, arguments);
    if (contains(arguments, "--runoperation") || contains(arguments, "--undooperation"))
        return operationRunner(argc, argv, arguments);
    if (contains(arguments, "--update-keelson"))
        return selfUpdate(argc, argv, arguments);
    if (contains(arguments, "--dump-binary-data"))
        return dumpBinaryContent(argc, argv, arguments);
    return gui(argc, argv, arguments);
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList arguments = argumentsFromCommandLine(argc, argv);
    std::srand(uint(QDateTime::currentDateTime().toSecsSinceEpoch()));

    return runGuarded([&] { return runMode(argc, argv, arguments); });
}

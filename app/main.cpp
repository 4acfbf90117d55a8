#include "exceptionguard.h"
#include "keelsonmodes.h"
#include "processutils.h"
#include "runoncechecker.h"
#include "selfrestarter.h"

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
int runMode(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce)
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
        return updateCheck(argc, argv, arguments, runOnce);
    if (contains(arguments, "--runoperation") || contains(arguments, "--undooperation"))
        return operationRunner(argc, argv, arguments);
    if (contains(arguments, "--update-keelson"))
        return selfUpdate(argc, argv, arguments, runOnce);
    if (contains(arguments, "--dump-binary-data"))
        return dumpBinaryContent(argc, argv, arguments);
    return gui(argc, argv, arguments, runOnce);
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList arguments = argumentsFromCommandLine(argc, argv);
    std::srand(uint(QDateTime::currentDateTime().toSecsSinceEpoch()));
    // Both outlive every mode; the checker goes first, so that its lock file
    // is gone before the restarter starts the next copy.
    SelfRestarter restarter(argc, argv);
    RunOnceChecker runOnce(QStringLiteral("lockmyApp1234865.lock"));

    return runGuarded([&] { return runMode(argc, argv, arguments, runOnce); });
}

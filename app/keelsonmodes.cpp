/*
 * Answers "--help" and "--version" without an application object, and holds the verbose test used
 * by other modes, which matches "--verbose" or "-v" at any position in the list.
 */
#include "keelsonmodes.h"

#include "consoleoutput.h"
#include "usage.h"
#include "versionbanner.h"

#include <iostream>

namespace KeelsonModes {

int help()
{
    printUsage();
    return 0;
}

int version()
{
    printInConsole(versionText(installerCreationTime()));
    return 0;
}

bool hasVerboseOption(const QStringList &arguments)
{
    return arguments.contains(QLatin1String("--verbose")) || arguments.contains(QLatin1String("-v"));
}

int reportUnavailable(const QString &what)
{
    std::cerr << "keelson: " << what << " is not available in this build." << std::endl;
    return 1;
}

} // namespace KeelsonModes

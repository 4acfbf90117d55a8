/*
 * Runs the update check without a window and returns its result as the exit code. The application
 * object comes first because the process test and the updater both ask it for the executable's
 * path.
 */
#include "keelsonmodes.h"

#include "corbelapp.h"
#include "runoncechecker.h"
#include "singleinstance.h"
#include "updater.h"

#include <QCoreApplication>

#include <iostream>

namespace KeelsonModes {

int updateCheck(int &argc, char **argv, const QStringList &arguments, RunOnceChecker &runOnce)
{
    CorbelApp<QCoreApplication> app(argc, argv);
    // Another copy of this executable is at work already: no answer here.
    if (leaveToRunningCopy(runOnce, QStringLiteral("the update check was not made.")))
        return Vireo::Updater::CheckFailed;
    Vireo::Updater updater;
    updater.setVerbose(hasVerboseOption(arguments));
    const Vireo::Updater::Result result = updater.checkForUpdates();
    // NoUpdates also gives a nonzero exit code, 1, but has no error text to print.
    if (result == Vireo::Updater::CheckFailed)
        std::cerr << qPrintable(updater.errorString()) << std::endl;
    return result;
}

} // namespace KeelsonModes

/*
 * Sets the flag in SelfRestarter that asks for a restart on exit. Backup has to run before
 * perform, because it stores the flag's earlier state, which undo writes back. Perform leaves the
 * flag alone unless its checks pass.
 */
#include "selfrestartoperation.h"

#include "packagemanagercore.h"
#include "selfrestarter.h"

namespace Vireo {

namespace {
const char previousFlagKey[] = "PreviousSelfRestart";
}

SelfRestartOperation::SelfRestartOperation()
{
    setName(QStringLiteral("SelfRestart"));
}

void SelfRestartOperation::backup()
{
    setValue(QLatin1String(previousFlagKey), SelfRestarter::restartOnQuit());
}

bool SelfRestartOperation::performOperation()
{
    // The caller must have stored the PackageManagerCore pointer under this key; a missing value
    // yields null and ends in an error.
    PackageManagerCore *core = value(QStringLiteral("installer")).value<PackageManagerCore *>();
    if (!core) {
        setError(UserDefinedError, tr("Installer object needed in '%1' operation is empty.").arg(name()));
        return false;
    }
    if (!core->isUpdater() && !core->isPackageManager()) {
        setError(UserDefinedError, tr("Self Restart: Only valid within updater or packagemanager mode."));
        return false;
    }
    if (!arguments().isEmpty()) {
        setError(InvalidArguments, tr("Self Restart: Invalid arguments"));
        return false;
    }
    SelfRestarter::setRestartOnQuit(true);
    // Reading the flag back makes the result tell whether the request took hold.
    return SelfRestarter::restartOnQuit();
}

bool SelfRestartOperation::undoOperation()
{
    SelfRestarter::setRestartOnQuit(value(QLatin1String(previousFlagKey)).toBool());
    return true;
}

} // namespace Vireo

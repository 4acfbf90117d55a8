// Steps that the install, update and uninstall runs share.
#include "packagemanagercore_p.h"

#include "error.h"
#include "messageboxhandler.h"
#include "progresscoordinator.h"

namespace Vireo {

void PackageManagerCorePrivate::authorizeEarly()
{
    if (core->gainAdminRights())
        core->dropAdminRights();
}

void PackageManagerCorePrivate::completeProgress(const QString &text)
{
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    const int percent = progress->progressInPercentage();
    if (percent < 100)
        progress->addManualPercentagePoints(100 - percent);
    progress->emitLabelAndDetailTextChanged(text);
}

void PackageManagerCorePrivate::endInstallationRun(bool succeeded, const QString &text, bool adminRightsGained)
{
    if (succeeded)
        completeProgress(text);
    else
        ProgressCoordinator::instance()->emitLabelAndDetailTextChanged(text);
    if (adminRightsGained)
        core->dropAdminRights();
    if (succeeded)
        setStatus(PackageManagerCore::Success);
    emit installationFinished();
}

bool PackageManagerCorePrivate::reportRunFailure(const Error &error)
{
    // A canceled run shows no error box.
    if (core->status() == PackageManagerCore::Canceled)
        return false;
    setStatus(PackageManagerCore::Failure);
    MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), QStringLiteral("installationError"),
                                tr("Error"), error.message(), QMessageBox::Ok, QMessageBox::NoButton);
    return true;
}

} // namespace Vireo

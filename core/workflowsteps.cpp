// Steps that the install, update and uninstall runs share.
#include "packagemanagercore_p.h"

#include "error.h"
#include "messageboxhandler.h"
#include "fsengineclienthandler.h"
#include "progresscoordinator.h"
#include "settings.h"
#include "targetrunlock.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace Vireo {

// Gains admin rights only to drop them at once; a failed gain leaves nothing to drop and is not
// reported here.
void PackageManagerCorePrivate::authorizeEarly()
{
    if (core->gainAdminRights())
        core->dropAdminRights();
}

// Adds just the missing points: at 70 percent this adds 30, at 100 or more none.
void PackageManagerCorePrivate::completeProgress(const QString &text)
{
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    const int percent = progress->progressInPercentage();
    if (percent < 100)
        progress->addManualPercentagePoints(100 - percent);
    progress->emitLabelAndDetailTextChanged(text);
}

// The signal comes last, so its receivers find the rights dropped and, after a success, the status
// already set. A failed run gets no status here; reportRunFailure() sets that.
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

// Returns true only when it recorded and showed a failure; a canceled run keeps its status.
bool PackageManagerCorePrivate::reportRunFailure(const Error &error)
{
    // A canceled run shows no error box.
    if (core->status() == PackageManagerCore::Canceled)
        return false;
    setStatus(PackageManagerCore::Failure, error.message());
    MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), QStringLiteral("installationError"),
                                tr("Error"), error.message(), QMessageBox::Ok, QMessageBox::NoButton);
    return true;
}

// With target folder /opt/app/ and uninstaller name tool this gives /opt/app/tool.lock;
// cleanPath() removes the trailing slash, so both spellings of the folder share one lock.
QString PackageManagerCorePrivate::runLockPath() const
{
    return QDir::cleanPath(targetDir()) + QLatin1Char('/') + coreData.settings().uninstallerName()
        + QLatin1String(".lock");
}

void PackageManagerCorePrivate::acquireRunLock()
{
    // A repeated call while the lock is held does nothing.
    if (runLock && runLock->isHeld())
        return;
    if (!runLock)
        runLock.reset(new TargetRunLock);
    QString errorString;
    switch (runLock->acquire(runLockPath(), &errorString)) {
    case TargetRunLock::Outcome::Taken:
        return;
    case TargetRunLock::Outcome::HeldElsewhere:
        throw Error(tr("The folder %1 is being changed by another run of the installer or its maintenance tool. "
                       "Try again once that run has ended.").arg(QDir::toNativeSeparators(targetDir())));
    case TargetRunLock::Outcome::Failed:
        // A folder this process cannot write to is changed by the elevated
        // server; without the lock the run goes on as before.
        qWarning().noquote() << errorString;
        return;
    }
}

// Does nothing when no lock was ever requested. The lock object itself stays, and a later
// acquireRunLock() uses it again.
void PackageManagerCorePrivate::releaseRunLock(bool removeFile)
{
    if (runLock)
        runLock->release(removeFile);
}

} // namespace Vireo

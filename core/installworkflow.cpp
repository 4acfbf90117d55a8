/*
 * Carries out one installation run: prepares the target folder, fetches archives, performs the
 * operations of each component in list order, then writes the uninstaller. Whatever the run has to
 * undo is collected in currentRunOperations; the rollback works from it, and on success it goes
 * into the uninstaller with the stored operations. Steps report failure by throwing Error, which
 * ends in the single catch block of runInstaller(). The package record on disk grows by one
 * component at a time, after that component's operations are through.
 */
#include "packagemanagercore_p.h"

#include "component.h"
#include "error.h"
#include "fsengineclienthandler.h"
#include "messageboxhandler.h"
#include "packagesinfo.h"
#include "progresscoordinator.h"
#include "retryprompt.h"
#include "repository.h"
#include "settings.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"
#include "volumeinfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

namespace Vireo {

namespace {

// QVariant reads a string as false when it is empty, "0" or "false" in any case; other text, even
// "no", counts as true. An unset value is false.
bool readsAsTrue(const QVariant &value)
{
    return value.toBool();
}

} // namespace

// Returns true when the whole run succeeded and false after an Error was caught and rolled back.
// Exceptions of other types are not caught here.
bool PackageManagerCorePrivate::runInstaller()
{
    // These three live outside the try block because the catch block needs them to know how far
    // the run came.
    bool adminRightsGained = false;
    // Starts as true so that a failure before the record's path is checked cannot delete a record
    // left by an earlier run.
    bool componentsXmlExisted = true;
    Platform::FolderIdentity madeTarget;
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    try {
        setStatus(PackageManagerCore::Running);
        emit installationStarted();
        progress->addReservePercentagePoints(1);

        // With backslashes turned and the path cleaned, "C:\Apps\Tool\" becomes "C:/Apps/Tool".
        // The trailing slash must go, or the parent taken below would be the target itself.
        QString rawTarget = targetDir();
        const QString target = QDir::cleanPath(rawTarget.replace(QLatin1Char('\\'), QLatin1Char('/')));
        if (target.isEmpty() || target == QLatin1String("."))
            throw Error(tr("Variable 'TargetDir' not set."));

        // Must be read before anything is created: it later decides whether the folder may be
        // removed with its contents and whether this run counts as its maker.
        const bool targetExisted = QFileInfo::exists(target);
        if (!targetExisted) {
            // For "/opt/tool" this gives "/opt"; for "/tool" it gives an empty string, and there
            // is no parent to make.
            const QString parent = target.left(target.lastIndexOf(QLatin1Char('/')));
            if (!parent.isEmpty() && !QFileInfo::exists(parent)) {
                WrenUpdater::UpdateOperation *mkdirParent = createOwnedOperation(QStringLiteral("Mkdir"));
                mkdirParent->setArguments(QStringList(parent));
                // First tried with the rights at hand; only a failure asks for admin rights,
                // followed by one more try.
                if (!mkdirParent->performOperation()) {
                    adminRightsGained = core->gainAdminRights();
                    if (!mkdirParent->performOperation())
                        throw Error(mkdirParent->errorString());
                }
            }
        } else {
            // Opening a real temporary file shows whether the folder can be written to. The probe
            // removes its file when it goes out of scope.
            QTemporaryFile probe(target + QLatin1String("/adminrights"));
            if (!probe.open() || !probe.isWritable())
                adminRightsGained = core->gainAdminRights();
        }

        WrenUpdater::UpdateOperation *mkdirTarget = createOwnedOperation(QStringLiteral("Mkdir"));
        mkdirTarget->setArguments(QStringList(target));
        // Only a folder this run made may go with everything in it.
        mkdirTarget->setValue(QStringLiteral("forceremoval"), !targetExisted);
        mkdirTarget->setValue(QStringLiteral("uninstall-only"), true);
        mkdirTarget->backup();
        if (!mkdirTarget->performOperation()) {
            adminRightsGained = core->gainAdminRights();
            if (!mkdirTarget->performOperation())
                throw Error(mkdirTarget->errorString());
        }
        // One run per folder: a second one stops here, before it changed anything.
        acquireRunLock();
        // Only when RemoveTargetDir reads as true does the operation move into the run's list,
        // where rollback and uninstaller see it. Otherwise the folder stays behind.
        if (readsAsTrue(core->value(QStringLiteral("RemoveTargetDir")))) {
            currentRunOperations.append(takeOwnedOperation(mkdirTarget));
            if (!targetExisted)
                madeTarget = Platform::folderIdentity(target);
        }

        progress->addManualPercentagePoints(1);
        progress->emitLabelAndDetailTextChanged(tr("Preparing the installation..."));

        const QList<Component *> components = core->orderedComponentsToInstall();
        qDebug() << "Install size:" << components.size() << "components";

        callBeginInstallation(components);
        stopProcessesForUpdates(components);

        if (usesLocalInstallerBinary && !WrenUpdater::isOnLocalDrive(runningExecutablePath()))
            throw Error(tr("It is not possible to install from network location"));

        // One component whose value is anything but "false" is enough, so the search stops there;
        // an unset value counts as "false". Authorizing here comes before the downloads and the
        // first operation.
        if (!adminRightsGained) {
            for (Component *component : components) {
                if (component->value(QStringLiteral("RequiresAdminRights"), QStringLiteral("false"))
                    != QLatin1String("false")) {
                    authorizeEarly();
                    break;
                }
            }
        }

        // Downloads take one third of the progress and operations two thirds. When no archive was
        // fetched, the operations get the whole range.
        double componentsShare = 2.0 / 3.0;
        if (core->downloadNeededArchives(1.0 / 3.0) == 0)
            componentsShare = 1.0;

        WrenUpdater::PackagesInfo &packages = *updaterApplication.packagesInfo();
        componentsXmlExisted = QFileInfo::exists(componentsXmlPath());
        packages.setFileName(componentsXmlPath());
        // The record starts empty; installComponent() adds each component as it is finished.
        packages.clearPackageInfos();
        packages.setApplicationName(core->value(QStringLiteral("ProductName"), core->settings().name()));
        packages.setApplicationVersion(
            core->value(QStringLiteral("ProductVersion"), core->settings().version()));

        const bool makeLocalRepository = PackageManagerCore::createLocalRepositoryFromBinary();
        // The local repository counts as one more operation. With 39 operations plus the
        // repository after a download, each gets (2/3) / 40, about 0.017. With none at all the
        // share is 0, which avoids dividing by zero.
        const int progressOperations = countProgressOperations(components) + (makeLocalRepository ? 1 : 0);
        const double operationShare = progressOperations > 0 ? componentsShare / progressOperations : 0.0;

        for (Component *component : components)
            installComponent(component, operationShare, adminRightsGained);

        if (core->isOfflineOnly() && makeLocalRepository)
            createLocalRepository(target, operationShare, adminRightsGained);

        emit core->titleMessageChanged(tr("Creating Uninstaller"));
        // Comes after all components and the local repository, so that the uninstaller also holds
        // their operations, behind those stored earlier.
        writeUninstaller(storedOperations + currentRunOperations);
        registerUninstaller();

        endInstallationRun(true, tr("\nInstallation finished!"), adminRightsGained);
        return true;
    } catch (const Error &error) {
        // The result only decides about the debug line; the rollback runs either way.
        if (reportRunFailure(error))
            qDebug() << "ROLLING BACK operations=" << currentRunOperations.count();
        // A record this run started goes first, so the folders it sits in can
        // be undone; the rollback writes it again only if something stays.
        if (!componentsXmlExisted)
            QFile::remove(componentsXmlPath());
        core->rollBackInstallation();
        // The lock goes last; then the folder this run made, when nothing
        // else is left in it.
        releaseRunLock();
        if (!madeTarget.isNull() && Platform::mayRemoveFolder(madeTarget.canonicalPath, madeTarget))
            QDir().rmdir(madeTarget.canonicalPath);
        endInstallationRun(false, tr("\nInstallation aborted!"), adminRightsGained);
        return false;
    }
}

// A failure here does not throw: the user sees a message, the operation is undone and the
// installation goes on without a local repository. Rights gained for the second try are passed
// back through adminRightsGained, so the end of the run knows of them.
void PackageManagerCorePrivate::createLocalRepository(const QString &target, double operationShare,
                                                      bool &adminRightsGained)
{
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    emit core->titleMessageChanged(tr("Creating local repository"));
    progress->emitLabelAndDetailTextChanged(QString());
    progress->emitLabelAndDetailTextChanged(tr("Creating local repository"));

    WrenUpdater::UpdateOperation *operation = createOwnedOperation(QStringLiteral("CreateLocalRepository"));
    if (!operation)
        return;
    operation->setValue(QStringLiteral("uninstall-only"), true);
    operation->setValue(QStringLiteral("installer"), QVariant::fromValue(core));
    operation->setArguments(QStringList() << runningExecutablePath() << target + QLatin1String("/repository"));
    connectOperationToInstaller(operation, operationShare);

    bool done = performOperationThreaded(operation, Perform);
    if (!done) {
        adminRightsGained = core->gainAdminRights();
        done = performOperationThreaded(operation, Perform);
    }
    if (done) {
        QSet<Repository> repositories;
        const QSet<Repository> configured = core->settings().defaultRepositories();
        // Elements of a QSet cannot be changed in place, so each repository is copied, disabled
        // and put into a new set. Only the local one is added as enabled.
        for (Repository repository : configured) {
            repository.setEnabled(false);
            repositories.insert(repository);
        }
        repositories.insert(
            Repository(QUrl::fromUserInput(operation->value(QStringLiteral("local-repo")).toString()), true));
        core->settings().setDefaultRepositories(repositories);
        currentRunOperations.append(takeOwnedOperation(operation));
    } else {
        MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), QStringLiteral("installationError"),
                                    tr("Error"), operation->errorString(), QMessageBox::Ok, QMessageBox::NoButton);
        operation->undoOperation();
    }
}

// Performs the component's operations in order, then records it as installed. Throws Error on a
// cancel or on a failure nobody chose to ignore; the operations recorded up to then are left to
// the caller's rollback.
void PackageManagerCorePrivate::installComponent(Component *component, double progressOperationSize,
                                                 bool adminRightsGained)
{
    const QList<WrenUpdater::UpdateOperation *> operations = component->operations();
    // Nothing is thrown at this point; the status check at the head of the loop below ends the
    // run.
    if (!component->operationsCreatedSuccessfully())
        core->setCanceled();

    const int count = operations.count();
    // A component whose only operation is MinimumProgress gets no label of its own.
    if (count > 1 || (count == 1 && operations.first()->name() != QLatin1String("MinimumProgress"))) {
        ProgressCoordinator::instance()->emitLabelAndDetailTextChanged(
            tr("\nInstalling component %1").arg(component->displayName()));
    }

    for (WrenUpdater::UpdateOperation *operation : operations) {
        if (statusCanceledOrFailed())
            throw Error(tr("Installation canceled by user"));

        // Rights gained for a single operation are dropped right after it; those the run already
        // holds are left alone.
        bool gainedForOperation = false;
        if (!adminRightsGained && readsAsTrue(operation->value(QStringLiteral("admin")))) {
            gainedForOperation = core->gainAdminRights();
            qDebug().nospace() << '"' << operation->name() << "\" as admin: " << gainedForOperation;
        }

        connectOperationToInstaller(operation, progressOperationSize);
        connectOperationCallMethodRequest(operation);

        // The backup is made once, before the first try. A retry repeats only Perform, so the
        // saved state remains that from before the operation.
        performOperationThreaded(operation, Backup);
        bool performed = performOperationThreaded(operation, Perform);
        bool ignored = false;
        const QString identifier = QStringLiteral("installationErrorWithRetry");
        const QMessageBox::StandardButtons buttons = QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel;
        // Made anew for each operation, so retries of one do not use up those of the next.
        AutomaticRetryCount retries(identifier);
        while (!performed && !ignored && core->status() != PackageManagerCore::Canceled) {
            qDebug().noquote() << QStringLiteral("Operation '%1' with arguments: '%2' failed: %3")
                                      .arg(operation->name(), operation->arguments().join(QLatin1String("; ")),
                                           operation->errorString());
            // Leaving the loop here has neither performed nor ignored set, so the operation's
            // error is thrown below.
            if (!retries.mayAskAgain())
                break;
            const QMessageBox::StandardButton answer = retries.take(
                MessageBoxHandler::warning(MessageBoxHandler::bestParentWidget(), identifier, tr("Installer Error"),
                    tr("Error during installation process (%1):\n%2").arg(component->name(), operation->errorString()),
                    buttons, QMessageBox::Retry),
                buttons, QMessageBox::Retry);
            if (answer == QMessageBox::Retry) {
                performed = performOperationThreaded(operation, Perform);
            } else if (answer == QMessageBox::Ignore) {
                ignored = true;
            } else if (answer == QMessageBox::Cancel) {
                // An automatic answer stops the retries, but nobody canceled:
                // the run fails with the step's own error.
                if (MessageBoxHandler::instance()->answersAutomatically(identifier))
                    break;
                core->interrupt();
            }
        }

        // A failed operation with an error code above 1 is recorded as well, so that the rollback
        // covers what it may have done.
        if (performed || operation->error() > 1) {
            currentRunOperations.append(operation);
            // The rollback now owns what it undoes: the component must not delete it too.
            component->markInstallationPerformed();
        }
        if (gainedForOperation)
            core->dropAdminRights();
        // Thrown only after the rights are dropped, so a failing operation does not leave them
        // raised.
        if (!performed && !ignored)
            throw Error(operation->errorString());
        if (component->value(QStringLiteral("Essential"), QStringLiteral("false")) == QLatin1String("true"))
            toolRestartRequired = true;
    }

    registerPathsForUninstallation(component->pathesForUninstallation(), component->name());

    const QStringList stopRequests = component->stopProcessForUpdateRequests();
    // This operation is not performed here, only recorded with the names joined by commas, so that
    // it reaches the uninstaller with the rest.
    if (!stopRequests.isEmpty()) {
        WrenUpdater::UpdateOperation *stop =
            WrenUpdater::UpdateOperationFactory::instance().create(QStringLiteral("FakeStopProcessForUpdate"));
        if (stop) {
            stop->setArguments(QStringList(stopRequests.join(QLatin1Char(','))));
            currentRunOperations.append(stop);
            stop->setValue(QStringLiteral("component"), component->name());
        }
    }

    WrenUpdater::PackagesInfo &packages = *updaterApplication.packagesInfo();
    packages.installPackage(component->name(), component->value(QStringLiteral("Version")),
                            component->value(QStringLiteral("DisplayName")),
                            component->value(QStringLiteral("Description")), component->dependencies(),
                            component->forcedInstallation(), component->isVirtual(),
                            component->value(QStringLiteral("UncompressedSize")).toULongLong(),
                            component->value(QStringLiteral("inheritVersionFrom")));
    // Written after each component, not once at the end, so the record on disk already lists the
    // finished ones while later ones are still being installed.
    packages.writeToDisk();

    component->setInstalled();
    // Also covers a component for which the loop recorded no operation and so never set the mark.
    component->markInstallationPerformed();
}

} // namespace Vireo

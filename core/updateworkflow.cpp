/*
 * Runs an update or a change of the component selection: it sorts the recorded operations into
 * those to keep and those to undo, downloads, undoes, installs, and then makes the kept and the
 * new operations the new record. keepsOperationOf() helps to decide what stays, and
 * runUndoOperations(), which the uninstaller shares, does the undo. storedOperations must match
 * the machine even when a run fails, so an undone operation leaves it at once, and
 * maintenanceToolPending marks that the tool has to be rewritten. An Error ends in the catch of
 * runPackageUpdater(), which rolls back the current run.
 */
#include "packagemanagercore_p.h"

#include "component.h"
#include "error.h"
#include "messageboxhandler.h"
#include "packagesinfo.h"
#include "progresscoordinator.h"
#include "retryprompt.h"
#include "updateoperation.h"
#include "volumeinfo.h"

#include <QDebug>
#include <QFileInfo>

namespace Vireo {

namespace {

// An unset value counts as false, and so do the strings "0", "false" and an empty one.
bool readsAsTrue(const QVariant &value)
{
    return value.toBool();
}

// A file this process may change: an existing one itself, a new one through
// its folder.
bool isWritablePath(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.isWritable() : QFileInfo(info.absolutePath()).isWritable();
}

} // namespace

bool PackageManagerCorePrivate::runPackageUpdater()
{
    if (completeUninstall)
        return runUninstaller();

    bool adminRightsGained = false;
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    try {
        setStatus(PackageManagerCore::Running);
        emit installationStarted();
        progress->addReservePercentagePoints(1);

        // Rights gained here last for the whole run, and adminRightsGained then keeps later steps
        // from asking again. They come before the lock, whose file lies in the target folder and
        // may need them.
        if (!isWritablePath(runningExecutablePath()) || !isWritablePath(componentsXmlPath()))
            adminRightsGained = core->gainAdminRights();
        acquireRunLock();

        const QList<Component *> components = core->orderedComponentsToInstall();
        qDebug() << "Install size:" << components.size() << "components";
        callBeginInstallation(components);
        stopProcessesForUpdates(components);

        if (usesLocalInstallerBinary && !WrenUpdater::isOnLocalDrive(runningExecutablePath()))
            throw Error(tr("It is not possible to run that operation from a network location"));

        bool adminRightsNeeded = false;
        if (!adminRightsGained) {
            for (Component *component : components) {
                if (component->value(QStringLiteral("RequiresAdminRights"), QStringLiteral("false"))
                    != QLatin1String("false")) {
                    adminRightsNeeded = true;
                    break;
                }
            }
        }

        QList<WrenUpdater::UpdateOperation *> ordered = storedOperations;
        if (core->value(QStringLiteral("installedOperationAreSorted")) != QLatin1String("true"))
            ordered = sortOperationsByDependencies(storedOperations);

        QList<WrenUpdater::UpdateOperation *> undoList;
        QList<WrenUpdater::UpdateOperation *> keptList;
        QHash<QString, Component *> componentsByName;
        for (WrenUpdater::UpdateOperation *operation : qAsConst(ordered)) {
            const QString name = operation->value(QStringLiteral("component")).toString();
            Component *component = componentsByName.value(name);
            if (!component && !name.isEmpty()) {
                component = core->componentByName(name);
                if (component)
                    componentsByName.insert(name, component);
            }
            // An operation without a component, such as the target folder's Mkdir, belongs to the
            // installation as a whole, and an uninstall-only one waits for the complete removal;
            // neither is undone here.
            if (keepsOperationOf(name, component, components)
                || readsAsTrue(operation->value(QStringLiteral("uninstall-only"))) || name.isEmpty()) {
                keptList.append(operation);
                continue;
            }
            // Prepending reverses the order: recorded A, B, C are undone as C, B, A, so what was
            // built last goes first.
            undoList.prepend(operation);
            if (readsAsTrue(operation->value(QStringLiteral("admin"))))
                adminRightsNeeded = true;
        }

        if (adminRightsNeeded && !adminRightsGained)
            authorizeEarly();

        const double downloadShare = 0.4;
        double installShare = 0.6;
        double undoOperationShare = 0.0;
        // The shares add up to 1: 0.4 + 0.6 without an undo pass, 0.4 + 0.4 + 0.2 with one. With
        // 10 counted undo operations each moves the progress by 0.2 / 10 = 0.02; a count of 0 must
        // not divide.
        if (!undoList.isEmpty()) {
            installShare = 0.4;
            const int undoOperations = countProgressOperations(undoList);
            undoOperationShare = undoOperations > 0 ? 0.2 / undoOperations : 0.0;
        }

        progress->emitLabelAndDetailTextChanged(tr("Preparing the installation..."));
        // The archives are fetched while the old components are still whole, so a failed download
        // ends the run before any of them was undone.
        core->downloadNeededArchives(downloadShare);

        if (!undoList.isEmpty()) {
            progress->emitLabelAndDetailTextChanged(tr("Removing deselected components..."));
            runUndoOperations(undoList, undoOperationShare, adminRightsGained, true);
        }
        // Operations undone above are deleted by now and keptList holds none of them; undoList
        // still has their dead pointers and must not be read again.
        storedOperations = keptList;

        const int installOperations = countProgressOperations(components);
        const double installOperationShare = installOperations > 0 ? installShare / installOperations : 0.0;
        for (Component *component : components)
            installComponent(component, installOperationShare, adminRightsGained);

        emit core->titleMessageChanged(tr("Creating Uninstaller"));
        // Appended after the kept ones, so that a later pass in reverse undoes the newest first. A
        // failure before this point leaves storedOperations without them.
        storedOperations += currentRunOperations;
        currentRunOperations.clear();
        maintenanceToolPending = true;

        endInstallationRun(true, tr("\nUpdate finished!"), adminRightsGained);
        return true;
    } catch (const Error &error) {
        if (reportRunFailure(error))
            qDebug() << "ROLLING BACK operations=" << currentRunOperations.count();
        // What the undo pass removed stays removed, and the tool is already
        // due to be rewritten without it.
        core->rollBackInstallation();
        endInstallationRun(false, tr("\nUpdate aborted!"), adminRightsGained);
        return false;
    }
}

// Returns true when a recorded operation should stay. Its component stays while it is wanted and
// not about to be installed again, and also while a replacement listed for it is not requested. In
// a mode that is neither updater nor package manager this rule keeps nothing.
bool PackageManagerCorePrivate::keepsOperationOf(const QString &componentName, Component *component,
                                                 const QList<Component *> &componentsToInstall)
{
    if (isUpdater()) {
        // A null component, one not found by its name, fails this test: its operations stay only
        // if an unrequested replacement is listed for it, and are undone otherwise.
        if (component && !component->updateRequested() && !componentsToInstall.contains(component)
            && !updaterReplacements.contains(componentName)) {
            return true;
        }
        const auto replacement = updaterReplacements.constFind(componentName);
        return replacement != updaterReplacements.constEnd() && replacement->first
            && !replacement->first->updateRequested();
    }
    if (isPackageManager()) {
        if (component && component->isSelected() && !componentsToInstall.contains(component))
            return true;
        const auto replacement = replacements.constFind(componentName);
        return replacement != replacements.constEnd() && replacement->first
            && !replacement->first->installationRequested();
    }
    return false;
}

// Undoes the operations in the order given. With deleteOperation set, each one is dropped from
// storedOperations and freed; otherwise it is noted in undoneOperations, from which the
// uninstaller's forgetUndoneOperations() drops it after a failure. Success and failure both write
// the package list to disk.
void PackageManagerCorePrivate::runUndoOperations(const QList<WrenUpdater::UpdateOperation *> &operations,
                                                  double progressOperationSize, bool adminRightsGained,
                                                  bool deleteOperation)
{
    WrenUpdater::PackagesInfo &packages = *updaterApplication.packagesInfo();
    undoneOperations.clear();
    try {
        for (WrenUpdater::UpdateOperation *operation : operations) {
            if (statusCanceledOrFailed())
                throw Error(tr("Installation canceled by user"));

            bool gainedForOperation = false;
            if (!adminRightsGained && readsAsTrue(operation->value(QStringLiteral("admin"))))
                gainedForOperation = core->gainAdminRights();

            connectOperationToInstaller(operation, progressOperationSize);
            qDebug() << "undo operation=" << operation->name();
            bool undone = performOperationThreaded(operation, Undo);

            const QString componentName = operation->value(QStringLiteral("component")).toString();
            QString failure;
            if (!componentName.isEmpty()) {
                bool ignored = false;
                const QString identifier = QStringLiteral("installationErrorWithRetry");
                const QMessageBox::StandardButtons buttons = QMessageBox::Retry | QMessageBox::Ignore;
                AutomaticRetryCount retries(identifier);
                // Ends once the undo worked, the user chose Ignore, the run was canceled or the
                // automatic retries ran out; only the last of these sets failure.
                while (!undone && !ignored && core->status() != PackageManagerCore::Canceled) {
                    if (!retries.mayAskAgain()) {
                        failure = operation->errorString();
                        break;
                    }
                    const QMessageBox::StandardButton answer = retries.take(
                        MessageBoxHandler::warning(MessageBoxHandler::bestParentWidget(), identifier,
                            tr("Installer Error"),
                            tr("Error during uninstallation process:\n%1").arg(operation->errorString()),
                            buttons, QMessageBox::Retry),
                        buttons, QMessageBox::Retry);
                    if (answer == QMessageBox::Retry)
                        undone = performOperationThreaded(operation, Undo);
                    else if (answer == QMessageBox::Ignore)
                        ignored = true;
                }

                if (failure.isEmpty()) {
                    Component *component = core->componentByName(componentName);
                    // A replaced component may not be found by its name, so it is looked up among
                    // the replacements, where second is the one being replaced.
                    if (!component)
                        component = componentsToReplace().value(componentName).second;
                    if (component) {
                        component->setUninstalled();
                        packages.removePackage(component->name());
                    }
                }
            }

            // Dropped before the throw below, so a step that runs out of retries does not leave
            // its rights behind.
            if (gainedForOperation)
                core->dropAdminRights();
            // Automatic answers that only ever retried: the step fails with
            // its error, and what it recorded stays recorded.
            if (!failure.isEmpty())
                throw Error(failure);
            if (deleteOperation) {
                // The record must never hold an operation that is gone, and
                // the tool's data file must say so even if the run fails
                // later: else the next run would undo it once more.
                storedOperations.removeAll(operation);
                delete operation;
                maintenanceToolPending = true;
            } else {
                undoneOperations.insert(operation);
            }
        }
    } catch (const Error &error) {
        packages.writeToDisk();
        throw Error(error.message());
    } catch (...) {
        packages.writeToDisk();
        // The two workflows that call this catch only Error, so any other exception is turned into
        // one here.
        throw Error(tr("Unknown error"));
    }
    packages.writeToDisk();
}

} // namespace Vireo

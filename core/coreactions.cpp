/*
 * Fetches the archives for a run, writes the maintenance tool with the list of installed packages,
 * and undoes the operations of the current run. Writing the tool reads the list of current
 * operations, while the rollback empties it from the end, so the two cannot be swapped. The
 * download reports failure by throwing an Error. The other two catch theirs and show a message:
 * the writing then returns false, the rollback goes on with the next operation.
 */
#include "packagemanagercore.h"

#include "adminauthorization.h"
#include "component.h"
#include "downloadarchivesjob.h"
#include "error.h"
#include "fsengineclienthandler.h"
#include "gainedrights.h"
#include "messageboxhandler.h"
#include "packagemanagercore_p.h"
#include "packagesinfo.h"
#include "progresscoordinator.h"
#include "updateoperation.h"

#include <QDebug>

namespace Vireo {

namespace {

// QVariant::toBool takes a string as true unless it is empty, "0" or "false", so "1" and "yes"
// pass as well as "true".
bool isTrue(const QVariant &value)
{
    return value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || value.toBool();
}

} // namespace

// Blocks until the download job has finished and returns the number of archives requested, or 0
// without starting a job when there are none. Throws an Error on failure or cancellation.
int PackageManagerCore::downloadNeededArchives(double partProgressSize)
{
    QList<QPair<QString, QString>> archives;
    const QList<Component *> components = orderedComponentsToInstall();
    for (Component *component : components) {
        const QStringList names = component->archivesToDownload();
        for (const QString &archive : names) {
            archives.append(qMakePair(QStringLiteral("installer://%1/%2").arg(component->name(), archive),
                                      QStringLiteral("%1/%2/%3").arg(component->repositoryUrl().toString(),
                                                                     component->name(), archive)));
        }
    }
    if (archives.isEmpty())
        return 0;

    ProgressCoordinator *progress = ProgressCoordinator::instance();
    progress->emitLabelAndDetailTextChanged(tr("\nDownloading packages..."));

    auto *job = new DownloadArchivesJob(this);
    // The job's error is read after it has finished, so it must not delete itself at that point.
    job->setAutoDelete(false);
    // Hands the job copies of the fields it needs for a component name; false tells it that no
    // such component exists.
    job->setComponentLookup([this](const QString &name, ArchiveComponent *archiveComponent) {
        const Component *component = componentByName(name);
        if (!component)
            return false;
        archiveComponent->name = component->name();
        archiveComponent->displayName = component->displayName();
        archiveComponent->localTempPath = component->localTempPath();
        return true;
    });
    job->setArchivesToDownload(archives);
    // Connected before the start, so that an interruption during the wait below reaches the job.
    connect(this, &PackageManagerCore::installationInterrupted, job, &WrenJob::cancel);
    connect(job, &DownloadArchivesJob::outputTextChanged, progress,
            &ProgressCoordinator::emitLabelAndDetailTextChanged);
    connect(job, &DownloadArchivesJob::downloadStatusChanged, progress, &ProgressCoordinator::downloadStatusChanged);
    progress->registerPartProgress(job, SIGNAL(progressChanged(double)), partProgressSize);

    job->start();
    job->waitForFinished();

    if (job->error() == WrenJob::Canceled) {
        setCanceled();
        emit installationInterrupted();
    } else if (job->error() != WrenJob::NoError) {
        throw Error(job->errorString());
    }
    // Checked apart from the job's own error, so a run that was cancelled or failed in the
    // meantime also stops here, even if the job itself ended well.
    if (d->statusCanceledOrFailed())
        throw Error(tr("Installation canceled by user"));
    progress->emitDownloadStatus(tr("All downloads finished."));
    return archives.count();
}

// Does nothing and returns true when no maintenance tool is pending. An Error on the way sets the
// status to Failure and is shown, and the result is false.
bool PackageManagerCore::writeUninstaller()
{
    if (!d->maintenanceToolPending)
        return true;
    try {
        // Rights first: the tool is only written where it may be.
        GainedRights rights(this);
        if (!d->targetDirectoryWritable())
            rights.gain();
        // The stored operations come before those of this run, so the tool's list keeps the order
        // in which they were added.
        d->writeUninstaller(d->storedOperations + d->currentRunOperations);
        // A failed write is turned into an Error so that it takes the same way out as a failure to
        // write the tool.
        if (!d->updaterApplication.packagesInfo()->writeToDisk())
            throw Error(tr("Could not write the list of installed components to %1.").arg(d->componentsXmlPath()));
        return true;
    } catch (const Error &error) {
        d->setStatus(Failure, error.message());
        MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), QStringLiteral("WriteError"),
                                    tr("Error writing Uninstaller"), error.message(), QMessageBox::Ok,
                                    QMessageBox::Ok);
        return false;
    }
}

// Undoes the operations last to first, because a later one may rest on what an earlier one made,
// such as a file copied into a new folder. A failed undo does not stop the loop.
void PackageManagerCore::rollBackInstallation()
{
    emit titleMessageChanged(tr("Cancelling the Installer"));
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    progress->setUndoMode();

    const int progressOperations = PackageManagerCorePrivate::countProgressOperations(d->currentRunOperations);
    // Registered before the loop below, which takes the operations out of the list. Each one that
    // reports progress gets an equal share: with four of them, 0.25.
    for (WrenUpdater::UpdateOperation *operation : qAsConst(d->currentRunOperations)) {
        // An operation need not be a QObject; the cast then gives null and it is passed over.
        QObject *object = dynamic_cast<QObject *>(operation);
        if (object && object->metaObject()->indexOfSignal("progressChanged(double)") >= 0)
            progress->registerPartProgress(object, SIGNAL(progressChanged(double)), 1.0 / progressOperations);
    }

    WrenUpdater::PackagesInfo &packages = *d->updaterApplication.packagesInfo();
    while (!d->currentRunOperations.isEmpty()) {
        // Takes ownership, so the operation is deleted at the end of its round, also when the undo
        // throws.
        const std::unique_ptr<WrenUpdater::UpdateOperation> operation(d->currentRunOperations.takeLast());
        // Declared outside the try so that the handlers can see it. It is true only if this round
        // switched the client on, so a client that was already active stays active.
        bool elevated = false;
        try {
            if (!d->fileEngineClient->isActive() && isTrue(operation->value(QStringLiteral("admin")))) {
                // A process that already has admin rights needs no client, and elevated then stays
                // false.
                if (!AdminAuthorization::hasAdminRights())
                    d->fileEngineClient->setActive(true);
                if (!AdminAuthorization::hasAdminRights() && !d->fileEngineClient->isActive())
                    throw Error(tr("Error while elevating access rights."));
                elevated = d->fileEngineClient->isActive();
            }
            if (operation->hasValue(QStringLiteral("uninstall-only")) && operation->name() == QLatin1String("Mkdir")
                && isTrue(operation->value(QStringLiteral("uninstall-only")))
                && isTrue(value(QStringLiteral("RemoveTargetDir")))) {
                operation->setValue(QStringLiteral("forceremoval"), false);
            }
            const bool undone = PackageManagerCorePrivate::performOperationThreaded(operation.get(), Undo);
            const QString componentName = operation->value(QStringLiteral("component")).toString();
            if (!undone) {
                // What it put on the machine is still there: so is the component.
                qWarning().noquote() << "Could not undo" << operation->name() << "of"
                                     << (componentName.isEmpty() ? QStringLiteral("the installation") : componentName)
                                     << "-" << operation->errorString();
            } else if (!componentName.isEmpty()) {
                // A component that was replaced may not be found by name, so the replacements kept
                // for the current mode are searched too. If they do not know it either, the
                // package list is left alone.
                Component *component = componentByName(componentName);
                if (!component) {
                    const auto &replaced = isUpdater() || isPackageManager() ? d->updaterReplacements
                                                                             : d->replacements;
                    component = replaced.value(componentName).second;
                }
                if (component) {
                    // Reached once for each undone operation, so a component with three of them
                    // comes here up to three times.
                    component->setUninstalled();
                    packages.removePackage(component->name());
                }
            }
            if (elevated)
                d->fileEngineClient->setActive(false);
        } catch (const Error &error) {
            if (elevated)
                d->fileEngineClient->setActive(false);
            MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), QStringLiteral("ElevationError"),
                tr("Authentication Error"), tr("Some components could not be removed completely because admin "
                                               "rights could not be acquired: %1.").arg(error.message()),
                QMessageBox::Ok, QMessageBox::NoButton);
        } catch (...) {
            if (elevated)
                d->fileEngineClient->setActive(false);
            MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), QStringLiteral("unknown"),
                tr("Unknown error."), tr("Some components could not be removed completely because an unknown "
                                         "error happened."), QMessageBox::Ok, QMessageBox::NoButton);
        }
    }
    // Written once after the loop, so the list on disk takes in every removal made above.
    packages.writeToDisk();
}

} // namespace Vireo

#include "packagemanagercore_p.h"

#include "afterexitscript.h"
#include "error.h"
#include "fileutils.h"
#include "progresscoordinator.h"
#include "protectedfolder.h"
#include "updateoperation.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Vireo {

namespace {

bool readsAsTrue(const QVariant &value)
{
    return value.toBool();
}

// Once the tool has ended: its file and its data file go, then the folder
// of the installation when one is given, never across a file system.
const char UninstallActions[] =
    "# $2 the tool, $3 its data file, $4 the installation folder or empty\n"
    "rm -f -- \"$2\" \"$3\"\n"
    "if [ -n \"$4\" ] && [ -d \"$4\" ] && [ ! -L \"$4\" ]; then\n"
    "    rm -rf --one-file-system -- \"$4\"\n"
    "fi\n";

// A folder that may go with everything in it: a real folder, given
// absolute, that is neither a link nor the root, the home folder or a mount
// point. Empty when it may not.
QString removableFolder(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString clean = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QFileInfo info(clean);
    if (!info.exists() && !info.isSymLink())
        return QString();
    if (!info.isAbsolute() || info.isSymLink() || !info.isDir() || Platform::isProtectedFolder(clean)) {
        qWarning().noquote() << "Not removing" << clean << "- it is no folder of the installation of its own.";
        return QString();
    }
    return clean;
}

// Whether the installation made the folder itself: its recorded Mkdir found
// it missing. A folder that was there before keeps what it holds.
bool installationMadeFolder(const QList<WrenUpdater::UpdateOperation *> &operations, const QString &folder)
{
    for (const WrenUpdater::UpdateOperation *operation : operations) {
        if (operation->name() != QLatin1String("Mkdir")
            || !operation->value(QStringLiteral("component")).toString().isEmpty()) {
            continue;
        }
        const QString argument = QDir::cleanPath(
            QString(operation->arguments().value(0)).replace(QLatin1Char('\\'), QLatin1Char('/')));
        const QString created = operation->value(QStringLiteral("createddir")).toString();
        if (argument == folder && !created.isEmpty() && !QDir(created).isRoot())
            return true;
    }
    return false;
}

} // namespace

bool PackageManagerCorePrivate::runUninstaller(qint64 waitFor)
{
    bool adminRightsGained = false;
    bool toolRemovalStarted = false;
    QList<WrenUpdater::UpdateOperation *> undoList;
    ProgressCoordinator *progress = ProgressCoordinator::instance();
    try {
        setStatus(PackageManagerCore::Running);
        emit uninstallationStarted();

        if (!QFileInfo(runningExecutablePath()).isWritable())
            adminRightsGained = core->gainAdminRights();

        bool adminRightsNeeded = false;
        for (WrenUpdater::UpdateOperation *operation : qAsConst(storedOperations)) {
            undoList.prepend(operation);
            if (readsAsTrue(operation->value(QStringLiteral("admin"))))
                adminRightsNeeded = true;
        }
        if (adminRightsNeeded && !adminRightsGained)
            authorizeEarly();

        const int progressOperations = countProgressOperations(undoList);
        runUndoOperations(undoList, progressOperations > 0 ? 1.0 / progressOperations : 0.0, adminRightsGained,
                          false);

        deleteMaintenanceTool(waitFor);
        toolRemovalStarted = true;

        if (readsAsTrue(core->value(QStringLiteral("RemoveTargetDir")))) {
            qDebug() << "Complete uninstallation is chosen";
            QString target = removableFolder(targetDir());
            if (!target.isEmpty() && !installationMadeFolder(storedOperations, target)) {
                qDebug().noquote() << "Not removing" << target
                                   << "with its content - it was there before the installation.";
                target.clear();
            }
            if (!target.isEmpty()) {
                const bool wrapInRights = adminRightsNeeded && !adminRightsGained;
                const bool gained = wrapInRights && core->gainAdminRights();
                removeDirectoryThreaded(target, true);
                if (gained)
                    core->dropAdminRights();
            }
        }

        unregisterUninstaller();
        maintenanceToolPending = false;

        setStatus(PackageManagerCore::Success);
        progress->emitLabelAndDetailTextChanged(tr("\nUninstallation completed successfully!"));
        if (adminRightsGained)
            core->dropAdminRights();
        emit uninstallationFinished();
        return true;
    } catch (const Error &error) {
        reportRunFailure(error);
        // Once the script that removes the tool runs, no new tool may be
        // written beside it.
        if (!toolRemovalStarted)
            forgetUndoneOperations(undoList);
        else
            maintenanceToolPending = false;
        progress->emitLabelAndDetailTextChanged(tr("\nUninstallation aborted!"));
        if (adminRightsGained)
            core->dropAdminRights();
        emit uninstallationFinished();
        return false;
    }
}

void PackageManagerCorePrivate::forgetUndoneOperations(const QList<WrenUpdater::UpdateOperation *> &undoList)
{
    // The operations undone before the error stay undone: the record keeps
    // only what is still on the machine, so a later run does not undo them
    // once more.
    bool forgotten = false;
    for (WrenUpdater::UpdateOperation *operation : undoList) {
        if (!undoneOperations.contains(operation))
            continue;
        storedOperations.removeAll(operation);
        delete operation;
        forgotten = true;
    }
    undoneOperations.clear();
    if (forgotten)
        maintenanceToolPending = true;
}

void PackageManagerCorePrivate::deleteMaintenanceTool(qint64 waitFor)
{
    AfterExitScript script(UninstallActions);
    if (!script.create(QStringLiteral("uninstall"))) {
        qDebug().noquote() << script.errorString();
        throw Error(tr("Cannot prepare uninstall"));
    }

    const QString tool = QFileInfo(uninstallerPath()).absoluteFilePath();
    QStringList arguments = { QDir::toNativeSeparators(tool),
                              QDir::toNativeSeparators(QFileInfo(dataFilePath()).absoluteFilePath()) };
    // Only a folder the installation made itself goes: the first recorded
    // operation made it, and its backup found it missing.
    if (!storedOperations.isEmpty() && storedOperations.first()->name() == QLatin1String("Mkdir")) {
        WrenUpdater::UpdateOperation *mkdir = storedOperations.first();
        const QString created = mkdir->value(QStringLiteral("createddir")).toString();
        if (!created.isEmpty() && !QDir(created).isRoot()) {
            const QString folder = removableFolder(mkdir->arguments().value(0));
            if (!folder.isEmpty())
                arguments.append(QDir::toNativeSeparators(folder));
        }
    }
    if (!script.start(arguments, waitFor))
        throw Error(tr("Cannot start uninstall"));

    QFile::remove(QFileInfo(tool).absolutePath() + QLatin1Char('/') + configurationFileName());
}

} // namespace Vireo

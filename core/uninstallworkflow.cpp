#include "packagemanagercore_p.h"

#include "afterexitscript.h"
#include "error.h"
#include "fileoperationsupport.h"
#include "fileutils.h"
#include "mkdiroperation.h"
#include "progresscoordinator.h"
#include "protectedfolder.h"
#include "updateoperation.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Vireo {

namespace {

bool readsAsTrue(const QVariant &value)
{
    return value.toBool();
}

QString cleanPath(const QString &path)
{
    return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

// Once the tool has ended: its file, its data file and the run's lock go,
// unless another run holds the lock by then; then the folder of the
// installation when one is given, only while it is still the folder the
// installation made, and only when nothing else is left in it.
const char UninstallActions[] =
    "# $2 the tool, $3 its data file, $4 the run's lock file,\n"
    "# $5 the installation folder or empty, $6 its real path, $7 its device:inode\n"
    "taken=1\n"
    "if [ -f \"$4\" ] && [ -r \"$4\" ] && command -v flock >/dev/null 2>&1; then\n"
    "    exec 9<\"$4\"\n"
    "    flock -n 9 || taken=0\n"
    "fi\n"
    "if [ \"$taken\" = 1 ]; then\n"
    "    rm -f -- \"$2\" \"$3\" \"$4\"\n"
    "    if [ -n \"$5\" ] && [ -d \"$5\" ] && [ ! -L \"$5\" ] \\\n"
    "        && [ \"$(cd -P -- \"$5\" 2>/dev/null && pwd)\" = \"$6\" ] \\\n"
    "        && [ \"$(stat -c %d:%i -- \"$5\" 2>/dev/null)\" = \"$7\" ]; then\n"
    "        rmdir -- \"$5\" 2>/dev/null\n"
    "    fi\n"
    "fi\n";

} // namespace

WrenUpdater::UpdateOperation *PackageManagerCorePrivate::targetFolderOperation(
    const QList<WrenUpdater::UpdateOperation *> &operations) const
{
    // The installer records the target folder's Mkdir first, as no
    // component's.
    if (operations.isEmpty())
        return nullptr;
    WrenUpdater::UpdateOperation *first = operations.first();
    if (first->name() != QLatin1String("Mkdir") || !first->value(QStringLiteral("component")).toString().isEmpty())
        return nullptr;
    return first;
}

Platform::FolderIdentity PackageManagerCorePrivate::madeTargetFolder(QString *folder) const
{
    const auto *mkdir = dynamic_cast<const WrenUpdater::MkdirOperation *>(targetFolderOperation(storedOperations));
    const QString path = mkdir ? mkdir->folderToRemove() : QString();
    if (path.isEmpty())
        return Platform::FolderIdentity();
    const Platform::FolderIdentity recorded = Platform::FolderIdentity::fromRecord(
        mkdir->value(QStringLiteral("createddircanonical")).toString(),
        mkdir->value(QStringLiteral("createddirid")).toString());
    QString whyNot;
    if (!Platform::mayRemoveFolder(path, recorded, &whyNot)) {
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            qWarning().noquote() << QStringLiteral("The folder %1 stays: %2.")
                                        .arg(QDir::toNativeSeparators(path), whyNot);
        }
        return Platform::FolderIdentity();
    }
    if (folder)
        *folder = path;
    return recorded;
}

void PackageManagerCorePrivate::removeInstallationFiles(bool keepRunningTool)
{
    const QString target = cleanPath(targetDir());
    if (target.isEmpty() || !QFileInfo(target).isDir())
        return;
    QStringList kept;
    if (keepRunningTool)
        kept << QFileInfo(uninstallerPath()).fileName() << QFileInfo(dataFilePath()).fileName()
             << QFileInfo(runLockPath()).fileName();
    const QFileInfoList entries = QDir(target).entryInfoList(
        QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (kept.contains(entry.fileName()) || !isInstallationFile(entry.fileName()))
            continue;
        QFile file(entry.absoluteFilePath());
        if (!file.remove())
            qWarning().noquote() << QStringLiteral("Could not remove %1: %2").arg(file.fileName(), file.errorString());
    }
}

bool PackageManagerCorePrivate::isInstallationFile(const QString &name) const
{
    const QString tool = QFileInfo(uninstallerPath()).fileName();
    const QString data = QFileInfo(dataFilePath()).fileName();
    const QStringList written = { tool, data, QFileInfo(maintenanceIniPath(QStringLiteral("."))).fileName(),
        QFileInfo(networkFilePath(QStringLiteral("."))).fileName(), configurationFileName(),
        core->value(QStringLiteral("LogFileName"), QStringLiteral("InstallationLog.txt")),
        QFileInfo(runLockPath()).fileName() };
    for (const QString &file : written) {
        if (file.isEmpty())
            continue;
        if (name == file)
            return true;
        // The safe-saved files' temporaries and backups, and the new tool
        // and data file with theirs, left by a run that was killed.
        for (const QString &base : { file, file + QLatin1String(".new") }) {
            if (name == base || name.startsWith(base + QLatin1String("tmp."))
                || name.startsWith(base + QLatin1String(".bak.tmp."))) {
                return true;
            }
        }
    }
    // The probes of the rights checks.
    return name.startsWith(QLatin1String("adminrights")) || name.startsWith(QLatin1String("testjsfdjlkdsjflkdsjfldsjlfds"));
}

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
        acquireRunLock();

        // The target folder's own Mkdir is undone last of all, by the
        // removal below and the script, once the files the tool still
        // needs are gone.
        WrenUpdater::UpdateOperation *targetMkdir = targetFolderOperation(storedOperations);
        bool adminRightsNeeded = false;
        for (WrenUpdater::UpdateOperation *operation : qAsConst(storedOperations)) {
            if (readsAsTrue(operation->value(QStringLiteral("admin"))))
                adminRightsNeeded = true;
            if (operation != targetMkdir)
                undoList.prepend(operation);
        }
        if (adminRightsNeeded && !adminRightsGained)
            authorizeEarly();

        const int progressOperations = countProgressOperations(undoList);
        runUndoOperations(undoList, progressOperations > 0 ? 1.0 / progressOperations : 0.0, adminRightsGained,
                          false);

        const bool wrapInRights = adminRightsNeeded && !adminRightsGained;
        const bool gained = wrapInRights && core->gainAdminRights();
        removeInstallationFiles(true);
        QString madeFolder;
        madeTargetFolder(&madeFolder);
        if (!madeFolder.isEmpty())
            removeEmptyFolders(madeFolder);
        deleteMaintenanceTool(waitFor);
        toolRemovalStarted = true;

        if (readsAsTrue(core->value(QStringLiteral("RemoveTargetDir"))))
            qDebug() << "Complete uninstallation is chosen";
        if (madeFolder.isEmpty() && QFileInfo(targetDir()).isDir()) {
            qDebug().noquote() << "Not removing" << targetDir() << "- the installation did not make it.";
        }
        if (gained)
            core->dropAdminRights();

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

void PackageManagerCorePrivate::removeEmptyFolders(const QString &folder)
{
    // What the tool and the script still remove does not count as left.
    const QStringList own = { QFileInfo(uninstallerPath()).fileName(), QFileInfo(dataFilePath()).fileName(),
                              QFileInfo(runLockPath()).fileName() };
    const QFileInfoList folders = QDir(folder).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System
                                                             | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : folders) {
        if (entry.isDir() && !entry.isSymLink())
            WrenUpdater::removeDirectoryTree(entry.absoluteFilePath(), nullptr);
    }
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : own)
        left.removeAll(name);
    if (!left.isEmpty()) {
        qWarning().noquote() << QStringLiteral("The folder %1 stays: it holds files the installation did not write.")
                                    .arg(QDir::toNativeSeparators(folder));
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
                              QDir::toNativeSeparators(QFileInfo(dataFilePath()).absoluteFilePath()),
                              QDir::toNativeSeparators(QFileInfo(runLockPath()).absoluteFilePath()) };
    // Only the folder the installation made itself goes, and only empty.
    QString madeFolder;
    const Platform::FolderIdentity identity = madeTargetFolder(&madeFolder);
    if (!identity.isNull()) {
        arguments << QDir::toNativeSeparators(madeFolder) << identity.canonicalPath << identity.deviceAndInode();
    }
    if (!script.start(arguments, waitFor))
        throw Error(tr("Cannot start uninstall"));
    // The script removes the lock file last, once it holds the lock itself.
    releaseRunLock(false);

    QFile::remove(QFileInfo(tool).absolutePath() + QLatin1Char('/') + configurationFileName());
}

} // namespace Vireo

/*
 * Moves the files below a source folder into an icon folder, keeping their relative paths, and
 * reverses that on undo. Performing settles the target folder first, then walks the source tree:
 * folders are made, files already in the way are backed up, and each file is copied before its
 * source is deleted. Three lists in the operation's values are stored again after each step that
 * adds to them. Undo works from these lists alone, so a failure at any point of the walk can call
 * it straight away to roll back what was done so far.
 */
#include "installiconsoperation.h"

#include "error.h"
#include "fileoperationsupport.h"
#include "fileutils.h"
#include "packagemanagercore.h"
#include "pathkinds.h"
#include "plainfilename.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace Vireo {

namespace {

// A flat list of pairs, source then target, which undo reads two entries at a time.
const QString FilesKey = QStringLiteral("files");
// Also a flat list of pairs, here the overwritten target and then its backup.
const QString BackupFilesKey = QStringLiteral("backupfiles");
// Deepest folders first, the order in which undo can remove them.
const QString CreatedDirectoriesKey = QStringLiteral("createddirectories");

// Opening a test file proves that files can be made here.
bool acceptsFiles(const QString &directory)
{
    // mkpath also succeeds for a folder that exists already, so only a folder that can't be made
    // is turned down here.
    if (!QDir().mkpath(directory))
        return false;
    QFile test(QDir(directory).filePath(QStringLiteral("tmpfile")));
    // A "tmpfile" that was here before is only opened, which in ReadWrite mode does not truncate
    // it, and it is not removed afterwards.
    const bool existed = test.exists();
    if (!test.open(QIODevice::ReadWrite))
        return false;
    test.close();
    if (!existed)
        test.remove();
    return true;
}

// vendor-name.ext becomes prefix-name.ext; a name without "-" becomes prefix.ext.
QString withVendorPrefix(const QString &target, const QString &prefix)
{
    const QFileInfo info(target);
    // baseName ends at the first dot and completeSuffix starts after it, so the two together lose
    // nothing. With the prefix "my", "old-app.2.png" splits into "old-app" and "2.png", the dash
    // is at 3, the rest is "-app", and the result is "my-app.2.png"; "logo.png" becomes "my.png".
    const QString baseName = info.baseName();
    const int dash = baseName.indexOf(QLatin1Char('-'));
    const QString rest = dash < 0 ? QString() : baseName.mid(dash);
    return info.dir().filePath(prefix + rest + QLatin1Char('.') + info.completeSuffix());
}

bool isCanceledOrFailed(const PackageManagerCore *core)
{
    return core && (core->status() == PackageManagerCore::Canceled || core->status() == PackageManagerCore::Failure);
}

} // namespace

InstallIconsOperation::InstallIconsOperation()
{
    setName(QStringLiteral("InstallIcons"));
}

// A preset "targetdirectory" is returned as it is, without a trial and without setting
// "directory". Otherwise the candidates are tried in order, the folders of XDG_DATA_DIRS before
// the fixed ones.
QString InstallIconsOperation::targetDirectory()
{
    if (hasValue(QStringLiteral("targetdirectory")))
        return value(QStringLiteral("targetdirectory")).toString();

    QStringList candidates = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS"))
        .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Marks where the environment's folders end. With "/usr/local/share:/usr/share" it is 2: the
    // candidates 0 and 1 get "icons" appended, while "/usr/share/pixmaps" at 2 and those after it
    // are used as they stand.
    const int dataDirectories = candidates.count();
    candidates << QStringLiteral("/usr/share/pixmaps")
               << QDir::home().absoluteFilePath(QStringLiteral(".local/share/icons"))
               << QDir::home().absoluteFilePath(QStringLiteral(".icons"));

    QString directory;
    for (int i = 0; i < candidates.count(); ++i) {
        const QString &candidate = candidates.at(i);
        if (candidate.isEmpty())
            continue;
        directory = i < dataDirectories ? QDir(candidate).absoluteFilePath(QStringLiteral("icons"))
                                        : QFileInfo(candidate).absoluteFilePath();
        if (acceptsFiles(directory))
            break;
    }
    // When no candidate took the test file, the loop ends with the last one, ".icons" in the home
    // folder, and that becomes the result.
    if (!QFileInfo::exists(directory))
        QDir().mkpath(directory);
    setValue(QStringLiteral("directory"), directory);
    return directory;
}

bool InstallIconsOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() < 1 || args.count() > 2) {
        setInvalidArgumentsError(tr("1 or 2"), tr(" (Sourcepath, [Vendorprefix])"));
        return false;
    }
    const QString source = args.at(0);
    const QString vendorPrefix = args.value(1);
    if (source.isEmpty()) {
        setError(InvalidArguments, tr("Invalid Argument: source folder must not be empty."));
        return false;
    }
    // The prefix becomes part of a file name in the icon folder: "../x" would leave it.
    if (!vendorPrefix.isEmpty() && !isPlainFileName(vendorPrefix)) {
        setError(InvalidArguments, tr("Invalid Argument: the vendor prefix %1 is no plain file name.")
            .arg(vendorPrefix));
        return false;
    }

    const QDir sourceDir(source);
    const QDir targetDir(targetDirectory());
    // Without a core nothing can cancel the run.
    const PackageManagerCore *core = value(QStringLiteral("installer")).value<PackageManagerCore *>();

    // The lists go on from the stored values, so entries recorded earlier are kept when the new
    // ones are stored.
    QStringList files = value(FilesKey).toStringList();
    QStringList backupFiles = value(BackupFilesKey).toStringList();
    QStringList createdDirectories = value(CreatedDirectoriesKey).toStringList();

    QDirIterator it(sourceDir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Cancelling ends the walk between two entries and still returns true. The lists are
        // stored by then, so a later undo can take back the part that was done.
        if (isCanceledOrFailed(core))
            return true;
        const QString sourcePath = it.next();
        QString target = targetDir.absoluteFilePath(sourceDir.relativeFilePath(sourcePath));
        emit outputTextChanged(target);

        const QFileInfo sourceInfo = it.fileInfo();
        // isDir follows links, so the second test is what sends a link to a folder down the file
        // path, where it is copied as a link.
        if (sourceInfo.isDir() && !sourceInfo.isSymLink()) {
            // A folder that was there before is not recorded, so undo does not try to remove it.
            if (QFileInfo::exists(target))
                continue;
            if (!QDir().mkpath(target)) {
                setError(UserDefinedError, tr("Could not create folder at %1: %2")
                    .arg(target, errnoToQString(errno)));
                undoOperation();
                return false;
            }
            // The walk meets a parent before its children, so prepending turns "a", "a/b" into
            // "a/b", "a". Undo needs that order because rmdir takes only empty folders.
            createdDirectories.prepend(target);
            setValue(CreatedDirectoriesKey, createdDirectories);
            continue;
        }

        // A FIFO or a device would block the copy; a link is installed as a link.
        if (!sourceInfo.isFile() && !sourceInfo.isSymLink()) {
            setError(UserDefinedError, tr("Failed to copy file %1: %2").arg(target, tr("The source is no regular file.")));
            undoOperation();
            return false;
        }
        // Only files and links are renamed; the folders above them keep their names.
        if (!vendorPrefix.isEmpty())
            target = withVendorPrefix(target, vendorPrefix);
        if (isPresent(target)) {
            QString backup;
            try {
                backup = generateTemporaryFileName(target);
            } catch (const Vireo::Error &error) {
                setError(UserDefinedError, tr("Could not backup file %1: %2").arg(target, error.message()));
                undoOperation();
                return false;
            }
            QString copyError;
            if (!WrenUpdater::copyFileOrLink(target, backup, &copyError)) {
                setError(UserDefinedError, tr("Could not backup file %1: %2").arg(target, copyError));
                undoOperation();
                return false;
            }
            // Recorded before the target is deleted: if the deletion fails, the undo below already
            // knows the backup and can restore from it and clear it away.
            backupFiles << target << backup;
            setValue(BackupFilesKey, backupFiles);
            QString deleteError;
            if (!deleteFileNowOrLater(target, &deleteError)) {
                setError(UserDefinedError, tr("Failed to overwrite %1: %2").arg(target, deleteError));
                undoOperation();
                return false;
            }
        }
        QString copyError;
        if (!WrenUpdater::copyFileOrLink(sourcePath, target, &copyError)) {
            setError(UserDefinedError, tr("Failed to copy file %1: %2").arg(target, copyError));
            undoOperation();
            return false;
        }
        // The source goes only after its copy succeeded. The result is not looked at, so a source
        // that stays behind does not fail the operation.
        deleteFileNowOrLater(sourcePath);
        files << sourcePath << target;
        setValue(FilesKey, files);
    }

    try {
        removeDirectory(source, true);
    } catch (const Vireo::Error &) {
        // Leftovers in the source folder do no harm.
    }
    return true;
}

// Goes on after a problem and returns true in the end; what went wrong is collected and logged as
// warnings. The order matters: installed files leave their targets first, then the backups return
// to those places, and the folders come last because they must be empty by then.
bool InstallIconsOperation::undoOperation()
{
    QStringList warnings;

    const QStringList files = value(FilesKey).toStringList();
    for (int i = 0; i + 1 < files.count(); i += 2) {
        const QString &source = files.at(i);
        const QString &target = files.at(i + 1);
        // The source tree may be gone, since performOperation removes it at its end.
        QDir().mkpath(QFileInfo(source).absolutePath());
        if (!isPresent(target))
            continue;
        QString moveError;
        QFile targetFile(target);
        const bool copied = WrenUpdater::copyFileOrLink(target, source, &moveError);
        // After a failed copy the installed file is not removed, so its content still exists in
        // one place. The warning takes its reason from whichever of the two steps failed.
        if (!copied || !targetFile.remove()) {
            warnings << QString::fromLatin1("Could not move file from '%1' to '%2', error: %3)")
                .arg(target, source, copied ? targetFile.errorString() : moveError);
        }
    }

    const QStringList backupFiles = value(BackupFilesKey).toStringList();
    for (int i = 0; i + 1 < backupFiles.count(); i += 2) {
        const QString &target = backupFiles.at(i);
        const QString &backup = backupFiles.at(i + 1);
        // Gone after an earlier undo: what stands at the target now is the restored file.
        if (!isPresent(backup))
            continue;
        // A target can still stand here, for example when deleting it failed in performOperation;
        // it makes way for the backup.
        if (isPresent(target))
            deleteFileNowOrLater(target);
        if (!WrenUpdater::copyFileOrLink(backup, target, nullptr))
            warnings << QString::fromLatin1("Could not restore the backup '%1' to '%2'").arg(backup, target);
        if (!deleteFileNowOrLater(backup))
            warnings << QString::fromLatin1("Could not remove the backup '%1'").arg(backup);
    }

    const QStringList createdDirectories = value(CreatedDirectoriesKey).toStringList();
    for (const QString &directory : createdDirectories) {
        removeSystemGeneratedFiles(directory);
        // rmdir refuses a folder that still holds something, so files added there since are kept
        // and only a warning results.
        if (QFileInfo::exists(directory) && !QDir().rmdir(directory))
            warnings << QString::fromLatin1("Could not remove directory '%1'").arg(directory);
    }

    // A second undo (the engine's rollback after perform undid itself) finds nothing to do.
    clearValue(FilesKey);
    clearValue(BackupFilesKey);
    clearValue(CreatedDirectoriesKey);

    if (!warnings.isEmpty()) {
        qWarning().noquote() << QString::fromLatin1("Undo of operation '%1' with arguments '%2' had some problems.")
            .arg(name(), arguments().join(QLatin1String(", ")));
        for (const QString &warning : qAsConst(warnings))
            qWarning().noquote() << warning;
    }
    return true;
}

} // namespace Vireo

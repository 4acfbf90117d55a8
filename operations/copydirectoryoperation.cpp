/*
 * Copies the entries of a source folder below a target folder and records what it did, so that
 * undo can reverse it. performOperation() validates the arguments, and copyEntries() lists the
 * tree, makes folders through ensureFolder(), moves existing files aside when overwriting is asked
 * for, and copies files and links. Copied files, created folders, replaced files and their backups
 * are kept as operation values. undoOperation() reads them in a fixed order: remove the copies,
 * restore the replaced files, then remove the folders.
 */
#include "copydirectoryoperation.h"

#include "fileoperationsupport.h"
#include "pathkinds.h"
#include "symboliclink.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace Vireo {

namespace {

// Destinations that were really copied, newest first.
const QString FilesKey = QStringLiteral("files");
// Folders made by ensureFolder(), newest first, so that a child stands before its parent.
const QString CreatedFoldersKey = QStringLiteral("createdfolders");
// Files a forced overwrite moved aside, and where each one came from. They
// live as long as the object, like the backups of Copy.
const QString ReplacedKey = QStringLiteral("replacedfiles");
// Runs parallel to ReplacedKey: entries at the same index belong together, so both lists must
// change together.
const QString ReplacedBackupsKey = QStringLiteral("replacedbackups");

} // namespace

CopyDirectoryOperation::CopyDirectoryOperation()
{
    setName(QStringLiteral("CopyDirectory"));
}

// Deletes the backups still on disk, so replaced files can be restored only while this object
// lives. A complete undo clears the list and leaves nothing to do here.
CopyDirectoryOperation::~CopyDirectoryOperation()
{
    const QStringList backups = value(ReplacedBackupsKey).toStringList();
    for (const QString &backup : backups) {
        if (isPresent(backup))
            deleteFileNowOrLater(backup);
    }
}

bool CopyDirectoryOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() < 2 || args.count() > 3) {
        setInvalidArgumentsError(tr("2 or 3"), tr(" (<source> <target> [forceOverwrite])"));
        return false;
    }
    if (args.count() == 3 && args.at(2) != QLatin1String("forceOverwrite")) {
        setError(InvalidArguments, tr("Invalid argument in %0: Third argument needs to be forceOverwrite, "
            "if specified").arg(name()));
        return false;
    }
    const QFileInfo source(args.at(0));
    const QFileInfo target(args.at(1));
    if (args.at(0).isEmpty() || args.at(1).isEmpty() || !source.isDir() || !target.isDir()) {
        setError(InvalidArguments, tr("Invalid arguments in %0: Directories are invalid: %1 %2")
            .arg(name(), args.at(0), args.at(1)));
        return false;
    }

    QStringList files;
    const bool result = copyEntries(args.at(0), args.at(1), args.count() == 3, &files);
    // Kept on every way out, so that a rollback removes what was copied.
    setValue(FilesKey, files);
    return result;
}

bool CopyDirectoryOperation::copyEntries(const QString &source, const QString &target, bool overwrite,
    QStringList *files)
{
    // The base is what stands before the last slash, so a trailing slash matters. Source "/a/src/"
    // has base "/a/src" and yields "sub/f", while "/a/src" has base "/a" and yields "src/sub/f".
    // The target follows the same rule: "/t/dst/" gives "/t/dst", and "/t/dst" gives "/t".
    const QString sourceBase = QFileInfo(source).absoluteDir().absolutePath();
    const QDir targetBase = QFileInfo(target).absoluteDir();

    // The whole list first: a target inside the source must not feed the walk.
    QStringList entries;
    // Hidden brings in dot files and System brings in broken links. Links to folders are listed
    // but not entered, since FollowSymlinks is not set.
    QDirIterator it(QFileInfo(source).absoluteFilePath(),
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next());

    const QDir sourceDir(sourceBase);
    for (const QString &entry : qAsConst(entries)) {
        const QFileInfo info(entry);
        const QString relative = sourceDir.relativeFilePath(entry);
        const QString destination = QDir::cleanPath(targetBase.absoluteFilePath(relative));

        // isDir() follows links, so a link to a folder must be excluded here to be copied as a
        // link further down.
        if (info.isDir() && !info.isSymLink()) {
            if (!ensureFolder(destination)) {
                setError(InvalidArguments, tr("Could not create %0").arg(destination));
                return false;
            }
            continue;
        }
        // The walk lists what is inside the source but not the source folder itself, so a leading
        // "src" in the relative path is created here.
        if (!ensureFolder(QFileInfo(destination).absolutePath())) {
            setError(InvalidArguments, tr("Could not create %0").arg(QFileInfo(destination).absolutePath()));
            return false;
        }

        if (info.isSymLink() || info.isFile()) {
            // QFile::copy() does not overwrite, so an existing file has to be out of the way
            // first. Without forceOverwrite it stays and the copy fails.
            if (overwrite && isPresent(destination)) {
                if (isFolder(destination)) {
                    setError(UserDefinedError, tr("Failed to overwrite %1").arg(destination));
                    return false;
                }
                const QString backup = WrenUpdater::siblingBackupFileName(destination);
                if (!QFile::rename(destination, backup)) {
                    setError(UserDefinedError, tr("Failed to overwrite %1").arg(destination));
                    return false;
                }
                // Recorded right after the rename and before the copy, so that undo can put the
                // file back even if the copy then fails. Both lists are prepended to, which keeps
                // their indexes in step.
                setValue(ReplacedKey, QStringList(destination) + value(ReplacedKey).toStringList());
                setValue(ReplacedBackupsKey, QStringList(backup) + value(ReplacedBackupsKey).toStringList());
            }
        }

        if (info.isSymLink()) {
            // Links into the source are redirected to the copy: with bases "/a/src" and "/t/dst",
            // a link to "/a/src/lib/x" becomes one to "/t/dst/lib/x", and one to "/usr/lib/x"
            // keeps its target. The added slash keeps "/a/src2" from matching.
            const QString linkTarget = info.symLinkTarget();
            QString newTarget = linkTarget;
            if (linkTarget.startsWith(sourceBase + QLatin1Char('/')))
                newTarget = targetBase.absoluteFilePath(sourceDir.relativeFilePath(linkTarget));
            if (!Platform::makeSymbolicLink(destination, newTarget, nullptr)) {
                setError(UserDefinedError, tr("Could not copy %0 to %1, error was: %3").arg(entry, destination,
                    isPresent(destination) ? tr("The destination exists.") : tr("The link could not be made.")));
                return false;
            }
        } else if (info.isFile()) {
            QFile file(entry);
            if (!file.copy(destination)) {
                setError(UserDefinedError, tr("Could not copy %0 to %1, error was: %3").arg(entry, destination,
                    file.errorString()));
                return false;
            }
        } else {
            // A FIFO or device would block the copy or copy a stream.
            setError(UserDefinedError, tr("Could not copy %0 to %1, error was: %3").arg(entry, destination,
                tr("It is not a regular file.")));
            return false;
        }
        // Listed only after success: a destination that made the copy fail by already existing
        // must not be deleted by undo.
        files->prepend(destination);
        emit outputTextChanged(destination);
    }
    return true;
}

// Creates the folder and its missing parents, and records each one it made.
bool CopyDirectoryOperation::ensureFolder(const QString &path)
{
    // Climbs to the nearest existing folder, collecting what is missing. For "/t/a/b" with only
    // "/t" present, missing becomes "/t/a", "/t/a/b", the order of creation, and created receives
    // them reversed.
    QStringList missing;
    QString current = QDir::cleanPath(path);
    while (!QFileInfo(current).isDir()) {
        // Something other than a folder blocks the path. A broken link needs the isSymLink() test,
        // because exists() follows it and answers false.
        if (QFileInfo(current).isSymLink() || QFileInfo::exists(current))
            return false;
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        // The root is its own parent, so the climb stops here instead of looping forever.
        if (parent == current)
            return false;
        current = parent;
    }
    QStringList created = value(CreatedFoldersKey).toStringList();
    bool result = true;
    for (const QString &folder : qAsConst(missing)) {
        if (!QDir().mkdir(folder)) {
            result = false;
            break;
        }
        created.prepend(folder);
    }
    // Stored after a failed mkdir too, so that undo knows the folders made before it.
    setValue(CreatedFoldersKey, created);
    return result;
}

bool CopyDirectoryOperation::undoOperation()
{
    QStringList files = value(FilesKey).toStringList();
    while (!files.isEmpty()) {
        const QString path = files.first();
        // A file that is already gone counts as removed. On failure the remaining list is stored,
        // beginning with the failed file, so another undo resumes there.
        if (isPresent(path) && !QFile::remove(path)) {
            setError(InvalidArguments, tr("Could not remove %0").arg(path));
            setValue(FilesKey, files);
            return false;
        }
        files.removeFirst();
        emit outputTextChanged(path);
    }
    setValue(FilesKey, QStringList());

    // Must follow the removal, because QFile::rename() does not replace an existing file, and must
    // precede the folder cleanup.
    if (!restoreReplacedFiles())
        return false;

    // Newest first, so children go before their parents; a folder that
    // holds something else now stays.
    const QStringList created = value(CreatedFoldersKey).toStringList();
    for (const QString &folder : created)
        QDir().rmdir(folder);
    clearValue(CreatedFoldersKey);
    return true;
}

bool CopyDirectoryOperation::restoreReplacedFiles()
{
    QStringList targets = value(ReplacedKey).toStringList();
    QStringList backups = value(ReplacedBackupsKey).toStringList();
    while (!targets.isEmpty() && !backups.isEmpty()) {
        const QString &target = targets.first();
        const QString &backup = backups.first();
        // A backup that no longer exists is skipped without an error; a failed rename keeps this
        // pair and the later ones for another undo.
        if (isPresent(backup) && !QFile::rename(backup, target)) {
            setError(UserDefinedError, tr("Could not restore %0").arg(target));
            setValue(ReplacedKey, targets);
            setValue(ReplacedBackupsKey, backups);
            return false;
        }
        targets.removeFirst();
        backups.removeFirst();
    }
    clearValue(ReplacedKey);
    clearValue(ReplacedBackupsKey);
    return true;
}

QDomDocument CopyDirectoryOperation::toXml() const
{
    // The destructor deletes the backups, so a saved operation must not refer to them.
    return toXmlWithout(ReplacedBackupsKey);
}

} // namespace Vireo

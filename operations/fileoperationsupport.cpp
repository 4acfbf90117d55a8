/*
 * Gives operations that change files a way back. Copy and Move shift an existing destination to a
 * sibling name and get a copy of it back after a failure; AppendFile and PrependFile have a copy
 * made first, which their undo renames over the edited file. What ties the steps together is a
 * value on the operation that holds the backup's path, so the backup step must run before the
 * change. The remaining functions are the building blocks: copying with times kept, saving whole
 * files, resolving links and clearing empty folders.
 */
#include "fileoperationsupport.h"

#include "error.h"
#include "filetimes.h"
#include "fileutils.h"
#include "symboliclink.h"
#include "updateoperation.h"
#include "wrensavefile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>

namespace WrenUpdater {

namespace {
const QString BackupOfFileKey = QStringLiteral("backupOfFile");
}

// Creating the file exclusively proves that the name was unused; it is removed again because
// callers rename or copy onto the name. If no file can be created, the name is the path plus
// ".backup".
QString siblingBackupFileName(const QString &path)
{
    const QFileInfo info(path);
    try {
        std::unique_ptr<QFile> file = Vireo::createExclusiveFile(info.path(), info.fileName() + QLatin1Char('.'));
        const QString name = file->fileName();
        file->close();
        file->remove();
        return name;
    } catch (const Vireo::Error &) {
        return path + QLatin1String(".backup");
    }
}

void copyModificationTime(const QString &from, const QString &to)
{
    // Both times are read and set together, so the access time is carried over as well.
    Platform::FileTime accessed;
    Platform::FileTime modified;
    if (Platform::readPathTimes(from, &accessed, &modified) && Platform::setPathTimes(to, accessed, modified))
        return;
    // Served by another file engine: what Qt can carry.
    QFile file(to);
    // Setting a time needs an open file, and this mode opens it without truncating, so the content
    // stays.
    if (file.open(QIODevice::ReadWrite | QIODevice::Append))
        file.setFileTime(QFileInfo(from).lastModified(), QFileDevice::FileModificationTime);
}

bool copyFileOrLink(const QString &from, const QString &to, QString *errorString)
{
    QFile file(from);
    const QFileInfo info(from);
    // A link is made again with the text it holds, relative or not.
    QString linkError;
    // QFile::copy() would follow a link and copy what it leads to. It also refuses to overwrite,
    // so an existing `to` makes the copy fail.
    const bool copied = info.isSymLink() ? Platform::makeSymbolicLink(to, Platform::symbolicLinkTarget(from), &linkError)
                                         : file.copy(to);
    if (!copied && errorString)
        *errorString = info.isSymLink() ? UpdateOperation::tr("Could not create link %1").arg(to) : file.errorString();
    if (copied)
        copyModificationTime(from, to);
    return copied;
}

QString copyToNewSibling(const QString &path, QString *errorString)
{
    const QFileInfo info(path);
    // A pipe or a device would block the read, or never end it.
    if (!info.isFile()) {
        if (errorString)
            *errorString = UpdateOperation::tr("%1 is not a regular file").arg(path);
        return QString();
    }
    QFile source(path);
    try {
        Vireo::openForRead(&source, path);
        // Only the owner can read the copy while it is being filled; the source's permissions
        // follow once the content is complete.
        std::unique_ptr<QFile> copy = Vireo::createExclusiveFile(info.path(), info.fileName() + QLatin1Char('.'),
            QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner);
        // The inner handler removes a half-written copy after any exception. The outer one turns a
        // Vireo::Error into the message and an empty name; other exceptions pass on to the caller.
        try {
            Vireo::blockingCopy(&source, copy.get(), source.size());
            copy->close();
            copy->setPermissions(source.permissions());
        } catch (...) {
            copy->close();
            copy->remove();
            throw;
        }
        // Comes last, since writing the content would set a new modification time.
        copyModificationTime(path, copy->fileName());
        return copy->fileName();
    } catch (const Vireo::Error &error) {
        if (errorString)
            *errorString = error.message();
        return QString();
    }
}

bool saveWholeFile(const QString &path, const QByteArray &content, QString *errorString)
{
    const QFileInfo info(path);
    WrenSaveFile file(path);
    file.setPermissions(info.exists() ? info.permissions()
                                      : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                          | QFile::ReadGroup | QFile::ReadOther);
    // A short write counts as a failure, and nothing is committed then. Empty content skips
    // write(). The reason is stored without a null check, so errorString must be given.
    if (file.open(QIODevice::WriteOnly) && (content.isEmpty() || file.write(content) == content.size())
        && file.commit(WrenSaveFile::ReplaceTarget)) {
        return true;
    }
    *errorString = file.errorString();
    return false;
}

QString editedFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    // Follows a whole chain of links, but is empty when the final target does not exist.
    const QString target = info.canonicalFilePath();
    if (!target.isEmpty())
        return target;
    // A dangling link: what writing through it would create.
    return QDir::cleanPath(QDir(info.path()).absoluteFilePath(Platform::symbolicLinkTarget(path)));
}

bool removeDirectoryTree(const QString &path, QString *errorString)
{
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Children go first, so that a parent holding nothing but empty folders is empty by its turn.
    // Their results can be ignored: a child that stays makes the rmdir() below fail too.
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            removeDirectoryTree(entry.filePath(), errorString);
    }
    Vireo::removeSystemGeneratedFiles(path);
    // Cleared so that an error number left by an earlier call is not reported as the reason.
    errno = 0;
    const bool removed = QDir().rmdir(path);
    if (errno != 0 && errorString)
        *errorString = Vireo::errnoToQString(errno);
    return removed;
}

void moveDestinationAside(UpdateOperation *operation, const QString &destination, const QString &key)
{
    const QFileInfo info(destination);
    // exists() follows links and is false for a dangling one, hence the second test. With nothing
    // to move, a name kept from an earlier run is dropped, or a restore could bring back the wrong
    // file.
    if (!info.exists() && !info.isSymLink()) {
        operation->clearValue(key);
        return;
    }
    const QString backup = siblingBackupFileName(destination);
    // Recorded before the rename, so that the moved file's name is known as soon as it has moved.
    // If the rename fails, the value names a file that is not there, which the restore checks for.
    operation->setValue(key, backup);
    if (!QFile::rename(destination, backup))
        operation->setError(UpdateOperation::UserDefinedError, UpdateOperation::tr("Could not backup file %1.").arg(destination));
}

void restoreDestinationAfterFailure(UpdateOperation *operation, const QString &destination, const QString &key)
{
    const QString backup = operation->value(key).toString();
    const QFileInfo backupInfo(backup);
    if (backup.isEmpty() || !(backupInfo.exists() || backupInfo.isSymLink()))
        return;
    // Whatever the failed run left has to go first, as the copy does not overwrite.
    const QFileInfo info(destination);
    if ((info.exists() || info.isSymLink()) && !QFile::remove(destination))
        return;
    copyFileOrLink(backup, destination, nullptr);
}

bool openFileForEdit(UpdateOperation *operation, QFile *file, QIODevice::OpenMode mode)
{
    if (file->open(mode))
        return true;
    const QString path = file->fileName();
    // The static rename and copy leave `file` with its old name, so the second open() reaches the
    // fresh copy at the same path. If the copy cannot be made, the original is renamed back.
    const QString movedAside = siblingBackupFileName(path);
    if (!QFile::rename(path, movedAside))
        return false;
    if (!QFile::copy(movedAside, path)) {
        QFile::rename(movedAside, path);
        return false;
    }
    const bool opened = file->open(mode);
    operation->deleteFileNowOrLater(movedAside);
    return opened;
}

// "backupOfFile" names the copy of the file as it was; empty, it says that
// no file was there. Without it, undo has no record and touches nothing.
void backupFileForEdit(UpdateOperation *operation)
{
    // Resolved through links, so the backup lies beside the real file and not beside the link.
    const QString path = editedFile(operation->arguments().value(0));
    const QFileInfo info(path);
    if (!info.exists()) {
        operation->setValue(BackupOfFileKey, QLatin1String(""));
        return;
    }
    QString errorText;
    const QString backup = copyToNewSibling(path, &errorText);
    if (backup.isEmpty()) {
        operation->setError(UpdateOperation::UserDefinedError,
            UpdateOperation::tr("Cannot backup file %1: %2").arg(path, errorText));
        // Drops a record from an earlier run; undo then refuses instead of restoring an outdated
        // copy.
        operation->clearValue(BackupOfFileKey);
        return;
    }
    operation->setValue(BackupOfFileKey, backup);
}

bool undoFileEdit(UpdateOperation *operation, const EditUndoTexts &texts)
{
    const QString argument = operation->arguments().value(0);
    if (!operation->hasValue(BackupOfFileKey)) {
        operation->setError(UpdateOperation::UserDefinedError,
            UpdateOperation::tr("Cannot undo the change of %1: there is no record of what it held before.").arg(argument));
        return false;
    }
    // Resolved in the same way as for the backup; the messages name the argument as the user gave
    // it.
    const QString path = editedFile(argument);
    const QString backup = operation->value(BackupOfFileKey).toString();
    if (backup.isEmpty()) {
        // The operation made the file: all of it is its own.
        const QFileInfo info(path);
        if ((info.exists() || info.isSymLink()) && !operation->deleteFileNowOrLater(path)) {
            operation->setError(UpdateOperation::UserDefinedError, UpdateOperation::tr(texts.cannotRemove).arg(argument));
            return false;
        }
        return true;
    }
    if (!QFileInfo(backup).exists()) {
        operation->setError(UpdateOperation::UserDefinedError, UpdateOperation::tr(texts.missingBackup).arg(argument));
        return false;
    }
    // In one step, onto the file itself: a link to it stays a link.
    if (!Vireo::renameOverwriting(backup, path)) {
        operation->setError(UpdateOperation::UserDefinedError,
            UpdateOperation::tr(texts.cannotRename).arg(argument, QFile(backup).errorString()));
        return false;
    }
    return true;
}

} // namespace WrenUpdater

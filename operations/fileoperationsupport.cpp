#include "fileoperationsupport.h"

#include "fileutils.h"
#include "symboliclink.h"
#include "updateoperation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>

namespace WrenUpdater {

namespace {
const QString BackupOfFileKey = QStringLiteral("backupOfFile");
}

QString siblingBackupFileName(const QString &path)
{
    QTemporaryFile file(path);
    file.open();
    const QString name = file.fileName();
    file.close();
    file.remove();
    return name;
}

bool copyFileOrLink(const QString &from, const QString &to, QString *errorString)
{
    QFile file(from);
    const QFileInfo info(from);
    // A link is made again with the text it holds, relative or not.
    const bool copied = info.isSymLink() ? QFile::link(Platform::symbolicLinkTarget(from), to) : file.copy(to);
    if (!copied && errorString)
        *errorString = info.isSymLink() ? UpdateOperation::tr("Could not create link %1").arg(to) : file.errorString();
    return copied;
}

bool removeDirectoryTree(const QString &path, QString *errorString, bool force)
{
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Drives | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            removeDirectoryTree(entry.filePath(), errorString, force);
        } else if (force && !QFile::remove(entry.filePath())) {
            return false;
        }
    }
    Vireo::removeSystemGeneratedFiles(path);
    errno = 0;
    const bool removed = QDir().rmdir(path);
    if (errno != 0 && errorString)
        *errorString = Vireo::errnoToQString(errno);
    return removed;
}

void moveDestinationAside(UpdateOperation *operation, const QString &destination, const QString &key)
{
    const QFileInfo info(destination);
    if (!info.exists() && !info.isSymLink()) {
        operation->clearValue(key);
        return;
    }
    const QString backup = siblingBackupFileName(destination);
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

void backupFileForEdit(UpdateOperation *operation)
{
    const QString path = operation->arguments().value(0);
    if (!QFileInfo(path).exists())
        return;
    const QString backup = siblingBackupFileName(path);
    operation->setValue(BackupOfFileKey, backup);
    QFile file(path);
    if (!file.copy(backup)) {
        operation->setError(UpdateOperation::UserDefinedError,
            UpdateOperation::tr("Cannot backup file %1: %2").arg(path, file.errorString()));
        operation->clearValue(BackupOfFileKey);
    }
}

bool undoFileEdit(UpdateOperation *operation, const EditUndoTexts &texts)
{
    const QString path = operation->arguments().value(0);
    const QString backup = operation->value(BackupOfFileKey).toString();
    if (!backup.isEmpty() && !QFileInfo(backup).exists()) {
        operation->setError(UpdateOperation::UserDefinedError, UpdateOperation::tr(texts.missingBackup).arg(path));
        return false;
    }
    if (!operation->deleteFileNowOrLater(path)) {
        operation->setError(UpdateOperation::UserDefinedError, UpdateOperation::tr(texts.cannotRemove).arg(path));
        return false;
    }
    if (backup.isEmpty())
        return true;
    QFile backupFile(backup);
    if (!backupFile.rename(path)) {
        operation->setError(UpdateOperation::UserDefinedError,
            UpdateOperation::tr(texts.cannotRename).arg(path, backupFile.errorString()));
        return false;
    }
    return true;
}

} // namespace WrenUpdater

#ifndef WRENUPDATER_FILEOPERATIONSUPPORT_H
#define WRENUPDATER_FILEOPERATIONSUPPORT_H

#include "fileutils.h"

#include <QIODevice>
#include <QString>

class QFile;

namespace WrenUpdater {

class UpdateOperation;

// A free name next to the file: the file's path, "." and six random characters.
QString siblingBackupFileName(const QString &path);

// Copies a file, or makes the same link again when the file is a link; the
// copy keeps the modification time.
bool copyFileOrLink(const QString &from, const QString &to, QString *errorString);

// A copy of the file under a new name beside it, with its permissions and
// modification time; empty (and the reason in errorString) on failure.
QString copyToNewSibling(const QString &path, QString *errorString);

// Sets the modification time of `to` to that of `from`.
void copyModificationTime(const QString &from, const QString &to);

// Replaces `to` by `from` in one step, through the engine serving the path.
using Vireo::renameOverwriting;

// Writes the file whole through a save file beside it (a kill leaves the old
// file or the new one); an existing file keeps its permissions, a new one is
// 0644. False, with the reason, on failure.
bool saveWholeFile(const QString &path, const QByteArray &content, QString *errorString);

// The file that editing the path changes: a link's target, else the path.
QString editedFile(const QString &path);

// Removes path and the folders below it that are empty, never a file or a
// link and never what a link leads to; fails when path itself stays.
bool removeDirectoryTree(const QString &path, QString *errorString);

// Copy and Move: moves an existing destination aside under the value key.
void moveDestinationAside(UpdateOperation *operation, const QString &destination, const QString &key);

// Copy and Move: after a failed perform, puts a copy of the moved-aside
// destination back, so that nothing is lost when the user ignores the
// failure; the backup stays for a retry or an undo.
void restoreDestinationAfterFailure(UpdateOperation *operation, const QString &destination, const QString &key);

// AppendFile and PrependFile: opens the file, or a fresh copy of it when the
// file itself cannot be opened (the original is moved aside and deleted).
bool openFileForEdit(UpdateOperation *operation, QFile *file, QIODevice::OpenMode mode);

// AppendFile and PrependFile share their backup: a copy next to the file.
void backupFileForEdit(UpdateOperation *operation);

struct EditUndoTexts {
    const char *missingBackup;
    const char *cannotRemove;
    const char *cannotRename;
};

// AppendFile and PrependFile: the file as it was before, or no file at all.
bool undoFileEdit(UpdateOperation *operation, const EditUndoTexts &texts);

} // namespace WrenUpdater

#endif // WRENUPDATER_FILEOPERATIONSUPPORT_H

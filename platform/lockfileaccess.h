#ifndef PLATFORM_LOCKFILEACCESS_H
#define PLATFORM_LOCKFILEACCESS_H

#include <QByteArray>
#include <QString>

namespace Platform {

enum class LockOutcome { Taken, HeldElsewhere, Failed };

// Opens (or creates, mode 0600) a lock file for reading and writing. Refuses a
// symbolic link and anything but a regular file with one name that belongs to
// the effective user, so that a planted file never gets written through.
// Returns the descriptor, or -1 with errorString set.
int openOwnLockFile(const QString &path, QString *errorString);

// Takes the exclusive lock on the whole file without waiting.
LockOutcome lockWholeFile(int descriptor, QString *errorString);

// Takes the exclusive lock of an open file without waiting, for a file that
// another process opened by path (the elevated server, for its peer): only a
// regular file with one name that path, not a link, still names. errno in
// *error when it fails: ESTALE when path no longer names the file (the lock
// is dropped), ELOOP when path is a link, EINVAL for another kind of file.
LockOutcome lockOpenedFile(int descriptor, const QString &path, int *error);

// Whether path still names the open file: its previous holder removes it while
// we wait, and a lock on a removed file guards nothing.
bool isFileAtPath(int descriptor, const QString &path);

// Replaces the file's contents and flushes them to disk.
bool replaceFileContents(int descriptor, const QByteArray &contents, QString *errorString);

// Removes the file when path still names it, then closes it (which drops the lock).
void removeLockFile(int descriptor, const QString &path);

void closeLockFile(int descriptor);

quint32 currentProcessId();

} // namespace Platform

#endif // PLATFORM_LOCKFILEACCESS_H

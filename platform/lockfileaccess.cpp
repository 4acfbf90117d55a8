/*
 * Opens, locks, rewrites and removes lock files through descriptors and flock. openOwnLockFile and
 * lockWholeFile do not check that the path still names the file once it is locked; isFileAtPath
 * answers that for their caller. lockOpenedFile asks it itself and reports ESTALE, on which
 * ForwardedFileLock::acquire opens the file again. The descriptor must stay open as long as the
 * lock is needed.
 */
#include "lockfileaccess.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

QString systemErrorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

QString refusal(const QString &path, const char *reason)
{
    return QCoreApplication::translate("LockFile", "Refusing to use %1 as lock file: %2")
        .arg(path, QCoreApplication::translate("LockFile", reason));
}

// flock without waiting; errno in *error when it fails.
LockOutcome takeExclusiveLock(int descriptor, int *error)
{
    // Only an interruption by a signal (EINTR) goes round again.
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return LockOutcome::Taken;
        if (errno == EWOULDBLOCK)
            return LockOutcome::HeldElsewhere;
        if (errno != EINTR) {
            *error = errno;
            return LockOutcome::Failed;
        }
    }
}

} // namespace

int openOwnLockFile(const QString &path, QString *errorString)
{
    // O_NOFOLLOW makes a symbolic link as the last part of the path fail with ELOOP, which gets
    // its own message below.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
        O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (descriptor < 0) {
        const int error = errno;
        *errorString = error == ELOOP ? refusal(path, QT_TRANSLATE_NOOP("LockFile", "it is a symbolic link"))
            : QCoreApplication::translate("LockFile", "Could not open the lock file %1: %2")
                  .arg(path, systemErrorText(error));
        return -1;
    }

    struct stat status;
    const char *reason = nullptr;
    // The first test that fails gives the reason; they look at the opened file, not at the name.
    if (::fstat(descriptor, &status) != 0)
        reason = QT_TRANSLATE_NOOP("LockFile", "its status cannot be read");
    else if (!S_ISREG(status.st_mode))
        reason = QT_TRANSLATE_NOOP("LockFile", "it is no regular file");
    else if (status.st_uid != ::geteuid())
        reason = QT_TRANSLATE_NOOP("LockFile", "it belongs to another user");
    else if (status.st_nlink != 1)
        reason = QT_TRANSLATE_NOOP("LockFile", "it has more than one name");
    if (reason) {
        ::close(descriptor);
        *errorString = refusal(path, reason);
        return -1;
    }
    return descriptor;
}

LockOutcome lockWholeFile(int descriptor, QString *errorString)
{
    int error = 0;
    const LockOutcome outcome = takeExclusiveLock(descriptor, &error);
    // A lock held elsewhere is no error: errorString stays untouched.
    if (outcome == LockOutcome::Failed)
        *errorString = QCoreApplication::translate("LockFile", "Could not lock the lock file: %1")
            .arg(systemErrorText(error));
    return outcome;
}

LockOutcome lockOpenedFile(int descriptor, const QString &path, int *error)
{
    *error = 0;
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        *error = errno;
        return LockOutcome::Failed;
    }
    // A regular file with 0 names gives ESTALE, so the caller may open again; one with 2 names, or
    // a folder, gives EINVAL.
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) {
        // No name left: its holder removed it after our open.
        *error = S_ISREG(status.st_mode) && status.st_nlink == 0 ? ESTALE : EINVAL;
        return LockOutcome::Failed;
    }
    struct stat named;
    if (::lstat(QFile::encodeName(path).constData(), &named) == 0 && S_ISLNK(named.st_mode)) {
        *error = ELOOP;
        return LockOutcome::Failed;
    }
    const LockOutcome outcome = takeExclusiveLock(descriptor, error);
    if (outcome != LockOutcome::Taken)
        return outcome;
    // Asked only once the lock is taken: the previous holder may have removed the file after the
    // checks above.
    if (isFileAtPath(descriptor, path))
        return LockOutcome::Taken;
    ::flock(descriptor, LOCK_UN);
    *error = ESTALE;
    return LockOutcome::Failed;
}

bool isFileAtPath(int descriptor, const QString &path)
{
    struct stat open;
    struct stat named;
    if (::fstat(descriptor, &open) != 0 || ::lstat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    // An inode number is unique only within its device, so both must match.
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool replaceFileContents(int descriptor, const QByteArray &contents, QString *errorString)
{
    if (::ftruncate(descriptor, 0) == 0) {
        qint64 written = 0;
        while (written < contents.size()) {
            // pwrite may take fewer bytes than asked: of 10 bytes, a step of 4 leaves 6, written
            // from offset 4.
            const ssize_t step = ::pwrite(descriptor, contents.constData() + written,
                size_t(contents.size() - written), off_t(written));
            if (step < 0 && errno == EINTR)
                continue;
            // A step of zero sets no errno, so the message below gets EIO.
            if (step == 0)
                errno = EIO;
            if (step <= 0)
                break;
            written += step;
        }
        if (written == contents.size() && ::fsync(descriptor) == 0)
            return true;
    }
    *errorString = QCoreApplication::translate("LockFile", "Could not write the lock file: %1")
        .arg(systemErrorText(errno));
    return false;
}

void removeLockFile(int descriptor, const QString &path)
{
    // A file that has since taken over the name stays. Unlinking before closing means that whoever
    // gets the lock next finds the name gone.
    if (isFileAtPath(descriptor, path))
        ::unlink(QFile::encodeName(path).constData());
    ::close(descriptor);
}

void closeLockFile(int descriptor)
{
    ::close(descriptor);
}

quint32 currentProcessId()
{
    return quint32(::getpid());
}

} // namespace Platform

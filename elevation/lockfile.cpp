/*
 * Holds a lock file for as long as the LockFile object lives, with the process id written in it.
 * lock() opens the file, locks it, confirms that the path still leads to it and only then records
 * the descriptor. The destructor removes the file only if that succeeded, so another holder's file
 * is left alone.
 */
#include "lockfile.h"

#include "lockfileaccess.h"

class LockFile::Private
{
public:
    QString errorString;
    QString fileName;
    // Valid only while locked is true; failed attempts keep their descriptor in a local variable
    // and close it.
    int descriptor = -1;
    bool locked = false;
    bool heldByOtherProcess = false;
};

namespace {

// Each retry follows a holder that removed the file while we opened it, so a
// handful is plenty; the bound only keeps a pathological case from spinning.
const int lockAttempts = 16;

} // namespace

LockFile::LockFile(const QString &fileName)
    : d(new Private)
{
    d->fileName = fileName;
}

LockFile::~LockFile()
{
    if (d->locked)
        Platform::removeLockFile(d->descriptor, d->fileName);
}

bool LockFile::lock()
{
    if (d->locked)
        return true;
    d->errorString.clear();
    d->heldByOtherProcess = false;

    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        const int descriptor = Platform::openOwnLockFile(d->fileName, &d->errorString);
        if (descriptor < 0)
            return false;

        const Platform::LockOutcome outcome = Platform::lockWholeFile(descriptor, &d->errorString);
        if (outcome != Platform::LockOutcome::Taken) {
            // Set only when another holder has the lock, which lets callers tell this from an
            // error such as a file that cannot be opened.
            d->heldByOtherProcess = outcome == Platform::LockOutcome::HeldElsewhere;
            Platform::closeLockFile(descriptor);
            return false;
        }
        // The previous holder may have removed the file between our open and our lock. The lock
        // would then sit on a file without a name, while another process could create and lock a
        // new one at the same path.
        if (!Platform::isFileAtPath(descriptor, d->fileName)) {
            Platform::closeLockFile(descriptor);
            continue;
        }
        // Written only under the lock, so a holder's id is never overwritten.
        const QByteArray processId = QByteArray::number(Platform::currentProcessId());
        if (!Platform::replaceFileContents(descriptor, processId, &d->errorString)) {
            // The lock is ours here, so the file can be removed rather than left behind without a
            // complete id.
            Platform::removeLockFile(descriptor, d->fileName);
            return false;
        }
        d->descriptor = descriptor;
        d->locked = true;
        return true;
    }
    d->errorString = QStringLiteral("The lock file %1 keeps being replaced").arg(d->fileName);
    return false;
}

bool LockFile::isLocked() const
{
    return d->locked;
}

bool LockFile::isHeldByOtherProcess() const
{
    return d->heldByOtherProcess;
}

QString LockFile::errorString() const
{
    return d->errorString;
}

QString LockFile::fileName() const
{
    return d->fileName;
}

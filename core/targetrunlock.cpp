/*
 * Takes and drops the lock that keeps two runs out of one target folder. acquire() asks the
 * forwarded lock first and opens and locks the file in this process only when that one does not
 * answer, so a lock is held through m_forwarded or through m_descriptor; release() clears both.
 */
#include "targetrunlock.h"

#include "lockfileaccess.h"

namespace Vireo {

TargetRunLock::~TargetRunLock()
{
    release();
}

TargetRunLock::Outcome TargetRunLock::acquire(const QString &path, QString *errorString)
{
    // A lock still held from an earlier call goes first, its file included, as removeFile defaults
    // to true.
    release();
    Platform::LockOutcome forwarded = Platform::LockOutcome::Failed;
    if (m_forwarded.acquire(path, &forwarded, errorString)) {
        m_path = path;
        switch (forwarded) {
        case Platform::LockOutcome::Taken:
            return Outcome::Taken;
        case Platform::LockOutcome::HeldElsewhere:
            return Outcome::HeldElsewhere;
        case Platform::LockOutcome::Failed:
            return Outcome::Failed;
        }
    }
    // The holder before us may remove the file between our open and our
    // lock: a lock on a removed file guards nothing, so open again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int descriptor = Platform::openOwnLockFile(path, errorString);
        if (descriptor < 0)
            return Outcome::Failed;
        switch (Platform::lockWholeFile(descriptor, errorString)) {
        case Platform::LockOutcome::Taken:
            if (Platform::isFileAtPath(descriptor, path)) {
                m_descriptor = descriptor;
                m_path = path;
                return Outcome::Taken;
            }
            Platform::closeLockFile(descriptor);
            continue;
        case Platform::LockOutcome::HeldElsewhere:
            Platform::closeLockFile(descriptor);
            return Outcome::HeldElsewhere;
        case Platform::LockOutcome::Failed:
            Platform::closeLockFile(descriptor);
            return Outcome::Failed;
        }
    }
    // Eight times the locked file was no longer the one at path, so other runs are busy here: the
    // caller gets the same answer as for a held lock.
    return Outcome::HeldElsewhere;
}

void TargetRunLock::release(bool removeFile)
{
    m_forwarded.release(removeFile);
    if (m_descriptor < 0)
        return;
    if (removeFile)
        Platform::removeLockFile(m_descriptor, m_path);
    else
        Platform::closeLockFile(m_descriptor);
    // With -1 a second release, such as the destructor's after an explicit one, stops at the check
    // above.
    m_descriptor = -1;
}

} // namespace Vireo

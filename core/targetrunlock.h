#ifndef VIREO_TARGETRUNLOCK_H
#define VIREO_TARGETRUNLOCK_H

#include "forwardedpathcalls.h"

#include <QString>

namespace Vireo {

// One run at a time per installation folder: install, update or uninstall
// take "<tool name>.lock" in the target with flock, and a second run finds
// it held and stops before it changes anything. A folder served by the
// elevated server is locked there, on the file the server holds open for us. The file goes when the lock
// is released, unless a script that runs later was handed it.
class TargetRunLock
{
public:
    enum class Outcome { Taken, HeldElsewhere, Failed };

    TargetRunLock() = default;
    ~TargetRunLock();
    TargetRunLock(const TargetRunLock &) = delete;
    TargetRunLock &operator=(const TargetRunLock &) = delete;

    Outcome acquire(const QString &path, QString *errorString);
    bool isHeld() const { return m_descriptor >= 0 || m_forwarded.isHeld(); }
    QString path() const { return m_path; }
    // Drops the lock; the file is removed when removeFile is set and it is
    // still the file this lock took.
    void release(bool removeFile = true);

private:
    int m_descriptor = -1;
    Platform::ForwardedFileLock m_forwarded;
    QString m_path;
};

} // namespace Vireo

#endif // VIREO_TARGETRUNLOCK_H

#ifndef LOCKFILE_H
#define LOCKFILE_H

#include <QString>

#include <memory>

// An exclusive lock on a named file that holds the holder's process id, used by
// the run-once check to tell whether another copy of the program runs. The
// file is removed when its holder lets go; the lock also ends with the holder.
class LockFile
{
public:
    explicit LockFile(const QString &fileName);
    ~LockFile();

    // Opens or creates the file, takes the lock on all of it and writes this
    // process's id into it. Call it once; true when all of that worked.
    bool lock();

    bool isLocked() const;
    // After a failed lock(): whether another process holds the lock, as opposed
    // to the file not being usable at all (see errorString()).
    bool isHeldByOtherProcess() const;
    QString errorString() const;
    QString fileName() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};

#endif // LOCKFILE_H

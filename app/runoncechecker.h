#ifndef RUNONCECHECKER_H
#define RUNONCECHECKER_H

#include <QString>

#include <memory>

// Tells whether another copy of this executable runs, by counting the processes
// started from the same file, by trying to take a lock file, or both. The entry
// point asks it before the update check, the self-update and the GUI start.
class RunOnceChecker
{
public:
    enum Condition {
        CheckProcesses = 0,
        CheckLockFile = 1,
        CheckBoth = 2
    };

    // A relative lock file name is placed in the folder where all copies of
    // this executable meet; nothing is taken before isRunning() asks for it.
    explicit RunOnceChecker(const QString &lockFileName);
    ~RunOnceChecker();

    bool isRunning(Condition condition);

private:
    class Private;
    std::unique_ptr<Private> d;
};

#endif // RUNONCECHECKER_H

#include "runoncechecker.h"

#include "lockfile.h"
#include "processinfo.h"
#include "processtable.h"
#include "runtimefolder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

class RunOnceChecker::Private
{
public:
    bool hasOtherCopy() const;
    // False when the lock is held by another process; true when it is ours, and
    // also when no lock file can be made at all: then nothing can tell, and
    // refusing to start would lock the user out.
    bool takeLock();
    QString lockFilePath() const;

    QString lockFileName;
    std::unique_ptr<LockFile> lockFile;
    bool lockHeld = false;
};

bool RunOnceChecker::Private::hasOtherCopy() const
{
    // Paths are case-sensitive here: a file that differs in case is another program.
    const QString program = QCoreApplication::applicationFilePath();
    int copies = 0;
    const QList<WrenUpdater::ProcessInfo> processes = WrenUpdater::runningProcesses();
    for (const WrenUpdater::ProcessInfo &process : processes) {
        // Another user's copy works on that user's files, not on ours.
        if (process.name == program && Platform::isProcessOfCurrentUser(process.id))
            ++copies;
    }
    return copies > 1;
}

QString RunOnceChecker::Private::lockFilePath() const
{
    if (QDir::isAbsolutePath(lockFileName))
        return lockFileName;
    QString error;
    const QString folder = Platform::runOnceFolder(QCoreApplication::applicationFilePath(), &error);
    if (folder.isEmpty()) {
        qWarning().noquote() << error;
        return QString();
    }
    return folder + QLatin1Char('/') + lockFileName;
}

bool RunOnceChecker::Private::takeLock()
{
    if (lockHeld)
        return true;
    const QString path = lockFilePath();
    if (path.isEmpty())
        return true;
    lockFile.reset(new LockFile(path));
    if (lockFile->lock()) {
        lockHeld = true;
        return true;
    }
    if (lockFile->isHeldByOtherProcess())
        return false;
    qWarning().noquote() << lockFile->errorString();
    return true;
}

RunOnceChecker::RunOnceChecker(const QString &lockFileName)
    : d(new Private)
{
    d->lockFileName = lockFileName;
}

RunOnceChecker::~RunOnceChecker() = default;

bool RunOnceChecker::isRunning(Condition condition)
{
    switch (condition) {
    case CheckProcesses:
        return d->hasOtherCopy();
    case CheckLockFile:
        return !d->takeLock();
    case CheckBoth: {
        const bool otherCopy = d->hasOtherCopy();
        return !d->takeLock() && otherCopy;
    }
    }
    return false;
}

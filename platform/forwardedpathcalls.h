#ifndef PLATFORM_FORWARDEDPATHCALLS_H
#define PLATFORM_FORWARDEDPATHCALLS_H

#include "filetimes.h"
#include "lockfileaccess.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QAbstractFileEngine;
QT_END_NAMESPACE

namespace Platform {

// Path calls that Qt's file-engine interface has no room for, offered by a
// file engine that serves its path in another process (the elevated file
// engine does). The engine is named for the path the calls act on.
class ForwardedPathCalls
{
public:
    // Makes a symbolic link at the engine's path holding text byte for byte.
    virtual bool makeSymbolicLink(const QByteArray &text, QString *errorString) = 0;
    // Sets the times of the path itself; a link is not followed.
    virtual bool setPathTimes(const FileTime &accessed, const FileTime &modified) = 0;
    // Takes the exclusive lock of the file this engine holds open, without
    // waiting (as lockOpenedFile does); errno in *error when it fails.
    virtual LockOutcome lockOpenFile(int *error) = 0;

protected:
    ~ForwardedPathCalls() = default;
};

// Runs call with the calls of the file engine that serves path and returns
// true, when that engine serves it elsewhere; false, without calling, when
// the path is served by this process.
bool withForwardedPathCalls(const QString &path, const std::function<void(ForwardedPathCalls &)> &call);

// A lock file held open by the file engine that serves it in another process:
// the lock lasts while the file stays open there, and ends with this object,
// with the connection or with this process.
class ForwardedFileLock
{
public:
    ForwardedFileLock();
    ~ForwardedFileLock();
    ForwardedFileLock(const ForwardedFileLock &) = delete;
    ForwardedFileLock &operator=(const ForwardedFileLock &) = delete;

    // False, doing nothing, when path is served by this process. Otherwise
    // opens path (made when missing), takes its lock without waiting and
    // returns true with the outcome in *outcome.
    bool acquire(const QString &path, LockOutcome *outcome, QString *errorString);
    bool isHeld() const { return m_engine != nullptr; }
    // Removes the file when removeFile is set, then closes it (which drops the lock).
    void release(bool removeFile);

private:
    std::unique_ptr<QAbstractFileEngine> m_engine;
    QString m_path;
};

} // namespace Platform

#endif // PLATFORM_FORWARDEDPATHCALLS_H

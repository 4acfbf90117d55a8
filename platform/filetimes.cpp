/*
 * Turns pairs of FileTime into the timespec arrays of futimens and utimensat, and reads such times
 * back with lstat. setPathTimes first offers the work to the file engine that serves the path and
 * falls back to setLocalPathTimes in this process.
 */
#include "filetimes.h"

#include "forwardedpathcalls.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace Platform {

namespace {

void fill(timespec *times, const FileTime &accessed, const FileTime &modified)
{
    // Both system calls expect the access time first, the modification time second.
    times[0].tv_sec = accessed.seconds;
    times[0].tv_nsec = accessed.nanoseconds;
    times[1].tv_sec = modified.seconds;
    times[1].tv_nsec = modified.nanoseconds;
}

} // namespace

bool setFileTimes(int descriptor, const FileTime &accessed, const FileTime &modified)
{
    if (descriptor < 0)
        return false;
    timespec times[2];
    fill(times, accessed, modified);
    return ::futimens(descriptor, times) == 0;
}

bool setPathTimes(const QString &path, const FileTime &accessed, const FileTime &modified)
{
    bool set = false;
    // Once an engine has taken the call its result stands: a failure there is not tried again
    // locally.
    if (withForwardedPathCalls(path, [&](ForwardedPathCalls &calls) { set = calls.setPathTimes(accessed, modified); }))
        return set;
    return setLocalPathTimes(path, accessed, modified);
}

bool setLocalPathTimes(const QString &path, const FileTime &accessed, const FileTime &modified)
{
    timespec times[2];
    fill(times, accessed, modified);
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool readPathTimes(const QString &path, FileTime *accessed, FileTime *modified)
{
    struct stat status;
    // The outputs stay untouched on failure.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    *accessed = { status.st_atim.tv_sec, status.st_atim.tv_nsec };
    *modified = { status.st_mtim.tv_sec, status.st_mtim.tv_nsec };
    return true;
}

} // namespace Platform

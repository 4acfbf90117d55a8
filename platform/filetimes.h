#ifndef PLATFORM_FILETIMES_H
#define PLATFORM_FILETIMES_H

#include <QString>

#include <ctime>

namespace Platform {

// A point in time as archives and file systems keep it, to the nanosecond.
struct FileTime {
    time_t seconds = 0;
    long nanoseconds = 0;
};

// Sets the access and modification times of an open file. False when the
// descriptor is not local or the system refuses.
bool setFileTimes(int descriptor, const FileTime &accessed, const FileTime &modified);
// Sets them by path; a symbolic link itself gets them, not what it points to.
// Where the file engines serve the path elsewhere (the elevated server), it
// is done there.
bool setPathTimes(const QString &path, const FileTime &accessed, const FileTime &modified);
// The system call itself, in this process.
bool setLocalPathTimes(const QString &path, const FileTime &accessed, const FileTime &modified);

// Reads them by path, of a symbolic link itself; false when the system
// cannot tell (the path may be served by another file engine).
bool readPathTimes(const QString &path, FileTime *accessed, FileTime *modified);

} // namespace Platform

#endif // PLATFORM_FILETIMES_H

#ifndef PLATFORM_FORWARDEDPATHCALLS_H
#define PLATFORM_FORWARDEDPATHCALLS_H

#include "filetimes.h"

#include <QByteArray>
#include <QString>

#include <functional>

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

protected:
    ~ForwardedPathCalls() = default;
};

// Runs call with the calls of the file engine that serves path and returns
// true, when that engine serves it elsewhere; false, without calling, when
// the path is served by this process.
bool withForwardedPathCalls(const QString &path, const std::function<void(ForwardedPathCalls &)> &call);

} // namespace Platform

#endif // PLATFORM_FORWARDEDPATHCALLS_H

#ifndef PLATFORM_SYMBOLICLINK_H
#define PLATFORM_SYMBOLICLINK_H

#include <QString>

namespace Platform {

// Makes a symbolic link at link that holds target as given. errorString gets
// the system's reason on failure.
bool makeSymbolicLink(const QString &link, const QString &target, QString *errorString);

// Removes the symbolic link at path, never what it points to; refuses anything
// that is no symbolic link.
bool removeSymbolicLink(const QString &path, QString *errorString);

// The text a symbolic link holds; empty when path is no symbolic link.
QString symbolicLinkTarget(const QString &path);

} // namespace Platform

#endif // PLATFORM_SYMBOLICLINK_H

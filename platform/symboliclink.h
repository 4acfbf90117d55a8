#ifndef PLATFORM_SYMBOLICLINK_H
#define PLATFORM_SYMBOLICLINK_H

#include <QByteArray>
#include <QString>

namespace Platform {

// Makes a symbolic link at link that holds target as given: relative text
// stays relative, byte for byte. Every link the program makes is made here:
// where the file engines serve link elsewhere (through the elevated server
// while elevation is active), it is made there. errorString, when given, gets
// the reason on failure.
bool makeSymbolicLink(const QString &link, const QString &target, QString *errorString);

// The system call itself, in this process: link holds text exactly.
bool makeLocalSymbolicLink(const QString &link, const QByteArray &text, QString *errorString);

// Removes the symbolic link at path, never what it points to; refuses anything
// that is no symbolic link. Goes through the file engines, like the link's making.
bool removeSymbolicLink(const QString &path, QString *errorString);

// The text a symbolic link holds; empty when path is no symbolic link.
QString symbolicLinkTarget(const QString &path);

} // namespace Platform

#endif // PLATFORM_SYMBOLICLINK_H

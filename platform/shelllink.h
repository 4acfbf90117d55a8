#ifndef PLATFORM_SHELLLINK_H
#define PLATFORM_SHELLLINK_H

#include <QString>

namespace Platform {

// What a shell shortcut holds. Only the target has a meaning here: the
// shortcut is a symbolic link, and the other properties, which only a Windows
// shell link can carry, are ignored.
struct ShellLink
{
    QString target;
    QString workingDirectory;
    QString arguments;
    QString iconPath;
    int iconId = 0;
};

// Makes the shortcut at path, through the file engines; errorString gets the
// reason on failure.
bool createShellLink(const QString &path, const ShellLink &link, QString *errorString);

} // namespace Platform

#endif // PLATFORM_SHELLLINK_H

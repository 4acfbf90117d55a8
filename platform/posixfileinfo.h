#ifndef VIREO_POSIXFILEINFO_H
#define VIREO_POSIXFILEINFO_H

#include <QString>

namespace Vireo {

// The process's file-creation mask (umask), read without changing it.
int fileCreationMask();

// The text a symbolic link holds, as written (not made absolute); empty
// when the path is no link.
QString symbolicLinkText(const QString &path);

} // namespace Vireo

#endif // VIREO_POSIXFILEINFO_H

#ifndef PLATFORM_PROTECTEDFOLDER_H
#define PLATFORM_PROTECTEDFOLDER_H

#include <QString>

namespace Platform {

// Folders that no removal of an installation ever takes with everything in
// them, whatever a recorded operation says: the root folder, the home folder
// and every mount point.
bool isProtectedFolder(const QString &path);

} // namespace Platform

#endif // PLATFORM_PROTECTEDFOLDER_H

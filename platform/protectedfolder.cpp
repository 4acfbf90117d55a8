#include "protectedfolder.h"

#include "mountinfo.h"

#include <QDir>

#include <algorithm>

namespace Platform {

bool isProtectedFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir::root().absoluteFilePath(path));
    if (clean == QDir::cleanPath(QDir::homePath()) || clean == QDir::rootPath())
        return true;
    const QList<MountEntry> mounts = currentMounts();
    return std::any_of(mounts.cbegin(), mounts.cend(),
        [&clean](const MountEntry &mount) { return QDir::cleanPath(mount.mountPoint) == clean; });
}

} // namespace Platform

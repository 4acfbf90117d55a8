/*
 * Appends "/applications" to the user's data folder; the shared folder is a fixed path.
 */
#include "desktopfolders.h"

#include "xdgfolders.h"

namespace Platform {

QString userProgramsFolder()
{
    return userDataFolder() + QLatin1String("/applications");
}

QString commonProgramsFolder()
{
    return QStringLiteral("/usr/share/applications");
}

} // namespace Platform

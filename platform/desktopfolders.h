#ifndef PLATFORM_DESKTOPFOLDERS_H
#define PLATFORM_DESKTOPFOLDERS_H

#include <QString>

namespace Platform {

// The folders that stand in for the Start menu's programs folders: the
// current user's XDG applications folder ($XDG_DATA_HOME/applications, by
// default ~/.local/share/applications) and the one for all users.
QString userProgramsFolder();
QString commonProgramsFolder();

} // namespace Platform

#endif // PLATFORM_DESKTOPFOLDERS_H

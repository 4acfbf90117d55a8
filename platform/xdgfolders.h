#ifndef PLATFORM_XDGFOLDERS_H
#define PLATFORM_XDGFOLDERS_H

#include <QString>

namespace Platform {

// Where desktop integration lands: the current user's XDG folders
// ($XDG_CONFIG_HOME, default ~/.config; $XDG_DATA_HOME, default
// ~/.local/share) and the folders for all users (/etc/xdg, /usr/share,
// /etc/environment.d). ORLO_SYSTEM_ROOT moves the folders for all users
// below one folder (tests use it).
QString userConfigFolder();
QString userDataFolder();
QString systemConfigFolder();
QString systemDataFolder();

// The folders of environment.d files: ~/.config/environment.d, /etc/environment.d.
QString userEnvironmentFolder();
QString systemEnvironmentFolder();

} // namespace Platform

#endif // PLATFORM_XDGFOLDERS_H

/*
 * Works out the per-user and system-wide folders from environment variables and fixed defaults.
 * The variables are read at each call and nothing is cached, so a change takes effect at once. No
 * folder is created or checked for existence.
 */
#include "xdgfolders.h"

#include <QDir>

namespace Platform {

namespace {

// XDG tells programs to ignore a relative value.
QString userFolder(const char *variable, const char *fallback)
{
    const QString folder = qEnvironmentVariable(variable);
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback));
    return QDir::cleanPath(folder);
}

QString systemFolder(const char *path)
{
    const QString root = qEnvironmentVariable("ORLO_SYSTEM_ROOT");
    // An empty or relative root is ignored. With "/tmp/r", "/etc/xdg" becomes "/tmp/r/etc/xdg";
    // cleanPath removes the doubled slash.
    if (root.isEmpty() || QDir::isRelativePath(root))
        return QString::fromLatin1(path);
    return QDir::cleanPath(root + QLatin1Char('/') + QLatin1String(path));
}

} // namespace

QString userConfigFolder()
{
    return userFolder("XDG_CONFIG_HOME", ".config");
}

QString userDataFolder()
{
    return userFolder("XDG_DATA_HOME", ".local/share");
}

QString systemConfigFolder()
{
    return systemFolder("/etc/xdg");
}

QString systemDataFolder()
{
    return systemFolder("/usr/share");
}

QString userEnvironmentFolder()
{
    // Built on userConfigFolder(), so it moves with XDG_CONFIG_HOME.
    return userConfigFolder() + QLatin1String("/environment.d");
}

QString systemEnvironmentFolder()
{
    return systemFolder("/etc/environment.d");
}

} // namespace Platform

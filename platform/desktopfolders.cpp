#include "desktopfolders.h"

#include <QDir>

namespace Platform {

QString userProgramsFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // XDG tells programs to ignore a relative value.
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QLatin1String("/.local/share");
    return QDir::cleanPath(data + QLatin1String("/applications"));
}

QString commonProgramsFolder()
{
    return QStringLiteral("/usr/share/applications");
}

} // namespace Platform

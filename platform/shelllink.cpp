#include "shelllink.h"

#include <QFile>
#include <QFileInfo>

namespace Platform {

bool createShellLink(const QString &path, const ShellLink &link, QString *errorString)
{
    // Through QFile, so that the elevated file engine makes links where only
    // root may write. A relative target would be read against the shortcut's
    // folder.
    QFile target(QFileInfo(link.target).absoluteFilePath());
    if (target.link(path))
        return true;
    if (errorString)
        *errorString = target.errorString();
    return false;
}

} // namespace Platform

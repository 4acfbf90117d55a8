#include "shelllink.h"

#include "symboliclink.h"

#include <QFileInfo>

namespace Platform {

bool createShellLink(const QString &path, const ShellLink &link, QString *errorString)
{
    // A relative target would be read against the shortcut's folder.
    return makeSymbolicLink(QFileInfo(path).absoluteFilePath(), QFileInfo(link.target).absoluteFilePath(), errorString);
}

} // namespace Platform

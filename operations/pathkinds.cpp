/*
 * Answers what lies at a path and makes or removes folders; a dangling link counts as present, but
 * no link counts as a folder.
 */
#include "pathkinds.h"

#include <QDir>
#include <QFileInfo>

namespace Vireo {

bool isPresent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool isFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

bool makeFolder(const QString &folder)
{
    return QDir(folder).mkpath(folder);
}

bool removeEmptyFolder(const QString &folder)
{
    return QDir(folder).rmdir(folder);
}

QStringList missingFolders(const QString &folder)
{
    QStringList missing;
    // With only /a present, /a/b/c gives /a/b/c and then /a/b.
    for (QString path = folder; !isPresent(path) && !QDir(path).isRoot(); path = QFileInfo(path).path())
        missing << path;
    return missing;
}

} // namespace Vireo

/*
 * Creates, inspects and removes a symbolic link to a folder through the Platform functions. A Link
 * holds nothing but the path, so each query looks at the file system anew. Failures are logged as
 * warnings; create() returns a Link in every case, and callers learn the result from exists() or
 * target().
 */
#include "link.h"

#include "symboliclink.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

Link::Link(const QString &path)
    : m_path(path)
{
}

Link Link::create(const QString &link, const QString &target)
{
    const QString parent = QFileInfo(link).absolutePath();
    if (!QDir(parent).exists() && !QDir().mkpath(parent)) {
        qWarning().noquote() << QStringLiteral("Could not create the needed directories: %1").arg(link);
        return Link(link);
    }
    // isDir() follows links, so a link to a folder is accepted as target, while a missing folder
    // or a plain file is refused. The parent folders made above stay in place then.
    const QFileInfo targetInfo(target);
    if (!targetInfo.isDir()) {
        qWarning().noquote() << QStringLiteral("At the moment the %1 can not create anything else as junctions for "
            "directories under windows").arg(QLatin1String(Q_FUNC_INFO));
        return Link(link);
    }
    // A relative target would be read against the link's folder, not against
    // the folder the caller meant.
    QString error;
    if (!Platform::makeSymbolicLink(link, targetInfo.absoluteFilePath(), &error)) {
        qWarning().noquote() << QStringLiteral("Could not set the reparse point: for '%1' to %2; error: %3")
            .arg(link, target, error);
    }
    return Link(link);
}

bool Link::exists() const
{
    const QFileInfo info(m_path);
    // QFileInfo::exists() follows the link and is false when its target is gone; isSymLink()
    // catches that case.
    return info.exists() || info.isSymLink();
}

bool Link::remove()
{
    if (!exists())
        return false;
    QString error;
    if (!Platform::removeSymbolicLink(m_path, &error)) {
        qWarning().noquote() << QStringLiteral("Could not remove the reparse point: '%1'; error: %2")
            .arg(m_path, error);
        return false;
    }
    return true;
}

QString Link::target() const
{
    return Platform::symbolicLinkTarget(m_path);
}

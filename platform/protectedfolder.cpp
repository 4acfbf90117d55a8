/*
 * Decides whether a folder may be removed together with what it holds. Both mayRemove functions go
 * through checkShape(), which refuses links, things that are no folder, and the root, home and
 * mount point folders; mayRemoveFolder() then compares the folder's present path, device and inode
 * with a recorded identity. Paths are made absolute and clean first, so that equal folders compare
 * as equal text. No answer is kept between calls, so each one describes only the moment it was
 * asked.
 */
#include "protectedfolder.h"

#include "mountinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>

namespace Platform {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Platform", text);
}

// Backslashes count as separators and relative text starts at the root, not at the current folder:
// "a\..\b" becomes "/b". An empty path becomes "/".
QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir::root().absoluteFilePath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))));
}

bool isMountPoint(const QString &canonical)
{
    const QList<MountEntry> mounts = currentMounts();
    return std::any_of(mounts.cbegin(), mounts.cend(),
        [&canonical](const MountEntry &mount) { return QDir::cleanPath(mount.mountPoint) == canonical; });
}

// Every user's home folder, not only this one's: the elevated server runs as
// root, whose home is not the user's.
bool isHomeFolder(const QString &path)
{
    // Compares with the home folder as written and with its links resolved: when /home is a link
    // to /var/home, both /home/user and /var/home/user match.
    const auto sameFolder = [&path](const QString &home) {
        if (home.isEmpty())
            return false;
        const QString canonical = QFileInfo(home).canonicalFilePath();
        return path == QDir::cleanPath(home) || (!canonical.isEmpty() && path == canonical);
    };
    if (sameFolder(QDir::homePath()))
        return true;
    bool found = false;
    // getpwent() keeps one position for the whole process, so the walk is rewound before it starts
    // and closed afterwards, also when a match ends it early.
    setpwent();
    while (const passwd *entry = getpwent()) {
        if (entry->pw_dir && sameFolder(QFile::decodeName(entry->pw_dir))) {
            found = true;
            break;
        }
    }
    endpwent();
    return found;
}

bool isProtectedCanonical(const QString &canonical)
{
    return canonical == QDir::rootPath() || isHomeFolder(canonical) || isMountPoint(canonical);
}

// Shape only: a real folder that is not protected. The identity it has now
// goes to `current`.
bool checkShape(const QString &path, FolderIdentity *current, QString *whyNot)
{
    const QString clean = absoluteClean(path);
    const auto refuse = [whyNot](const QString &reason) {
        if (whyNot)
            *whyNot = reason;
        return false;
    };
    // Without this test an empty path would be examined as the root folder and refused for a
    // misleading reason.
    if (path.isEmpty())
        return refuse(tr("no folder was named"));
    struct stat status;
    // lstat() reports a link itself instead of the folder behind it. Cleaning has dropped any
    // trailing slash, which would make lstat() follow the link.
    if (::lstat(QFile::encodeName(clean).constData(), &status) != 0) {
        // A folder this process cannot see into may still be served by the
        // elevated server's file engine: its shape is asked there, but it
        // has no identity to match a record.
        const QFileInfo info(clean);
        // exists() follows links and is false for a dangling one, so isSymLink() is needed to give
        // that case its own reason.
        if (!info.exists() && !info.isSymLink())
            return refuse(tr("it cannot be examined"));
        if (info.isSymLink())
            return refuse(tr("it is a link"));
        if (!info.isDir())
            return refuse(tr("it is no folder"));
        if (isProtectedCanonical(clean))
            return refuse(tr("it is the root folder, a home folder or a mount point"));
        // The identity stays null here, so mayRemoveFolder() still refuses, while
        // mayRemoveUnrecordedFolder() accepts.
        return true;
    }
    if (S_ISLNK(status.st_mode))
        return refuse(tr("it is a link"));
    if (!S_ISDIR(status.st_mode))
        return refuse(tr("it is no folder"));
    *current = folderIdentity(clean);
    if (current->isNull())
        return refuse(tr("it cannot be examined"));
    // A link in a parent folder can hide that the path leads to a protected folder, so the
    // resolved path is tested as well.
    if (isProtectedCanonical(clean) || isProtectedCanonical(current->canonicalPath))
        return refuse(tr("it is the root folder, a home folder or a mount point"));
    return true;
}

} // namespace

QString FolderIdentity::deviceAndInode() const
{
    return QString::number(device) + QLatin1Char(':') + QString::number(inode);
}

FolderIdentity FolderIdentity::fromRecord(const QString &canonicalPath, const QString &deviceAndInode)
{
    FolderIdentity identity;
    const QStringList numbers = deviceAndInode.split(QLatin1Char(':'));
    if (canonicalPath.isEmpty() || numbers.size() != 2)
        return identity;
    bool deviceOk = false;
    bool inodeOk = false;
    identity.device = numbers.at(0).toULongLong(&deviceOk);
    identity.inode = numbers.at(1).toULongLong(&inodeOk);
    // isNull() looks at the path alone, so the path is set only after both numbers parse; "66:x"
    // leaves the identity null.
    if (deviceOk && inodeOk)
        identity.canonicalPath = canonicalPath;
    return identity;
}

FolderIdentity folderIdentity(const QString &path)
{
    FolderIdentity identity;
    const QByteArray name = QFile::encodeName(absoluteClean(path));
    struct stat status;
    if (path.isEmpty() || ::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return identity;
    // The last component is known to be no link by now; this resolves links among its parents.
    const QString canonical = QFileInfo(absoluteClean(path)).canonicalFilePath();
    if (canonical.isEmpty())
        return identity;
    identity.canonicalPath = canonical;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    return identity;
}

QString fileDeviceAndInode(const QString &path)
{
    struct stat status;
    if (path.isEmpty() || ::lstat(QFile::encodeName(absoluteClean(path)).constData(), &status) != 0)
        return QString();
    return QString::number(quint64(status.st_dev)) + QLatin1Char(':') + QString::number(quint64(status.st_ino));
}

bool isProtectedFolder(const QString &path)
{
    const QString clean = absoluteClean(path);
    // An empty path was cleaned to "/" and therefore counts as protected.
    if (isProtectedCanonical(clean))
        return true;
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    return !canonical.isEmpty() && isProtectedCanonical(canonical);
}

bool mayRemoveFolder(const QString &path, const FolderIdentity &recorded, QString *whyNot)
{
    FolderIdentity current;
    if (!checkShape(path, &current, whyNot))
        return false;
    // Two null identities compare as equal, so a null record has to be refused before the
    // comparison.
    if (recorded.isNull() || current != recorded) {
        if (whyNot)
            *whyNot = tr("it is no longer the folder the installation made");
        return false;
    }
    return true;
}

bool mayRemoveUnrecordedFolder(const QString &path, QString *whyNot)
{
    FolderIdentity current;
    return checkShape(path, &current, whyNot);
}

} // namespace Platform

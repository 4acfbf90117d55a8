#include "mountinfo.h"

#include "posixio.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Platform {

namespace {

// The mount table of even a busy machine is far smaller.
constexpr qint64 MaxMountInfoBytes = 64 * 1024 * 1024;

// mountinfo writes blanks, tabs, line feeds and backslashes as "\ooo".
QString unescapeMountField(const QByteArray &field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool isOctal = digits.size() == 3;
            for (const char digit : digits)
                isOctal = isOctal && digit >= '0' && digit <= '7';
            if (isOctal) {
                decoded.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        decoded.append(c);
    }
    return QFile::decodeName(decoded);
}

bool isComponentPrefix(const QString &mountPoint, const QString &path)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    if (!path.startsWith(mountPoint))
        return false;
    return path.size() == mountPoint.size() || path.at(mountPoint.size()) == QLatin1Char('/');
}

} // namespace

QList<MountEntry> currentMounts()
{
    // Read directly: while elevation is active, Qt's file classes ask the
    // elevated server. A proc file reports no size: read it to its end.
    const QByteArray text = PosixIo::readToEnd("/proc/self/mountinfo", MaxMountInfoBytes);
    return parseMountInfo(text);
}

QList<MountEntry> parseMountInfo(const QByteArray &text)
{
    QList<MountEntry> mounts;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.simplified().split(' ');
        const int separator = fields.indexOf("-", 6);
        if (fields.size() < 7 || separator < 0 || separator + 2 >= fields.size())
            continue;
        MountEntry mount;
        bool idOk = false;
        bool parentOk = false;
        mount.mountId = fields.at(0).toInt(&idOk);
        mount.parentId = fields.at(1).toInt(&parentOk);
        if (!idOk || !parentOk)
            continue;
        mount.deviceNumber = QString::fromLatin1(fields.at(2));
        mount.mountPoint = unescapeMountField(fields.at(4));
        mount.fileSystemType = unescapeMountField(fields.at(separator + 1));
        mount.source = unescapeMountField(fields.at(separator + 2));
        if (!mount.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        mounts.append(mount);
    }
    return mounts;
}

int mountHoldingPath(const QList<MountEntry> &mounts, const QString &path)
{
    QHash<int, int> indexById;
    for (int i = 0; i < mounts.size(); ++i)
        indexById.insert(mounts.at(i).mountId, i);

    // Covered: a later mount sits at the same path, stacked on this one or
    // beside it under the same parent.
    const auto covered = [&mounts](int index) {
        const MountEntry &mount = mounts.at(index);
        for (int later = index + 1; later < mounts.size(); ++later) {
            const MountEntry &other = mounts.at(later);
            if (other.mountPoint == mount.mountPoint
                && (other.parentId == mount.mountId || other.parentId == mount.parentId)) {
                return true;
            }
        }
        for (const MountEntry &other : mounts) {
            if (other.mountId != mount.mountId && other.parentId == mount.mountId
                && other.mountPoint == mount.mountPoint) {
                return true;
            }
        }
        return false;
    };
    // Seen: not covered, and attached where it can be seen. A mount stacked
    // on its parent takes the parent's place, so the parent being covered
    // (by this very mount) does not hide it. Damaged tables with cycles end
    // at the depth limit.
    const auto visible = [&](int index) {
        if (covered(index))
            return false;
        for (int depth = 0; depth < mounts.size(); ++depth) {
            const MountEntry &mount = mounts.at(index);
            const auto parent = indexById.constFind(mount.parentId);
            if (parent == indexById.constEnd() || parent.value() == index)
                return true;
            const bool stacked = mounts.at(parent.value()).mountPoint == mount.mountPoint;
            index = parent.value();
            if (!stacked && covered(index))
                return false;
        }
        return false;
    };

    int best = -1;
    for (int i = 0; i < mounts.size(); ++i) {
        const QString &mountPoint = mounts.at(i).mountPoint;
        if (!isComponentPrefix(mountPoint, path))
            continue;
        if ((best < 0 || mountPoint.size() >= mounts.at(best).mountPoint.size()) && visible(i))
            best = i;
    }
    return best;
}

bool isNetworkMount(const MountEntry &mount)
{
    static const QStringList networkTypes = {
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("cifs"), QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"), QStringLiteral("9p")
    };
    return networkTypes.contains(mount.fileSystemType) || mount.source.startsWith(QLatin1String("//"));
}

bool readFileSystemSpace(const QString &mountPoint, quint64 *total, quint64 *available)
{
    struct statvfs space;
    if (::statvfs(QFile::encodeName(mountPoint).constData(), &space) != 0)
        return false;
    *total = quint64(space.f_blocks) * space.f_frsize;
    *available = quint64(space.f_bavail) * space.f_frsize;
    return true;
}

} // namespace Platform

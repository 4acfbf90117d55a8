#include "mountinfo.h"

#include "posixio.h"

#include <QFile>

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
    int best = -1;
    for (int i = 0; i < mounts.size(); ++i) {
        const QString &mountPoint = mounts.at(i).mountPoint;
        if (!isComponentPrefix(mountPoint, path))
            continue;
        if (best < 0 || mountPoint.size() >= mounts.at(best).mountPoint.size())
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

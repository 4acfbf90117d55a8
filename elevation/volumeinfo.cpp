/*
 * Answers which mounted volume holds a path and lists the volumes, working from the table that
 * Platform::currentMounts() returns. No state is kept between calls: a query fetches the table,
 * turns entries into values through volumeOfMount() and compares them by descriptor. Sizes are a
 * separate step in withVolumeSizes(), because that one asks the file system itself. An index from
 * Platform::mountHoldingPath() is valid only for the list that was passed in.
 */
#include "volumeinfo.h"

#include "mountinfo.h"

#include <QDir>
#include <QFileInfo>

namespace WrenUpdater {

namespace {

// The sizes stay 0 until withVolumeSizes() fills them. Source and device number together form the
// descriptor by which volumes are compared.
VolumeInfo volumeOfMount(const Platform::MountEntry &mount)
{
    VolumeInfo volume;
    volume.setMountPath(mount.mountPoint);
    volume.setFileSystemType(mount.fileSystemType);
    volume.setVolumeDescriptor(QStringLiteral("%1 (%2)").arg(mount.source, mount.deviceNumber));
    return volume;
}

// The path as the kernel resolves it: links in the part that exists are
// followed, the part that does not exist yet (a target folder to be) is kept.
QString resolvedPath(const QString &path)
{
    // With /srv present and /srv/app/new not, the loop moves "/new" and then "/app" into the
    // missing part, resolves /srv and puts "/app/new" back behind it.
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString missing;
    while (!QFileInfo::exists(existing)) {
        const int separator = existing.lastIndexOf(QLatin1Char('/'));
        if (separator <= 0)
            return existing + missing;
        missing.prepend(existing.mid(separator));
        existing.truncate(separator);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return (canonical.isEmpty() ? existing : canonical) + missing;
}

} // namespace

VolumeInfo VolumeInfo::fromPath(const QString &path)
{
    if (path.isEmpty())
        return VolumeInfo();
    // Only the matching volume is asked for its sizes: asking every mount
    // can hang on an unreachable network share.
    const QList<Platform::MountEntry> mounts = Platform::currentMounts();
    // The link-free path is needed because a link can lead from one mount into another.
    const int index = Platform::mountHoldingPath(mounts, resolvedPath(path));
    if (index < 0)
        return VolumeInfo();
    return withVolumeSizes(volumeOfMount(mounts.at(index)));
}

QList<VolumeInfo> listVolumes()
{
    QList<VolumeInfo> volumes;
    QStringList seenDescriptors;
    const QList<Platform::MountEntry> mounts = Platform::currentMounts();
    for (const Platform::MountEntry &mount : mounts) {
        const VolumeInfo volume = volumeOfMount(mount);
        if (Platform::isNetworkMount(mount) || seenDescriptors.contains(volume.volumeDescriptor()))
            continue;
        seenDescriptors.append(volume.volumeDescriptor());
        // Puts all local mount points of a volume together, where its descriptor first appears:
        // mounts of A, B, A come out as A, A, B. The list of seen descriptors keeps the second A
        // from starting the group again.
        for (const Platform::MountEntry &other : mounts) {
            if (!Platform::isNetworkMount(other) && volumeOfMount(other) == volume)
                volumes.append(withVolumeSizes(volumeOfMount(other)));
        }
    }
    const QList<VolumeInfo> networkVolumes = listNetworkVolumes();
    for (const VolumeInfo &volume : networkVolumes)
        volumes.append(withVolumeSizes(volume));
    return volumes;
}

QList<VolumeInfo> listMountPoints(const QString &volumeDescriptor)
{
    QList<VolumeInfo> volumes;
    const QList<Platform::MountEntry> mounts = Platform::currentMounts();
    for (const Platform::MountEntry &mount : mounts) {
        const VolumeInfo volume = volumeOfMount(mount);
        if (volume.volumeDescriptor() == volumeDescriptor)
            volumes.append(volume);
    }
    return volumes;
}

QList<VolumeInfo> listNetworkVolumes()
{
    QList<VolumeInfo> volumes;
    const QList<Platform::MountEntry> mounts = Platform::currentMounts();
    for (const Platform::MountEntry &mount : mounts) {
        if (Platform::isNetworkMount(mount))
            volumes.append(volumeOfMount(mount));
    }
    return volumes;
}

VolumeInfo withVolumeSizes(const VolumeInfo &volume)
{
    VolumeInfo sized = volume;
    quint64 total = 0;
    quint64 available = 0;
    // On failure the copy keeps the sizes it came with, 0 for a fresh value.
    if (Platform::readFileSystemSpace(volume.mountPath(), &total, &available)) {
        sized.setSize(total);
        sized.setAvailableSize(available);
    }
    return sized;
}

bool isOnLocalDrive(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    // Paths with a leading double slash or double backslash are taken as network shares without
    // looking at the mounts.
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\")))
        return false;
    // The canonical path has every link on the way followed, as the kernel would.
    const QList<Platform::MountEntry> mounts = Platform::currentMounts();
    const int index = Platform::mountHoldingPath(mounts, info.canonicalFilePath());
    // A path that matches no mount counts as local.
    return index < 0 || !Platform::isNetworkMount(mounts.at(index));
}

} // namespace WrenUpdater

#ifndef PLATFORM_MOUNTINFO_H
#define PLATFORM_MOUNTINFO_H

#include <QList>
#include <QString>

namespace Platform {

// One line of the kernel's mount table (/proc/self/mountinfo).
struct MountEntry
{
    int mountId = -1;
    int parentId = -1;      // the mount this one is attached to
    QString mountPoint;     // absolute, without escapes
    QString fileSystemType; // "ext4", "nfs4", "fuse.sshfs", ...
    QString source;         // "/dev/sda1", "server:/export", "//server/share"
    QString deviceNumber;   // "major:minor"
};

// The mounts of this process's namespace in the kernel's order (later mounts
// hide earlier ones on the same mount point); empty when the table is unreadable.
QList<MountEntry> currentMounts();

// Reads mountinfo text; lines that do not have the kernel's layout are skipped.
QList<MountEntry> parseMountInfo(const QByteArray &text);

// The index of the mount that holds an absolute, clean path: the longest mount
// point that is a whole-component prefix of it among the mounts that can be
// seen. A mount is hidden by a later one at its own path (stacked on it, or
// beside it under the same parent), and with it every mount attached below
// it. -1 if none.
int mountHoldingPath(const QList<MountEntry> &mounts, const QString &path);

// Whether the files of a mount live on another machine.
bool isNetworkMount(const MountEntry &mount);

// Total bytes of the file system mounted at mountPoint and the bytes this user
// may still fill; false (and nothing written) when the system cannot tell.
bool readFileSystemSpace(const QString &mountPoint, quint64 *total, quint64 *available);

} // namespace Platform

#endif // PLATFORM_MOUNTINFO_H

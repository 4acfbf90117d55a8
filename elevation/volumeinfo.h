#ifndef WRENUPDATER_VOLUMEINFO_H
#define WRENUPDATER_VOLUMEINFO_H

#include <QList>
#include <QString>

namespace WrenUpdater {

// A mounted volume: where it is mounted, what it is and how much room it has.
// The ready page finds the target folder's volume with fromPath(). Two values
// name the same volume when their descriptors are equal.
class VolumeInfo
{
public:
    static VolumeInfo fromPath(const QString &path);

    QString mountPath() const { return m_mountPath; }
    void setMountPath(const QString &path) { m_mountPath = path; }

    QString fileSystemType() const { return m_fileSystemType; }
    void setFileSystemType(const QString &type) { m_fileSystemType = type; }

    // The mount source with its device number, such as "/dev/sda1 (8:1)".
    QString volumeDescriptor() const { return m_volumeDescriptor; }
    void setVolumeDescriptor(const QString &descriptor) { m_volumeDescriptor = descriptor; }

    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }

    quint64 availableSize() const { return m_availableSize; }
    void setAvailableSize(quint64 availableSize) { m_availableSize = availableSize; }

    bool operator==(const VolumeInfo &other) const { return m_volumeDescriptor == other.m_volumeDescriptor; }
    bool operator!=(const VolumeInfo &other) const { return !(*this == other); }

private:
    QString m_mountPath;
    QString m_fileSystemType;
    QString m_volumeDescriptor;
    quint64 m_size = 0;
    quint64 m_availableSize = 0;
};

// Every mount point of the local volumes, then the network volumes, with sizes.
QList<VolumeInfo> listVolumes();

// The mount points of one volume, without sizes.
QList<VolumeInfo> listMountPoints(const QString &volumeDescriptor);

// The volumes whose files live on another machine, without sizes.
QList<VolumeInfo> listNetworkVolumes();

// A copy with the total and available bytes filled in; unchanged sizes when the
// system cannot tell them.
VolumeInfo withVolumeSizes(const VolumeInfo &volume);

// Whether an existing path lies on a local volume, after following its links.
bool isOnLocalDrive(const QString &path);

} // namespace WrenUpdater

#endif // WRENUPDATER_VOLUMEINFO_H

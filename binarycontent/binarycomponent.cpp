/*
 * Turns one entry of the component index into a component whose archives are devices over the
 * shared file. fromIndexEntry() reads name and range at the device's current position, and
 * readArchiveList() then jumps to that range and comes back, so the next entry can be read right
 * after. Each archive holds the shared pointer and so keeps the file alive.
 */
#include "binarycomponent.h"

#include "binaryformat.h"
#include "error.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>

namespace VireoCreator {

QSharedPointer<Archive> Component::archiveByName(const QByteArray &name) const
{
    // With duplicate names the first archive added wins.
    for (const QSharedPointer<Archive> &archive : m_archives) {
        if (archive->name() == name)
            return archive;
    }
    return QSharedPointer<Archive>();
}

void Component::addArchive(const QSharedPointer<Archive> &archive)
{
    // A QObject parent would delete the archive a second time, next to the shared pointer.
    archive->setParent(nullptr);
    m_archives.append(archive);
}

Component Component::fromIndexEntry(const QSharedPointer<QFile> &device, qint64 offset)
{
    Component component;
    component.m_name = Vireo::retrieveByteArray(device.data());
    component.m_segment = Vireo::retrieveInt64Range(device.data()).moved(offset);
    component.readArchiveList(device, offset);
    return component;
}

void Component::readArchiveList(const QSharedPointer<QFile> &device, qint64 offset)
{
    // Held for the whole list, as an archive read on another thread would move the position in
    // between.
    QMutexLocker locker(Archive::sharedDeviceMutex());
    const qint64 previous = device->pos();
    if (m_segment.start() < 0 || m_segment.start() >= device->size() || !device->seek(m_segment.start())) {
        throw Vireo::Error(QCoreApplication::translate("VireoCreator::Component",
            "Could not seek to the archive list of component %1.").arg(QString::fromUtf8(m_name)));
    }

    struct Entry { QByteArray name; Vireo::Range range; };
    QVector<Entry> entries;
    const qint64 count = Vireo::retrieveCount(device.data(), 3 * sizeof(qint64));
    for (qint64 i = 0; i < count; ++i) {
        Entry entry;
        entry.name = Vireo::retrieveByteArray(device.data());
        const qint64 start = Vireo::retrieveInt64(device.data());
        const qint64 length = Vireo::retrieveInt64(device.data());
        // Checked before any sum is formed: a damaged range must neither wrap
        // around nor be listed as loaded with a negative size.
        const qint64 size = device->size();
        // With size 1000, offset 100 and start 850, only 50 bytes remain, so a length of 100 is
        // refused. The start is checked first, which keeps the last difference from going
        // negative.
        if (start < 0 || length < 0 || offset < 0 || start > size - offset || length > size - offset - start) {
            throw Vireo::Error(QCoreApplication::translate("VireoCreator::Component",
                "The archive %1 of component %2 lies outside the file.")
                    .arg(QString::fromUtf8(entry.name), QString::fromUtf8(m_name)));
        }
        entry.range = Vireo::Range::fromStartAndLength(start + offset, length);
        entries.append(entry);
    }
    // Archives are added only once every entry has passed, so a damaged list adds none.
    for (const Entry &entry : qAsConst(entries))
        m_archives.append(QSharedPointer<Archive>::create(entry.name, device, entry.range));

    device->seek(previous);
}

} // namespace VireoCreator

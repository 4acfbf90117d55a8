#include "componentindex.h"

#include "binaryformat.h"
#include "error.h"

#include <QCoreApplication>
#include <QFile>

namespace VireoCreator {

ComponentIndex ComponentIndex::read(const QSharedPointer<QFile> &device, qint64 offset)
{
    // An archive takes at least 24 bytes of some list, so the archives of all
    // components together cannot outnumber that: lists shared between
    // entries would otherwise multiply a small file into millions of devices.
    const qint64 archiveEntrySize = 3 * sizeof(qint64);
    const qint64 archiveLimit = device->size() / archiveEntrySize;
    qint64 archiveCount = 0;

    ComponentIndex index;
    const qint64 count = Vireo::retrieveCount(device.data(), archiveEntrySize);
    for (qint64 i = 0; i < count; ++i) {
        const Component component = Component::fromIndexEntry(device, offset);
        archiveCount += component.archives().size();
        if (archiveCount > archiveLimit) {
            throw Vireo::Error(QCoreApplication::translate("Vireo", "Read failed after %1 bytes: %2")
                .arg(0).arg(QCoreApplication::translate("Vireo", "invalid count %1").arg(archiveCount)));
        }
        index.insertComponent(component);
    }
    Vireo::retrieveInt64(device.data()); // the closing count, not compared
    return index;
}

QVector<Component> ComponentIndex::components() const
{
    QVector<Component> result;
    result.reserve(m_components.size());
    for (auto it = m_components.cbegin(); it != m_components.cend(); ++it)
        result.append(it.value());
    return result;
}

} // namespace VireoCreator

#include "componentindex.h"

#include "binaryformat.h"

#include <QFile>

namespace VireoCreator {

ComponentIndex ComponentIndex::read(const QSharedPointer<QFile> &device, qint64 offset)
{
    ComponentIndex index;
    const qint64 count = Vireo::retrieveCount(device.data(), 3 * sizeof(qint64));
    for (qint64 i = 0; i < count; ++i)
        index.insertComponent(Component::fromIndexEntry(device, offset));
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

#ifndef VIREOCREATOR_COMPONENTINDEX_H
#define VIREOCREATOR_COMPONENTINDEX_H

#include "binarycomponent.h"

#include <QHash>

namespace VireoCreator {

// The components of a binary content by name. A cheap, implicitly shared
// value: the file engine takes a copy for each file it serves.
class ComponentIndex
{
public:
    static ComponentIndex read(const QSharedPointer<QFile> &device, qint64 offset);

    Component componentByName(const QByteArray &name) const { return m_components.value(name); }
    void insertComponent(const Component &component) { m_components.insert(component.name(), component); }
    void removeComponent(const QByteArray &name) { m_components.remove(name); }
    QVector<Component> components() const;
    int componentCount() const { return m_components.size(); }

private:
    QHash<QByteArray, Component> m_components;
};

} // namespace VireoCreator

#endif // VIREOCREATOR_COMPONENTINDEX_H

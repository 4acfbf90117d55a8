#ifndef VIREO_COMPONENTLOOKUP_H
#define VIREO_COMPONENTLOOKUP_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

namespace Vireo {

class Component;
class PackageManagerCorePrivate;

// The core's lookups by name and its dependees, answered from tables made
// once over the components of the moment: a resolution asks them for every
// dependency, and walking the whole tree each time made it quadratic. Valid
// while the component lists stay as they were when it was made.
class ComponentLookup
{
public:
    explicit ComponentLookup(const PackageManagerCorePrivate &engine);

    // Same answer as PackageManagerCore::componentByName.
    Component *componentByName(const QString &name) const;
    // Same answer as PackageManagerCore::dependees.
    QList<Component *> dependees(const Component *component) const;
    // The component's dependency list, split once.
    QStringList dependencies(const Component *component) const;

private:
    Component *find(const QString &name, const QString &requirement) const;
    void buildDependents() const;

    const PackageManagerCorePrivate &m_engine;

    // Components by name, in the order the core's search meets them.
    QHash<QString, QVector<Component *>> m_byName;
    // Dependency entries by the name they give: who declares it, and the
    // version requirement, in the order of the available components.
    // Made on first use: an install resolution never asks for dependees.
    mutable QHash<QString, QVector<QPair<Component *, QString>>> m_dependents;
    mutable bool m_dependentsBuilt = false;
    mutable QHash<const Component *, QStringList> m_dependencies;
};

} // namespace Vireo

#endif // VIREO_COMPONENTLOOKUP_H

#ifndef VIREO_COMPONENTLOOKUP_H
#define VIREO_COMPONENTLOOKUP_H

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

namespace Vireo {

class Component;
class PackageManagerCorePrivate;

// How a dependency text names a component. It is read first as a whole
// name, then split at its first "-" into a name and a version requirement;
// the first reading that some component meets is the one meant. So
// "lib-core" is the component lib-core, and "lib->=2.0" the component lib
// in version 2.0 or later.
class DependencyText
{
public:
    struct Reading {
        QString name;
        QString requirement;
    };

    static QVector<Reading> readings(const QString &text);
    // An empty requirement is met by every version.
    static bool meets(const Component *component, const QString &requirement);

    // find(name, requirement) gives the component of that name that meets
    // the requirement, or null.
    template <typename Find>
    static Component *resolve(const QString &text, Find find)
    {
        if (text.isEmpty())
            return nullptr;
        if (Component *exact = find(text, QString()))
            return exact;
        const int dash = text.indexOf(QLatin1Char('-'));
        if (dash < 0)
            return nullptr;
        return find(text.left(dash), text.mid(dash + 1));
    }
};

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
    // The available components with a dependency that the component meets.
    QList<Component *> dependees(const Component *component) const;
    // The component's dependency list, split once.
    QStringList dependencies(const Component *component) const;
    // The name of the available component a dependency text means; when
    // none meets it, the first reading that names one, else the text itself.
    QString dependencyName(const QString &text) const;
    // Whether the component of that name is installed and stays so: the
    // installed-packages record holds it and its component, if there is one,
    // is not asked to be removed.
    bool staysInstalled(const QString &name) const;
    // The names the installed-packages record holds, sorted.
    QStringList installedNames() const;

private:
    Component *find(const QString &name, const QString &requirement) const;
    // Over every available component, replaced ones included.
    const DependencyText::Reading *availableReading(const QVector<DependencyText::Reading> &readings) const;
    void buildDependents() const;

    const PackageManagerCorePrivate &m_engine;

    // Components by name, in the order the core's search meets them: the
    // first of each name, and the others of a name that several carry.
    QHash<QString, Component *> m_firstByName;
    QHash<QString, QVector<Component *>> m_moreByName;
    // The available components the search does not meet (the replaced ones).
    QHash<QString, QVector<Component *>> m_otherAvailable;
    // Dependency entries by the name they give: who declares it, and the
    // version requirement, in the order of the available components.
    // Made on first use: an install resolution never asks for dependees.
    mutable QHash<QString, QVector<QPair<Component *, QString>>> m_dependents;
    mutable bool m_dependentsBuilt = false;
    mutable QHash<const Component *, QStringList> m_dependencies;
    void readRecord() const;
    mutable QSet<QString> m_recordedInstalled;
    mutable QStringList m_installedNames;
    mutable bool m_recordRead = false;
};

} // namespace Vireo

#endif // VIREO_COMPONENTLOOKUP_H

#include "componentlookup.h"

#include "component.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

namespace Vireo {

namespace {

QPair<QString, QString> splitAtFirstDash(const QString &entry)
{
    const int dash = entry.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return qMakePair(entry, QString());
    return qMakePair(entry.left(dash), entry.mid(dash + 1));
}

bool requirementMet(const Component *component, const QString &requirement)
{
    return requirement.isEmpty()
        || PackageManagerCore::versionMatches(component->value(QStringLiteral("Version")), requirement);
}

// Depth first, parents before children, in list order; iterative so that a
// deep tree cannot exhaust the stack.
QList<Component *> searchOrder(const PackageManagerCorePrivate &engine)
{
    if (engine.isUpdater())
        return engine.updaterComponents + engine.updaterExtraComponents;
    QList<Component *> order;
    QList<Component *> pending;
    for (auto it = engine.rootComponents.crbegin(); it != engine.rootComponents.crend(); ++it)
        pending.append(*it);
    while (!pending.isEmpty()) {
        Component *component = pending.takeLast();
        order.append(component);
        const QList<Component *> children = component->childComponents(Component::DirectChildren);
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            pending.append(*it);
    }
    return order;
}

} // namespace

ComponentLookup::ComponentLookup(const PackageManagerCorePrivate &engine)
    : m_engine(engine)
{
    const QList<Component *> searched = searchOrder(engine);
    m_byName.reserve(searched.size());
    for (Component *component : searched)
        m_byName[component->name()].append(component);
}

QStringList ComponentLookup::dependencies(const Component *component) const
{
    auto found = m_dependencies.find(component);
    if (found == m_dependencies.end())
        found = m_dependencies.insert(component, component->dependencies());
    return *found;
}

void ComponentLookup::buildDependents() const
{
    m_dependentsBuilt = true;
    const QList<Component *> available = m_engine.core->availableComponents();
    for (Component *candidate : available) {
        const QStringList entries = dependencies(candidate);
        for (const QString &dependency : entries) {
            const QPair<QString, QString> split = splitAtFirstDash(dependency);
            m_dependents[split.first].append(qMakePair(candidate, split.second));
        }
    }
}

Component *ComponentLookup::find(const QString &name, const QString &requirement) const
{
    if (name.isEmpty())
        return nullptr;
    const auto found = m_byName.constFind(name);
    if (found == m_byName.cend())
        return nullptr;
    for (Component *component : *found) {
        if (requirementMet(component, requirement))
            return component;
    }
    return nullptr;
}

Component *ComponentLookup::componentByName(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    if (Component *exact = find(name, QString()))
        return exact;
    if (!name.contains(QLatin1Char('-')))
        return nullptr;
    const QPair<QString, QString> split = splitAtFirstDash(name);
    return find(split.first, split.second);
}

QList<Component *> ComponentLookup::dependees(const Component *component) const
{
    QList<Component *> result;
    if (!component || component->name().isEmpty())
        return result;
    if (!m_dependentsBuilt)
        buildDependents();
    const auto found = m_dependents.constFind(component->name());
    if (found == m_dependents.cend())
        return result;
    for (const QPair<Component *, QString> &entry : *found) {
        if (requirementMet(component, entry.second))
            result.append(entry.first);
    }
    return result;
}

} // namespace Vireo

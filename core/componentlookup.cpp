/*
 * Answers lookups by name, dependency texts, dependees and the installed-packages record from hash
 * tables. The constructor indexes the searched components by name and keeps the replaced ones
 * apart; dependency lists, the table behind dependees() and the record are filled on first use.
 * That filling happens in const methods through mutable members, so even const calls write and
 * need one thread at a time. Most answers go through find(), which sees only the searched
 * components; availableReading() adds the replaced ones.
 */
#include "componentlookup.h"

#include "component.h"
#include "packageinfo.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <algorithm>

namespace Vireo {

namespace {

// Depth first, parents before children, in list order; iterative so that a
// deep tree cannot exhaust the stack.
QList<Component *> searchOrder(const PackageManagerCorePrivate &engine)
{
    // Both updater lists are joined without descending into children; a name found in both
    // resolves to the entry from updaterComponents first.
    if (engine.isUpdater())
        return engine.updaterComponents + engine.updaterExtraComponents;
    QList<Component *> order;
    QList<Component *> pending;
    // Pushed in reverse because takeLast() pops from the end. With roots A and B and a child A1 of
    // A, pending goes [B, A], [B, A1], [B], which gives A, A1, B.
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

bool anyMeets(const QVector<Component *> &components, const QString &requirement)
{
    for (const Component *component : components) {
        if (DependencyText::meets(component, requirement))
            return true;
    }
    return false;
}

} // namespace

// The whole text comes first, without a requirement. "a-b-c" gives ("a-b-c", "") and ("a", "b-c"),
// since only the first dash splits. A leading dash gives an empty name, which the lookups skip.
QVector<DependencyText::Reading> DependencyText::readings(const QString &text)
{
    QVector<Reading> result { { text, QString() } };
    const int dash = text.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        result.append({ text.left(dash), text.mid(dash + 1) });
    return result;
}

bool DependencyText::meets(const Component *component, const QString &requirement)
{
    return requirement.isEmpty()
        || PackageManagerCore::versionMatches(component->value(QStringLiteral("Version")), requirement);
}

ComponentLookup::ComponentLookup(const PackageManagerCorePrivate &engine)
    : m_engine(engine)
{
    const QList<Component *> searched = searchOrder(engine);
    m_firstByName.reserve(searched.size());
    for (Component *component : searched) {
        const QString name = component->name();
        const auto first = m_firstByName.constFind(name);
        // The first component in search order keeps the name; later ones with the same name queue
        // up in m_moreByName in that order, so find() prefers them as the search would.
        if (first == m_firstByName.cend())
            m_firstByName.insert(name, component);
        else
            m_moreByName[name].append(component);
    }
    // Kept out of m_firstByName so that find() cannot return a replaced component; only the
    // reading of dependency texts consults them.
    const QList<Component *> &replaced = engine.isUpdater() ? engine.replacedUpdaterComponents
                                                            : engine.replacedComponents;
    for (Component *component : replaced)
        m_otherAvailable[component->name()].append(component);
}

QStringList ComponentLookup::dependencies(const Component *component) const
{
    auto found = m_dependencies.find(component);
    // Cached by pointer on the first request, so a change to the component's dependencies after
    // that does not show here.
    if (found == m_dependencies.end())
        found = m_dependencies.insert(component, component->dependencies());
    return *found;
}

// The result points into the caller's vector, which therefore has to outlive it. Null means that
// no reading is met.
const DependencyText::Reading *ComponentLookup::availableReading(
    const QVector<DependencyText::Reading> &readings) const
{
    for (const DependencyText::Reading &reading : readings) {
        if (reading.name.isEmpty())
            continue;
        if (find(reading.name, reading.requirement)
            || anyMeets(m_otherAvailable.value(reading.name), reading.requirement)) {
            return &reading;
        }
    }
    return nullptr;
}

// Runs once, from dependees(): a second run would append each entry again.
void ComponentLookup::buildDependents() const
{
    m_dependentsBuilt = true;
    const QList<Component *> available = m_engine.core->availableComponents();
    for (Component *candidate : available) {
        const QStringList entries = dependencies(candidate);
        for (const QString &dependency : entries) {
            // Mostly a plain name of a component.
            if (find(dependency, QString())) {
                m_dependents[dependency].append(qMakePair(candidate, QString()));
                continue;
            }
            const QVector<DependencyText::Reading> readings = DependencyText::readings(dependency);
            if (const DependencyText::Reading *reading = availableReading(readings)) {
                // Only the reading that is met gets filed. With a component lib-core available,
                // "lib-core" is not also taken as lib with the requirement "core".
                m_dependents[reading->name].append(qMakePair(candidate, reading->requirement));
                continue;
            }
            // Met by no available component: whatever meets a reading is
            // what the text asks for.
            for (const DependencyText::Reading &reading : readings)
                m_dependents[reading.name].append(qMakePair(candidate, reading.requirement));
        }
    }
}

Component *ComponentLookup::find(const QString &name, const QString &requirement) const
{
    if (name.isEmpty())
        return nullptr;
    const auto first = m_firstByName.constFind(name);
    if (first == m_firstByName.cend())
        return nullptr;
    // A first match in the wrong version does not end the search: with lib 1.0 ahead of lib 2.0,
    // the requirement ">=2.0" passes over the first and returns the second.
    if (DependencyText::meets(*first, requirement))
        return *first;
    const auto more = m_moreByName.constFind(name);
    if (more == m_moreByName.cend())
        return nullptr;
    for (Component *component : *more) {
        if (DependencyText::meets(component, requirement))
            return component;
    }
    return nullptr;
}

Component *ComponentLookup::componentByName(const QString &name) const
{
    return DependencyText::resolve(name, [this](const QString &wanted, const QString &requirement) {
        return find(wanted, requirement);
    });
}

QString ComponentLookup::dependencyName(const QString &text) const
{
    const QVector<DependencyText::Reading> readings = DependencyText::readings(text);
    if (const DependencyText::Reading *reading = availableReading(readings))
        return reading->name;
    // A version no component has still names the component.
    for (const DependencyText::Reading &reading : readings) {
        // Versions are ignored here. If lib exists only as 1.0, "lib->=9" fits no whole name, but
        // its second reading still yields "lib".
        if (m_firstByName.contains(reading.name) || m_otherAvailable.contains(reading.name))
            return reading.name;
    }
    return text;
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
        // The table is keyed by name alone, so the version is checked now against the component
        // passed in. Of two components named lib, each gets only the dependees whose requirement
        // its own version meets.
        if (DependencyText::meets(component, entry.second))
            result.append(entry.first);
    }
    return result;
}

// The record does not change while a resolution runs: read once.
void ComponentLookup::readRecord() const
{
    // A flag rather than a test for an empty list, so that an empty record is also read just once.
    if (m_recordRead)
        return;
    m_recordRead = true;
    const QHash<QString, WrenUpdater::PackageInfo> installed = m_engine.core->localInstalledPackages();
    m_installedNames = installed.keys();
    // QHash gives its keys in no fixed order; sorting makes the list the same from run to run.
    std::sort(m_installedNames.begin(), m_installedNames.end());
    m_recordedInstalled = QSet<QString>(m_installedNames.cbegin(), m_installedNames.cend());
}

QStringList ComponentLookup::installedNames() const
{
    readRecord();
    return m_installedNames;
}

bool ComponentLookup::staysInstalled(const QString &name) const
{
    readRecord();
    if (!m_recordedInstalled.contains(name))
        return false;
    // An empty requirement takes the first component of that name in search order, whatever its
    // version, and its removal request decides.
    const Component *component = find(name, QString());
    return !component || !component->uninstallationRequested();
}

} // namespace Vireo

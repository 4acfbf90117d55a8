// How a selection of components becomes the install list and the uninstall set.
#include "packagemanagercore_p.h"

#include "commaregexp.h"
#include "component.h"
#include "componentlookup.h"
#include "packageinfo.h"

#include <QDebug>
#include <QVector>

#include <algorithm>

namespace Vireo {

namespace {

const char *const SelectedWithoutDependencies = "Selected Component(s) without Dependencies";

bool needsInstallation(const Component *component)
{
    return !component->isInstalled() || component->updateRequested();
}

// Written order, each entry once: the order of the install list must not
// depend on how a hash happens to lay out its entries.
// Lists are short: a look back is cheaper than a hash.
QStringList uniqueDependencies(const ComponentLookup &lookup, const Component *component)
{
    const QStringList all = lookup.dependencies(component);
    if (all.size() < 2)
        return all;
    QStringList result;
    result.reserve(all.size());
    for (const QString &dependency : all) {
        if (!result.contains(dependency))
            result.append(dependency);
    }
    return result;
}

QList<Component *> uniqueWithout(const QList<Component *> &components, const QSet<Component *> &excluded)
{
    QList<Component *> result;
    for (Component *component : components) {
        if (!excluded.contains(component) && !result.contains(component))
            result.append(component);
    }
    return result;
}

// The candidates for automatic dependencies, in their order, with the names
// each one waits for.
class AutomaticDependencies
{
public:
    explicit AutomaticDependencies(const QList<Component *> &candidates)
    {
        for (Component *candidate : candidates) {
            // Most components have no automatic dependencies: no need to split an empty list.
            const QString value = candidate->value(QStringLiteral("AutoDependOn"));
            if (value.isEmpty())
                continue;
            const QStringList names = splitCommaList(value);
            if (names.isEmpty())
                continue;
            const int position = m_candidates.size();
            m_candidates.append(candidate);
            if (names.first().compare(QLatin1String("script"), Qt::CaseInsensitive) == 0) {
                m_scripted.append(position);
                continue;
            }
            for (const QString &name : names)
                m_waiting[name].append(position);
        }
    }

    QList<Component *> all() const { return m_candidates; }

    // The ones that wait for a name of the added components, and those the
    // script decides, in candidate order.
    QList<Component *> waitingFor(const QList<Component *> &added) const
    {
        QVector<int> positions = m_scripted;
        for (const Component *component : added)
            positions += m_waiting.value(component->name());
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        QList<Component *> result;
        result.reserve(positions.size());
        for (int position : qAsConst(positions))
            result.append(m_candidates.at(position));
        return result;
    }

private:
    QList<Component *> m_candidates;
    QVector<int> m_scripted;
    QHash<QString, QVector<int>> m_waiting;
};

} // namespace

// Makes the lookup tables for the outermost call and drops them when it
// returns; the component lists do not change while a selection is resolved.
class PackageManagerCorePrivate::ResolutionScope
{
public:
    explicit ResolutionScope(PackageManagerCorePrivate *engine)
        : m_engine(engine)
        , m_outermost(!engine->m_lookup)
    {
        if (m_outermost)
            engine->m_lookup.reset(new ComponentLookup(*engine));
    }
    ~ResolutionScope()
    {
        if (m_outermost)
            m_engine->m_lookup.reset();
    }
    const ComponentLookup &lookup() const { return *m_engine->m_lookup; }

private:
    Q_DISABLE_COPY(ResolutionScope)
    PackageManagerCorePrivate *const m_engine;
    const bool m_outermost;
};

void PackageManagerCorePrivate::recordCheckState(Component *component, Qt::CheckState state)
{
    savedCheckStates.insert(component, component->checkState());
    component->setCheckState(state);
}

void PackageManagerCorePrivate::clearComponentsToInstall()
{
    visitedDependencies.clear();
    keptDependenciesWalked.clear();
    toInstallNames.clear();
    installListError.clear();
    orderedComponentsToInstall.clear();
    installReasons.clear();
}

void PackageManagerCorePrivate::addToInstallList(Component *component)
{
    // One being removed comes here only when something this run installs
    // needs it: then it stays.
    if (component->isInstalled() && !component->updateRequested() && !component->uninstallationRequested())
        return;
    recordCheckState(component, Qt::Checked);
    orderedComponentsToInstall.append(component);
    toInstallNames.insert(component->name());
}

void PackageManagerCorePrivate::insertInstallReason(Component *component, const QString &reason)
{
    if (installReasons.value(component->name()).isEmpty())
        installReasons.insert(component->name(), reason);
}

QString PackageManagerCorePrivate::installReason(Component *component) const
{
    const QString reason = installReasons.value(component->name());
    if (reason.isEmpty())
        return PackageManagerCore::tr(SelectedWithoutDependencies);
    return reason;
}

bool PackageManagerCorePrivate::appendComponentsToInstall(const QList<Component *> &components)
{
    if (components.isEmpty()) {
        qDebug() << "components list is empty in" << Q_FUNC_INFO;
        return true;
    }
    const ResolutionScope scope(this);

    QList<Component *> candidates;
    if (isUpdater()) {
        candidates = updaterComponents + updaterExtraComponents;
    } else {
        for (const Component *root : qAsConst(rootComponents))
            candidates.append(root->childComponents(Component::AllDescendants));
    }
    AutomaticDependencies automatic(candidates);

    // Each pass adds the components that the previous one made wanted
    // automatically; a loop rather than a call, so that a long chain of them
    // cannot exhaust the stack.
    QList<Component *> selection = components;
    bool firstPass = true;
    while (!selection.isEmpty()) {
        const int listedBefore = orderedComponentsToInstall.size();
        QList<Component *> withDependencies;
        for (Component *component : qAsConst(selection)) {
            if (toInstallNames.contains(component->name())) {
                const QString error = QStringLiteral("Recursion detected component(%1) already added with reason: ")
                                          .arg(component->name())
                    + QStringLiteral("\"%1\"").arg(installReason(component));
                qDebug().noquote() << error;
                installListError.append(error);
                return false;
            }
            if (scope.lookup().dependencies(component).isEmpty())
                addToInstallList(component);
            else
                withDependencies.append(component);
        }
        for (Component *component : qAsConst(withDependencies)) {
            if (!appendComponentToInstall(component))
                return false;
        }

        // Only the ones waiting for a name this pass added can have become
        // wanted; the script decides afresh on every pass.
        const QList<Component *> asked = firstPass
            ? automatic.all()
            : automatic.waitingFor(orderedComponentsToInstall.mid(listedBefore));
        firstPass = false;
        QList<Component *> found;
        for (Component *candidate : asked) {
            if (needsInstallation(candidate) && !toInstallNames.contains(candidate->name())
                && candidate->isAutoDependOn(toInstallNames)) {
                found.append(candidate);
                insertInstallReason(candidate, PackageManagerCore::tr("Component(s) added as automatic dependencies"));
            }
        }
        selection = found;
    }
    return true;
}

bool PackageManagerCorePrivate::appendComponentToInstall(Component *component)
{
    const ResolutionScope scope(this);

    // Depth first over the dependencies, on a stack of our own: a chain of
    // thousands of components must not exhaust the call stack. A frame is
    // wanted when this run installs its component or something it installs
    // needs it: only then must what it depends on stay. A kept frame is an
    // installed component that stays, walked for what it needs in turn.
    struct Frame {
        Component *component;
        QStringList dependencies;
        int next;
        bool wanted;
        bool kept;
    };
    const bool removalsPossible = !isUpdater();
    QString dependencyReason;
    QVector<Frame> stack;
    stack.append({ component, uniqueDependencies(scope.lookup(), component), 0, needsInstallation(component), false });
    while (!stack.isEmpty()) {
        Frame &frame = stack.last();
        if (frame.next < frame.dependencies.size()) {
            Component *const dependent = frame.component;
            const bool wanted = frame.wanted;
            const QString dependencyName = frame.dependencies.at(frame.next++);
            Component *dependency = scope.lookup().componentByName(dependencyName);
            if (!dependency) {
                const QString error = PackageManagerCore::tr("Cannot find missing dependency (%1) for %2.")
                                          .arg(dependencyName, dependent->name());
                qDebug().noquote() << error;
                installListError.append(error);
                return false;
            }
            if (toInstallNames.contains(dependency->name()))
                continue;
            if (!needsInstallation(dependency)) {
                // Installed: satisfied, unless it is being removed while
                // this run needs it.
                if (!wanted || !removalsPossible)
                    continue;
                if (!dependency->uninstallationRequested()) {
                    if (!keptDependenciesWalked.contains(dependency)) {
                        keptDependenciesWalked.insert(dependency);
                        stack.append({ dependency, uniqueDependencies(scope.lookup(), dependency), 0, true, true });
                    }
                    continue;
                }
            }
            const QPair<Component *, Component *> edge(dependent, dependency);
            if (visitedDependencies.contains(edge)) {
                const QString error = QStringLiteral("Recursion detected component (%1) already added with reason: ")
                                          .arg(dependent->name())
                    + QStringLiteral("\"%1\"").arg(installReason(dependent));
                qDebug().noquote() << error;
                installListError = error;
                return false;
            }
            visitedDependencies.insert(edge);
            if (installReasons.value(dependency->name()).isEmpty()) {
                if (dependencyReason.isEmpty())
                    dependencyReason = PackageManagerCore::tr("Added as dependency for %1.");
                installReasons.insert(dependency->name(), dependencyReason.arg(dependent->name()));
            }
            stack.append({ dependency, uniqueDependencies(scope.lookup(), dependency), 0, true, false });
            continue;
        }
        Component *const resolved = frame.component;
        const bool kept = frame.kept;
        stack.removeLast();
        if (!kept && !toInstallNames.contains(resolved->name())) {
            addToInstallList(resolved);
            if (installReasons.value(resolved->name()).isEmpty())
                insertInstallReason(resolved, PackageManagerCore::tr("Component(s) that have resolved Dependencies"));
        }
    }
    return true;
}

bool PackageManagerCorePrivate::appendComponentsToUninstall(const QList<Component *> &components)
{
    if (components.isEmpty()) {
        qDebug() << "components list is empty in" << Q_FUNC_INFO;
        return true;
    }
    const ResolutionScope scope(this);

    QList<Component *> selection = components;
    bool allResolved = true;
    while (!selection.isEmpty()) {
        for (Component *component : qAsConst(selection)) {
            if (!component->isInstalled())
                continue;
            // Reached already as a dependee: its state was recorded then.
            if (!componentsToUninstallSet.contains(component)) {
                recordCheckState(component, Qt::Unchecked);
                componentsToUninstallSet.insert(component);
            }
            allResolved = appendComponentToUninstall(component) && allResolved;
        }
        if (!allResolved)
            return false;

        // In the order of the names, not of the hash.
        const QStringList installedNames = scope.lookup().installedNames();
        // What is there after the run provides automatic dependencies: what
        // stays installed and what the run installs, each with what it replaces.
        QList<Component *> stillInstalled;
        QSet<QString> provided;
        const auto provide = [&provided](const Component *component) {
            provided.insert(component->name());
            const QString replaces = component->value(QStringLiteral("Replaces"));
            if (replaces.isEmpty())
                return;
            const QStringList replaced = splitCommaList(replaces);
            for (const QString &name : replaced)
                provided.insert(name);
        };
        for (const QString &name : installedNames) {
            Component *component = scope.lookup().componentByName(name);
            // A package no component stands for (one replaced) is left as it is.
            if (!component) {
                provided.insert(name);
                continue;
            }
            if (component->uninstallationRequested())
                continue;
            stillInstalled.append(component);
            provide(component);
        }
        for (const Component *component : qAsConst(orderedComponentsToInstall))
            provide(component);

        QList<Component *> found;
        for (Component *component : qAsConst(stillInstalled)) {
            if (!component->isInstalled() || componentsToUninstallSet.contains(component))
                continue;
            const QString value = component->value(QStringLiteral("AutoDependOn"));
            if (value.isEmpty())
                continue;
            const QStringList autoDependencies = splitCommaList(value);
            // What the script decides is not followed here.
            if (autoDependencies.isEmpty()
                || autoDependencies.first().compare(QLatin1String("script"), Qt::CaseInsensitive) == 0) {
                continue;
            }
            const bool lostOne = std::any_of(autoDependencies.cbegin(), autoDependencies.cend(),
                                             [&provided](const QString &name) { return !provided.contains(name); });
            if (lostOne)
                found.append(component);
        }
        selection = found;
    }
    return allResolved;
}

bool PackageManagerCorePrivate::appendComponentToUninstall(Component *component)
{
    const ResolutionScope scope(this);

    // Each component reached is recorded once: a second record, made after it
    // was unchecked, would make restoring the check states uncheck it for good.
    const auto uncheck = [this](Component *reached) {
        if (componentsToUninstallSet.contains(reached))
            return;
        recordCheckState(reached, Qt::Unchecked);
        componentsToUninstallSet.insert(reached);
    };

    QList<Component *> pending { component };
    while (!pending.isEmpty()) {
        Component *current = pending.takeLast();
        const QList<Component *> dependees = uniqueWithout(scope.lookup().dependees(current),
                                                           componentsToUninstallSet);
        uncheck(current);
        QList<Component *> toResolve;
        for (Component *dependee : dependees) {
            // One that is not installed is skipped with what depends on it.
            if (!dependee->isInstalled())
                continue;
            uncheck(dependee);
            toResolve.append(scope.lookup().dependees(dependee));
        }
        toResolve = uniqueWithout(toResolve, QSet<Component *>());
        for (auto it = toResolve.crbegin(); it != toResolve.crend(); ++it)
            pending.append(*it);
    }
    return true;
}

void PackageManagerCorePrivate::restoreCheckState()
{
    if (savedCheckStates.isEmpty())
        return;
    for (auto it = savedCheckStates.cbegin(); it != savedCheckStates.cend(); ++it)
        it.key()->setCheckState(it.value());
    savedCheckStates.clear();
    installListCalculated = false;
}

bool PackageManagerCorePrivate::staysInstalled(const QString &name) const
{
    if (m_lookup)
        return m_lookup->staysInstalled(name);
    return ComponentLookup(*this).staysInstalled(name);
}

} // namespace Vireo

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
QStringList uniqueDependencies(const ComponentLookup &lookup, const Component *component)
{
    QStringList result = lookup.dependencies(component);
    result.removeDuplicates();
    return result;
}

QList<Component *> uniqueWithout(const QList<Component *> &components, const QSet<Component *> &excluded)
{
    QList<Component *> result;
    QSet<Component *> seen;
    for (Component *component : components) {
        if (excluded.contains(component) || seen.contains(component))
            continue;
        seen.insert(component);
        result.append(component);
    }
    return result;
}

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
    toInstallNames.clear();
    installListError.clear();
    orderedComponentsToInstall.clear();
    installReasons.clear();
}

void PackageManagerCorePrivate::addToInstallList(Component *component)
{
    if (component->isInstalled() && !component->updateRequested())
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

    // Each pass adds the components that the previous one made wanted
    // automatically; a loop rather than a call, so that a long chain of them
    // cannot exhaust the stack.
    QList<Component *> selection = components;
    while (!selection.isEmpty()) {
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

        QList<Component *> found;
        for (Component *candidate : qAsConst(candidates)) {
            // Most components have no automatic dependencies: no need to split an empty list.
            if (candidate->value(QStringLiteral("AutoDependOn")).isEmpty())
                continue;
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
    // thousands of components must not exhaust the call stack.
    struct Frame {
        Component *component;
        QStringList dependencies;
        int next;
    };
    QVector<Frame> stack;
    stack.append({ component, uniqueDependencies(scope.lookup(), component), 0 });
    while (!stack.isEmpty()) {
        Frame &frame = stack.last();
        if (frame.next < frame.dependencies.size()) {
            Component *const dependent = frame.component;
            const QString dependencyName = frame.dependencies.at(frame.next++);
            Component *dependency = scope.lookup().componentByName(dependencyName);
            if (!dependency) {
                const QString error = PackageManagerCore::tr("Cannot find missing dependency (%1) for %2.")
                                          .arg(dependencyName, dependent->name());
                qDebug().noquote() << error;
                installListError.append(error);
                return false;
            }
            if (!needsInstallation(dependency) || toInstallNames.contains(dependency->name()))
                continue;
            QSet<Component *> &visited = visitedDependencies[dependent];
            if (visited.contains(dependency)) {
                const QString error = QStringLiteral("Recursion detected component (%1) already added with reason: ")
                                          .arg(dependent->name())
                    + QStringLiteral("\"%1\"").arg(installReason(dependent));
                qDebug().noquote() << error;
                installListError = error;
                return false;
            }
            visited.insert(dependency);
            insertInstallReason(dependency, PackageManagerCore::tr("Added as dependency for %1.").arg(dependent->name()));
            stack.append({ dependency, uniqueDependencies(scope.lookup(), dependency), 0 });
            continue;
        }
        Component *const resolved = frame.component;
        stack.removeLast();
        if (!toInstallNames.contains(resolved->name())) {
            addToInstallList(resolved);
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
        QStringList installedNames = localInstalledPackages().keys();
        std::sort(installedNames.begin(), installedNames.end());
        QList<Component *> stillInstalled;
        QSet<QString> provided;
        for (const QString &name : qAsConst(installedNames)) {
            Component *component = scope.lookup().componentByName(name);
            if (!component || component->uninstallationRequested())
                continue;
            stillInstalled.append(component);
            provided.insert(component->name());
            const QStringList replaced
                = component->value(QStringLiteral("Replaces")).split(commaRegExp(), Qt::SkipEmptyParts);
            for (const QString &name : replaced)
                provided.insert(name);
        }

        QList<Component *> found;
        for (Component *component : qAsConst(stillInstalled)) {
            if (!component->isInstalled() || componentsToUninstallSet.contains(component))
                continue;
            QStringList autoDependencies
                = component->value(QStringLiteral("AutoDependOn")).split(commaRegExp(), Qt::SkipEmptyParts);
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

} // namespace Vireo

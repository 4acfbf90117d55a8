#include "packagemanagercore_p.h"

#include "component.h"
#include "componentlookup.h"
#include "dependencygraph.h"
#include "updateoperation.h"

namespace Vireo {

QList<WrenUpdater::UpdateOperation *> PackageManagerCorePrivate::sortOperationsByDependencies(
    const QList<WrenUpdater::UpdateOperation *> &operations) const
{
    QList<WrenUpdater::UpdateOperation *> result;
    QHash<QString, QList<WrenUpdater::UpdateOperation *>> groups;
    QStringList groupOrder;
    for (WrenUpdater::UpdateOperation *operation : operations) {
        const QString component = operation->value(QStringLiteral("component")).toString();
        if (component.isEmpty()) {
            result.append(operation);
            continue;
        }
        if (!groups.contains(component))
            groupOrder.append(component);
        groups[component].append(operation);
    }

    // Each dependency by the name of the component it means: "lib-core"
    // is lib-core, and only "lib->=2.0" is lib with a version requirement.
    const ComponentLookup lookup(*this);
    DependencyGraph graph;
    const QList<Component *> components = core->availableComponents();
    for (Component *component : components) {
        QStringList dependencies = lookup.dependencies(component);
        for (QString &dependency : dependencies)
            dependency = lookup.dependencyName(dependency);
        graph.addNode(component->name());
        graph.addEdges(component->name(), dependencies);
    }

    // Operations of components that are no longer available depend on
    // nothing known: first, so that they are undone last.
    for (const QString &name : qAsConst(groupOrder)) {
        if (!graph.hasNode(name))
            result += groups.take(name);
    }
    const QList<QString> sorted = graph.sort();
    for (const QString &name : sorted)
        result += groups.take(name);
    // What the walk left out after a cycle keeps every operation: after the
    // sorted ones, in the first order.
    for (const QString &name : qAsConst(groupOrder))
        result += groups.take(name);
    return result;
}

} // namespace Vireo

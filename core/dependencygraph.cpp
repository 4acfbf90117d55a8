/*
 * Orders names by a depth-first walk so that each comes after the names its edges lead to: with a
 * to b and b to c, the result is c, b, a. Each sort() starts from cleared results, and a cycle
 * ends it early with a partial list.
 */
#include "dependencygraph.h"

namespace Vireo {

// Replaces the edges of a name already present with an empty set, so it has to come before
// addEdges for that name.
void DependencyGraph::addNode(const QString &name)
{
    m_edges.insert(name, QSet<QString>());
}

// Creates the node if needed. Targets need no node of their own to appear in the sorted result.
void DependencyGraph::addEdges(const QString &name, const QStringList &targets)
{
    QSet<QString> &edges = m_edges[name];
    for (const QString &target : targets)
        edges.insert(target);
}

QStringList DependencyGraph::edges(const QString &name) const
{
    const QSet<QString> targets = m_edges.value(name);
    return QStringList(targets.cbegin(), targets.cend());
}

QList<QString> DependencyGraph::sort()
{
    m_result.clear();
    m_inResult.clear();
    m_visited.clear();
    m_hasCycle = false;
    for (auto it = m_edges.cbegin(); it != m_edges.cend(); ++it)
        visit(it.key());
    return m_result;
}

void DependencyGraph::visit(const QString &name)
{
    if (m_hasCycle)
        return;
    // A name visited but not yet in the result is still waiting for its targets, so meeting it
    // again means a cycle.
    if (m_visited.contains(name)) {
        if (!m_inResult.contains(name))
            m_hasCycle = true;
        return;
    }
    m_visited.insert(name);
    const QSet<QString> targets = m_edges.value(name);
    for (const QString &target : targets)
        visit(target);
    if (m_hasCycle)
        return;
    m_result.append(name);
    m_inResult.insert(name);
}

} // namespace Vireo

#ifndef VIREO_DEPENDENCYGRAPH_H
#define VIREO_DEPENDENCYGRAPH_H

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Vireo {

// Component names and the names each depends on; sort() puts every name after
// the names it depends on.
class DependencyGraph
{
public:
    void addNode(const QString &name);
    void addEdges(const QString &name, const QStringList &targets);
    QStringList edges(const QString &name) const;
    bool hasNode(const QString &name) const { return m_edges.contains(name); }

    // A depth-first post-order. Once a cycle is found no further names are
    // added: hasCycle() then tells that the result is incomplete.
    QList<QString> sort();
    bool hasCycle() const { return m_hasCycle; }

private:
    void visit(const QString &name);

    QHash<QString, QSet<QString>> m_edges;
    QSet<QString> m_visited;
    QList<QString> m_result;
    QSet<QString> m_inResult;
    bool m_hasCycle = false;
};

} // namespace Vireo

#endif // VIREO_DEPENDENCYGRAPH_H

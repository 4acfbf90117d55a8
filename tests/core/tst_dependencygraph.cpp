/*
 * Checks two levels of ordering: the graph's own sort, and the sorting of recorded operations by
 * the dependencies of the components they belong to. The first test drives a graph directly and
 * changes its edges between sorts. The second is table driven: each row spells components and
 * operations as short strings, which become real components on a core and stub operations, and the
 * sorted result is turned back into strings for comparison.
 */
#include "component.h"
#include "dependencygraph.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "updateoperation.h"

#include <QtTest>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

// Carries just what the sort is judged by, a label and the component it belongs to, while its
// steps do nothing. An empty component leaves the value unset instead of storing an empty string,
// which is how a row writes an operation of no component.
class RecordedOperation : public WrenUpdater::UpdateOperation
{
public:
    RecordedOperation(const QString &component, const QString &label)
    {
        setName(label);
        if (!component.isEmpty())
            setValue(QStringLiteral("component"), component);
    }
    void backup() override {}
    bool performOperation() override { return true; }
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return nullptr; }
};

} // namespace

// Recorded operations of a component come after those of the components it
// depends on, so that undoing them last first removes dependents first.
class tst_DependencyGraph : public QObject
{
    Q_OBJECT

private slots:
    void sortPutsDependenciesFirst();
    void operationsFollowTheirDependencies_data();
    void operationsFollowTheirDependencies();
};

void tst_DependencyGraph::sortPutsDependenciesFirst()
{
    Vireo::DependencyGraph graph;
    graph.addEdges(QStringLiteral("app"), { QStringLiteral("lib"), QStringLiteral("data") });
    graph.addEdges(QStringLiteral("lib"), { QStringLiteral("base") });
    graph.addNode(QStringLiteral("data"));
    QCOMPARE(graph.edges(QStringLiteral("lib")), QStringList{ QStringLiteral("base") });
    QVERIFY(graph.edges(QStringLiteral("nothing")).isEmpty());
    const QList<QString> order = graph.sort();
    QVERIFY(!graph.hasCycle());
    // base was only named as an edge target of lib and never added itself, yet it counts: app,
    // lib, data and base make 4.
    QCOMPARE(order.size(), 4);
    // Positions are compared in pairs because lib and data do not depend on each other, so more
    // than one order is right.
    QVERIFY(order.indexOf(QStringLiteral("base")) < order.indexOf(QStringLiteral("lib")));
    QVERIFY(order.indexOf(QStringLiteral("lib")) < order.indexOf(QStringLiteral("app")));
    QVERIFY(order.indexOf(QStringLiteral("data")) < order.indexOf(QStringLiteral("app")));

    // Closes the loop app, lib, base, app. After each change of edges the graph is sorted again
    // before hasCycle() is read.
    graph.addEdges(QStringLiteral("base"), { QStringLiteral("app") });
    graph.sort();
    QVERIFY(graph.hasCycle());
    // A node made again loses its edges.
    graph.addNode(QStringLiteral("base"));
    graph.sort();
    QVERIFY(!graph.hasCycle());
}

void tst_DependencyGraph::operationsFollowTheirDependencies_data()
{
    QTest::addColumn<QStringList>("components"); // name:dependency,dependency
    QTest::addColumn<QStringList>("operations"); // component/label, in recording order
    QTest::addColumn<QStringList>("expected");

    // The version in B-1.0 must not hide that A depends on B. Within one component the recording
    // order stays: a1 comes before a2, although B/b2 was recorded after both.
    QTest::newRow("no component first, in order")
        << QStringList{ "A:B-1.0", "B:" }
        << QStringList{ "A/a1", "/x1", "B/b1", "/x2", "A/a2", "B/b2" }
        << QStringList{ "/x1", "/x2", "B/b1", "B/b2", "A/a1", "A/a2" };
    QTest::newRow("chain given backwards")
        << QStringList{ "A:B", "B:C->=2", "C:" }
        << QStringList{ "A/a1", "B/b1", "C/c1", "A/a2" }
        << QStringList{ "C/c1", "B/b1", "A/a1", "A/a2" };
    QTest::newRow("unknown components first")
        << QStringList{ "A:B", "B:" }
        << QStringList{ "A/a1", "Gone/g1", "B/b1", "Gone/g2" }
        << QStringList{ "Gone/g1", "Gone/g2", "B/b1", "A/a1" };
    // A dash also separates a name from a version, so a-2 could be read as a with version 2. The
    // order is fully reversed only if each dependency finds the component of that whole name.
    QTest::newRow("dashed names are whole names")
        << QStringList{ "a-1:a-2", "a-2:a-3", "a-3:a-4", "a-4:a-5", "a-5:" }
        << QStringList{ "a-1/x1", "a-2/x2", "a-3/x3", "a-4/x4", "a-5/x5" }
        << QStringList{ "a-5/x5", "a-4/x4", "a-3/x3", "a-2/x2", "a-1/x1" };
    // No order satisfies a cycle, so the empty expected list tells the test to check completeness
    // instead.
    QTest::newRow("a cycle still keeps every operation")
        << QStringList{ "A:B", "B:A", "C:" }
        << QStringList{ "A/a1", "B/b1", "C/c1" }
        << QStringList();
}

void tst_DependencyGraph::operationsFollowTheirDependencies()
{
    QFETCH(QStringList, components);
    QFETCH(QStringList, operations);
    QFETCH(QStringList, expected);

    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    for (const QString &entry : qAsConst(components)) {
        auto *component = new Vireo::Component(&core);
        component->setValue(QStringLiteral("Name"), entry.section(QLatin1Char(':'), 0, 0));
        const QString dependencies = entry.section(QLatin1Char(':'), 1);
        if (!dependencies.isEmpty())
            component->setValue(QStringLiteral("Dependencies"), dependencies);
        core.appendRootComponent(component);
    }
    QList<WrenUpdater::UpdateOperation *> recorded;
    for (const QString &entry : qAsConst(operations))
        recorded.append(new RecordedOperation(entry.section(QLatin1Char('/'), 0, 0), entry.section(QLatin1Char('/'), 1)));

    const QList<WrenUpdater::UpdateOperation *> sorted =
        PackageManagerCorePrivate::get(&core)->sortOperationsByDependencies(recorded);
    QStringList order;
    for (WrenUpdater::UpdateOperation *operation : sorted)
        order.append(operation->value(QStringLiteral("component")).toString() + QLatin1Char('/') + operation->name());
    if (expected.isEmpty()) {
        QCOMPARE(sorted.size(), recorded.size());
        // Pointers are counted, so one operation lost and another doubled would show even though
        // the sizes agree.
        for (WrenUpdater::UpdateOperation *operation : qAsConst(recorded))
            QCOMPARE(sorted.count(operation), 1);
    } else {
        QCOMPARE(order, expected);
    }
    // The sorted list points at the same objects, so they are freed through one list only.
    qDeleteAll(recorded);
}

QTEST_GUILESS_MAIN(tst_DependencyGraph)

#include "tst_dependencygraph.moc"

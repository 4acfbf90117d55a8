/*
 * Checks the build's link graph against a fixed order of layers and for circles. The graph file is
 * read once, before the test functions run, into a hash from library to links, which the tests of
 * the real build only query. A depth-first walk looks for circles and is also tried on small
 * graphs written to temporary files. The layer tests compare positions in one list, so moving a
 * name there changes what the libraries around it may link.
 */
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QtTest>

// The libraries as the build links them: each may link only those below it.
// A new library takes its place here.
static const QStringList &layersBottomToTop()
{
    static const QStringList layers = {
        QStringLiteral("orlo_base"),
        QStringLiteral("orlo_platform"),
        QStringLiteral("orlo_elevation"),
        QStringLiteral("orlo_engine"),
        QStringLiteral("orlo_messagebox"),
        QStringLiteral("orlo_installer"),
        QStringLiteral("orlo_gui"),
        QStringLiteral("orlo_resources"),
        QStringLiteral("orlo_app"),
    };
    return layers;
}

// What the configure step wrote: "<library>: <dependency> <dependency>...".
class LibraryGraph
{
public:
    bool read(const QString &path, QString *error)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = file.errorString();
            return false;
        }
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // The newline at the end of the file leaves an empty last piece after the split;
            // without this check it would be reported as a line without a colon.
            if (line.trimmed().isEmpty())
                continue;
            const int colon = line.indexOf(':');
            if (colon < 0) {
                *error = QStringLiteral("line without a colon: ") + QString::fromUtf8(line);
                return false;
            }
            const QString library = QString::fromUtf8(line.left(colon)).trimmed();
            // A library without links, as in "c:", still gets an entry with an empty list, so
            // libraries() names it. A second line for the same library replaces the first one's
            // list.
            m_links.insert(library,
                QString::fromUtf8(line.mid(colon + 1)).split(QLatin1Char(' '), Qt::SkipEmptyParts));
        }
        return true;
    }

    QStringList libraries() const { return m_links.keys(); }
    QStringList linksOf(const QString &library) const { return m_links.value(library); }

    // The first circle found, as "a -> b -> a", or empty.
    QString findCycle() const
    {
        // One map serves all starting points, so a library finished from an earlier start is not
        // walked again.
        QHash<QString, int> state; // 1 on the current path, 2 done
        QStringList path;
        for (const QString &library : m_links.keys()) {
            const QString cycle = visit(library, &state, &path);
            if (!cycle.isEmpty())
                return cycle;
        }
        return QString();
    }

private:
    QString visit(const QString &library, QHash<QString, int> *state, QStringList *path) const
    {
        // A name not met yet has state 0. Done means that nothing reachable from it leads into a
        // circle: in the diamond, the second way to d finds it done and passes over it.
        if (state->value(library) == 2)
            return QString();
        if (state->value(library) == 1) {
            // With a, b, c, d on the path and d linking b, the index of b is 1, so the part from
            // there is b, c, d, and the closing b gives "b -> c -> d -> b". The lead-in a is
            // dropped.
            QStringList circle = path->mid(path->indexOf(library));
            circle.append(library);
            return circle.join(QLatin1String(" -> "));
        }
        state->insert(library, 1);
        path->append(library);
        for (const QString &dependency : m_links.value(library)) {
            const QString cycle = visit(dependency, state, path);
            if (!cycle.isEmpty())
                return cycle;
        }
        // Reached only without a circle, so the path is empty again when the next starting point
        // is tried. After a find the walk just unwinds with the answer.
        path->removeLast();
        state->insert(library, 2);
        return QString();
    }

    QHash<QString, QStringList> m_links;
};

class tst_LibraryGraph : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findsCycles_data();
    void findsCycles();
    void hasNoCycle();
    void everyLibraryHasItsLayer();
    void linksOnlyDownwards_data();
    void linksOnlyDownwards();

private:
    LibraryGraph m_graph;
};

void tst_LibraryGraph::initTestCase()
{
    QString error;
    // A failure here keeps the test functions from running on an empty or half-read graph.
    QVERIFY2(m_graph.read(QStringLiteral(ORLO_LIBRARY_GRAPH), &error), qPrintable(error));
    QVERIFY(!m_graph.libraries().isEmpty());
}

// The search itself, on small graphs written out here.
void tst_LibraryGraph::findsCycles_data()
{
    QTest::addColumn<QByteArray>("graph");
    QTest::addColumn<QString>("cycle");

    QTest::newRow("chain") << QByteArray("a: b\nb: c\nc:\n") << QString();
    QTest::newRow("diamond") << QByteArray("a: b c\nb: d\nc: d\nd:\n") << QString();
    QTest::newRow("self") << QByteArray("a: a\n") << QStringLiteral("a -> a");
    QTest::newRow("two") << QByteArray("a: b\nb: a\n") << QStringLiteral("a -> b -> a");
    QTest::newRow("behind a chain") << QByteArray("a: b\nb: c\nc: d\nd: b\n") << QStringLiteral("b -> c -> d -> b");
}

void tst_LibraryGraph::findsCycles()
{
    QFETCH(QByteArray, graph);
    QFETCH(QString, cycle);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("graph.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(graph);
    // Closing writes out the buffered bytes before read() opens the file by its name.
    file.close();

    LibraryGraph small;
    QString error;
    QVERIFY2(small.read(file.fileName(), &error), qPrintable(error));
    const QString found = small.findCycle();
    if (cycle.isEmpty()) {
        QCOMPARE(found, QString());
    } else {
        // Where the walk enters the circle depends on the hash order.
        QVERIFY2(!found.isEmpty(), "no cycle found");
        const QStringList expected = cycle.split(QLatin1String(" -> "));
        const QStringList got = found.split(QLatin1String(" -> "));
        QCOMPARE(QSet<QString>(got.cbegin(), got.cend()), QSet<QString>(expected.cbegin(), expected.cend()));
        // "b -> a -> b" is as right as "a -> b -> a". Both give the same set, and the size, 3
        // here, shows that no name but the closing one is repeated.
        QCOMPARE(got.size(), expected.size());
    }
}

void tst_LibraryGraph::hasNoCycle()
{
    const QString cycle = m_graph.findCycle();
    QVERIFY2(cycle.isEmpty(), qPrintable(QStringLiteral("the libraries link in a circle: ") + cycle));
}

void tst_LibraryGraph::everyLibraryHasItsLayer()
{
    for (const QString &library : m_graph.libraries()) {
        QVERIFY2(layersBottomToTop().contains(library),
            qPrintable(library + QStringLiteral(" has no place among the layers")));
    }
}

void tst_LibraryGraph::linksOnlyDownwards_data()
{
    QTest::addColumn<QString>("library");
    // The rows come from the layers and not from the graph, so a layer without a library in the
    // graph file fails in its own row.
    for (const QString &library : layersBottomToTop())
        QTest::newRow(qPrintable(library)) << library;
}

void tst_LibraryGraph::linksOnlyDownwards()
{
    QFETCH(QString, library);
    const int layer = layersBottomToTop().indexOf(library);
    QVERIFY2(m_graph.libraries().contains(library), qPrintable(library + QStringLiteral(" is not built")));
    for (const QString &dependency : m_graph.linksOf(library)) {
        // The position must be strictly lower, so a link to itself fails too. orlo_engine at 3 may
        // link the layers 0 to 2. A name outside the list has position -1 and passes.
        QVERIFY2(layersBottomToTop().indexOf(dependency) < layer,
            qPrintable(library + QStringLiteral(" links ") + dependency + QStringLiteral(", which is not below it")));
    }
}

QTEST_GUILESS_MAIN(tst_LibraryGraph)
#include "tst_librarygraph.moc"

/*
 * Runs the resolver on small component trees written as strings and checks what it would install
 * and remove, in which order, for what reason, and how it alters check states. buildTree() turns
 * the strings into components on the current core, and table rows pair such trees with their
 * expected outcome. init() supplies a fresh core, which the removal tests replace through
 * makePackageManager() so that it starts from a record of installed packages. In those tests a
 * component that is installed but not checked stands for a request to remove it.
 */
#include "component.h"
#include "componenttree.h"
#include "corefixture.h"
#include "installedpackages.h"
#include "packageinfo.h"
#include "packagemanagercore.h"

#include <QtTest>

#include <memory>

using Vireo::Component;
using Vireo::PackageManagerCore;

// A component written as "name;Key=value;...;checked;installed;update": the
// values, then its state. A dotted name hangs below its nearest listed
// ancestor, like the tree the core builds.
struct TreeSpec
{
    // When a name is listed twice the later component wins here, while the list below keeps both.
    QHash<QString, Component *> byName;
    QList<Component *> all;
};

// Works in passes: all components are made first, then hung below their parents, so a child may be
// listed ahead of its parent. What is left without a parent becomes a root, in listed order.
static TreeSpec buildTree(PackageManagerCore *core, const QStringList &specs)
{
    TreeSpec tree;
    for (const QString &spec : specs) {
        const QStringList parts = spec.split(QLatin1Char(';'));
        QHash<QString, QString> values;
        bool checked = false;
        bool installed = false;
        bool update = false;
        for (const QString &part : parts.mid(1)) {
            // Only the first equals sign splits, so "Dependencies=b->=1.2" gives the key
            // Dependencies and the value "b->=1.2". A part without one is a state word.
            const int equals = part.indexOf(QLatin1Char('='));
            if (equals > 0)
                values.insert(part.left(equals), part.mid(equals + 1));
            else if (part == QLatin1String("checked"))
                checked = true;
            else if (part == QLatin1String("installed"))
                installed = true;
            else if (part == QLatin1String("update"))
                update = true;
        }
        Component *component = newComponent(core, parts.first(), values, checked);
        if (installed)
            component->setInstalled();
        else
            component->setUninstalled();
        component->setUpdateAvailable(update);
        tree.all.append(component);
        tree.byName.insert(parts.first(), component);
    }
    for (Component *component : qAsConst(tree.all)) {
        QString name = component->name();
        Component *parent = nullptr;
        // Drops one segment at a time: r.a.b would look for r.a, then for r, and stop at the first
        // one listed. The parent stays null when the name has no dot or none of its ancestors is
        // listed.
        while (!parent && name.contains(QLatin1Char('.'))) {
            name = name.left(name.lastIndexOf(QLatin1Char('.')));
            parent = tree.byName.value(name);
        }
        if (parent)
            parent->appendComponent(component);
    }
    // Roots are handed to the core only now, when their subtrees are complete.
    for (Component *component : qAsConst(tree.all)) {
        if (!component->parentComponent())
            core->appendRootComponent(component);
    }
    return tree;
}

static QStringList names(const QList<Component *> &components)
{
    QStringList result;
    for (const Component *component : components)
        result.append(component->name());
    return result;
}

// Resolution of a selection into the ordered install list and the closed
// uninstall set, with reasons, errors and the check states it changes.
class tst_DependencyResolution : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void install_data();
    void install();
    void reasons();
    void calculatedOnceUntilSelectionChanges();
    void uninstall_data();
    void uninstall();
    void addAndRemoveTogether_data();
    void addAndRemoveTogether();
    void restoreCheckState();
    void restoreAfterDependeesReachedTwice();
    void longChainsResolve();

public:
    tst_DependencyResolution()
        : m_fixture(QStringLiteral("<TargetDir>%1</TargetDir>").arg(m_target.path()))
    {
    }

private:
    void makePackageManager(const QStringList &installedNames);

    // Must stay ahead of m_fixture: members are built in the order declared, and the fixture's
    // settings take their target path from this directory.
    QTemporaryDir m_target;
    CoreFixture m_fixture;
    // Declared last and therefore destroyed first, before the fixture and the directory it was
    // made from.
    std::unique_ptr<PackageManagerCore> m_core;
};

void tst_DependencyResolution::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_target.isValid());
}

void tst_DependencyResolution::init()
{
    // Qt Test calls this before each data row too, so a row starts without the components or
    // cached results of the one before.
    m_core.reset(m_fixture.newCore());
}

void tst_DependencyResolution::cleanup()
{
    m_core.reset();
}

// Replaces the core from init() with one that finds the given packages installed. It has to run
// before buildTree(), because components made on the earlier core would be lost with it. Each
// package is recorded as 1.0, whatever Version its spec gives the component.
void tst_DependencyResolution::makePackageManager(const QStringList &installedNames)
{
    QList<InstalledPackage> packages;
    for (const QString &name : installedNames)
        packages.append({ name, QStringLiteral("1.0"), QDate(2024, 1, 1), QString() });
    const QString record = m_target.filePath(QStringLiteral("components.xml"));
    QVERIFY(writeInstalledPackages(record, packages));
    // Read when the core is made.
    m_core.reset(m_fixture.newCore());
    m_core->setPackageManager();
    // Shows that the core picked the record up, not merely that the file was written.
    QCOMPARE(m_core->localInstalledPackages().size(), installedNames.size());
}

void tst_DependencyResolution::install_data()
{
    // The order is compared only in rows that resolve. The error is compared in every row, so an
    // empty one states that nothing may be reported.
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("error");

    QTest::newRow("chain") << QStringList { "a;Dependencies=b;checked", "b;Dependencies=c", "c" } << true
                           << QStringList { "c", "b", "a" } << QString();
    // Both are selected, with a listed first, yet b has to move ahead because a needs it.
    QTest::newRow("selected dependency first")
        << QStringList { "a;Dependencies=b;checked", "b;checked" } << true << QStringList { "b", "a" } << QString();
    // d is reached through b and again through c but is listed once, ahead of both. The space
    // after the comma in "b, c" must not become part of the name.
    QTest::newRow("diamond, each once")
        << QStringList { "a;Dependencies=b, c;checked", "b;Dependencies=d", "c;Dependencies=d", "d" } << true
        << QStringList { "d", "b", "c", "a" } << QString();
    QTest::newRow("dependency named twice")
        << QStringList { "a;Dependencies=b,b;checked", "b" } << true << QStringList { "b", "a" } << QString();
    QTest::newRow("installed dependency is satisfied")
        << QStringList { "a;Dependencies=b;checked", "b;installed;checked" } << true << QStringList { "a" }
        << QString();
    // Differs from the row above only in the update, which brings b back into the list although it
    // is installed.
    QTest::newRow("installed dependency with a requested update")
        << QStringList { "a;Dependencies=b;checked", "b;installed;update;checked" } << true
        << QStringList { "b", "a" } << QString();
    QTest::newRow("installed and kept, nothing to do")
        << QStringList { "a;installed;checked" } << true << QStringList() << QString();
    QTest::newRow("missing dependency")
        << QStringList { "a;Dependencies=x;checked" } << false << QStringList()
        << QString("Cannot find missing dependency (x) for a.");
    QTest::newRow("versioned dependency met")
        << QStringList { "a;Dependencies=b->=1.2;checked", "b;Version=1.5" } << true << QStringList { "b", "a" }
        << QString();
    // 1.5 does not reach 2.0, so b counts as missing even though it exists, and the message quotes
    // the whole requirement instead of the bare name.
    QTest::newRow("versioned dependency not met, shown as written")
        << QStringList { "a;Dependencies=b->=2.0;checked", "b;Version=1.5" } << false << QStringList()
        << QString("Cannot find missing dependency (b->=2.0) for a.");
    // Following a leads to b and back to a, so the message names a as the repeated component and b
    // as the one that asked for it.
    QTest::newRow("cycle")
        << QStringList { "a;Dependencies=b;checked", "b;Dependencies=a" } << false << QStringList()
        << QString("Recursion detected component (a) already added with reason: \"Added as dependency for b.\"");
    // Two separate components share the name here. The expected text has no space before the
    // bracket, unlike the one for a cycle, so the two messages cannot share one string.
    QTest::newRow("same name selected twice")
        << QStringList { "a;checked", "a;checked" } << false << QStringList()
        << QString("Recursion detected component(a) already added with reason: "
                   "\"Selected Component(s) without Dependencies\"");
    // All names in AutoDependOn must be met: r.x needs r.a alone and is gained, while r.y also
    // needs r.b, which is not there, and stays out.
    QTest::newRow("auto-dependency gained")
        << QStringList { "r", "r.a;checked", "r.x;AutoDependOn=r.a", "r.y;AutoDependOn=r.a, r.b" } << true
        << QStringList { "r.a", "r.x" } << QString();
    // r.y can be gained only once r.x has been, so a single look at the selection is not enough.
    QTest::newRow("auto-dependency of an auto-dependency")
        << QStringList { "r", "r.a;checked", "r.x;AutoDependOn=r.a", "r.y;AutoDependOn=r.x" } << true
        << QStringList { "r.a", "r.x", "r.y" } << QString();
    // r.d is neither selected nor an automatic dependency itself. It comes in through r.x and must
    // precede it.
    QTest::newRow("auto-dependency pulls its dependencies")
        << QStringList { "r", "r.a;checked", "r.x;AutoDependOn=r.a;Dependencies=r.d", "r.d" } << true
        << QStringList { "r.a", "r.d", "r.x" } << QString();
    // Without a dot in its name x becomes a root, and so it is not gained although a is being
    // installed. This is why the rows above place theirs below r.
    QTest::newRow("root components are no auto-dependency candidates")
        << QStringList { "a;checked", "x;AutoDependOn=a" } << true << QStringList { "a" } << QString();
    QTest::newRow("virtual dependency is installed")
        << QStringList { "r;checked;Dependencies=r.v", "r.v;Virtual=true" } << true << QStringList { "r.v", "r" }
        << QString();
    QTest::newRow("forced component")
        << QStringList { "a;ForcedInstallation=true;checked", "b" } << true << QStringList { "a" } << QString();
    QTest::newRow("unchecked without dependents stays out")
        << QStringList { "a;checked", "b" } << true << QStringList { "a" } << QString();
}

void tst_DependencyResolution::install()
{
    QFETCH(QStringList, components);
    QFETCH(bool, resolved);
    QFETCH(QStringList, order);
    QFETCH(QString, error);

    const TreeSpec tree = buildTree(m_core.get(), components);
    QCOMPARE(m_core->calculateComponentsToInstall(), resolved);
    QCOMPARE(m_core->componentsToInstallError(), error);
    // A failed resolution promises only its result and its error, so order and check states are
    // left alone.
    if (resolved) {
        QCOMPARE(names(m_core->orderedComponentsToInstall()), order);
        // Whatever is installed ends up checked.
        for (Component *component : m_core->orderedComponentsToInstall())
            QCOMPARE(component->checkState(), Qt::Checked);
    }
}

void tst_DependencyResolution::reasons()
{
    // One tree covers each kind of reason: r.a pulls in r.b, r.c has no dependencies, r.x follows
    // r.c automatically, and r.d depends on r.i, which is already installed.
    const TreeSpec tree = buildTree(m_core.get(), { "r", "r.a;checked;Dependencies=r.b", "r.b", "r.c;checked",
                                                    "r.x;AutoDependOn=r.c", "r.d;checked;Dependencies=r.i",
                                                    "r.i;installed;checked" });
    QVERIFY(m_core->calculateComponentsToInstall());
    QCOMPARE(m_core->installReason(tree.byName["r.a"]), QString("Component(s) that have resolved Dependencies"));
    QCOMPARE(m_core->installReason(tree.byName["r.b"]), QString("Added as dependency for r.a."));
    QCOMPARE(m_core->installReason(tree.byName["r.c"]), QString("Selected Component(s) without Dependencies"));
    QCOMPARE(m_core->installReason(tree.byName["r.x"]), QString("Component(s) added as automatic dependencies"));
    // r.d is filed under resolved dependencies although r.i adds nothing to the install list.
    QCOMPARE(m_core->installReason(tree.byName["r.d"]), QString("Component(s) that have resolved Dependencies"));
    // The first reason stays: b was added as a dependency before it was resolved.
    QVERIFY(!names(m_core->orderedComponentsToInstall()).contains("r.i"));
}

void tst_DependencyResolution::calculatedOnceUntilSelectionChanges()
{
    const TreeSpec tree = buildTree(m_core.get(), { "a;checked", "b" });
    QSignalSpy about(m_core.get(), &PackageManagerCore::aboutCalculateComponentsToInstall);
    QVERIFY(m_core->calculateComponentsToInstall());
    tree.byName["b"]->setCheckState(Qt::Checked);
    // Cached: the change is not seen until the selection is said to have changed.
    QVERIFY(m_core->calculateComponentsToInstall());
    QCOMPARE(names(m_core->orderedComponentsToInstall()), QStringList { "a" });
    // The signal is sent for the cached call as well, so its count tells how often a calculation
    // was asked for, not how often one was done.
    QCOMPARE(about.count(), 2);
    m_core->componentsToInstallNeedsRecalculation();
    QVERIFY(m_core->calculateComponentsToInstall());
    QCOMPARE(names(m_core->orderedComponentsToInstall()), (QStringList { "a", "b" }));
}

void tst_DependencyResolution::uninstall_data()
{
    // The uninstalled names are written in alphabetical order, because the test sorts the result
    // before comparing. Each component in these rows is installed.
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QStringList>("uninstalled");

    // Only c is requested. d depends on it and e on d, so both go too, while f has no tie to them
    // and stays.
    QTest::newRow("dependees of dependees")
        << QStringList { "c;installed", "d;installed;checked;Dependencies=c", "e;installed;checked;Dependencies=d",
                         "f;installed;checked" }
        << QStringList { "c", "d", "e" };
    // c is 1.0, so it never met the >=2.0 that d asks for, and removing it takes nothing from d. e
    // asks for exactly 1.0 and goes with it.
    QTest::newRow("versioned dependee only when the version fits")
        << QStringList { "c;installed;Version=1.0", "d;installed;checked;Dependencies=c->=2.0",
                         "e;installed;checked;Dependencies=c-=1.0" }
        << QStringList { "c", "e" };
    QTest::newRow("cyclic dependees end")
        << QStringList { "c;installed;Dependencies=d", "d;installed;checked;Dependencies=c" }
        << QStringList { "c", "d" };
    // x was there because of c and loses its ground with it, while y rests on f, which stays.
    QTest::newRow("auto-dependency lost")
        << QStringList { "c;installed", "x;installed;checked;AutoDependOn=c", "y;installed;checked;AutoDependOn=f",
                         "f;installed;checked" }
        << QStringList { "c", "x" };
    // n replaces c and remains installed, so it still meets the automatic dependency of x on c.
    QTest::newRow("auto-dependency kept through a replacement")
        << QStringList { "c;installed", "n;installed;checked;Replaces=c", "x;installed;checked;AutoDependOn=c" }
        << QStringList { "c" };
    // The value "script" is not treated as the name of a component that could be missing, so x
    // stays.
    QTest::newRow("script auto-dependency not followed")
        << QStringList { "c;installed", "x;installed;checked;AutoDependOn=script" } << QStringList { "c" };
    QTest::newRow("nothing requested") << QStringList { "c;installed;checked" } << QStringList();
}

void tst_DependencyResolution::uninstall()
{
    QFETCH(QStringList, components);
    QFETCH(QStringList, uninstalled);

    QStringList installedNames;
    for (const QString &spec : components)
        installedNames.append(spec.section(QLatin1Char(';'), 0, 0));
    makePackageManager(installedNames);
    const TreeSpec tree = buildTree(m_core.get(), components);

    QVERIFY(m_core->calculateComponentsToUninstall());
    QStringList result = names(m_core->componentsToUninstall());
    result.sort();
    QCOMPARE(result, uninstalled);
    // Checks both directions: dependees that were checked end up unchecked, and everything outside
    // the set keeps its check.
    for (Component *component : tree.all)
        QCOMPARE(component->checkState(), uninstalled.contains(component->name()) ? Qt::Unchecked : Qt::Checked);
}

// A package-manager selection that adds and removes at once, resolved in
// the order the ready page asks: removals first.
void tst_DependencyResolution::addAndRemoveTogether_data()
{
    QTest::addColumn<QStringList>("components");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("uninstalled");
    QTest::addColumn<QString>("kept");       // a component being removed that stays, or none
    QTest::addColumn<QString>("keptReason");

    // p.b is up for removal until p.c turns out to need it. It then leaves the uninstall set and
    // appears in the install order ahead of p.c, although it is already installed.
    QTest::newRow("a new component needs one being removed")
        << QStringList { "p;installed;checked", "p.a;installed;checked", "p.b;installed",
                         "p.c;checked;Dependencies=p.b" }
        << QStringList { "p.b", "p.c" } << QStringList() << "p.b" << "Added as dependency for p.c.";
    // Removing p.b would take p.e along, but the new p.c needs p.e and through it p.b. Only p.b
    // shows up in the order, with p.e given as its reason.
    QTest::newRow("needed through an installed one that stays")
        << QStringList { "p;installed;checked", "p.b;installed", "p.e;installed;checked;Dependencies=p.b",
                         "p.c;checked;Dependencies=p.e" }
        << QStringList { "p.b", "p.c" } << QStringList() << "p.b" << "Added as dependency for p.e.";
    // The same pair without a new component that needs it: p.e alone does not hold p.b back and is
    // removed with it.
    QTest::newRow("an installed one that stays keeps nothing")
        << QStringList { "p;installed;checked", "p.b;installed", "p.e;installed;checked;Dependencies=p.b" }
        << QStringList() << QStringList { "p.b", "p.e" } << QString() << QString();
    // lib-core has to be read as a whole name, not as lib with version core, or app would not be
    // found as its dependee.
    QTest::newRow("dashed name goes with what depends on it")
        << QStringList { "lib-core;installed", "app;installed;checked;Dependencies=lib-core", "tool;installed;checked" }
        << QStringList() << QStringList { "app", "lib-core" } << QString() << QString();
    // p.y is still installed while this is resolved, but it is on its way out and so cannot bring
    // in p.x.
    QTest::newRow("automatic dependency on one being removed")
        << QStringList { "p;installed;checked", "p.y;installed", "p.n;checked", "p.x;AutoDependOn=p.y" }
        << QStringList { "p.n" } << QStringList { "p.y" } << QString() << QString();
    QTest::newRow("automatic dependency on one that stays")
        << QStringList { "p;installed;checked", "p.y;installed;checked", "p.n;checked", "p.x;AutoDependOn=p.y" }
        << QStringList { "p.n", "p.x" } << QStringList() << QString() << QString();
    // p.y is requested for removal but kept for p.n, and once kept it counts again for p.x, which
    // is therefore gained.
    QTest::newRow("automatic dependency on one kept for a new one")
        << QStringList { "p;installed;checked", "p.y;installed", "p.n;checked;Dependencies=p.y",
                         "p.x;AutoDependOn=p.y" }
        << QStringList { "p.y", "p.n", "p.x" } << QStringList() << "p.y" << "Added as dependency for p.n.";
    // p.q is not installed yet, only selected, and removals are worked out first. p.x must still
    // stay, because the same run will install p.q.
    QTest::newRow("installed automatic dependency met by what the run installs")
        << QStringList { "p;installed;checked", "p.q;checked", "p.x;installed;checked;AutoDependOn=p.q",
                         "p.z;installed" }
        << QStringList { "p.q" } << QStringList { "p.z" } << QString() << QString();
}

void tst_DependencyResolution::addAndRemoveTogether()
{
    QFETCH(QStringList, components);
    QFETCH(QStringList, order);
    QFETCH(QStringList, uninstalled);
    QFETCH(QString, kept);
    QFETCH(QString, keptReason);

    QStringList installedNames;
    for (const QString &spec : components) {
        // Only installed components go into the record here, since rows also contain new ones. The
        // spec is split so that the word must match a whole part.
        if (spec.split(QLatin1Char(';')).contains(QLatin1String("installed")))
            installedNames.append(spec.section(QLatin1Char(';'), 0, 0));
    }
    makePackageManager(installedNames);
    const TreeSpec tree = buildTree(m_core.get(), components);

    QVERIFY(m_core->calculateComponentsToUninstall());
    QVERIFY2(m_core->calculateComponentsToInstall(), qPrintable(m_core->componentsToInstallError()));
    QCOMPARE(names(m_core->orderedComponentsToInstall()), order);
    // Read only after the install calculation, which can take components back out of the uninstall
    // set.
    QStringList removed = names(m_core->componentsToUninstall());
    removed.sort();
    QCOMPARE(removed, uninstalled);
    // Being kept has to show in all three places: the check state, the withdrawn request, and the
    // reason naming who needs it.
    if (!kept.isEmpty()) {
        Component *component = tree.byName.value(kept);
        QCOMPARE(component->checkState(), Qt::Checked);
        QVERIFY(!component->uninstallationRequested());
        QCOMPARE(m_core->installReason(component), keptReason);
    }
}

void tst_DependencyResolution::restoreCheckState()
{
    // b is not selected, so its check comes from the calculation alone and is what restoring has
    // to undo.
    const TreeSpec tree = buildTree(m_core.get(), { "a;checked;Dependencies=b", "b", "c" });
    QVERIFY(m_core->calculateComponentsToInstall());
    QCOMPARE(tree.byName["b"]->checkState(), Qt::Checked);
    m_core->restoreCheckState();
    QCOMPARE(tree.byName["b"]->checkState(), Qt::Unchecked);

    // Two calculations: the later record counts.
    QVERIFY(m_core->calculateComponentsToInstall());
    // The calculation just made has checked b for a, so b is already checked when the next one
    // records the states. Restoring goes back to that point, not to the unchecked b from before
    // both.
    tree.byName["a"]->setCheckState(Qt::Unchecked);
    tree.byName["c"]->setCheckState(Qt::Checked);
    m_core->componentsToInstallNeedsRecalculation();
    QVERIFY(m_core->calculateComponentsToInstall());
    m_core->restoreCheckState();
    QCOMPARE(tree.byName["b"]->checkState(), Qt::Checked);
    // Restoring twice changes nothing more.
    tree.byName["b"]->setCheckState(Qt::Unchecked);
    m_core->restoreCheckState();
    QCOMPARE(tree.byName["b"]->checkState(), Qt::Unchecked);
}

// e depends on c and on d, d on c: e is reached as a dependee of c and again
// through d. Putting the states back must leave e checked, as it was.
void tst_DependencyResolution::restoreAfterDependeesReachedTwice()
{
    const QStringList components { "c;installed", "d;installed;checked;Dependencies=c",
                                   "e;installed;checked;Dependencies=c, d",
                                   "x;installed;checked;AutoDependOn=c" };
    makePackageManager({ "c", "d", "e", "x" });
    const TreeSpec tree = buildTree(m_core.get(), components);
    QVERIFY(m_core->calculateComponentsToUninstall());
    // c, d, e and x: e counts once although it is reached by two paths.
    QCOMPARE(m_core->componentsToUninstall().size(), 4);
    m_core->restoreCheckState();
    // c was unchecked before the calculation, so putting the states back leaves the removal
    // request standing.
    QCOMPARE(tree.byName["c"]->checkState(), Qt::Unchecked);
    QCOMPARE(tree.byName["d"]->checkState(), Qt::Checked);
    QCOMPARE(tree.byName["e"]->checkState(), Qt::Checked);
    QCOMPARE(tree.byName["x"]->checkState(), Qt::Checked);
}

// A chain far deeper than a call stack would hold.
void tst_DependencyResolution::longChainsResolve()
{
    const int length = 200000;
    QStringList specs;
    specs.reserve(length);
    // Only n0 is checked, so each of the others has to be pulled in by the one before it.
    specs.append(QStringLiteral("n0;checked;Dependencies=n1"));
    // Stops one short of the last component, which is added below without a dependency and ends
    // the chain.
    for (int i = 1; i < length - 1; ++i)
        specs.append(QStringLiteral("n%1;Dependencies=n%2").arg(i).arg(i + 1));
    specs.append(QStringLiteral("n%1").arg(length - 1));
    const TreeSpec tree = buildTree(m_core.get(), specs);
    QVERIFY(m_core->calculateComponentsToInstall());
    const QList<Component *> order = m_core->orderedComponentsToInstall();
    QCOMPARE(order.size(), length);
    // The order is the reverse of the list: n199999 needs nothing and comes first, n0 needs all
    // the others and comes last.
    QCOMPARE(order.first()->name(), QString("n%1").arg(length - 1));
    QCOMPARE(order.last()->name(), QString("n0"));
}

QTEST_MAIN(tst_DependencyResolution)

#include "tst_dependencyresolution.moc"

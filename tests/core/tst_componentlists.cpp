/*
 * Builds a small component tree in a PackageManagerCore and compares the core's lists, lookups,
 * sums and script objects with it. initTestCase() runs once, and a failure there keeps the tests
 * from running; init() then makes a fresh core and tree for every test row, and cleanup() destroys
 * them. The core owns the tree, so the raw pointers in the class only borrow, and they dangle once
 * a test deletes a component or resets the core. QtTest calls a _data() function before init(), so
 * the rows hold plain values and cannot refer to the core.
 */
#include "component.h"
#include "componenttree.h"
#include "corefixture.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "scriptengine.h"

#include <QtTest>

#include <QPointer>
#include <QSignalSpy>

#include <memory>

using Vireo::Component;
using Vireo::PackageManagerCore;

// The core's component lists and queries: lookup by name and version, the
// version requirement test, dependees, sizes, and what scripts see of them.
//   app (1.0)          app-extra (2.0)        lib (2.0)
//     app.sub (1.5)
class tst_ComponentLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void versionMatches_data();
    void versionMatches();
    void componentByName_data();
    void componentByName();
    void componentByNameFollowsTreeChanges_data();
    void componentByNameFollowsTreeChanges();
    void listsAndOrder();
    void dependees();
    void requiredDiskSpace_data();
    void requiredDiskSpace();
    void scriptsSeeComponents();
    void languageChangeRetranslatesScripts();
    void componentsGoWithTheCore();

private:
    // Declared ahead of m_core, so the core is destroyed first and the fixture outlives it.
    CoreFixture m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    // The four pointers are borrowed from the tree below m_core and are set again by each init().
    Component *m_app = nullptr;
    Component *m_sub = nullptr;
    Component *m_dashed = nullptr;
    Component *m_lib = nullptr;
};

void tst_ComponentLists::initTestCase()
{
    QVERIFY(m_fixture.isValid());
}

// The order of the root calls matters, because listsAndOrder() and the script indexes expect app,
// app-extra, lib. The dash in app-extra is deliberate: the lookup also uses a dash to part a name
// from a version requirement.
void tst_ComponentLists::init()
{
    m_core.reset(m_fixture.newCore());
    m_app = newComponent(m_core.get(), QStringLiteral("app"), { { "Version", "1.0" } });
    m_sub = newComponent(m_core.get(), QStringLiteral("app.sub"), { { "Version", "1.5" } });
    m_app->appendComponent(m_sub);
    m_dashed = newComponent(m_core.get(), QStringLiteral("app-extra"), { { "Version", "2.0" } });
    m_lib = newComponent(m_core.get(), QStringLiteral("lib"), { { "Version", "2.0" } });
    m_core->appendRootComponent(m_app);
    m_core->appendRootComponent(m_dashed);
    m_core->appendRootComponent(m_lib);
}

// QtTest calls this after a failed test as well, so no component reaches the next row.
void tst_ComponentLists::cleanup()
{
    m_core.reset();
}

void tst_ComponentLists::versionMatches_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("requirement");
    QTest::addColumn<bool>("matches");

    QTest::newRow("same text") << "1.0" << "1.0" << true;
    // Without an operator the requirement is compared as text, so 1.0 and 1.0.0 differ although
    // they could count as the same version.
    QTest::newRow("text, not version, equality") << "1.0" << "1.0.0" << false;
    QTest::newRow("explicit equal") << "1.0" << "=1.0" << true;
    QTest::newRow("at least, newer") << "1.0" << ">=0.9" << true;
    QTest::newRow("at least, same") << "1.0" << ">=1.0" << true;
    QTest::newRow("at least, older") << "0.8" << ">=0.9" << false;
    QTest::newRow("below, same") << "1.0" << "<1.0" << false;
    QTest::newRow("below, older") << "0.9" << "<1.0" << true;
    QTest::newRow("at most, same text") << "1.0" << "<=1.0" << true;
    // As numbers, 10 is above 9 in the second part; compared as text, "1.10" would sort before
    // "1.9" and the row would fail.
    QTest::newRow("above, numeric order") << "1.10" << ">1.9" << true;
    // With both signs a version on either side will do: 2.0 is above 1.0 and matches, while 1.0
    // against itself in the next row does not.
    QTest::newRow("both directions") << "2.0" << "<>1.0" << true;
    QTest::newRow("both directions, equal") << "1.0" << "<>1.0" << false;
    // An operator with nothing after it, like an empty requirement, is a mismatch and not a
    // requirement that everything meets.
    QTest::newRow("operator only") << "1.0" << ">=" << false;
    QTest::newRow("empty requirement") << "1.0" << "" << false;
}

void tst_ComponentLists::versionMatches()
{
    QFETCH(QString, version);
    QFETCH(QString, requirement);
    QFETCH(bool, matches);
    QCOMPARE(PackageManagerCore::versionMatches(version, requirement), matches);
    // Scripts reach the same test.
    Vireo::ScriptEngine engine(m_core.get());
    // Both texts are pasted between single quotes, so a row must not contain a quote. The
    // two-argument arg() fills both places in one pass.
    const QScriptValue result = evaluateScript(&engine, QStringLiteral("installer.versionMatches('%1', '%2')")
                                                            .arg(version, requirement));
    QCOMPARE(result.toBool(), matches);
}

void tst_ComponentLists::componentByName_data()
{
    QTest::addColumn<QString>("name");
    // The name of the component that must be found; empty means that the lookup returns null.
    QTest::addColumn<QString>("found");

    QTest::newRow("root") << "app" << "app";
    QTest::newRow("child") << "app.sub" << "app.sub";
    // The whole text is tried as a name before it is split, otherwise this would look for app with
    // the requirement "extra".
    QTest::newRow("name with a dash") << "app-extra" << "app-extra";
    // Nothing follows the dash, so there is no requirement and lib is found whatever its version.
    QTest::newRow("dash and nothing") << "lib-" << "lib";
    // Splits into lib and ">=1.0", which version 2.0 meets; "<1.0" in the next row is not met, and
    // the result is null although the name exists.
    QTest::newRow("requirement met") << "lib->=1.0" << "lib";
    QTest::newRow("requirement not met") << "lib-<1.0" << "";
    QTest::newRow("exact version") << "app.sub-1.5" << "app.sub";
    // No component has this whole name, and the split comes at the first dash: app with the
    // requirement "extra-2.0", which its version 1.0 does not meet.
    QTest::newRow("dashed name with version") << "app-extra-2.0" << "";
    QTest::newRow("dash splits to the first") << "app-1.0" << "app";
    // The requirement is the bare ">=", which versionMatches() turns down, so this differs from
    // "lib-" above.
    QTest::newRow("operator without version") << "lib->=" << "";
    QTest::newRow("unknown") << "nothing" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("case differs") << "App" << "";
}

void tst_ComponentLists::componentByName()
{
    QFETCH(QString, name);
    QFETCH(QString, found);
    Component *component = m_core->componentByName(name);
    // A null result becomes a null QString, which compares equal to the empty text of the rows.
    QCOMPARE(component ? component->name() : QString(), found);
}

// Each change comes after a lookup, so that an index made before it and not
// made again would give the old answer.
void tst_ComponentLists::componentByNameFollowsTreeChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("name");
    // The version of the component found; empty for none.
    QTest::addColumn<QString>("version");

    QTest::newRow("child added later") << "add child" << "app.late" << "0.7";
    QTest::newRow("child removed") << "remove child" << "app.sub" << "";
    QTest::newRow("child replaced") << "replace child" << "app.sub" << "2.5";
    QTest::newRow("earlier namesake added") << "add namesake" << "lib" << "3.0";
    // The lib under app is met first, but its 3.0 is not below 3.0, so the search must go on to
    // the root lib with 2.0 and not give up at the first namesake.
    QTest::newRow("requirement passes the namesake") << "add namesake" << "lib-<3.0" << "2.0";
    QTest::newRow("renamed, new name") << "rename" << "core" << "2.0";
    QTest::newRow("renamed, old name") << "rename" << "lib" << "";
    QTest::newRow("tree rebuilt, new root") << "rebuild" << "lib" << "4.0";
    QTest::newRow("tree rebuilt, old child") << "rebuild" << "app.sub" << "";
    QTest::newRow("root added later") << "add root" << "late" << "0.9";
}

// Looks names up, changes the tree in the way the row asks for, and looks again. The version, not
// the pointer, identifies the result, since several components can share the name lib.
void tst_ComponentLists::componentByNameFollowsTreeChanges()
{
    QFETCH(QString, change);
    QFETCH(QString, name);
    QFETCH(QString, version);

    QCOMPARE(m_core->componentByName(QStringLiteral("app.sub")), m_sub);
    QCOMPARE(m_core->componentByName(QStringLiteral("lib")), m_lib);
    // The result does not matter. For a name not there yet, such as app.late, this gives a
    // remembered miss the chance to go stale.
    m_core->componentByName(name);

    if (change == QLatin1String("add child")) {
        m_sub->appendComponent(newComponent(m_core.get(), QStringLiteral("app.late"), { { "Version", "0.7" } }));
    } else if (change == QLatin1String("remove child")) {
        // The child is deleted without first being taken out of app, so its destruction alone must
        // end its place in the tree and the lookup.
        delete m_sub;
    } else if (change == QLatin1String("replace child")) {
        // Made before the old one goes, so that it cannot take its address.
        Component *fresh = newComponent(m_core.get(), QStringLiteral("app.sub"), { { "Version", "2.5" } });
        delete m_sub;
        m_app->appendComponent(fresh);
    } else if (change == QLatin1String("add namesake")) {
        // The search meets app's children before the root lib.
        m_app->appendComponent(newComponent(m_core.get(), QStringLiteral("lib"), { { "Version", "3.0" } }));
    } else if (change == QLatin1String("rename")) {
        // The tree keeps its shape here and only a value changes, so the lookup has to follow
        // writes to Name as well.
        m_lib->setValue(QStringLiteral("Name"), QStringLiteral("core"));
    } else if (change == QLatin1String("rebuild")) {
        // Not yet part of the tree, so the clearing on the next line leaves it usable as the new
        // root.
        Component *fresh = newComponent(m_core.get(), QStringLiteral("lib"), { { "Version", "4.0" } });
        Vireo::PackageManagerCorePrivate::get(m_core.get())->clearAllComponentLists();
        m_core->appendRootComponent(fresh);
    } else if (change == QLatin1String("add root")) {
        m_core->appendRootComponent(newComponent(m_core.get(), QStringLiteral("late"), { { "Version", "0.9" } }));
    } else {
        // Stops a misspelt row, which would otherwise change nothing and test only the starting
        // tree.
        QFAIL("unknown change");
    }
    // Some of these components may be gone after the change, so the stale addresses are dropped
    // before anything can use them.
    m_app = m_sub = m_dashed = m_lib = nullptr;

    Component *found = m_core->componentByName(name);
    QCOMPARE(found ? found->value(QStringLiteral("Version")) : QString(), version);
    if (found)
        QVERIFY(m_core->availableComponents().contains(found));
}

// Pins the order of the lists and the empty answers of a core that has nothing to update, install
// or remove.
void tst_ComponentLists::listsAndOrder()
{
    // Made after init() has added its three roots, so the count covers only the one added below.
    QSignalSpy added(m_core.get(), &PackageManagerCore::componentAdded);
    Component *late = newComponent(m_core.get(), QStringLiteral("late"));
    m_core->appendRootComponent(late);
    QCOMPARE(added.count(), 1);
    QCOMPARE(m_core->rootComponents(), (QList<Component *>{ m_app, m_dashed, m_lib, late }));
    // All roots come first and the child last. The search by name goes another way and meets app's
    // children before the later roots.
    QCOMPARE(m_core->availableComponents(), (QList<Component *>{ m_app, m_dashed, m_lib, late, m_sub }));
    QCOMPARE(m_core->updaterComponentCount(), 0);
    QVERIFY(m_core->updaterComponents().isEmpty());
    QVERIFY(m_core->orderedComponentsToInstall().isEmpty());
    QVERIFY(m_core->componentsToUninstall().isEmpty());
    QCOMPARE(m_core->requiredTemporaryDiskSpace(), quint64(0));

    // The updater's lists are its own: the tree is not one of them.
    m_core->setUpdater();
    QVERIFY(m_core->availableComponents().isEmpty());
    // The lookup follows the mode too: app was added as a root in init(), yet it is not found once
    // the core is an updater.
    QCOMPARE(m_core->componentByName(QStringLiteral("app")), nullptr);
}

// The reverse question to a dependency list: which components name this one, with a requirement
// that its version meets.
void tst_ComponentLists::dependees()
{
    Component *user = newComponent(m_core.get(), QStringLiteral("user"),
                                   { { "Dependencies", "lib, app.sub->=1.0, lib-2.0" } });
    // lib has version 2.0, which is not below 2.0, so this component must not appear among the
    // dependees of lib.
    Component *other = newComponent(m_core.get(), QStringLiteral("other"), { { "Dependencies", "lib-<2.0" } });
    // A dashed name is a whole name first, as in the lookup.
    Component *plugin = newComponent(m_core.get(), QStringLiteral("plugin"), { { "Dependencies", "app-extra" } });
    m_core->appendRootComponent(user);
    m_core->appendRootComponent(other);
    m_core->appendRootComponent(plugin);

    // Named twice, listed twice.
    QCOMPARE(m_core->dependees(m_lib), (QList<Component *>{ user, user }));
    QCOMPARE(m_core->dependees(m_sub), QList<Component *>{ user });
    // Neither "app.sub" nor "app-extra" counts as a dependency on app, though both begin with its
    // name.
    QVERIFY(m_core->dependees(m_app).isEmpty());
    QCOMPARE(m_core->dependees(m_dashed), QList<Component *>{ plugin });
    QVERIFY(m_core->dependees(nullptr).isEmpty());
}

void tst_ComponentLists::requiredDiskSpace_data()
{
    QTest::addColumn<bool>("packageManager");
    // Read by the test only in the package manager rows.
    QTest::addColumn<bool>("updateOfInstalled");
    QTest::addColumn<quint64>("expected");

    // app 1000 (installed, checked), app.sub 100 (checked), lib 10 (checked), app-extra 1 (unchecked).
    QTest::newRow("installer") << false << false << quint64(1110);
    // The installed app needs no new space, which leaves 100 + 10. With an update it is counted
    // again, so the next row is back at 1000 + 100 + 10.
    QTest::newRow("package manager") << true << false << quint64(110);
    QTest::newRow("package manager, update of the installed") << true << true << quint64(1110);
}

// Each size is a different power of ten, so the digits of a wrong sum show which component was
// counted or left out. The column sum for app is 1000 + 100 in every row, since lib and app-extra
// are not below it.
void tst_ComponentLists::requiredDiskSpace()
{
    QFETCH(bool, packageManager);
    QFETCH(bool, updateOfInstalled);
    QFETCH(quint64, expected);

    m_app->setValue(QStringLiteral("UncompressedSize"), QStringLiteral("1000"));
    m_sub->setValue(QStringLiteral("UncompressedSize"), QStringLiteral("100"));
    m_lib->setValue(QStringLiteral("UncompressedSize"), QStringLiteral("10"));
    m_dashed->setValue(QStringLiteral("UncompressedSize"), QStringLiteral("1"));
    for (Component *component : { m_app, m_sub, m_lib })
        component->setCheckState(Qt::Checked);
    // Otherwise the core stays as newCore() made it, which the rows call the installer.
    if (packageManager) {
        m_core->setPackageManager();
        m_app->setInstalled();
        m_app->setUpdateAvailable(updateOfInstalled);
    }
    QCOMPARE(m_core->requiredDiskSpace(), expected);
    // The size column still shows the checked part of each subtree.
    QCOMPARE(m_app->value(QStringLiteral("UncompressedSizeSum")), QStringLiteral("1100"));
}

void tst_ComponentLists::scriptsSeeComponents()
{
    m_sub->setValue(QStringLiteral("DisplayName"), QStringLiteral("Sub"));
    Vireo::ScriptEngine engine(m_core.get());
    QCOMPARE(evaluateScript(&engine, QStringLiteral("installer.componentByName('app-extra').name")).toString(),
             QStringLiteral("app-extra"));
    QCOMPARE(evaluateScript(&engine, QStringLiteral("installer.componentByName('app.sub').displayName")).toString(),
             QStringLiteral("Sub"));
    // A miss reaches the script as null, which isNull() tells apart from undefined.
    QVERIFY(evaluateScript(&engine, QStringLiteral("installer.componentByName('none')")).isNull());
    // The array follows availableComponents(): app, app-extra and lib, then the child app.sub at
    // index 3.
    QCOMPARE(evaluateScript(&engine, QStringLiteral("installer.components.length")).toInt32(), 4);
    QCOMPARE(evaluateScript(&engine, QStringLiteral("installer.components[3].name")).toString(),
             QStringLiteral("app.sub"));

    // The entries that take a component accept one from a script.
    const QString call = QStringLiteral(
        "var text = 'none'; try { text = String(installer.addWizardPage(installer.componentByName('app'), 'Form',"
        " Vireo.TargetDirectory)) + String(installer.removeWizardPageItem(null, 'Form')); }"
        " catch (e) { text = e.message; } text");
    // Each call returns false, as app has no form named Form and the second is given null. An
    // argument the engine could not convert would throw instead, and its message would stand here.
    QCOMPARE(evaluateScript(&engine, call).toString(), QStringLiteral("falsefalse"));
    QSignalSpy validators(m_core.get(), &PackageManagerCore::setValidatorForCustomPageRequested);
    evaluateScript(&engine, QStringLiteral("installer.setValidatorForCustomPage(installer.componentByName('lib'),"
                                           " 'Page', 'check')"));
    QCOMPARE(validators.count(), 1);
    // The signal must carry the very component the script looked up, not a copy or a wrapper.
    QCOMPARE(validators.first().at(0).value<Component *>(), m_lib);

    // Paths for uninstallation come back as [path, wipe] pairs.
    QCOMPARE(evaluateScript(&engine, QStringLiteral("var c = installer.componentByName('lib');"
                                                    " c.registerPathForUninstallation('/x', true);"
                                                    " c.registerPathForUninstallation('/y');"
                                                    " var p = c.pathesForUninstallation();"
                                                    " p.length + ':' + p[0][0] + p[0][1] + p[1][0] + p[1][1]"))
                 .toString(), QStringLiteral("2:/xtrue/yfalse"));

    // A set of names goes in as an array.
    m_lib->setValue(QStringLiteral("AutoDependOn"), QStringLiteral("x, y"));
    // True needs every name in AutoDependOn to be in the array, in whatever order; with y alone, x
    // is missing and the answer is false.
    QCOMPARE(evaluateScript(&engine, QStringLiteral("installer.componentByName('lib').isAutoDependOn(['y', 'x'])"))
                 .toBool(), true);
    QCOMPARE(evaluateScript(&engine, QStringLiteral("installer.componentByName('lib').isAutoDependOn(['y'])"))
                 .toBool(), false);
    QVERIFY(!engine.hasUncaughtException());
}

// The script's hook adds one to Calls, starting from 0, so the value tells how often it has run.
void tst_ComponentLists::languageChangeRetranslatesScripts()
{
    const QString path = m_fixture.filePath(QStringLiteral("retranslate.qs"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("function Component() {}\n"
               "Component.prototype.retranslateUi = function() {\n"
               "    component.setValue('Calls', String(Number(component.value('Calls', '0')) + 1)); };\n");
    // Closing writes out the buffered text, which the evaluation below reads back through the
    // path.
    file.close();
    m_sub->evaluateComponentScript(path);
    // Evaluating the script already runs the hook once; the language change must then add exactly
    // one more.
    QCOMPARE(m_sub->value(QStringLiteral("Calls")), QStringLiteral("1"));
    m_core->languageChanged();
    QCOMPARE(m_sub->value(QStringLiteral("Calls")), QStringLiteral("2"));
}

// QPointer turns null when its object is destroyed, so it shows that the core takes down both a
// root and a child nested below it. The later reset in cleanup() finds an empty pointer and does
// nothing.
void tst_ComponentLists::componentsGoWithTheCore()
{
    QPointer<Component> root(m_app);
    QPointer<Component> child(m_sub);
    m_core.reset();
    QVERIFY(root.isNull());
    QVERIFY(child.isNull());
}

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(tst_ComponentLists)
#include "tst_componentlists.moc"

/*
 * Exercises a component through its string values and checks what follows from them: states, model
 * data, tree order, sizes, dependencies and answers from scripts. The fixture lasts for the whole
 * run, while each test function and data row gets a new core. Components are either held by the
 * test itself or, when they need a script, appended to the core. Virtual visibility and the
 * virtual font are static settings, shared by all cores, and updater mode changes several answers,
 * so tests switch to it last.
 */
#include "component.h"
#include "componenttree.h"
#include "corefixture.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"

#include <QtTest>

#include <QFont>
#include <QSignalSpy>

#include <memory>

using Vireo::Component;
using Vireo::ComponentModelHelper;
using Vireo::PackageManagerCore;
using Values = QHash<QString, QString>;

// The test data columns need the type registered. The alias is needed as well, since the comma in
// QHash<QString, QString> would split the macro's argument.
Q_DECLARE_METATYPE(Values)

// A component's values, states, tree links, model data and script tests.
class tst_Component : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void states_data();
    void states();
    void valueChangesAndVariables();
    void modelRolesFollowValues();
    void flagSetters();

    void treeLinks();
    void descendantsAndVisibleChildren();
    void childrenSortedByPriority();
    void uncompressedSizeCountsCheckedPart();

    void downloadableArchivesCarryTheVersion();
    void stopProcessRequestsAndUninstallPaths();

    void dependencies_data();
    void dependencies();
    void defaultAndAutoDependOnFromScript_data();
    void defaultAndAutoDependOnFromScript();
    void scriptErrorsBecomeABoxAndFalse();
    void autoDependOnNeedsEveryName();

private:
    Component *scripted(const QString &name, const Values &values, const QString &scriptBody);

    // Declared before the core, so it is destroyed after it and the core never outlives the
    // fixture that made it.
    CoreFixture m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    // Gives each script its own file name, script1.qs, script2.qs and so on, so a second script in
    // one test does not overwrite the first.
    int m_scriptCount = 0;
};

void tst_Component::initTestCase()
{
    QVERIFY(m_fixture.isValid());
}

void tst_Component::init()
{
    // Runs before each data row too, so updater mode or a value set by one row does not reach the
    // next.
    m_core.reset(m_fixture.newCore());
}

void tst_Component::cleanup()
{
    m_core.reset();
    // The setting is static and would survive the core. Resetting it here also covers a test that
    // failed halfway.
    PackageManagerCore::setVirtualComponentsVisible(false);
}

// A root component of the core whose script has the given body in its constructor's prototype.
Component *tst_Component::scripted(const QString &name, const Values &values, const QString &scriptBody)
{
    Component *component = newComponent(m_core.get(), name, values);
    m_core->appendRootComponent(component);
    const QString path = m_fixture.filePath(QStringLiteral("script%1.qs").arg(++m_scriptCount));
    QFile file(path);
    // Callers check for null, so a script that could not be written fails the test and is not
    // taken for one without functions.
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    // The empty constructor comes first because the body assigns to Component.prototype, which has
    // to exist by then.
    file.write(QStringLiteral("function Component() {}\n%1\n").arg(scriptBody).toUtf8());
    // The text has to be on disk before the component evaluates the file by its path.
    file.close();
    component->evaluateComponentScript(path);
    return component;
}

void tst_Component::states_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<bool>("isVirtual");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("uninstalled");
    QTest::addColumn<bool>("isDefault");

    // The rows show two ways of comparing. The flags "Virtual", "ForcedInstallation" and "Default"
    // take "true" in any case, and "yes" does not count, while "CurrentState" must match exactly.
    QTest::newRow("nothing set") << Values() << false << false << false << false << false;
    QTest::newRow("virtual in capitals") << Values{ { "Virtual", "TRUE" } } << true << false << false << false
                                         << false;
    // Being virtual wins over the stored default, so such a component is not preselected by its
    // own value.
    QTest::newRow("virtual default is no default") << Values{ { "Virtual", "true" }, { "Default", "true" } }
                                                   << true << false << false << false << false;
    QTest::newRow("forced") << Values{ { "ForcedInstallation", "True" } } << false << true << false << false
                            << false;
    QTest::newRow("installed") << Values{ { "CurrentState", "Installed" } } << false << false << true << false
                               << false;
    QTest::newRow("installed in lower case") << Values{ { "CurrentState", "installed" } } << false << false << false
                                             << false << false;
    QTest::newRow("uninstalled") << Values{ { "CurrentState", "Uninstalled" } } << false << false << false << true
                                 << false;
    QTest::newRow("default in capitals") << Values{ { "Default", "TRUE" } } << false << false << false << false
                                         << true;
    QTest::newRow("default yes") << Values{ { "Default", "yes" } } << false << false << false << false << false;
}

void tst_Component::states()
{
    QFETCH(Values, values);
    QFETCH(bool, isVirtual);
    QFETCH(bool, forced);
    QFETCH(bool, installed);
    QFETCH(bool, uninstalled);
    QFETCH(bool, isDefault);

    const std::unique_ptr<Component> component(newComponent(m_core.get(), QStringLiteral("a"), values));
    QCOMPARE(component->isVirtual(), isVirtual);
    QCOMPARE(component->forcedInstallation(), forced);
    QCOMPARE(component->isInstalled(), installed);
    QCOMPARE(component->isUninstalled(), uninstalled);
    QCOMPARE(component->isDefault(), isDefault);
    // "Default" is always answered, never the stored text.
    QCOMPARE(component->value(QStringLiteral("Default")), isDefault ? QStringLiteral("true") : QStringLiteral("false"));

    // Requests follow the check state and the install state.
    QVERIFY(!component->installationRequested());
    // The component starts unchecked. An installed one without a check is a request to remove it;
    // one that is not installed asks for nothing.
    QCOMPARE(component->uninstallationRequested(), installed);
    component->setCheckState(Qt::Checked);
    QVERIFY(component->isSelected());
    // A check on an installed component keeps it as it is, so neither installing nor removing is
    // requested. On one that is not installed the check asks for installation.
    QCOMPARE(component->installationRequested(), !installed);
    QVERIFY(!component->uninstallationRequested());
    QVERIFY(!component->updateRequested());
    // The check alone is no update request; an available update has to be known as well.
    component->setUpdateAvailable(true);
    QVERIFY(component->updateRequested());
    QVERIFY(component->componentChangeRequested());

    // In updater mode a missing check means only that the update is not wanted. The row
    // "installed", which asked for removal when unchecked above, no longer does.
    m_core->setUpdater();
    component->setCheckState(Qt::Unchecked);
    QVERIFY(!component->uninstallationRequested());
}

void tst_Component::valueChangesAndVariables()
{
    // The core's value has to exist before the component's text refers to it, since the signal
    // checked below already carries the replaced text.
    m_core->setValue(QStringLiteral("Where"), QStringLiteral("/opt/x"));
    const std::unique_ptr<Component> component(newComponent(m_core.get(), QStringLiteral("a")));
    // Attached after the component was made, so the values given at creation are not counted.
    QSignalSpy changes(component.get(), &Component::valueChanged);

    component->setValue(QStringLiteral("Path"), QStringLiteral("@Where@/bin"));
    QCOMPARE(component->value(QStringLiteral("Path")), QStringLiteral("/opt/x/bin"));
    QCOMPARE(changes.count(), 1);
    // Argument 1 is the new value, and it holds the text after replacement and not "@Where@/bin".
    QCOMPARE(changes.first().at(1).toString(), QStringLiteral("/opt/x/bin"));

    // The same text after replacement is no change.
    component->setValue(QStringLiteral("Path"), QStringLiteral("/opt/x/bin"));
    QCOMPARE(changes.count(), 1);
    // An empty text over an absent key stores nothing.
    component->setValue(QStringLiteral("Absent"), QString());
    QCOMPARE(changes.count(), 1);
    // The key is still absent, so the caller's fallback is returned. A stored empty text would
    // have hidden it.
    QCOMPARE(component->value(QStringLiteral("Absent"), QStringLiteral("fallback")), QStringLiteral("fallback"));
    QVERIFY(component->value(QStringLiteral("Absent")).isEmpty());

    // The name is an ordinary value, so writing the key is enough to rename the component.
    component->setValue(QStringLiteral("Name"), QStringLiteral("b"));
    QCOMPARE(component->name(), QStringLiteral("b"));
    component->setInstalled();
    QCOMPARE(component->value(QStringLiteral("CurrentState")), QStringLiteral("Installed"));
    component->setUninstalled();
    QVERIFY(component->isUninstalled());
}

void tst_Component::modelRolesFollowValues()
{
    QFont font;
    font.setItalic(true);
    // Set before the component is made and turned virtual, so that the font is there to be taken
    // over.
    PackageManagerCore::setVirtualComponentsFont(font);
    const std::unique_ptr<Component> component(newComponent(m_core.get(), QStringLiteral("a")));
    QCOMPARE(component->checkState(), Qt::Unchecked);
    // 49 is selectable (1), checkable (16) and enabled (32) added up, the flags a new component
    // starts with.
    QCOMPARE(int(component->flags()), 49);

    component->setValue(QStringLiteral("DisplayName"), QStringLiteral("Shown"));
    component->setValue(QStringLiteral("Description"), QStringLiteral("About"));
    component->setValue(QStringLiteral("DisplayVersion"), QStringLiteral("1.0"));
    component->setValue(QStringLiteral("RemoteDisplayVersion"), QStringLiteral("2.0"));
    component->setValue(QStringLiteral("ReleaseDate"), QStringLiteral("2026-01-02"));
    // The display name answers both the display and the edit role, so views and editors show the
    // same text.
    QCOMPARE(component->data(Qt::DisplayRole).toString(), QStringLiteral("Shown"));
    QCOMPARE(component->data(Qt::EditRole).toString(), QStringLiteral("Shown"));
    QCOMPARE(component->displayName(), QStringLiteral("Shown"));
    QCOMPARE(component->data(ComponentModelHelper::LocalDisplayVersionRole).toString(), QStringLiteral("1.0"));
    QCOMPARE(component->data(ComponentModelHelper::RemoteDisplayVersionRole).toString(), QStringLiteral("2.0"));
    QCOMPARE(component->data(ComponentModelHelper::ReleaseDateRole).toString(), QStringLiteral("2026-01-02"));
    QCOMPARE(component->data(Qt::ToolTipRole).toString(), QStringLiteral("<html><body>About</body></html>"));
    // As long as the component was never virtual there is no font of its own, and a view uses its
    // default.
    QVERIFY(!component->data(Qt::FontRole).isValid());

    component->setValue(QStringLiteral("Virtual"), QStringLiteral("True"));
    QCOMPARE(component->data(Qt::FontRole).value<QFont>(), font);
    // Becoming non-virtual keeps the font.
    component->setValue(QStringLiteral("Virtual"), QStringLiteral("false"));
    QVERIFY(component->data(Qt::FontRole).isValid());

    m_core->setUpdater();
    component->setValue(QStringLiteral("UpdateText"), QStringLiteral("Fixes"));
    // In updater mode the update text is joined to the description with two breaks, and the html
    // and body tags around the plain description are gone.
    QCOMPARE(component->data(Qt::ToolTipRole).toString(), QStringLiteral("About<br><br>Update Info: Fixes"));
    // A role that nobody has set gives an invalid value, not an empty text.
    QVERIFY(!component->data(12345).isValid());
}

void tst_Component::flagSetters()
{
    const std::unique_ptr<Component> component(newComponent(m_core.get(), QStringLiteral("a")));
    component->setEnabled(false);
    QVERIFY(!component->isEnabled());
    // Without enabled (32), 49 drops to 17.
    QCOMPARE(int(component->flags()), 17);
    component->setCheckable(false);
    QVERIFY(!component->isCheckable());
    component->setTristate(true);
    QVERIFY(component->isTristate());
    component->setSelectable(false);
    // From 17 the steps take away checkable (16) and selectable (1) and add tristate (64), which
    // leaves 64. Each setter must touch its own bit only, or the sum would differ.
    QCOMPARE(int(component->flags()), 64);
    component->setCheckable(true);
    component->setEnabled(true);
    component->setTristate(false);
    component->setSelectable(true);
    // Setting them back in another order gives the starting value again, so no setter depends on
    // the state of the others.
    QCOMPARE(int(component->flags()), 49);
    // The script property "enabled" is the flag.
    QCOMPARE(component->property("enabled").toBool(), true);
}

void tst_Component::treeLinks()
{
    const std::unique_ptr<Component> first(newComponent(m_core.get(), QStringLiteral("p1")));
    const std::unique_ptr<Component> second(newComponent(m_core.get(), QStringLiteral("p2")));
    Component *child = newComponent(m_core.get(), QStringLiteral("c"));
    // Appending sets the parent link and, as this child is not virtual, turns the parent tristate
    // so that it can show a partly checked subtree.
    first->appendComponent(child);
    QCOMPARE(child->parentComponent(), first.get());
    QVERIFY(first->isTristate());

    // Appending again to the same parent keeps it there once.
    first->appendComponent(child);
    QCOMPARE(first->childComponents(Component::DirectChildren).count(child), 1);

    // Appending to another parent moves it.
    second->appendComponent(child);
    // The move has to clear both sides: the old parent loses the child from its list and from its
    // count, or the child would appear in two places of the tree.
    QCOMPARE(child->parentComponent(), second.get());
    QVERIFY(first->childComponents(Component::DirectChildren).isEmpty());
    QCOMPARE(first->childCount(), 0);

    // A parent with only virtual children is not tristate.
    const std::unique_ptr<Component> onlyVirtual(newComponent(m_core.get(), QStringLiteral("v")));
    onlyVirtual->appendComponent(newComponent(m_core.get(), QStringLiteral("v.x"), { { "Virtual", "true" } }));
    // Virtual children are hidden by default, so a partial state would have nothing visible to
    // explain it.
    QVERIFY(!onlyVirtual->isTristate());

    // A deleted child leaves its parent's lists.
    delete child;
    QVERIFY(second->childComponents(Component::DirectChildren).isEmpty());
    QCOMPARE(second->childAt(0), nullptr);
}

void tst_Component::descendantsAndVisibleChildren()
{
    const std::unique_ptr<Component> root(newComponent(m_core.get(), QStringLiteral("r")));
    Component *a = newComponent(m_core.get(), QStringLiteral("A"));
    Component *b = newComponent(m_core.get(), QStringLiteral("B"));
    Component *hidden = newComponent(m_core.get(), QStringLiteral("H"), { { "Virtual", "true" } });
    root->appendComponent(a);
    root->appendComponent(b);
    root->appendComponent(hidden);
    Component *a1 = newComponent(m_core.get(), QStringLiteral("A1"));
    Component *a2 = newComponent(m_core.get(), QStringLiteral("A2"));
    a->appendComponent(a1);
    a->appendComponent(a2);

    QList<Component *> all = root->childComponents(Component::AllDescendants);
    // Equal priorities have no fixed order among themselves.
    QCOMPARE(all.size(), 5);
    // The walk goes level by level: the children of the root first, then those of A. The first two
    // places are A and B in either order, which is why sets are compared. The extra parentheses
    // keep the commas within the braces from splitting the macro's arguments.
    QCOMPARE(QSet<Component *>(all.cbegin(), all.cbegin() + 2), (QSet<Component *>{ a, b }));
    // The virtual child comes after its visible siblings, although all three have no priority set.
    QCOMPARE(all.at(2), hidden);
    QCOMPARE(QSet<Component *>(all.cbegin() + 3, all.cend()), (QSet<Component *>{ a1, a2 }));
    QCOMPARE(root->childComponents(Component::DirectChildren).size(), 3);

    // Count and index follow visibility: with H hidden only 0 and 1 are valid, and 2 or -1 gives
    // null. The list of direct children above still has all three.
    QCOMPARE(root->childCount(), 2);
    QCOMPARE(root->childAt(2), nullptr);
    QCOMPARE(root->childAt(-1), nullptr);
    QVERIFY(!root->visibleDescendants().contains(hidden));
    // A, B, A1 and A2 remain once H is left out.
    QCOMPARE(root->visibleDescendants().size(), 4);
    // The same tree is asked again, so the setting takes effect on existing components and not
    // just on new ones. H then takes index 2, behind A and B.
    PackageManagerCore::setVirtualComponentsVisible(true);
    QCOMPARE(root->childCount(), 3);
    QCOMPARE(root->childAt(2), hidden);
    QVERIFY(root->visibleDescendants().contains(hidden));

    m_core->setUpdater();
    // An updater treats components as a flat list, so asking for descendants gives nothing even
    // though the children are still attached.
    QVERIFY(root->childComponents(Component::AllDescendants).isEmpty());
}

void tst_Component::childrenSortedByPriority()
{
    const std::unique_ptr<Component> root(newComponent(m_core.get(), QStringLiteral("r")));
    // Appended as low, none, high, bad, so the expected order cannot come from the order of
    // insertion.
    root->appendComponent(newComponent(m_core.get(), QStringLiteral("low"), { { "SortingPriority", "10" } }));
    root->appendComponent(newComponent(m_core.get(), QStringLiteral("none")));
    root->appendComponent(newComponent(m_core.get(), QStringLiteral("high"), { { "SortingPriority", "100" } }));
    root->appendComponent(newComponent(m_core.get(), QStringLiteral("bad"), { { "SortingPriority", "-5" } }));
    QStringList names;
    for (const Component *child : root->childComponents(Component::DirectChildren))
        names << child->name();
    // Higher numbers come first: 100, then 10. The child without a priority ranks below 10 but
    // above -5.
    QCOMPARE(names, (QStringList{ "high", "low", "none", "bad" }));
}

void tst_Component::uncompressedSizeCountsCheckedPart()
{
    const std::unique_ptr<Component> parent(newComponent(m_core.get(), QStringLiteral("p"),
                                                         { { "UncompressedSize", "1000" } }));
    parent->appendComponent(newComponent(m_core.get(), QStringLiteral("p.a"), { { "UncompressedSize", "100" } },
                                         true));
    parent->appendComponent(newComponent(m_core.get(), QStringLiteral("p.b"), { { "UncompressedSize", "50" } }));
    parent->appendComponent(newComponent(m_core.get(), QStringLiteral("p.v"),
                                         { { "UncompressedSize", "7" }, { "Virtual", "true" } }, true));
    // The unchecked parent's own 1000 and the 50 of p.b are left out. The checked p.a gives 100
    // and the checked p.v gives 7, virtual or not, which makes 107.
    QCOMPARE(parent->updateUncompressedSize(), quint64(107));
    // The call also stores its result as a value and fills the size role, so a view shows a new
    // sum only after it has run.
    QCOMPARE(parent->value(QStringLiteral("UncompressedSizeSum")), QStringLiteral("107"));
    QVERIFY(!parent->data(ComponentModelHelper::SizeRole).toString().isEmpty());

    // A partly checked parent counts with its own size as well: 1000 on top of 107 gives 1107.
    parent->setCheckState(Qt::PartiallyChecked);
    QCOMPARE(parent->updateUncompressedSize(), quint64(1107));
}

void tst_Component::downloadableArchivesCarryTheVersion()
{
    const std::unique_ptr<Component> component(newComponent(m_core.get(), QStringLiteral("c"),
                                                             { { "Version", "1.0" } }));
    // The version is put in front of the name when the archive is added, so what is stored and
    // later removed is the full name "1.0data.7z".
    component->addDownloadableArchive(QStringLiteral("data.7z"));
    component->addDownloadableArchive(QStringLiteral("more.7z"));
    QCOMPARE(component->archivesToDownload(), (QStringList{ "1.0data.7z", "1.0more.7z" }));
    component->removeDownloadableArchive(QStringLiteral("data.7z"));
    // The bare name matches no stored entry, so the removal does nothing and both archives stay.
    QCOMPARE(component->archivesToDownload().size(), 2);
    component->removeDownloadableArchive(QStringLiteral("1.0data.7z"));
    QCOMPARE(component->archivesToDownload(), QStringList{ "1.0more.7z" });

    // Names that would leave the component's folder are not taken.
    for (const char *name : { "/../../etc/x.7z", "a/b.7z", "a\\b.7z" }) {
        // The expected warning must be announced before the call that prints it. An announced
        // message that does not come fails the test, so this also proves the warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is no plain file name")));
        component->addDownloadableArchive(QString::fromLatin1(name));
    }
    // The check covers the joined name: "x.7z" is plain, but with this version in front it becomes
    // "../x.7z" and is refused.
    component->setValue(QStringLiteral("Version"), QStringLiteral("../"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is no plain file name")));
    component->addDownloadableArchive(QStringLiteral("x.7z"));
    // After four refused names the list is what it was before them.
    QCOMPARE(component->archivesToDownload(), QStringList{ "1.0more.7z" });
}

void tst_Component::stopProcessRequestsAndUninstallPaths()
{
    const std::unique_ptr<Component> component(newComponent(m_core.get(), QStringLiteral("c")));
    component->addStopProcessForUpdateRequest(QStringLiteral("app"));
    // Setting a request to true appends without looking for the same name, so "app" is listed
    // twice at this point.
    component->setStopProcessForUpdateRequest(QStringLiteral("app"), true);
    component->setStopProcessForUpdateRequest(QStringLiteral("tool"), true);
    QCOMPARE(component->stopProcessForUpdateRequests(), (QStringList{ "app", "app", "tool" }));
    // Setting it to false takes out both entries of "app", not just one, and leaves "tool" alone.
    component->setStopProcessForUpdateRequest(QStringLiteral("app"), false);
    QCOMPARE(component->stopProcessForUpdateRequests(), QStringList{ "tool" });
    component->removeStopProcessForUpdateRequest(QStringLiteral("tool"));
    QVERIFY(component->stopProcessForUpdateRequests().isEmpty());

    // Without the second argument the stored flag is false. The order of registration is kept.
    component->registerPathForUninstallation(QStringLiteral("/a"));
    component->registerPathForUninstallation(QStringLiteral("/b"), true);
    const QList<QPair<QString, bool>> expected{ { "/a", false }, { "/b", true } };
    QCOMPARE(component->pathesForUninstallation(), expected);
}

void tst_Component::dependencies_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("dependencies");

    // Only a comma with word characters on both sides, or one followed by a single blank,
    // separates names. In the other spellings the text stays one name, commas and blanks included.
    QTest::newRow("comma and comma-blank") << "A,B, C" << QStringList{ "A", "B", "C" };
    QTest::newRow("blank before the comma") << "A ,B" << QStringList{ "A ,B" };
    QTest::newRow("two commas") << "A,,B" << QStringList{ "A,,B" };
    QTest::newRow("two blanks") << "A,  B" << QStringList{ "A,  B" };
    QTest::newRow("versions") << "a.b->=1.0, c-2" << QStringList{ "a.b->=1.0", "c-2" };
    QTest::newRow("letters beyond ASCII") << "\u00e9t\u00e9,\u0434\u0430, \u4e2d" << QStringList{ "\u00e9t\u00e9", "\u0434\u0430", "\u4e2d" };
    // An empty value means no dependencies at all, not one dependency with an empty name.
    QTest::newRow("empty") << "" << QStringList();
}

void tst_Component::dependencies()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, dependencies);
    // Both keys get the same text, so the two lists must be split by the same rule.
    const std::unique_ptr<Component> component(newComponent(m_core.get(), QStringLiteral("c"),
                                                             { { "Dependencies", stored },
                                                               { "AutoDependOn", stored } }));
    QCOMPARE(component->dependencies(), dependencies);
    QCOMPARE(component->autoDependencies(), dependencies);
    QCOMPARE(component->property("dependencies").toStringList(), dependencies);

    component->addDependency(QStringLiteral("Z"));
    // The new name is joined with a comma and a blank, which the split accepts. On an empty value
    // it stands alone, because a leading ", " would become part of the name.
    QCOMPARE(component->value(QStringLiteral("Dependencies")),
             stored.isEmpty() ? QStringLiteral("Z") : stored + QStringLiteral(", Z"));
}

void tst_Component::defaultAndAutoDependOnFromScript_data()
{
    QTest::addColumn<QString>("defaultValue");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<bool>("isAutoDependOn");

    // The word "script" in any case hands the question to the component's script. The answer is
    // converted as JavaScript does it: 0 is false and a text such as 'x' is true.
    QTest::newRow("Script says yes") << "Script"
                                     << "Component.prototype.isDefault = function() { return true; };"
                                        "Component.prototype.isAutoDependOn = function() { return true; };"
                                     << true << true;
    QTest::newRow("SCRIPT says no") << "SCRIPT"
                                    << "Component.prototype.isDefault = function() { return false; };"
                                       "Component.prototype.isAutoDependOn = function() { return 0; };"
                                    << false << false;
    QTest::newRow("a text is true") << "script"
                                    << "Component.prototype.isDefault = function() { return 'x'; };"
                                       "Component.prototype.isAutoDependOn = function() { return 'x'; };"
                                    << true << true;
}

void tst_Component::defaultAndAutoDependOnFromScript()
{
    QFETCH(QString, defaultValue);
    QFETCH(QString, script);
    QFETCH(bool, isDefault);
    QFETCH(bool, isAutoDependOn);

    // The component belongs to the core's tree, so the test keeps a plain pointer and does not
    // delete it.
    Component *component = scripted(QStringLiteral("s"), { { "Default", defaultValue },
                                                            { "AutoDependOn", QStringLiteral("script") } },
                                    script);
    QVERIFY(component);
    QCOMPARE(component->isDefault(), isDefault);
    QCOMPARE(component->property("default").toBool(), isDefault);
    // The set of names is empty, so a true answer can come only from the script.
    QCOMPARE(component->isAutoDependOn(QSet<QString>()), isAutoDependOn);
    // The word "script" is a marker here and must not show up as the name of a component.
    QVERIFY(component->autoDependencies().isEmpty());
}

void tst_Component::scriptErrorsBecomeABoxAndFalse()
{
    // The answers are registered under the boxes' identifiers before the script can fail.
    // Otherwise the boxes would open and wait for a user.
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("isDefaultError"), QMessageBox::Ok);
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("isAutoDependOnError"), QMessageBox::Ok);
    Component *throwing = scripted(QStringLiteral("t"), { { "Default", "script" }, { "AutoDependOn", "script" } },
                                   QStringLiteral("Component.prototype.isDefault = function() { throw 'broken'; };"
                                                  "Component.prototype.isAutoDependOn = function() { throw 'x'; };"));
    QVERIFY(throwing);
    // The pattern ties the debug line to the identifier and to the component's name, so the text
    // has to say which component failed.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("created critical message box isDefaultError: "
                                                                       "'Cannot resolve isDefault in t'")));
    QVERIFY(!throwing->isDefault());
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("message box isAutoDependOnError")));
    QVERIFY(!throwing->isAutoDependOn(QSet<QString>()));

    // Without the function the answer is false after a debug line.
    Component *silent = scripted(QStringLiteral("u"), { { "Default", "script" }, { "AutoDependOn", "script" } },
                                 QString());
    QVERIFY(silent);
    QTest::ignoreMessage(QtDebugMsg, "value from script is not valid");
    QVERIFY(!silent->isDefault());
    // One announcement covers one message, so the second question needs its own.
    QTest::ignoreMessage(QtDebugMsg, "value from script is not valid");
    QVERIFY(!silent->isAutoDependOn(QSet<QString>()));
}

void tst_Component::autoDependOnNeedsEveryName()
{
    const std::unique_ptr<Component> component(newComponent(m_core.get(), QStringLiteral("c"),
                                                             { { "AutoDependOn", "A, B" } }));
    // Each listed name has to be in the set; with A alone, B is missing and the answer is no.
    QVERIFY(component->isAutoDependOn({ QStringLiteral("A"), QStringLiteral("B") }));
    QVERIFY(!component->isAutoDependOn({ QStringLiteral("A") }));
    const std::unique_ptr<Component> none(newComponent(m_core.get(), QStringLiteral("n")));
    // Without the value nothing has to be present, yet the answer is no. If it were yes,
    // components without the key would be pulled in at each selection.
    QVERIFY(!none->isAutoDependOn({ QStringLiteral("A") }));
}

// Fonts and message boxes need more than a core application object, so the variant without a GUI
// would not do here.
QTEST_MAIN(tst_Component)
#include "tst_component.moc"

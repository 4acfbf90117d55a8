/*
 * Drives the maintenance tool through real runs against a small installation that a fixture sets
 * up and records. The installed components carry "Journal" operations, which leave "+tag" when
 * performed and "-tag" when undone, so the journal shows both what ran and in what order. A test
 * installs, opens the tool in one of its modes, describes the components to the core, and calls
 * runPackageUpdater(). It then compares the journal, the package record and, in some tests, the
 * operations that writeUninstaller() stores. Components have to be added to the core before they
 * are put on its install list, because that step looks them up by name.
 */
#include "component.h"
#include "maintenancefixture.h"
#include "messageboxhandler.h"
#include "messageboxrecorder.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "progresscoordinator.h"
#include "updateoperation.h"

#include <QtTest>

#include <memory>

using Vireo::Component;
using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

// Fails its perform step, as a broken operation of a new component would.
class FailingOperation : public WrenUpdater::UpdateOperation
{
public:
    FailingOperation() { setName(QStringLiteral("Failing")); }
    void backup() override {}
    bool performOperation() override
    {
        // The error is set before the false return, so the failure comes with a code and a text.
        setError(UserDefinedError, QStringLiteral("failed on purpose"));
        return false;
    }
    // Undo reports success, so a rollback that reaches this operation adds no second failure.
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    // The copy is a new object holding just what the constructor sets; releasing it is up to the
    // caller.
    UpdateOperation *clone() const override { return new FailingOperation; }
};

// Finds the first "Journal" operation whose second argument is the tag, or returns null, so
// callers check before moving the entry. The pointer is the list's own element, not a copy.
// value(1) yields an empty string for an operation with fewer arguments, where an index access
// would run out of range.
WrenUpdater::UpdateOperation *journalEntry(const QList<WrenUpdater::UpdateOperation *> &operations,
                                           const QString &tag)
{
    for (WrenUpdater::UpdateOperation *operation : operations) {
        if (operation->name() == QLatin1String("Journal") && operation->arguments().value(1) == tag)
            return operation;
    }
    return nullptr;
}

// Takes the list by value, so the caller's list keeps its order. It is meant for checks where the
// contents matter but not the sequence; journal comparisons leave it out because there the order
// is the result.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// The maintenance tool's update and package-manager runs, from the tool an
// installation wrote: which recorded operations are undone, in what order,
// what the record and the rewritten data file say afterwards.
class tst_UpdateWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // QtTest feeds the rows of a "_data" slot to the slot of the same name without the suffix.
    // init() and cleanup() run around each row, so every row starts from its own installation.
    void packageManagerRun_data();
    void packageManagerRun();
    void updaterRun_data();
    void updaterRun();
    void recordedOrderIsSortedUnlessMarked_data();
    void recordedOrderIsSortedUnlessMarked();
    void undoFailureWithIgnoreStillRemovesTheComponent();
    void undoFailureOnlyRetriedFailsTheRun();
    void cancelDuringUndoPass();
    void failedUpdateIsNotUndoneTwice();

private:
    // A: a1, a2 and the uninstall-only a-kept; B: b1.
    void installAandB();
    // A list of the components to install, each with one new operation
    // "<name>-new" in lower case.
    void setComponentsToInstall(PackageManagerCore *core, const QStringList &names);

    // Replaced in init() and released in cleanup(). The cores that tests open are locals of the
    // test functions, so they are gone before the fixture is.
    std::unique_ptr<MaintenanceFixture> m_fixture;
};

void tst_UpdateWorkflow::init()
{
    m_fixture.reset(new MaintenanceFixture(QStringLiteral(ORLO_PROCESS_HELPER_PATH)));
    QVERIFY(m_fixture->isValid());
    // Automatic answers keep a run from waiting at a message box. The handler is one shared
    // instance, so they are set again for each test. Ignore is the normal reply to a retry box;
    // tests that need another reply set it on their core after opening the tool.
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("installationError"), QMessageBox::Ok);
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("installationErrorWithRetry"),
                                                             QMessageBox::Ignore);
}

void tst_UpdateWorkflow::cleanup()
{
    m_fixture.reset();
}

void tst_UpdateWorkflow::installAandB()
{
    WrenUpdater::UpdateOperation *kept = m_fixture->journalOperation(QStringLiteral("a-kept"));
    // Marks the operation as one that removing the component in a package-manager run leaves
    // alone. After A is deselected, a1 and a2 are undone while a-kept stays in the record.
    kept->setValue(QStringLiteral("uninstall-only"), true);
    QVERIFY(m_fixture->install({ { QStringLiteral("A"), { m_fixture->journalOperation(QStringLiteral("a1")),
                                                          m_fixture->journalOperation(QStringLiteral("a2")), kept } },
                                 { QStringLiteral("B"), { m_fixture->journalOperation(QStringLiteral("b1")) } } }));
    // Installation performs the operations in the order given, which is the order that later undo
    // passes walk backwards.
    QCOMPARE(m_fixture->journal(), (QStringList{ "+a1", "+a2", "+a-kept", "+b1" }));
    // Cleared so that a test's journal holds just what the tool run does.
    m_fixture->clearJournal();
}

// Fills the engine's install list directly, in the order of the names, instead of having the core
// work it out. For "C" the new operation gets the tag "c-new", which appears as "+c-new" once
// performed.
void tst_UpdateWorkflow::setComponentsToInstall(PackageManagerCore *core, const QStringList &names)
{
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core);
    for (const QString &name : names) {
        Component *component = core->componentByName(name);
        // A name that was not added to the core beforehand stops the helper here and is printed
        // with the failure.
        QVERIFY2(component, qPrintable(name));
        WrenUpdater::UpdateOperation *operation = m_fixture->journalOperation(name.toLower() + QLatin1String("-new"));
        // The owner's name is written into the operation itself, in addition to handing it to the
        // component below.
        operation->setValue(QStringLiteral("component"), name);
        component->addOperation(operation);
        engine->orderedComponentsToInstall.append(component);
    }
}

// The journal column is compared in exact order. For the packages column only the actual list is
// sorted, so a new row must write its packages in sorted order. The recorded column is sorted on
// both sides and may be written in any order.
void tst_UpdateWorkflow::packageManagerRun_data()
{
    QTest::addColumn<QStringList>("deselected");
    QTest::addColumn<QStringList>("toInstall");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<QStringList>("packages");
    QTest::addColumn<QStringList>("recorded");

    // A's record is a1, a2, a-kept. Walking backwards, a-kept is passed over as uninstall-only,
    // then a2 and a1 are undone, which leaves Mkdir, a-kept and b1.
    QTest::newRow("deselected component goes, last operation first")
        << QStringList{ "A" } << QStringList() << QStringList{ "-a2", "-a1" } << QStringList{ "B" }
        << QStringList{ "Mkdir", "a-kept", "b1" };
    QTest::newRow("selected components stay")
        << QStringList() << QStringList() << QStringList() << QStringList{ "A", "B" }
        << QStringList{ "Mkdir", "a1", "a2", "a-kept", "b1" };
    QTest::newRow("added component")
        << QStringList() << QStringList{ "C" } << QStringList{ "+c-new" } << QStringList{ "A", "B", "C" }
        << QStringList{ "Mkdir", "a1", "a2", "a-kept", "b1", "c-new" };
    // B stays checked but is also on the install list, so b1 is undone before b-new is performed.
    // The package list looks unchanged, while the record now holds b-new in place of b1.
    QTest::newRow("reinstalled component is undone first")
        << QStringList() << QStringList{ "B" } << QStringList{ "-b1", "+b-new" } << QStringList{ "A", "B" }
        << QStringList{ "Mkdir", "a1", "a2", "a-kept", "b-new" };
    // The undo pass comes before the installation: "-b1" precedes "+c-new".
    QTest::newRow("one removed, one added")
        << QStringList{ "B" } << QStringList{ "C" } << QStringList{ "-b1", "+c-new" } << QStringList{ "A", "C" }
        << QStringList{ "Mkdir", "a1", "a2", "a-kept", "c-new" };
}

void tst_UpdateWorkflow::packageManagerRun()
{
    QFETCH(QStringList, deselected);
    QFETCH(QStringList, toInstall);
    QFETCH(QStringList, journal);
    QFETCH(QStringList, packages);
    QFETCH(QStringList, recorded);

    installAandB();
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicPackageManagerMarker);
    QVERIFY(core);
    // Both components count as installed, and only the check state tells the run which of them has
    // to go.
    for (const QString &name : { QStringLiteral("A"), QStringLiteral("B") })
        MaintenanceFixture::addComponent(core.get(), name, true, deselected.contains(name) ? Qt::Unchecked : Qt::Checked);
    // C is added in every row, even where it is not installed, so that setComponentsToInstall()
    // can find it by name.
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("C"), false);
    setComponentsToInstall(core.get(), toInstall);

    // The spies have to exist before the run, since they count only signals sent after they are
    // connected.
    QSignalSpy started(core.get(), &PackageManagerCore::installationStarted);
    QSignalSpy finished(core.get(), &PackageManagerCore::installationFinished);
    QVERIFY(core->runPackageUpdater());
    QCOMPARE(core->status(), int(PackageManagerCore::Success));
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_fixture->journal(), journal);
    QCOMPARE(sorted(m_fixture->installedPackages()), packages);
    for (const QString &name : deselected)
        QVERIFY(!core->componentByName(name)->isInstalled());

    // The tool is only rewritten at the end of the wizard, then it records
    // what is installed.
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    // The run leaves the rewrite pending and does not do it itself. recordedOperations() is
    // therefore compared after writeUninstaller() has been called.
    QVERIFY(engine->maintenanceToolPending);
    QVERIFY(engine->currentRunOperations.isEmpty());
    QVERIFY(core->writeUninstaller());
    QCOMPARE(sorted(m_fixture->recordedOperations()), sorted(recorded));
}

void tst_UpdateWorkflow::updaterRun_data()
{
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<QStringList>("packages");

    // New is known as a replacement for Old here too, but without an update request nothing is
    // undone and the run still succeeds.
    QTest::newRow("no update requested") << QStringList() << QStringList() << QStringList{ "A", "B", "Old" };
    QTest::newRow("updated component is undone, then installed")
        << QStringList{ "A" } << QStringList{ "-a1", "+a-new" } << QStringList{ "A", "B", "Old" };
    // The tag "new-new" is the lower-case name "new" plus the suffix "-new". Old's operation old1
    // is undone although Old itself is not in the updates column.
    QTest::newRow("replacement scheduled: the replaced component goes")
        << QStringList{ "New" } << QStringList{ "-old1", "+new-new" } << QStringList{ "A", "B", "New" };
}

void tst_UpdateWorkflow::updaterRun()
{
    QFETCH(QStringList, updates);
    QFETCH(QStringList, journal);
    QFETCH(QStringList, packages);

    QVERIFY(m_fixture->install({ { QStringLiteral("A"), { m_fixture->journalOperation(QStringLiteral("a1")) } },
                                 { QStringLiteral("B"), { m_fixture->journalOperation(QStringLiteral("b1")) } },
                                 { QStringLiteral("Old"), { m_fixture->journalOperation(QStringLiteral("old1")) } } }));
    m_fixture->clearJournal();
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicUpdaterMarker);
    QVERIFY(core);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    // A is flagged as updatable only in rows that list it. The same list later fills the install
    // list, so flag and list agree. B is never flagged and must keep its operation.
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("A"), true)->setUpdateAvailable(updates.contains("A"));
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("B"), true);
    // "New" replaces "Old"; without an update request for it, Old stays.
    Component *replacing = MaintenanceFixture::addComponent(core.get(), QStringLiteral("New"), false);
    replacing->setUpdateAvailable(updates.contains("New"));
    // Built by hand because it goes only into the engine's two replacement lists. Its name has to
    // match the "Old" that was installed above, as that is the name its recorded operation belongs
    // to.
    auto *replaced = new Component(core.get());
    replaced->setValue(QStringLiteral("Name"), QStringLiteral("Old"));
    replaced->setInstalled();
    // The key is the name of the component that goes; the pair holds the one that comes first and
    // the one that goes second. The same object is also put on the list of replaced components.
    engine->updaterReplacements.insert(QStringLiteral("Old"), qMakePair(replacing, replaced));
    engine->replacedUpdaterComponents.append(replaced);
    // Called after the components have been added, because it looks up each name in the core.
    setComponentsToInstall(core.get(), updates);

    QVERIFY(core->runPackageUpdater());
    QCOMPARE(m_fixture->journal(), journal);
    QCOMPARE(sorted(m_fixture->installedPackages()), packages);
}

void tst_UpdateWorkflow::recordedOrderIsSortedUnlessMarked_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QStringList>("journal");

    // Recorded: a1 before b1; A depends on B, so sorted B's operations come
    // first and are undone last.
    QTest::newRow("marked sorted: recorded order") << "true" << QStringList{ "-b1", "-a1" };
    QTest::newRow("not marked: sorted by dependencies") << "" << QStringList{ "-a1", "-b1" };
    // The marker is compared with its case: "TRUE" counts as not marked, so the order is worked
    // out from the dependencies again.
    QTest::newRow("other value: sorted by dependencies") << "TRUE" << QStringList{ "-a1", "-b1" };
}

void tst_UpdateWorkflow::recordedOrderIsSortedUnlessMarked()
{
    QFETCH(QString, marker);
    QFETCH(QStringList, journal);

    QVERIFY(m_fixture->install({ { QStringLiteral("A"), { m_fixture->journalOperation(QStringLiteral("a1")) } },
                                 { QStringLiteral("B"), { m_fixture->journalOperation(QStringLiteral("b1")) } } }));
    m_fixture->clearJournal();
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicPackageManagerMarker);
    QVERIFY(core);
    // The installation itself wrote the marker. The row's value replaces it after opening, so the
    // run sees that value.
    QCOMPARE(core->value(QStringLiteral("installedOperationAreSorted")), QStringLiteral("true"));
    core->setValue(QStringLiteral("installedOperationAreSorted"), marker);
    // A reference to the engine's own list, so the reordering below acts on what the run will
    // undo.
    QList<WrenUpdater::UpdateOperation *> &stored = PackageManagerCorePrivate::get(core.get())->storedOperations;
    WrenUpdater::UpdateOperation *a1 = journalEntry(stored, QStringLiteral("a1"));
    WrenUpdater::UpdateOperation *b1 = journalEntry(stored, QStringLiteral("b1"));
    QVERIFY(a1 && b1);
    // Taking both out and appending them puts a1 directly before b1 at the end, whatever order the
    // installation had recorded. In that order, undoing backwards gives b1, a1.
    stored.removeOne(a1);
    stored.removeOne(b1);
    stored << a1 << b1;
    // Both components are unchecked, so both are undone and the journal shows their relative
    // order. The dependency on B is what makes the sorted order differ from the recorded one.
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("A"), true, Qt::Unchecked)
        ->setValue(QStringLiteral("Dependencies"), QStringLiteral("B"));
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("B"), true, Qt::Unchecked);

    QVERIFY(core->runPackageUpdater());
    QCOMPARE(m_fixture->journal(), journal);
}

// The second argument of journalOperation() makes an operation's undo fail. a2 is undone first and
// fails, the Ignore answer from init() lets the pass go on to a1, and A is taken off the package
// list in spite of the failure.
void tst_UpdateWorkflow::undoFailureWithIgnoreStillRemovesTheComponent()
{
    QVERIFY(m_fixture->install({ { QStringLiteral("A"), { m_fixture->journalOperation(QStringLiteral("a1")),
                                                          m_fixture->journalOperation(QStringLiteral("a2"), true) } },
                                 { QStringLiteral("B"), { m_fixture->journalOperation(QStringLiteral("b1")) } } }));
    m_fixture->clearJournal();
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicPackageManagerMarker);
    QVERIFY(core);
    Component *a = MaintenanceFixture::addComponent(core.get(), QStringLiteral("A"), true, Qt::Unchecked);
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("B"), true);

    MessageBoxRecorder boxes;
    QVERIFY(core->runPackageUpdater());
    QCOMPARE(boxes.identifiers(), QStringList{ "installationErrorWithRetry" });
    // The log shows the text's line break escaped.
    QVERIFY(boxes.boxes().first().contains(QLatin1String("Error during uninstallation process:\\ncannot undo a2")));
    // a2 leaves no entry because its undo failed. The "-a1" shows that the pass went on after the
    // error.
    QCOMPARE(m_fixture->journal(), QStringList{ "-a1" });
    QVERIFY(!a->isInstalled());
    QCOMPARE(m_fixture->installedPackages(), QStringList{ "B" });
}

// Here the failing operation is the one undone last: a2 goes through, then a1 keeps failing until
// the retries run out and the run ends as a failure.
void tst_UpdateWorkflow::undoFailureOnlyRetriedFailsTheRun()
{
    QVERIFY(m_fixture->install({ { QStringLiteral("A"), { m_fixture->journalOperation(QStringLiteral("a1"), true),
                                                          m_fixture->journalOperation(QStringLiteral("a2")) } } }));
    m_fixture->clearJournal();
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicPackageManagerMarker);
    QVERIFY(core);
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("A"), true, Qt::Unchecked);
    // Outside the box's buttons: counts as Retry, which is tried only so often.
    core->setMessageBoxAutomaticAnswer(QStringLiteral("installationErrorWithRetry"), QMessageBox::Ok);

    MessageBoxRecorder boxes;
    QVERIFY(!core->runPackageUpdater());
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    // The retry box comes up three times, then the plain error box ends the run.
    QCOMPARE(boxes.identifiers().count(QStringLiteral("installationErrorWithRetry")), 3);
    QCOMPARE(boxes.identifiers().last(), QStringLiteral("installationError"));
    QVERIFY(boxes.boxes().last().contains(QLatin1String("cannot undo a1")));
    // "-a2" appears once: retrying a1 does not undo a2 again.
    QCOMPARE(m_fixture->journal(), QStringList{ "-a2" });

    // a2 is gone from the record, a1 is still there to be undone.
    QVERIFY(core->writeUninstaller());
    QCOMPARE(sorted(m_fixture->recordedOperations()), (QStringList{ "Mkdir", "a1" }));
}

void tst_UpdateWorkflow::cancelDuringUndoPass()
{
    installAandB();
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicPackageManagerMarker);
    QVERIFY(core);
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("A"), true, Qt::Unchecked);
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("B"), true, Qt::Unchecked);

    // Undone in reverse: b1, then the cancel, then nothing more.
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    WrenUpdater::UpdateOperation *canceling = MaintenanceFixture::cancelingOperation(core.get(), QStringLiteral("B"));
    QList<WrenUpdater::UpdateOperation *> &stored = engine->storedOperations;
    WrenUpdater::UpdateOperation *b1 = journalEntry(stored, QStringLiteral("b1"));
    QVERIFY(b1);
    // b1 is moved behind the canceling operation, so the backward pass meets b1 first, then the
    // cancel, and would reach A's operations only after it.
    stored.removeOne(b1);
    stored << canceling << b1;

    MessageBoxRecorder boxes;
    QSignalSpy details(Vireo::ProgressCoordinator::instance(), &Vireo::ProgressCoordinator::detailTextChanged);
    QVERIFY(!core->runPackageUpdater());
    QCOMPARE(core->status(), int(PackageManagerCore::Canceled));
    // A cancel is not an error, so it ends the run without a message box.
    QVERIFY(boxes.identifiers().isEmpty());
    QCOMPARE(details.last().first().toString(), QStringLiteral("\nUpdate aborted!"));
    QCOMPARE(m_fixture->journal(), QStringList{ "-b1" });
    // The record says what is still there, and so will the data file.
    QCOMPARE(m_fixture->installedPackages(), QStringList{ "A" });
    QVERIFY(engine->maintenanceToolPending);
    QVERIFY(core->writeUninstaller());
    // Neither b1 nor the canceling operation is expected in the new record. A's operations were
    // not reached and remain.
    QCOMPARE(sorted(m_fixture->recordedOperations()), sorted({ "Mkdir", "a1", "a2", "a-kept" }));
}

void tst_UpdateWorkflow::failedUpdateIsNotUndoneTwice()
{
    installAandB();
    {
        // The inner block ends the first core's life before the tool is opened a second time
        // below.
        const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicPackageManagerMarker);
        QVERIFY(core);
        MaintenanceFixture::addComponent(core.get(), QStringLiteral("A"), true, Qt::Unchecked);
        MaintenanceFixture::addComponent(core.get(), QStringLiteral("B"), true);
        Component *c = MaintenanceFixture::addComponent(core.get(), QStringLiteral("C"), false);
        c->addOperation(new FailingOperation);
        // Appended by hand, since setComponentsToInstall() would also give C a journal operation
        // that succeeds.
        PackageManagerCorePrivate::get(core.get())->orderedComponentsToInstall.append(c);
        // Cancel replaces the Ignore from init(), so C's failing operation ends the run.
        core->setMessageBoxAutomaticAnswer(QStringLiteral("installationErrorWithRetry"), QMessageBox::Cancel);

        QVERIFY(!core->runPackageUpdater());
        // A was undone before C failed, and the failure does not bring it back: no "+a1" or "+a2"
        // follows.
        QCOMPARE(m_fixture->journal(), (QStringList{ "-a2", "-a1" }));
        QCOMPARE(m_fixture->installedPackages(), QStringList{ "B" });
        // What the wizard does at its end.
        QVERIFY(core->writeUninstaller());
    }
    QCOMPARE(sorted(m_fixture->recordedOperations()), sorted({ "Mkdir", "a-kept", "b1" }));

    // The next run knows A only as not installed: nothing of it is undone again.
    const std::unique_ptr<PackageManagerCore> core = m_fixture->openTool(Vireo::MagicPackageManagerMarker);
    QVERIFY(core);
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("A"), false, Qt::Unchecked);
    MaintenanceFixture::addComponent(core.get(), QStringLiteral("B"), true);
    QVERIFY(core->runPackageUpdater());
    // The journal was not cleared after the first run, so the same two entries mean that the
    // second run added none.
    QCOMPARE(m_fixture->journal(), (QStringList{ "-a2", "-a1" }));
}

// The test class is declared in this source file, so the moc output for its Q_OBJECT has to be
// included here as well.
QTEST_MAIN(tst_UpdateWorkflow)

#include "tst_updateworkflow.moc"

/*
 * Checks how the core rolls back a run's operations and how it performs a single operation by
 * name. Fake operations write their steps to one shared list, and the tests compare that list with
 * the order they expect. The rollback test fills the engine's run list by hand instead of
 * installing something, then looks at the steps, the installed state of the components and the
 * package records. The other test goes through the operation factory, first with a fake and then
 * with real directory operations.
 */
#include "component.h"
#include "corefixture.h"
#include "error.h"
#include "packageinfo.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "packagesinfo.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"

#include <QtTest>

#include <memory>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

// Lives outside the operations, so the order of steps across several objects can be compared, even
// after the core has dropped those objects.
QStringList s_steps;

// Records its steps; fails (or throws) in the step it is told to.
class StepOperation : public WrenUpdater::UpdateOperation
{
public:
    // The failing text is a step name such as "undo", which makes that step return false, or the
    // name plus " throws", which makes it throw. Left empty it matches no step.
    StepOperation(const QString &label, const QString &component, const QString &failing = QString())
        : m_failing(failing)
    {
        setName(QStringLiteral("Step"));
        setArguments({ label });
        // An operation without a component gets no such value at all, rather than an empty one.
        if (!component.isEmpty())
            setValue(QStringLiteral("component"), component);
    }
    void backup() override { s_steps.append(QStringLiteral("backup ") + arguments().first()); }
    bool performOperation() override { return step(QStringLiteral("perform")); }
    bool undoOperation() override { return step(QStringLiteral("undo")); }
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new StepOperation(arguments().first(), QString(), m_failing); }

private:
    // The step is recorded before it can fail, so failed attempts show up in the list too. With
    // "undo throws", perform returns true and undo throws.
    bool step(const QString &name)
    {
        s_steps.append(name + QLatin1Char(' ') + arguments().first());
        if (m_failing == name + QLatin1String(" throws"))
            throw Vireo::Error(QStringLiteral("thrown by ") + arguments().first());
        if (m_failing == name)
            setError(UserDefinedError, QStringLiteral("failed on purpose"));
        return m_failing != name;
    }
    const QString m_failing;
};

// For the operations a script runs by name.
class NamedStepOperation : public StepOperation
{
public:
    // Registration passes just the type and a name, so the failing step is fixed here. The label
    // is a placeholder: the test expects the caller's argument "x" in its place.
    NamedStepOperation() : StepOperation(QStringLiteral("named"), QString(), QStringLiteral("perform")) {}
};

} // namespace

// Undoing a failed run's operations last first, and the single operations
// a script performs.
class tst_Rollback : public QObject
{
    Q_OBJECT

private slots:
    void init() { s_steps.clear(); }
    void undoesLastFirstAndRecordsWhatHappened();
    void performOperationUndoesWhatFailed();
};

void tst_Rollback::undoesLastFirstAndRecordsWhatHappened()
{
    CoreFixture fixture;
    QVERIFY(fixture.isValid());
    const std::unique_ptr<PackageManagerCore> core(fixture.newCore());
    core->setValue(QStringLiteral("TargetDir"), fixture.filePath(QStringLiteral("target")));
    QVERIFY(QDir().mkpath(fixture.filePath(QStringLiteral("target"))));
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    WrenUpdater::PackagesInfo &packages = *engine->updaterApplication.packagesInfo();
    packages.setFileName(fixture.filePath(QStringLiteral("target/components.xml")));

    QStringList names{ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    for (const QString &name : qAsConst(names)) {
        auto *component = new Vireo::Component(core.get());
        component->setValue(QStringLiteral("Name"), name);
        component->setInstalled();
        core->appendRootComponent(component);
        QVERIFY(packages.installPackage(name, QStringLiteral("1.0")));
    }
    // In the order in which they would have run. A has two operations around the others, and
    // "plain" belongs to no component.
    engine->currentRunOperations = {
        new StepOperation(QStringLiteral("a1"), QStringLiteral("A")),
        new StepOperation(QStringLiteral("b1"), QStringLiteral("B"), QStringLiteral("undo")),
        new StepOperation(QStringLiteral("plain"), QString()),
        new StepOperation(QStringLiteral("c1"), QStringLiteral("C"), QStringLiteral("undo throws")),
        new StepOperation(QStringLiteral("a2"), QStringLiteral("A")),
    };

    core->rollBackInstallation();
    // Neither c1's exception nor b1's false result stops the rollback: the operations before them
    // are still undone.
    QCOMPARE(s_steps, (QStringList{ "undo a2", "undo c1", "undo plain", "undo b1", "undo a1" }));
    QVERIFY(engine->currentRunOperations.isEmpty());
    // A was undone; B's undo failed and C's threw: they are still there.
    QVERIFY(!core->componentByName(QStringLiteral("A"))->isInstalled());
    QVERIFY(core->componentByName(QStringLiteral("B"))->isInstalled());
    QVERIFY(core->componentByName(QStringLiteral("C"))->isInstalled());
    QStringList left;
    for (const WrenUpdater::PackageInfo &package : packages.packageInfos())
        left.append(package.name);
    // Sorted, so the check does not depend on the order of the records.
    left.sort();
    QCOMPARE(left, (QStringList{ QStringLiteral("B"), QStringLiteral("C") }));
    QVERIFY(QFileInfo::exists(fixture.filePath(QStringLiteral("target/components.xml"))));
}

void tst_Rollback::performOperationUndoesWhatFailed()
{
    WrenUpdater::UpdateOperationFactory::instance().registerOperation<NamedStepOperation>(
        QStringLiteral("NamedStep"));
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    QVERIFY(!core.performOperation(QStringLiteral("NoSuchOperation"), {}));
    QVERIFY(s_steps.isEmpty());
    QVERIFY(!core.performOperation(QStringLiteral("NamedStep"), { QStringLiteral("x") }));
    // The failed perform is followed by an undo of the same operation.
    QCOMPARE(s_steps, (QStringList{ "backup x", "perform x", "undo x" }));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString made = dir.filePath(QStringLiteral("made"));
    // An operation that succeeds is not undone: the directory is still there afterwards.
    QVERIFY(core.performOperation(QStringLiteral("Mkdir"), { made }));
    QVERIFY(QFileInfo(made).isDir());
    QVERIFY(core.performOperation(QStringLiteral("Rmdir"), { made }));
    QVERIFY(!QFileInfo::exists(made));
}

QTEST_GUILESS_MAIN(tst_Rollback)

#include "tst_rollback.moc"

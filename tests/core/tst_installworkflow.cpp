/*
 * Runs the install engine on cores put together by hand, without packages or a repository. A test
 * takes a core from newCore(), hands it components with ready-made operations through
 * addComponent(), and only then calls runInstaller(). One test follows a successful run to the
 * files it writes; the other lets a later component fail and compares the folder with a snapshot
 * taken before. The fixture folder, the installer file in it and the attempt counter are renewed
 * for each data row.
 */
#include "binarycontentbuilder.h"
#include "component.h"
#include "corefixture.h"
#include "fixtureinstaller.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "packagesinfo.h"
#include "treesnapshot.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"

#include <QtTest>

#include <memory>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

// Counts the attempts of FailingOperation, retries included. init() sets it back to 0 for each
// data row.
int s_performs = 0;

// Fails its perform step every time, as a broken operation would.
class FailingOperation : public WrenUpdater::UpdateOperation
{
public:
    // Name and argument are fixed here, which is why clone() can simply make a new object. Values
    // set later, such as "component", are not carried over by it.
    FailingOperation()
    {
        setName(QStringLiteral("Failing"));
        setArguments({ QStringLiteral("x") });
    }
    void backup() override {}
    bool performOperation() override
    {
        ++s_performs;
        setError(UserDefinedError, QStringLiteral("failed on purpose"));
        return false;
    }
    // Nothing was changed by the perform step, so there is nothing to undo, and success is
    // reported to the rollback.
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new FailingOperation; }
};

} // namespace

// The install run from the target folder to the written maintenance tool,
// and its rollback.
class tst_InstallWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_fixture.reset(); }
    void installsComponentsAndWritesTheTool();
    void faultLeavesTargetAsBefore_data();
    void faultLeavesTargetAsBefore();

private:
    std::unique_ptr<PackageManagerCore> newCore(const QString &target, const QString &removeTargetDir);
    void addComponent(PackageManagerCore *core, const QString &name, const QList<WrenUpdater::UpdateOperation *> &ops);

    std::unique_ptr<CoreFixture> m_fixture;
    QString m_installer;
};

// Builds the installer file the engine will read: the helper program with installer content
// attached. The fixture comes first because its folder holds that file.
void tst_InstallWorkflow::init()
{
    s_performs = 0;
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
    m_installer = m_fixture->filePath(QStringLiteral("installer"));
    const BinaryContentBuilder builder = FixtureInstaller::content(m_fixture->path(), Vireo::MagicInstallerMarker);
    QVERIFY(builder.writeExecutable(QStringLiteral(ORLO_PROCESS_HELPER_PATH), m_installer));
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("installationError"), QMessageBox::Ok);
    // Outside the retry box's buttons: counts as its default, Retry.
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("installationErrorWithRetry"),
                                                             QMessageBox::Ok);
}

// Returns a core owned by the caller, with the engine pointed at the installer built in init().
// RemoveTargetDir is passed as text, "true" or "false", like other installer values.
std::unique_ptr<PackageManagerCore> tst_InstallWorkflow::newCore(const QString &target,
                                                                 const QString &removeTargetDir)
{
    std::unique_ptr<PackageManagerCore> core(m_fixture->newCore());
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    engine->installerBinaryPath = m_installer;
    core->setValue(QStringLiteral("TargetDir"), target);
    core->setValue(QStringLiteral("RemoveTargetDir"), removeTargetDir);
    return core;
}

// Makes a component of version 1.2 from the given operations and puts it into the install order
// directly, so components run in the order of the calls.
void tst_InstallWorkflow::addComponent(PackageManagerCore *core, const QString &name,
                                       const QList<WrenUpdater::UpdateOperation *> &ops)
{
    auto *component = new Vireo::Component(core);
    component->setValue(QStringLiteral("Name"), name);
    component->setValue(QStringLiteral("Version"), QStringLiteral("1.2"));
    for (WrenUpdater::UpdateOperation *operation : ops) {
        // Ties the operation to its component by name before it is handed over.
        operation->setValue(QStringLiteral("component"), name);
        component->addOperation(operation);
    }
    core->appendRootComponent(component);
    // The test fills this list itself; adding the component to the core's roots is done separately
    // above.
    PackageManagerCorePrivate::get(core)->orderedComponentsToInstall.append(component);
}

void tst_InstallWorkflow::installsComponentsAndWritesTheTool()
{
    // Neither the target nor its parent exists yet, and the parent's name contains a space, so the
    // run has to create both levels.
    const QString target = m_fixture->filePath(QStringLiteral("new parent/target"));
    const std::unique_ptr<PackageManagerCore> core = newCore(target, QStringLiteral("true"));
    auto &factory = WrenUpdater::UpdateOperationFactory::instance();
    WrenUpdater::UpdateOperation *mkdir = factory.create(QStringLiteral("Mkdir"));
    mkdir->setArguments({ target + QLatin1String("/data/deep") });
    addComponent(core.get(), QStringLiteral("A"), { mkdir });
    // A component without operations must still be recorded as installed, which the list read from
    // components.xml checks below.
    addComponent(core.get(), QStringLiteral("B"), {});

    // Connected before the run, since a spy sees only signals sent after it was made.
    QSignalSpy finished(PackageManagerCorePrivate::get(core.get()), SIGNAL(installationFinished()));
    QVERIFY(core->runInstaller());
    QCOMPARE(core->status(), int(PackageManagerCore::Success));
    QCOMPARE(finished.count(), 1);
    QVERIFY(QFileInfo(target + QLatin1String("/data/deep")).isDir());
    QVERIFY(core->componentByName(QStringLiteral("A"))->isInstalled());

    WrenUpdater::PackagesInfo written;
    written.setFileName(target + QLatin1String("/components.xml"));
    QVERIFY(written.isValid());
    QStringList names;
    for (const WrenUpdater::PackageInfo &package : written.packageInfos())
        names.append(package.name + QLatin1Char(' ') + package.version);
    // The names are not sorted, so this also checks that A is written before B.
    QCOMPARE(names, (QStringList{ "A 1.2", "B 1.2" }));

    // The tool and its data file, with the target's Mkdir first and A's after it.
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    // Either name will do, because the file may still be waiting under ".new" at this point.
    QVERIFY(QFileInfo::exists(engine->uninstallerPath()) || QFileInfo::exists(engine->uninstallerPath() + ".new"));
    QVERIFY(QFileInfo::exists(engine->dataFilePath()) || QFileInfo::exists(engine->dataFilePath() + ".new"));
}

// The first row is the delicate one: removal of the target is asked for, yet a folder that was
// there before the run must survive with its content.
void tst_InstallWorkflow::faultLeavesTargetAsBefore_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<QString>("removeTargetDir");

    QTest::newRow("existing target, removal asked") << true << "true";
    QTest::newRow("existing target, kept") << true << "false";
    QTest::newRow("new target, removal asked") << false << "true";
}

// Component A makes a folder and succeeds, then B fails, so the rollback has real work to undo.
// Each row expects the fixture folder unchanged afterwards.
void tst_InstallWorkflow::faultLeavesTargetAsBefore()
{
    QFETCH(bool, targetExists);
    QFETCH(QString, removeTargetDir);

    const QString target = m_fixture->filePath(QStringLiteral("target"));
    if (targetExists) {
        QVERIFY(QDir().mkpath(target + QLatin1String("/mine")));
        // The file is closed when this block ends, so its content is on disk before the snapshot
        // is taken.
        QFile file(target + QLatin1String("/mine/keep.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    // Covers the whole fixture folder, including the installer file, and not just the target.
    const auto before = TestSupport::treeSnapshot(m_fixture->path());

    const std::unique_ptr<PackageManagerCore> core = newCore(target, removeTargetDir);
    auto &factory = WrenUpdater::UpdateOperationFactory::instance();
    WrenUpdater::UpdateOperation *mkdir = factory.create(QStringLiteral("Mkdir"));
    mkdir->setArguments({ target + QLatin1String("/made") });
    addComponent(core.get(), QStringLiteral("A"), { mkdir });
    addComponent(core.get(), QStringLiteral("B"), { new FailingOperation });

    QVERIFY(!core->runInstaller());
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    // One try and three automatic retries, then the step fails.
    QCOMPARE(s_performs, 4);
    const auto after = TestSupport::treeSnapshot(m_fixture->path());
    // Without a target beforehand this also requires the folder created for the run to be gone.
    QCOMPARE(after, before);
}

QTEST_GUILESS_MAIN(tst_InstallWorkflow)

#include "tst_installworkflow.moc"

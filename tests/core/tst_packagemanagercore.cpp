/*
 * Exercises PackageManagerCore, and its engine class PackageManagerCorePrivate, through return
 * values, signals and the log file name a core leaves behind. initTestCase registers one installer
 * fixture and keeps it in m_content, so cores built by the later tests read their product name,
 * target directory and tool name from it. The engine tests put a separate
 * PackageManagerCorePrivate beside a public core and watch that core's signals. The verbose log
 * writer and the static switches are shared by the whole process, so tests have to put them back
 * before the next one runs.
 */
#include "adminauthorization.h"
#include "binarycontent.h"
#include "fixtureinstaller.h"
#include "fixturetools.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "packagesinfo.h"
#include "progresscoordinator.h"
#include "repository.h"
#include "settings.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"
#include "verbosewriter.h"

#include <QtTest>

using Vireo::PackageManagerCore;
using Vireo::Repository;

// Lets the Status argument that QSignalSpy stores as a QVariant be read back with
// value<PackageManagerCore::Status>().
Q_DECLARE_METATYPE(PackageManagerCore::Status)

namespace {

using Core = QScopedPointer<PackageManagerCore>;

// Makes a core for the given marker with no performed operations. The caller owns the result and
// normally puts it in a Core, whose scope then decides when the destructor runs.
PackageManagerCore *newCore(qint64 marker)
{
    return new PackageManagerCore(marker, QList<WrenUpdater::UpdateOperation *>());
}

// Serialises a Mkdir operation for the fixture. The operation gets its argument but is not
// performed here, so this step does not create the directory.
QString mkdirOperationXml(const QString &directory)
{
    QScopedPointer<WrenUpdater::UpdateOperation> operation(
        WrenUpdater::UpdateOperationFactory::instance().create(QStringLiteral("Mkdir")));
    // The arguments have to be set before toXmlText(), or the XML would lack the directory.
    operation->setArguments({directory});
    return operation->toXmlText();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and pairs each test with the _data
// slot of the same name, so renaming one of the two breaks the pair.
class tst_PackageManagerCore : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. If a check in it fails, Qt Test does not run the tests.
    void initTestCase();
    // Runs after each test function, and for data-driven tests after each row.
    void cleanup();

    void coreFromBinaryContent();
    void modeTests_data();
    void modeTests();
    void modeSwitchesEmitNothing();
    void offlineOnlyFromInternalConfiguration_data();
    void offlineOnlyFromInternalConfiguration();
    void statusChanges();
    void engineStatusKeepsLatestText();
    void resetStartsOverWithoutSignal();
    void valueChangedOncePerChange();
    void valueDefaults();
    void sharedFlags();
    void guiObjectChangedOnce();
    void staticSwitchesAndFont();
    void logFileOnDestruction_data();
    void logFileOnDestruction();
    void derivedPaths_data();
    void derivedPaths();
    void startSignalsResetTheProgressOnce();
    void installedRecordNaming_data();
    void installedRecordNaming();
    void repositoriesFromUserInput();
    void adminRightsAsRoot();

private:
    // Declared before m_content so that it is destroyed after it: the directory with installer.dat
    // is removed once the content read from it is gone.
    QTemporaryDir m_dir;
    Vireo::BinaryContent m_content;
};

void tst_PackageManagerCore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Points the per-user configuration directory into the temporary one before the first core
    // exists, so that settings from the real home directory can't influence the results.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));

    // Later tests compare against these values: /opt/fixture is the target directory when a test
    // sets none, and fixturetool is the file name expected from uninstallerPath().
    BinaryContentBuilder builder = FixtureInstaller::content(
        m_dir.path(), Vireo::MagicInstallerMarker,
        FixtureInstaller::configXml(QStringLiteral("<TargetDir>/opt/fixture</TargetDir>\n"
                                                   "<UninstallerName>fixturetool</UninstallerName>\n")));
    // The single operation that coreFromBinaryContent expects to find among the performed ones.
    builder.addOperation(QStringLiteral("Mkdir"), mkdirOperationXml(m_dir.filePath(QStringLiteral("made"))));
    // Kept for the whole test: every core then finds the fixture's configuration.
    m_content = FixtureInstaller::readAndRegister(builder, m_dir.filePath(QStringLiteral("installer.dat")));
}

void tst_PackageManagerCore::cleanup()
{
    // Destroying a core can leave its log file name in the shared writer. Without this, a
    // logFileOnDestruction row that expects no log could see the name from the row before it.
    Vireo::VerboseWriter::instance()->setOutputStream(QString());
}

// Builds a core the way a real installer would, from the marker and operations read back out of
// the fixture, and checks its state before anything has run.
void tst_PackageManagerCore::coreFromBinaryContent()
{
    const QList<WrenUpdater::UpdateOperation *> operations = m_content.performedOperations();
    QCOMPARE(operations.size(), 1);

    PackageManagerCore core(m_content.magicMarker(), operations);
    QVERIFY(core.isInstaller());
    QVERIFY(!core.isUninstaller());
    QCOMPARE(core.status(), int(PackageManagerCore::Unfinished));
    // The status must also be readable by name through Qt's property system, not just through the
    // C++ getter.
    QCOMPARE(core.property("status").toInt(), int(PackageManagerCore::Unfinished));
    QCOMPARE(core.error(), QString());
    QVERIFY(!core.endedSuccessfully());

    // ProductName and the title are separate settings: the first is the plain name, the second the
    // window text "Fixture Installer".
    QCOMPARE(core.value(QStringLiteral("ProductName")), QStringLiteral("Fixture"));
    QCOMPARE(core.settings().title(), QStringLiteral("Fixture Installer"));
    QVERIFY(core.containsValue(QStringLiteral("ProductName")));
    QCOMPARE(core.value(QStringLiteral("TargetDir")), QStringLiteral("/opt/fixture"));

    // The core stores a pointer to itself in the operation's "installer" value, which is how an
    // operation reaches the core it belongs to.
    QCOMPARE(operations.first()->value(QStringLiteral("installer")).value<PackageManagerCore *>(), &core);
}

// Each row lists the four mode queries in a fixed order. The modes exclude each other, so a row
// holds at most one true.
void tst_PackageManagerCore::modeTests_data()
{
    QTest::addColumn<qint64>("marker");
    QTest::addColumn<QList<bool>>("modes"); // installer, uninstaller, updater, package manager

    QTest::newRow("installer") << qint64(Vireo::MagicInstallerMarker) << QList<bool>{true, false, false, false};
    QTest::newRow("uninstaller") << qint64(Vireo::MagicUninstallerMarker) << QList<bool>{false, true, false, false};
    QTest::newRow("updater") << qint64(Vireo::MagicUpdaterMarker) << QList<bool>{false, false, true, false};
    QTest::newRow("package manager") << qint64(Vireo::MagicPackageManagerMarker)
                                     << QList<bool>{false, false, false, true};
    // A number that matches none of the four markers must leave all modes off instead of falling
    // back to one of them.
    QTest::newRow("none") << qint64(0x12023237) << QList<bool>{false, false, false, false};
    // The installer marker with bit 32 set as well. Comparing just the lower 32 bits would wrongly
    // report an installer, so this row proves that the full 64-bit value counts.
    QTest::newRow("high bits set") << (qint64(1) << 32 | Vireo::MagicInstallerMarker)
                                   << QList<bool>{false, false, false, false};
}

void tst_PackageManagerCore::modeTests()
{
    QFETCH(qint64, marker);
    QFETCH(QList<bool>, modes);
    Core core(newCore(marker));
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas into several macro arguments.
    QCOMPARE((QList<bool>{core->isInstaller(), core->isUninstaller(), core->isUpdater(), core->isPackageManager()}),
             modes);
    QVERIFY(!core->isOfflineOnly());
}

// Switching the mode replaces the previous one, so its query turns false at once. It is a silent
// change: neither statusChanged nor valueChanged may fire.
void tst_PackageManagerCore::modeSwitchesEmitNothing()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    QSignalSpy status(core.data(), &PackageManagerCore::statusChanged);
    QSignalSpy values(core.data(), &PackageManagerCore::valueChanged);

    core->setUpdater();
    QVERIFY(!core->isInstaller());
    QVERIFY(core->isUpdater());
    core->setPackageManager();
    QVERIFY(core->isPackageManager());
    QVERIFY(!core->isUpdater());
    core->setUninstaller();
    QVERIFY(core->isUninstaller());

    QCOMPARE(status.count(), 0);
    QCOMPARE(values.count(), 0);
}

// The offlineOnly key can come from a compiled-in file or from one appended by the packager. The
// rows fix the precedence: a compiled-in value wins, then the appended one, then false.
void tst_PackageManagerCore::offlineOnlyFromInternalConfiguration_data()
{
    QTest::addColumn<QByteArray>("compiledIn");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<bool>("offlineOnly");

    const QByteArray on = "[General]\nofflineOnly=true\n";
    const QByteArray off = "[General]\nofflineOnly=false\n";
    QTest::newRow("compiled in") << on << QByteArray() << true;
    QTest::newRow("appended by the packager") << QByteArray() << on << true;
    QTest::newRow("appended, off") << QByteArray() << off << false;
    // An explicit false in the compiled-in file counts as an answer, so the appended true is not
    // consulted.
    QTest::newRow("compiled-in off wins") << off << on << false;
    // The fallback works by key and not by file: the compiled-in file exists but doesn't mention
    // offlineOnly, so the appended true applies.
    QTest::newRow("compiled-in file without the key") << QByteArray("[General]\nother=1\n") << on << true;
    QTest::newRow("neither") << QByteArray() << QByteArray() << false;
}

void tst_PackageManagerCore::offlineOnlyFromInternalConfiguration()
{
    QFETCH(QByteArray, compiledIn);
    QFETCH(QByteArray, appended);
    QFETCH(bool, offlineOnly);

    // The placeholder gives the bundle at least one file, also in the row where both
    // configurations are empty.
    QMap<QString, QByteArray> files{{"placeholder.txt", "x"}};
    // An empty column means that the file is left out, which is a different case from a file that
    // lacks the key.
    if (!compiledIn.isEmpty())
        files.insert(QStringLiteral("config/config-internal.ini"), compiledIn);
    if (!appended.isEmpty())
        files.insert(QStringLiteral("metadata/installer-config/config-internal.ini"), appended);
    const QByteArray bundle = FixtureTools::compileResourceBundle(m_dir.path(), files);
    // Qt uses the registered data in place without copying it, so bundle must stay alive and
    // unchanged until it is unregistered with the same pointer and root.
    QVERIFY(QResource::registerResource(reinterpret_cast<const uchar *>(bundle.constData()), QStringLiteral("/")));

    Core installer(newCore(Vireo::MagicInstallerMarker));
    Core tool(newCore(Vireo::MagicUninstallerMarker));
    QCOMPARE(installer->isOfflineOnly(), offlineOnly);
    // The same resources are visible to this core, yet an uninstaller must not become offline-only
    // through them.
    QVERIFY(!tool->isOfflineOnly());

    QVERIFY(QResource::unregisterResource(reinterpret_cast<const uchar *>(bundle.constData()), QStringLiteral("/")));
    // The core is the one that answered above. In the rows that gave true, the answer must drop to
    // false with the resource, so it can't be cached in the core.
    QVERIFY(!installer->isOfflineOnly());
}

// Separates two notifications: statusChanged follows a real change of status, while
// installationInterrupted follows a call to interrupt().
void tst_PackageManagerCore::statusChanges()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    QSignalSpy status(core.data(), &PackageManagerCore::statusChanged);
    QSignalSpy interrupted(core.data(), &PackageManagerCore::installationInterrupted);

    core->setCanceled();
    QCOMPARE(core->status(), int(PackageManagerCore::Canceled));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().value<PackageManagerCore::Status>(), PackageManagerCore::Canceled);
    // Canceling by itself is not an interruption.
    QCOMPARE(interrupted.count(), 0);

    // The status is Canceled already, so no second statusChanged may come, but the interruption
    // must still be announced.
    core->interrupt();
    QCOMPARE(status.count(), 1); // already canceled
    QCOMPARE(interrupted.count(), 1);
    QCOMPARE(core->error(), QString());
    QVERIFY(!core->endedSuccessfully());
}

// Repeating a status updates the error text without a signal; moving to another status emits one.
// The sequence Failure, Failure, Success therefore gives two signals for three calls.
void tst_PackageManagerCore::engineStatusKeepsLatestText()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    // A second engine attached to the same core. Its status is read from its own field, while its
    // changes are announced through the core, where the spy listens.
    Vireo::PackageManagerCorePrivate engine(core.data(), Vireo::MagicInstallerMarker, {});
    QSignalSpy status(core.data(), &PackageManagerCore::statusChanged);
    QCOMPARE(engine.status, int(PackageManagerCore::Unfinished));
    QVERIFY(!engine.statusCanceledOrFailed());

    engine.setStatus(PackageManagerCore::Failure, QStringLiteral("It broke."));
    QCOMPARE(engine.errorText, QStringLiteral("It broke."));
    QVERIFY(engine.statusCanceledOrFailed());
    // The omitted text counts as an empty one and replaces "It broke.", so an old message can't
    // outlive the failure it described.
    engine.setStatus(PackageManagerCore::Failure);
    QCOMPARE(engine.errorText, QString());
    QCOMPARE(status.count(), 1);

    engine.setStatus(PackageManagerCore::Success);
    QVERIFY(!engine.statusCanceledOrFailed());
    QCOMPARE(status.count(), 2);
    QCOMPARE(status.last().first().value<PackageManagerCore::Status>(), PackageManagerCore::Success);
}

// After a reset the core holds the values passed in plus those of the configuration; values set
// earlier, the restart flag and the canceled status are gone.
void tst_PackageManagerCore::resetStartsOverWithoutSignal()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    core->setValue(QStringLiteral("Colour"), QStringLiteral("blue"));
    core->setRequiresToolRestart(true);
    core->setCanceled();
    // Created after setCanceled(), so that it counts just the signals reset() might send.
    QSignalSpy status(core.data(), &PackageManagerCore::statusChanged);

    core->reset({{QStringLiteral("Shape"), QStringLiteral("round")}});
    QCOMPARE(core->status(), int(PackageManagerCore::Unfinished));
    QCOMPARE(status.count(), 0);
    QVERIFY(!core->requiresToolRestart());
    QCOMPARE(core->value(QStringLiteral("Shape")), QStringLiteral("round"));
    QCOMPARE(core->value(QStringLiteral("Colour")), QString());
    QCOMPARE(core->value(QStringLiteral("ProductName")), QStringLiteral("Fixture"));
}

// Variables are expanded before the new value is compared with the stored one. "@Colour@ sky" is
// stored as "blue sky", so setting either form again changes nothing. Six calls give two signals:
// one for Colour and one for Sky.
void tst_PackageManagerCore::valueChangedOncePerChange()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    QSignalSpy changes(core.data(), &PackageManagerCore::valueChanged);

    core->setValue(QStringLiteral("Colour"), QStringLiteral("blue"));
    core->setValue(QStringLiteral("Colour"), QStringLiteral("blue"));
    core->setValue(QStringLiteral("Sky"), QStringLiteral("@Colour@ sky"));
    core->setValue(QStringLiteral("Sky"), QStringLiteral("@Colour@ sky"));
    core->setValue(QStringLiteral("Sky"), QStringLiteral("blue sky"));
    // An empty value for an unknown key is no change: no signal is sent and the key is not
    // created.
    core->setValue(QStringLiteral("Empty"), QString());

    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(0), (QVariantList{QStringLiteral("Colour"), QStringLiteral("blue")}));
    QCOMPARE(changes.at(1), (QVariantList{QStringLiteral("Sky"), QStringLiteral("blue sky")}));
    QCOMPARE(core->value(QStringLiteral("Sky")), QStringLiteral("blue sky"));
    QVERIFY(!core->containsValue(QStringLiteral("Empty")));
    // The list overload expands each entry on its own and keeps entries without variables, such as
    // "x", as they are.
    QCOMPARE(core->replaceVariables(QStringList{"@Colour@", "x", "@Sky@!"}),
             (QStringList{"blue", "x", "blue sky!"}));
}

// A fallback passed to value() is returned but not stored, so the key is still missing afterwards.
void tst_PackageManagerCore::valueDefaults()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    QCOMPARE(core->value(QStringLiteral("NoSuchKey")), QString());
    QCOMPARE(core->value(QStringLiteral("NoSuchKey"), QStringLiteral("fallback")), QStringLiteral("fallback"));
    QVERIFY(!core->containsValue(QStringLiteral("NoSuchKey")));
}

// A flag that was never set reads as false, and setSharedFlag() without a second argument sets it
// to true.
void tst_PackageManagerCore::sharedFlags()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    QVERIFY(!core->sharedFlag(QStringLiteral("ready")));
    core->setSharedFlag(QStringLiteral("ready"));
    QVERIFY(core->sharedFlag(QStringLiteral("ready")));
    core->setSharedFlag(QStringLiteral("ready"), false);
    QVERIFY(!core->sharedFlag(QStringLiteral("ready")));
}

// Setting the same object again is not a change, but going back to null is. The last call also
// takes the pointer out of the core before gui goes out of scope.
void tst_PackageManagerCore::guiObjectChangedOnce()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    QSignalSpy changes(core.data(), &PackageManagerCore::guiObjectChanged);
    QObject gui;
    core->setGuiObject(&gui);
    core->setGuiObject(&gui);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(core->guiObject(), &gui);
    core->setGuiObject(nullptr);
    QCOMPARE(changes.count(), 2);
}

// These switches belong to the class and not to one core, so they can be set and read here without
// an instance.
void tst_PackageManagerCore::staticSwitchesAndFont()
{
    QVERIFY(!PackageManagerCore::noForceInstallation());
    QVERIFY(!PackageManagerCore::virtualComponentsVisible());
    QVERIFY(!PackageManagerCore::createLocalRepositoryFromBinary());
    QVERIFY(!PackageManagerCore::virtualComponentsFont().italic());

    PackageManagerCore::setNoForceInstallation(true);
    PackageManagerCore::setVirtualComponentsVisible(true);
    PackageManagerCore::setCreateLocalRepositoryFromBinary(true);
    QFont italic;
    italic.setItalic(true);
    PackageManagerCore::setVirtualComponentsFont(italic);
    QVERIFY(PackageManagerCore::noForceInstallation());
    QVERIFY(PackageManagerCore::virtualComponentsVisible());
    QVERIFY(PackageManagerCore::createLocalRepositoryFromBinary());
    QVERIFY(PackageManagerCore::virtualComponentsFont().italic());

    // Static state would carry over into the tests that follow, so the switches are turned off
    // again by hand.
    PackageManagerCore::setNoForceInstallation(false);
    PackageManagerCore::setVirtualComponentsVisible(false);
    PackageManagerCore::setCreateLocalRepositoryFromBinary(false);

    // The font goes with the core that is destroyed.
    delete newCore(Vireo::MagicUninstallerMarker);
    QVERIFY(!PackageManagerCore::virtualComponentsFont().italic());
}

// An installer leaves a log unless it was canceled, whereas an updater leaves one even when
// canceled. An uninstaller leaves none.
void tst_PackageManagerCore::logFileOnDestruction_data()
{
    QTest::addColumn<qint64>("marker");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("logFileName");
    QTest::addColumn<bool>("targetSet");
    QTest::addColumn<QString>("expected"); // relative to the target, empty: no log

    QTest::newRow("installer unfinished") << qint64(Vireo::MagicInstallerMarker) << false << QString() << true
                                          << "InstallationLog.txt";
    QTest::newRow("installer canceled") << qint64(Vireo::MagicInstallerMarker) << true << QString() << true
                                        << QString();
    QTest::newRow("installer, own name") << qint64(Vireo::MagicInstallerMarker) << false << "setup.log" << true
                                         << "setup.log";
    QTest::newRow("uninstaller") << qint64(Vireo::MagicUninstallerMarker) << false << QString() << true << QString();
    QTest::newRow("updater canceled") << qint64(Vireo::MagicUpdaterMarker) << true << QString() << true
                                      << "InstallationLog.txt";
    QTest::newRow("package manager") << qint64(Vireo::MagicPackageManagerMarker) << false << QString() << true
                                     << "InstallationLog.txt";
}

// The log file is chosen while the core is being destroyed, so the core lives in an inner block
// and the writer is asked for the name after that block ends.
void tst_PackageManagerCore::logFileOnDestruction()
{
    QFETCH(qint64, marker);
    QFETCH(bool, cancel);
    QFETCH(QString, logFileName);
    QFETCH(bool, targetSet);
    QFETCH(QString, expected);

    const QString target = m_dir.filePath(QStringLiteral("target"));
    {
        Core core(newCore(marker));
        if (targetSet)
            core->setValue(QStringLiteral("TargetDir"), target);
        if (!logFileName.isEmpty())
            core->setValue(QStringLiteral("LogFileName"), logFileName);
        if (cancel)
            core->setCanceled();
    }
    // With no log expected this stays a null string, which QString compares as equal to an empty
    // one. Otherwise it is a full path, such as the target followed by "/setup.log".
    const QString expectedPath = expected.isEmpty() ? QString() : target + QLatin1Char('/') + expected;
    QCOMPARE(Vireo::VerboseWriter::instance()->outputFileName(), expectedPath);
}

// An empty column leaves the configured value alone: the first row thus uses /opt/fixture and the
// default name components.xml.
void tst_PackageManagerCore::derivedPaths_data()
{
    QTest::addColumn<QString>("targetDir");
    QTest::addColumn<QString>("configurationFile");
    QTest::addColumn<QString>("componentsXml");

    QTest::newRow("configured") << QString() << QString() << "/opt/fixture/components.xml";
    // The path is normalised before the file name is added: "a/.." cancels out and the final "."
    // is dropped, which leaves /srv/b.
    QTest::newRow("dots cleaned") << "/srv/a/../b/." << QString() << "/srv/b/components.xml";
    QTest::newRow("own file name") << "/srv/b" << "installed.xml" << "/srv/b/installed.xml";
    // An absolute file name is taken as it stands, and the target directory plays no part in it.
    QTest::newRow("absolute file name") << "/srv/b" << "/var/lib/installed.xml" << "/var/lib/installed.xml";
}

void tst_PackageManagerCore::derivedPaths()
{
    QFETCH(QString, targetDir);
    QFETCH(QString, configurationFile);
    QFETCH(QString, componentsXml);

    Core core(newCore(Vireo::MagicInstallerMarker));
    if (!targetDir.isEmpty())
        core->setValue(QStringLiteral("TargetDir"), targetDir);
    if (!configurationFile.isEmpty())
        core->setValue(QStringLiteral("TargetConfigurationFile"), configurationFile);
    // The values are set on the core first; the engine created here gets an empty parameter hash
    // and must still arrive at paths based on them.
    Vireo::PackageManagerCorePrivate engine(core.data(), Vireo::MagicInstallerMarker, {});
    engine.initialize({});

    QCOMPARE(engine.componentsXmlPath(), componentsXml);
    // No suffix: the maintenance tool is a plain program file.
    QCOMPARE(engine.uninstallerPath(), core->value(QStringLiteral("TargetDir")) + QLatin1String("/fixturetool"));
}

// Each start signal of the engine must reset the progress text once and show up once on the core,
// giving two resets for the two signals.
void tst_PackageManagerCore::startSignalsResetTheProgressOnce()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    Vireo::PackageManagerCorePrivate engine(core.data(), Vireo::MagicInstallerMarker, {});
    engine.initialize({});
    // The second call is deliberate: if initialize() connected the signals anew each time, the two
    // emits below would cause four resets instead of two.
    engine.initialize({});
    QSignalSpy resets(Vireo::ProgressCoordinator::instance(), &Vireo::ProgressCoordinator::detailTextResetNeeded);
    QSignalSpy started(core.data(), &PackageManagerCore::installationStarted);
    QSignalSpy uninstallStarted(core.data(), &PackageManagerCore::uninstallationStarted);

    emit engine.installationStarted();
    emit engine.uninstallationStarted();
    QCOMPARE(resets.count(), 2);
    QCOMPARE(started.count(), 1);
    QCOMPARE(uninstallStarted.count(), 1);
}

// Where the existing record and the configuration disagree, an installer writes its own name and
// version into the record, while a maintenance tool keeps those it finds.
void tst_PackageManagerCore::installedRecordNaming_data()
{
    QTest::addColumn<qint64>("marker");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");

    QTest::newRow("installer: the configuration wins") << qint64(Vireo::MagicInstallerMarker) << "Fixture" << "1.0.0";
    QTest::newRow("maintenance tool: the record keeps its name")
        << qint64(Vireo::MagicPackageManagerMarker) << "Recorded" << "0.9";
}

void tst_PackageManagerCore::installedRecordNaming()
{
    QFETCH(qint64, marker);
    QFETCH(QString, name);
    QFETCH(QString, version);

    // Each row gets its own directory, so the components.xml of one row can't be read by the
    // other.
    const QString target = m_dir.filePath(QStringLiteral("recorded-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(target));
    {
        // The record is written and its object destroyed before an engine looks at the file, so
        // the engine has to load it from disk.
        WrenUpdater::PackagesInfo record;
        record.setFileName(target + QLatin1String("/components.xml"));
        record.setApplicationName(QStringLiteral("Recorded"));
        record.setApplicationVersion(QStringLiteral("0.9"));
        QVERIFY(record.installPackage(QStringLiteral("org.fixture.core"), QStringLiteral("0.9")));
        QVERIFY(record.writeToDisk());
    }

    Core core(newCore(Vireo::MagicInstallerMarker));
    core->setValue(QStringLiteral("TargetDir"), target);
    // Only the engine takes the marker of the row. The core beside it is an installer in both rows
    // and supplies the target directory.
    Vireo::PackageManagerCorePrivate engine(core.data(), marker, {});
    engine.initialize({});
    const WrenUpdater::PackagesInfo *record = engine.updaterApplication.packagesInfo();
    QCOMPARE(record->fileName(), target + QLatin1String("/components.xml"));
    QCOMPARE(record->applicationName(), name);
    QCOMPARE(record->applicationVersion(), version);
}

// Both a URL and a plain local path are accepted as user input. The results are compared as sets,
// so their order doesn't matter.
void tst_PackageManagerCore::repositoriesFromUserInput()
{
    Core core(newCore(Vireo::MagicInstallerMarker));
    core->addUserRepositories({QStringLiteral("http://example.org/repo"), m_dir.path()});
    QCOMPARE(core->settings().userRepositories(),
             (QSet<Repository>{Repository::fromUserInput(QStringLiteral("http://example.org/repo")),
                               Repository::fromUserInput(m_dir.path())}));

    // Without the second argument the temporary repositories are used in addition to the others,
    // not instead of them.
    core->setTemporaryRepositories({QStringLiteral("ftp://example.org/tmp")});
    QVERIFY(!core->settings().useTemporaryRepositoriesOnly());
    // This replaces the ftp entry set just before and makes the temporary list exclusive, so
    // repositories() must return the https entry alone, without the user repositories added above.
    core->setTemporaryRepositories({QStringLiteral("https://example.org/only")}, true);
    QVERIFY(core->settings().useTemporaryRepositoriesOnly());
    QCOMPARE(core->settings().repositories(),
             QSet<Repository>{Repository::fromUserInput(QStringLiteral("https://example.org/only"))});
}

// Runs only if the process has administrator rights from the start; otherwise the test is reported
// as skipped, not as failed. Rights gained are dropped again at the end.
void tst_PackageManagerCore::adminRightsAsRoot()
{
    if (!AdminAuthorization::hasAdminRights())
        QSKIP("Needs administrator rights");
    Core core(newCore(Vireo::MagicInstallerMarker));
    QVERIFY(core->gainAdminRights());
    core->dropAdminRights();
}

// Creates the application object and runs the test class. The moc output has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_PackageManagerCore)

#include "tst_packagemanagercore.moc"

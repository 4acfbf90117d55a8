// An installation into a folder only root may write, run by an unprivileged
// user through the elevated server, and its uninstallation from the written
// maintenance tool: only where CI=true and the test runs as root (the set-up
// makes the user and a sudo rule for keelson).
#include "asuserfixture.h"
#include "binarycontent.h"
#include "binaryformat.h"
#include "error.h"
#include "init.h"
#include "installrun.h"
#include "maintenancefixture.h"
#include "updateoperation.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "packagesinfo.h"
#include "productfixture.h"
#include "fixturetools.h"
#include "fsengineclienthandler.h"
#include "messageboxhandler.h"
#include "sudoelevation.h"
#include "symboliclink.h"
#include "testfilecontent.h"
#include "toolprogram.h"
#include "treesnapshot.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <thread>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

int clientFailure(int step, const QString &what)
{
    std::fprintf(stderr, "as-user installation, step %d: %s\n", step, qPrintable(what));
    return step;
}

void initOperations()
{
    const QtMessageHandler handler = qInstallMessageHandler(nullptr);
    Vireo::init();
    qInstallMessageHandler(handler);
}

// The core's own requests for rights start keelson's server through
// "sudo -n", as for a user who may; nothing is elevated before the core
// asks. Called once a core is made: its first making sets the client up for
// the running program, which here is no server.
void elevateThroughSudoWhenAsked()
{
    qputenv("ORLO_ELEVATION_LAUNCHER", "sudo");
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("Authorization Error"),
                                                             QMessageBox::Abort);
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.init();
    handler.setStartServerCommand(QStringLiteral(KEELSON_PATH), { QStringLiteral("--startserver"), QStringLiteral("0") },
                                  true);
}

// Runs as the unprivileged user. Arguments: the installer, the target.
int runInstallClient(const QStringList &arguments)
{
    initOperations();
    {
        InstallRun run(arguments.value(2));
        if (!run.isValid())
            return clientFailure(2, run.errorString());
        elevateThroughSudoWhenAsked();
        if (!run.prepare(arguments.value(3)))
            return clientFailure(3, run.errorString());
        if (!run.run())
            return clientFailure(4, run.errorString());
        // The core ends while the server still runs, as at the end of the
        // wizard: it names the log and writes it.
    }
    deactivateElevation();
    return 0;
}

// Opened as the tool opens itself: the recorded operations, the
// configuration files and the installed-packages record beside it.
std::unique_ptr<PackageManagerCore> openTool(const Vireo::BinaryContent &content, qint64 marker, const QString &tool)
{
    auto core = std::make_unique<PackageManagerCore>(marker, content.performedOperations());
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    engine->readMaintenanceConfigFiles(QFileInfo(tool).absolutePath());
    engine->updaterApplication.packagesInfo()->setFileName(engine->componentsXmlPath());
    return core;
}

// Runs as the unprivileged user. Arguments: the maintenance tool.
int runUninstallClient(const QStringList &arguments)
{
    initOperations();
    const QString tool = arguments.value(2);
    try {
        const Vireo::BinaryContent content = Vireo::BinaryContent::readAndRegister(tool);
        if (content.magicMarker() != Vireo::MagicUninstallerMarker)
            return clientFailure(2, QStringLiteral("the tool's marker is %1").arg(content.magicMarker()));
        const std::unique_ptr<PackageManagerCore> core = openTool(content, content.magicMarker(), tool);
        elevateThroughSudoWhenAsked();
        if (!core->runUninstaller())
            return clientFailure(3, core->error());
    } catch (const Vireo::Error &error) {
        return clientFailure(4, error.message());
    }
    deactivateElevation();
    return 0;
}

// Runs as the unprivileged user. Arguments: the maintenance tool, the
// component to remove. A package-manager run that deselects it, then the
// tool rewritten as at the end of the wizard.
int runRemoveComponentClient(const QStringList &arguments)
{
    initOperations();
    const QString tool = arguments.value(2);
    const QString removed = arguments.value(3);
    try {
        const Vireo::BinaryContent content = Vireo::BinaryContent::readAndRegister(tool);
        const std::unique_ptr<PackageManagerCore> core = openTool(content, Vireo::MagicPackageManagerMarker, tool);
        const WrenUpdater::PackagesInfo &record
            = *PackageManagerCorePrivate::get(core.get())->updaterApplication.packagesInfo();
        for (const WrenUpdater::PackageInfo &package : record.packageInfos()) {
            MaintenanceFixture::addComponent(core.get(), package.name, true,
                                             package.name == removed ? Qt::Unchecked : Qt::Checked);
        }
        elevateThroughSudoWhenAsked();
        if (!core->runPackageUpdater())
            return clientFailure(3, core->error());
        if (!core->writeUninstaller())
            return clientFailure(4, core->error());
    } catch (const Vireo::Error &error) {
        return clientFailure(5, error.message());
    }
    deactivateElevation();
    return 0;
}

// The components of the operations the tool's data file records.
QStringList recordedComponents(const QString &tool)
{
    initOperations();
    QStringList names;
    try {
        Vireo::BinaryContent content = Vireo::BinaryContent::readFromBinary(tool);
        content.registerPerformedOperations();
        const QList<WrenUpdater::UpdateOperation *> operations = content.performedOperations();
        for (WrenUpdater::UpdateOperation *operation : operations) {
            const QString name = operation->value(QStringLiteral("component")).toString();
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
        qDeleteAll(operations);
    } catch (const Vireo::Error &error) {
        names.append(error.message());
    }
    names.sort();
    return names;
}

QStringList installedPackages(const QString &target)
{
    WrenUpdater::PackagesInfo record;
    record.setFileName(target + QStringLiteral("/components.xml"));
    QStringList names;
    for (const WrenUpdater::PackageInfo &package : record.packageInfos())
        names << package.name;
    names.sort();
    return names;
}

// The server carries a file's times in milliseconds: a file the rollback
// put back through it keeps its time to the millisecond.
QMap<QString, QString> toMilliseconds(QMap<QString, QString> snapshot)
{
    static const QRegularExpression finerThanMilliseconds(QStringLiteral("(\\.\\d{3})\\d*$"));
    for (QString &entry : snapshot)
        entry.replace(finerThanMilliseconds, QStringLiteral("\\1"));
    return snapshot;
}

// The steps left for after a run's end (moving the tool into place,
// removing it) run once its process is gone; they get a few seconds.
bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// An offline installer of the components in the work folder, which the user
// may run: its path, or empty with *error set.
QString writeInstaller(const AsUserFixture &fixture, const QString &name,
                       const QList<ProductFixture::Component> &components, QString *error)
{
    ProductFixture product;
    const QString installer = fixture.filePath(name + QStringLiteral("-installer"));
    if (!product.write(fixture.filePath(name), components)
        || !product.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), installer)) {
        *error = product.errorString();
        return QString();
    }
    if (!QFile::setPermissions(installer, QFileDevice::Permissions(0x7755))) {
        *error = QStringLiteral("cannot make %1 executable").arg(installer);
        return QString();
    }
    return installer;
}

} // namespace

class tst_InstallAsUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void installsAndUninstallsInRootOnlyFolder();
    void failedInstallRollsBackInRootOnlyFolder();
    void removesComponentInRootOnlyFolder();
    void packageWithLinksInstallsAsItDoesLocally();
    void secondRunIntoTheSameRootOnlyFolderStops();

private:
    AsUserFixture m_fixture;
    QString m_installer;
    QString m_brokenInstaller;
    QString m_slowInstaller;
    QString m_slowRelease;
};

void tst_InstallAsUser::initTestCase()
{
    m_fixture.setUp(QStringLiteral(KEELSON_PATH));
    if (!m_fixture.skipReason().isEmpty())
        QSKIP(qPrintable(m_fixture.skipReason()));
    QVERIFY2(m_fixture.errorString().isEmpty(), qPrintable(m_fixture.errorString()));

    ProductFixture::Component core;
    core.name = QStringLiteral("org.product.core");
    core.data = { { QStringLiteral("bin/product"), "#!/bin/sh\necho product\n" },
                  { QStringLiteral("share/doc/readme.txt"), QByteArray(20000, 'r') } };
    core.operations = ProductFixture::withArchive(QStringLiteral(
        "component.addOperation(\"Mkdir\", \"@TargetDir@/etc\");\n"
        "component.addOperation(\"AppendFile\", \"@TargetDir@/etc/product.conf\", \"version=@ProductVersion@\\n\");\n"
        "component.addOperation(\"Copy\", \"@TargetDir@/share/doc/readme.txt\", \"@TargetDir@/readme.txt\");\n"));
    ProductFixture::Component extra;
    extra.name = QStringLiteral("org.product.extra");
    extra.dependencies = core.name;
    extra.data = { { QStringLiteral("share/extra/data.bin"), QByteArray(3000, 'x') } };
    extra.operations = ProductFixture::withArchive(QString());

    QString error;
    m_installer = writeInstaller(m_fixture, QStringLiteral("product"), { core, extra }, &error);
    QVERIFY2(!m_installer.isEmpty(), qPrintable(error));

    // The same, and last a component whose copy has no source: the run fails
    // after everything else was done through the server.
    ProductFixture::Component broken;
    broken.name = QStringLiteral("org.product.zbroken");
    broken.dependencies = extra.name;
    broken.data = { { QStringLiteral("share/broken/part.txt"), "part" } };
    broken.operations = ProductFixture::withArchive(
        QStringLiteral("component.addOperation(\"Copy\", \"@TargetDir@/no-such-file\", \"@TargetDir@/copied\");\n"));
    m_brokenInstaller = writeInstaller(m_fixture, QStringLiteral("broken"), { core, extra, broken }, &error);
    QVERIFY2(!m_brokenInstaller.isEmpty(), qPrintable(error));

    // The same, and last a component that stays in its run until the test
    // lets it go (at most 30 seconds).
    m_slowRelease = m_fixture.filePath(QStringLiteral("release-slow"));
    ProductFixture::Component slow;
    slow.name = QStringLiteral("org.product.slow");
    slow.dependencies = extra.name;
    slow.data = { { QStringLiteral("share/slow/slow.txt"), "slow" } };
    slow.operations = ProductFixture::withArchive(QStringLiteral(
        "component.addOperation(\"Execute\", \"/bin/sh\", \"-c\", "
        "\"i=0; while [ ! -e '%1' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\");\n").arg(m_slowRelease));
    m_slowInstaller = writeInstaller(m_fixture, QStringLiteral("slow"), { core, extra, slow }, &error);
    QVERIFY2(!m_slowInstaller.isEmpty(), qPrintable(error));
}

void tst_InstallAsUser::cleanupTestCase()
{
    m_fixture.tearDown();
}

void tst_InstallAsUser::installsAndUninstallsInRootOnlyFolder()
{
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only"));
    QVERIFY(!rootOnly.isEmpty());
    QVERIFY(TestSupport::writeFileContent(rootOnly + QStringLiteral("/keep.txt"), "root's own"));
    const auto before = TestSupport::treeSnapshot(rootOnly);
    const QString target = rootOnly + QStringLiteral("/Product");
    const QString tool = target + QStringLiteral("/uninstall");

    QString output;
    const bool installed = m_fixture.runThisProgram({ "--as-user-install", m_installer, target }, &output);
    if (!installed)
        qWarning().noquote() << output.right(6000);
    QVERIFY(installed);

    QVERIFY2(waitFor([&] { return QFileInfo(tool).isFile() && !QFileInfo::exists(tool + QStringLiteral(".new")); }),
             "the maintenance tool was not moved into place");
    QVERIFY(waitFor([&] { return !QFileInfo::exists(tool + QStringLiteral(".dat.new")); }));
    // Written by the server: root's files, as the folder is root's.
    for (const char *name : { "bin/product", "etc/product.conf", "readme.txt", "share/extra/data.bin", "uninstall",
                              "uninstall.dat", "components.xml", "InstallationLog.txt" }) {
        const QFileInfo info(target + QLatin1Char('/') + QLatin1String(name));
        QVERIFY2(info.isFile(), name);
        QCOMPARE(info.ownerId(), uint(0));
    }
    QCOMPARE(TestSupport::fileContent(target + QStringLiteral("/etc/product.conf")), QByteArray("version=1.0.0\n"));
    QCOMPARE(TestSupport::fileContent(target + QStringLiteral("/readme.txt")), QByteArray(20000, 'r'));
    WrenUpdater::PackagesInfo record;
    record.setFileName(target + QStringLiteral("/components.xml"));
    QStringList names;
    for (const WrenUpdater::PackageInfo &package : record.packageInfos())
        names << package.name;
    names.sort();
    QCOMPARE(names, (QStringList{ "org.product.core", "org.product.extra" }));

    const bool uninstalled = m_fixture.runThisProgram({ "--as-user-uninstall", tool }, &output);
    if (!uninstalled)
        qWarning().noquote() << output.right(6000);
    QVERIFY(uninstalled);
    QVERIFY2(waitFor([&] { return !QFileInfo::exists(target); }), "the installation folder was not removed");
    QCOMPARE(TestSupport::treeSnapshot(rootOnly), before);
}

void tst_InstallAsUser::failedInstallRollsBackInRootOnlyFolder()
{
    // The target is root's already, with something of its own in it.
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only-broken"));
    QVERIFY(!rootOnly.isEmpty());
    const QString target = rootOnly + QStringLiteral("/Product");
    QVERIFY(QDir().mkpath(target + QStringLiteral("/etc")));
    QVERIFY(TestSupport::writeFileContent(target + QStringLiteral("/etc/product.conf"), "root's settings\n"));
    QVERIFY(TestSupport::writeFileContent(target + QStringLiteral("/keep.txt"), "root's own"));
    const auto before = toMilliseconds(TestSupport::treeSnapshot(rootOnly));

    QString output;
    QVERIFY(!m_fixture.runThisProgram({ "--as-user-install", m_brokenInstaller, target }, &output));
    QVERIFY2(output.contains(QStringLiteral("as-user installation, step 4")), qPrintable(output.right(3000)));
    auto after = toMilliseconds(TestSupport::treeSnapshot(rootOnly));
    // The failed run's log tells what went wrong, as it does in a folder
    // the user may write to; written through the server, it is root's.
    const QString log = target + QStringLiteral("/InstallationLog.txt");
    QVERIFY(QFileInfo(log).isFile());
    QCOMPARE(QFileInfo(log).ownerId(), uint(0));
    after.remove(QStringLiteral("Product/InstallationLog.txt"));
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key()) != it.value())
            changed << it.key() + QLatin1String(": ") + it.value() + QLatin1String(" -> ") + after.value(it.key());
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            changed << it.key() + QLatin1String(" added");
    }
    if (!changed.isEmpty())
        qWarning().noquote() << output.right(5000);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QLatin1String("; "))));
}

void tst_InstallAsUser::removesComponentInRootOnlyFolder()
{
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only-remove"));
    QVERIFY(!rootOnly.isEmpty());
    const QString target = rootOnly + QStringLiteral("/Product");
    const QString tool = target + QStringLiteral("/uninstall");
    const auto toolInPlace = [&] {
        return QFileInfo(tool).isFile() && !QFileInfo::exists(tool + QStringLiteral(".new"))
            && !QFileInfo::exists(tool + QStringLiteral(".dat.new"));
    };

    QString output;
    const bool installed = m_fixture.runThisProgram({ "--as-user-install", m_installer, target }, &output);
    if (!installed)
        qWarning().noquote() << output.right(6000);
    QVERIFY(installed);
    QVERIFY2(waitFor(toolInPlace), "the maintenance tool was not moved into place");
    QCOMPARE(recordedComponents(tool), (QStringList{ "org.product.core", "org.product.extra" }));

    const bool removed
        = m_fixture.runThisProgram({ "--as-user-remove", tool, QStringLiteral("org.product.extra") }, &output);
    if (!removed)
        qWarning().noquote() << output.right(6000);
    QVERIFY(removed);
    QVERIFY2(waitFor(toolInPlace), "the rewritten data file was not moved into place");

    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/share/extra/data.bin")));
    QVERIFY(QFileInfo(target + QStringLiteral("/bin/product")).isFile());
    QCOMPARE(installedPackages(target), QStringList{ "org.product.core" });
    QCOMPARE(recordedComponents(tool), QStringList{ "org.product.core" });
    for (const char *name : { "uninstall", "uninstall.dat", "components.xml" })
        QCOMPARE(QFileInfo(target + QLatin1Char('/') + QLatin1String(name)).ownerId(), uint(0));
}

// A package as real ones are: a library's link chain and a bin/ link into lib/, archived with "7zz a -snl"
// (which stores links as links), installed by the user through the root server into a folder only root may
// write, and into the user's own folder without it: the trees are the same, link texts byte for byte. The
// uninstallation leaves the root-only folder as it was.
void tst_InstallAsUser::packageWithLinksInstallsAsItDoesLocally()
{
    const QString source = m_fixture.filePath(QStringLiteral("linked-source"));
    QVERIFY(FixtureTools::writeTree(source, { { QStringLiteral("lib/libfoo.so.1.2.3"), "\x7f" "ELF library" },
                                              { QStringLiteral("lib/tool"), "#!/bin/sh\necho tool\n" } }));
    QVERIFY(QFile::setPermissions(source + QStringLiteral("/lib/tool"), QFileDevice::Permissions(0x7755)));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/bin")));
    const QMap<QString, QString> links { { QStringLiteral("lib/libfoo.so.1"), QStringLiteral("libfoo.so.1.2.3") },
                                         { QStringLiteral("lib/libfoo.so"), QStringLiteral("libfoo.so.1") },
                                         { QStringLiteral("bin/tool"), QStringLiteral("../lib/tool") } };
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        QVERIFY(QFile::link(it.value(), source + QLatin1Char('/') + it.key()));
    const QString archive = m_fixture.filePath(QStringLiteral("linked.7z"));
    QVERIFY(TestSupport::runTool(QStringLiteral("7zz"), { QStringLiteral("a"), QStringLiteral("-snl"), QStringLiteral("-bd"),
                                                         archive, QStringLiteral(".") }, source));
    QVERIFY(QFile::setPermissions(archive, QFileDevice::Permissions(0x6644)));

    ProductFixture::Component linked;
    linked.name = QStringLiteral("org.product.linked");
    linked.operations = QStringLiteral("component.addOperation(\"Extract\", \"%1\", \"@TargetDir@\");\n").arg(archive);
    ProductFixture product;
    QVERIFY2(product.write(m_fixture.filePath(QStringLiteral("linked-product")), { linked }), qPrintable(product.errorString()));
    const QString installer = m_fixture.filePath(QStringLiteral("LinkedInstaller"));
    QVERIFY2(product.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), installer), qPrintable(product.errorString()));
    QVERIFY(QFile::setPermissions(installer, QFileDevice::Permissions(0x7755)));

    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only-linked"));
    QVERIFY(!rootOnly.isEmpty());
    const auto before = TestSupport::treeSnapshot(rootOnly);
    const QString elevated = rootOnly + QStringLiteral("/Product");
    const QString local = m_fixture.user().home() + QStringLiteral("/Product");
    QString output;
    for (const QString &target : { elevated, local }) {
        const bool installed = m_fixture.runThisProgram({ "--as-user-install", installer, target }, &output);
        if (!installed)
            qWarning().noquote() << output.right(6000);
        QVERIFY(installed);
        QVERIFY2(waitFor([&] { return QFileInfo(target + QStringLiteral("/uninstall")).isFile()
                                   && !QFileInfo::exists(target + QStringLiteral("/uninstall.new")); }),
                 "the maintenance tool was not moved into place");
    }
    // The package's own part of each tree; the maintenance files name their folder.
    auto payload = [](const QString &target) {
        QMap<QString, QString> part;
        const auto all = toMilliseconds(TestSupport::treeSnapshot(target));
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it.key().startsWith(QLatin1String("lib")) || it.key().startsWith(QLatin1String("bin")))
                part.insert(it.key(), it.value());
        }
        return part;
    };
    const auto expected = payload(local);
    QCOMPARE(expected.size(), 7);
    QCOMPARE(payload(elevated), expected);
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        QCOMPARE(Platform::symbolicLinkTarget(elevated + QLatin1Char('/') + it.key()), it.value());
        QCOMPARE(Platform::symbolicLinkTarget(local + QLatin1Char('/') + it.key()), it.value());
    }
    QCOMPARE(TestSupport::fileContent(elevated + QStringLiteral("/bin/tool")), QByteArray("#!/bin/sh\necho tool\n"));
    QCOMPARE(QFileInfo(elevated + QStringLiteral("/lib/libfoo.so.1.2.3")).ownerId(), uint(0));

    const bool uninstalled
        = m_fixture.runThisProgram({ "--as-user-uninstall", elevated + QStringLiteral("/uninstall") }, &output);
    if (!uninstalled)
        qWarning().noquote() << output.right(6000);
    QVERIFY(uninstalled);
    QVERIFY2(waitFor([&] { return !QFileInfo::exists(elevated); }), "the installation folder was not removed");
    QCOMPARE(TestSupport::treeSnapshot(rootOnly), before);
}

// Two installer files run by the user into one folder only root may write,
// both through the elevated server: the run that holds the folder wins, the
// other stops at once with the reason, and the one tool left uninstalls
// cleanly.
void tst_InstallAsUser::secondRunIntoTheSameRootOnlyFolderStops()
{
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only-twice"));
    QVERIFY(!rootOnly.isEmpty());
    const auto before = TestSupport::treeSnapshot(rootOnly);
    const QString target = rootOnly + QStringLiteral("/Product");
    const QString tool = target + QStringLiteral("/uninstall");
    const QString lock = target + QStringLiteral("/uninstall.lock");
    QFile::remove(m_slowRelease);

    QString firstOutput;
    bool firstInstalled = false;
    std::thread first([&] {
        firstInstalled = m_fixture.runThisProgram({ "--as-user-install", m_slowInstaller, target }, &firstOutput);
    });
    struct Release
    {
        ~Release()
        {
            TestSupport::writeFileContent(path, "go");
            if (thread.joinable())
                thread.join();
        }
        QString path;
        std::thread &thread;
    } release { m_slowRelease, first };

    QVERIFY2(waitFor([&] { return QFileInfo::exists(lock); }), "the first run took no lock in the folder");
    QString secondOutput;
    const bool secondInstalled = m_fixture.runThisProgram({ "--as-user-install", m_installer, target }, &secondOutput);
    QVERIFY2(!secondInstalled, qPrintable(secondOutput.right(3000)));
    QVERIFY2(secondOutput.contains(QStringLiteral("is being changed by another run")),
             qPrintable(secondOutput.right(3000)));

    QVERIFY(TestSupport::writeFileContent(m_slowRelease, "go"));
    first.join();
    if (!firstInstalled)
        qWarning().noquote() << firstOutput.right(6000);
    QVERIFY(firstInstalled);
    QVERIFY2(waitFor([&] { return QFileInfo(tool).isFile() && !QFileInfo::exists(tool + QStringLiteral(".new"))
                               && !QFileInfo::exists(tool + QStringLiteral(".dat.new")); }),
             "the maintenance tool was not moved into place");
    QVERIFY(!QFileInfo::exists(lock));
    QCOMPARE(installedPackages(target), (QStringList{ "org.product.core", "org.product.extra", "org.product.slow" }));
    QCOMPARE(recordedComponents(tool), (QStringList{ "org.product.core", "org.product.extra", "org.product.slow" }));

    QString output;
    const bool uninstalled = m_fixture.runThisProgram({ "--as-user-uninstall", tool }, &output);
    if (!uninstalled)
        qWarning().noquote() << output.right(6000);
    QVERIFY(uninstalled);
    QVERIFY2(waitFor([&] { return !QFileInfo::exists(target); }), "the installation folder was not removed");
    QCOMPARE(TestSupport::treeSnapshot(rootOnly), before);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-install") == 0)
        return runInstallClient(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-uninstall") == 0)
        return runUninstallClient(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-remove") == 0)
        return runRemoveComponentClient(app.arguments());
    tst_InstallAsUser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_installasuser.moc"

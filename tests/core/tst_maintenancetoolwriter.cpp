#include "messageboxrecorder.h"
#include "filesizelimit.h"
#include "binarycontent.h"
#include "binaryformat.h"
#include "corefixture.h"
#include "fixtureinstaller.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "tabcontroller.h"
#include "packagemanagercore_p.h"
#include "testfilecontent.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

#include <QProcess>

#include <memory>

using Vireo::BinaryContent;
using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

namespace {

QByteArray executableTrailer()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    for (qint64 value : { qint64(0), qint64(0), qint64(0), qint64(32), Vireo::MagicUninstallerMarker,
                          Vireo::MagicCookie }) {
        Vireo::appendInt64(&buffer, value);
    }
    return buffer.data();
}

// The resource bytes of a content, as the reader lists them.
QList<QByteArray> resources(const QString &path, qint64 cookie)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const Vireo::BinaryLayout layout = BinaryContent::readBinaryLayout(&file, BinaryContent::findMagicCookie(&file, cookie));
    QList<QByteArray> result;
    for (const Vireo::Range &segment : layout.metadataResourceSegments) {
        file.seek(segment.start());
        result.append(file.read(segment.length()));
    }
    return result;
}

} // namespace

// The maintenance tool and its data file: what is written where, what the
// reader makes of it, and that a failure leaves the old tool as it was.
class tst_MaintenanceToolWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void installationWritesToolAndDataFile();
    void maintenanceRunRewritesOnlyTheDataFile();
    void damagedDataFileIsRebuiltFromTheTool();
    void unwritableDataFileGoesIntoTheTool();
    void failedWriteKeepsTheOldTool();
    void failedWriteAtTheEndOfARunIsReported();
    void fullDiskWhileTheToolIsWritten();
    void replacementBinaryIsKeptWhenItCannotBeWritten();
    void replacementBinaryBecomesTheTool();
    void deferredRenameWaitsForTheProcess_data();
    void deferredRenameWaitsForTheProcess();

private:
    std::unique_ptr<PackageManagerCore> newCore(qint64 marker);
    void recordOperations(PackageManagerCorePrivate *engine);
    QString toolPath() const { return m_target + QLatin1String("/uninstall"); }
    QString dataPath() const { return m_target + QLatin1String("/uninstall.dat"); }

    std::unique_ptr<CoreFixture> m_fixture;
    QString m_target;
    QString m_installer;
    QByteArray m_installerBundle;
    qint64 m_executableSize = 0;
};

void tst_MaintenanceToolWriter::init()
{
    m_fixture.reset(new CoreFixture);
    QVERIFY(m_fixture->isValid());
    // Blanks, quotes and a dollar sign: nothing of a path may be read as script.
    m_target = m_fixture->filePath(QStringLiteral("my \"tool\" $HOME 'x'"));
    QVERIFY(QDir().mkpath(m_target));
    m_installer = m_fixture->filePath(QStringLiteral("installer"));
    const BinaryContentBuilder builder = FixtureInstaller::content(m_fixture->path(), Vireo::MagicInstallerMarker);
    QVERIFY(builder.writeExecutable(QStringLiteral(ORLO_PROCESS_HELPER_PATH), m_installer));
    m_executableSize = QFileInfo(QStringLiteral(ORLO_PROCESS_HELPER_PATH)).size();
    const QList<QByteArray> bundles = resources(m_installer, Vireo::MagicCookie);
    QCOMPARE(bundles.size(), 1);
    m_installerBundle = bundles.first();
}

void tst_MaintenanceToolWriter::cleanup()
{
    m_fixture.reset();
}

std::unique_ptr<PackageManagerCore> tst_MaintenanceToolWriter::newCore(qint64 marker)
{
    std::unique_ptr<PackageManagerCore> core(m_fixture->newCore());
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    engine->magicMarker = marker;
    engine->installerBinaryPath = m_installer;
    core->setValue(QStringLiteral("TargetDir"), m_target);
    core->setMessageBoxAutomaticAnswer(QStringLiteral("WriteError"), QMessageBox::Ok);
    return core;
}

void tst_MaintenanceToolWriter::recordOperations(PackageManagerCorePrivate *engine)
{
    auto &factory = WrenUpdater::UpdateOperationFactory::instance();
    WrenUpdater::UpdateOperation *stored = factory.create(QStringLiteral("Mkdir"));
    stored->setArguments({ m_target + QLatin1String("/stored") });
    stored->setValue(QStringLiteral("component"), QStringLiteral("A"));
    engine->storedOperations.append(stored);
    WrenUpdater::UpdateOperation *current = factory.create(QStringLiteral("Copy"));
    current->setArguments({ QStringLiteral("/from"), QStringLiteral("/to") });
    current->setValue(QStringLiteral("installer"), QStringLiteral("in memory only"));
    engine->currentRunOperations.append(current);
    engine->maintenanceToolPending = true;
}

void tst_MaintenanceToolWriter::installationWritesToolAndDataFile()
{
    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicInstallerMarker);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    recordOperations(engine);
    QVERIFY(core->writeUninstaller());
    QVERIFY(!engine->maintenanceToolPending);
    QCOMPARE(engine->storedOperations.size(), 2);
    QVERIFY(engine->currentRunOperations.isEmpty());
    QCOMPARE(core->value(QStringLiteral("installedOperationAreSorted")), QStringLiteral("true"));

    // The executable part of the installer and the trailer of a maintenance tool.
    const QByteArray tool = TestSupport::fileContent(toolPath() + QLatin1String(".new"));
    QCOMPARE(tool.size(), m_executableSize + 48);
    QCOMPARE(tool.left(m_executableSize), TestSupport::fileContent(QStringLiteral(ORLO_PROCESS_HELPER_PATH)));
    QCOMPARE(tool.mid(m_executableSize), executableTrailer());
    QVERIFY(QFileInfo(toolPath() + QLatin1String(".new")).isExecutable());
    QVERIFY(QFileInfo::exists(m_target + QLatin1String("/uninstall.ini")));

    // What the scripts would do once this process has ended.
    QVERIFY(QFile::rename(toolPath() + QLatin1String(".new"), toolPath()));
    QVERIFY(QFile::rename(dataPath() + QLatin1String(".new"), dataPath()));
    QCOMPARE(resources(dataPath(), Vireo::MagicCookieDataFile), QList<QByteArray>{ m_installerBundle });
    QVERIFY(!TestSupport::fileContent(dataPath()).contains("in memory only"));
    BinaryContent content = BinaryContent::readFromBinary(toolPath());
    QCOMPARE(content.magicMarker(), Vireo::MagicUninstallerMarker);
    QCOMPARE(content.registerPerformedOperations(), 2);
    const QList<WrenUpdater::UpdateOperation *> read = content.performedOperations();
    QStringList names;
    for (WrenUpdater::UpdateOperation *operation : read) {
        names.append(operation->name());
        QVERIFY(!operation->hasValue(QStringLiteral("installer")));
    }
    QCOMPARE(names, (QStringList{ QStringLiteral("Copy"), QStringLiteral("Mkdir") }));
    QCOMPARE(read.last()->value(QStringLiteral("component")).toString(), QStringLiteral("A"));
    QVERIFY(content.componentIndex().components().isEmpty());
    qDeleteAll(read);
}

void tst_MaintenanceToolWriter::maintenanceRunRewritesOnlyTheDataFile()
{
    {
        const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicInstallerMarker);
        recordOperations(PackageManagerCorePrivate::get(core.get()));
        QVERIFY(core->writeUninstaller());
    }
    QVERIFY(QFile::rename(toolPath() + QLatin1String(".new"), toolPath()));
    QVERIFY(QFile::rename(dataPath() + QLatin1String(".new"), dataPath()));
    const QByteArray oldData = TestSupport::fileContent(dataPath());

    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicUpdaterMarker);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    engine->maintenanceToolPending = true;
    core->setRequiresToolRestart(true);
    QVERIFY(core->writeUninstaller());
    QVERIFY(!QFileInfo::exists(toolPath() + QLatin1String(".new")));
    QCOMPARE(resources(dataPath() + QLatin1String(".new"), Vireo::MagicCookieDataFile),
             QList<QByteArray>{ m_installerBundle });
    QCOMPARE(TestSupport::fileContent(dataPath()), oldData);
}

void tst_MaintenanceToolWriter::damagedDataFileIsRebuiltFromTheTool()
{
    const BinaryContentBuilder builder = FixtureInstaller::content(m_fixture->path(), Vireo::MagicUninstallerMarker);
    QVERIFY(builder.writeExecutable(QStringLiteral(ORLO_PROCESS_HELPER_PATH), toolPath()));
    QVERIFY(TestSupport::writeFileContent(dataPath(), QByteArray(100, 'x')));
    const QList<QByteArray> toolResources = resources(toolPath(), Vireo::MagicCookie);
    QCOMPARE(toolResources.size(), 1);

    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicPackageManagerMarker);
    PackageManagerCorePrivate::get(core.get())->maintenanceToolPending = true;
    QVERIFY(core->writeUninstaller());
    const QByteArray tool = TestSupport::fileContent(toolPath() + QLatin1String(".new"));
    QCOMPARE(tool.size(), m_executableSize + 48);
    QCOMPARE(tool.mid(m_executableSize), executableTrailer());
    QCOMPARE(resources(dataPath() + QLatin1String(".new"), Vireo::MagicCookieDataFile), toolResources);
}

void tst_MaintenanceToolWriter::unwritableDataFileGoesIntoTheTool()
{
    QVERIFY(QDir().mkdir(dataPath() + QLatin1String(".new")));
    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicInstallerMarker);
    recordOperations(PackageManagerCorePrivate::get(core.get()));
    QVERIFY(core->writeUninstaller());

    const QByteArray tool = TestSupport::fileContent(toolPath() + QLatin1String(".new"));
    QCOMPARE(tool.mid(m_executableSize, 48), executableTrailer());
    QVERIFY(tool.size() > m_executableSize + 48);
    QCOMPARE(resources(toolPath() + QLatin1String(".new"), Vireo::MagicCookie),
             QList<QByteArray>{ m_installerBundle });
    // Without a data file the reader takes the content from the tool itself.
    QVERIFY(QFile::rename(toolPath() + QLatin1String(".new"), toolPath()));
    BinaryContent content = BinaryContent::readFromBinary(toolPath());
    QCOMPARE(content.magicMarker(), Vireo::MagicUninstallerMarker);
    QCOMPARE(content.registerPerformedOperations(), 2);
    qDeleteAll(content.performedOperations());
}

void tst_MaintenanceToolWriter::failedWriteKeepsTheOldTool()
{
    const BinaryContentBuilder builder = FixtureInstaller::content(m_fixture->path(), Vireo::MagicUninstallerMarker);
    QVERIFY(builder.writeExecutable(QStringLiteral(ORLO_PROCESS_HELPER_PATH), toolPath()));
    QVERIFY(TestSupport::writeFileContent(dataPath(), "damaged"));
    const QByteArray oldTool = TestSupport::fileContent(toolPath());
    // Nothing can be put where the new files go.
    QVERIFY(QDir().mkdir(toolPath() + QLatin1String(".new")));
    QVERIFY(QDir().mkdir(dataPath() + QLatin1String(".new")));

    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicUninstallerMarker);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    recordOperations(engine);
    QVERIFY(!core->writeUninstaller());
    QCOMPARE(core->status(), int(PackageManagerCore::Failure));
    QVERIFY(!core->error().isEmpty());
    QVERIFY(engine->maintenanceToolPending);
    QCOMPARE(engine->currentRunOperations.size(), 1);
    QCOMPARE(TestSupport::fileContent(toolPath()), oldTool);
    QCOMPARE(TestSupport::fileContent(dataPath()), QByteArray("damaged"));
}

void tst_MaintenanceToolWriter::failedWriteAtTheEndOfARunIsReported()
{
    QVERIFY(QDir().mkdir(toolPath() + QLatin1String(".new")));
    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicUninstallerMarker);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    recordOperations(engine);
    {
        TabController controller;
        controller.setManager(core.get());
        QVERIFY(!controller.writeMaintenanceTool());
        QVERIFY(engine->maintenanceToolPending);
        // Asked again (its destructor does), it does not write a second time.
        QVERIFY(controller.writeMaintenanceTool());
    }
    QVERIFY(!core->error().isEmpty());
    QVERIFY(QFileInfo(toolPath() + QLatin1String(".new")).isDir());
}

// The message says which file could not be written and why.
void tst_MaintenanceToolWriter::fullDiskWhileTheToolIsWritten()
{
    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicInstallerMarker);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    recordOperations(engine);
    QVERIFY(m_executableSize > 8192);
    MessageBoxRecorder boxes;
    {
        const FileSizeLimit fullDisk(8192);
        QVERIFY(!core->writeUninstaller());
    }
    const QString text = boxes.boxes().join(QLatin1Char('\n'));
    QVERIFY2(text.startsWith(QLatin1String("WriteError: ")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Write to ")) && text.contains(QLatin1String("/uninstall.new failed after ")),
             qPrintable(text));
    QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("Unknown error")));
}

void tst_MaintenanceToolWriter::replacementBinaryIsKeptWhenItCannotBeWritten()
{
    const QString replacement = m_fixture->filePath(QStringLiteral("replacement"));
    QVERIFY(TestSupport::writeFileContent(replacement, "new base executable"));
    QVERIFY(QDir().mkdir(toolPath() + QLatin1String(".new")));

    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicInstallerMarker);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    engine->maintenanceToolPending = true;
    core->setKeelsonBinary(replacement);
    QVERIFY(!core->writeUninstaller());
    QCOMPARE(TestSupport::fileContent(replacement), QByteArray("new base executable"));
    QCOMPARE(engine->replacementBaseBinary, replacement);
}

void tst_MaintenanceToolWriter::replacementBinaryBecomesTheTool()
{
    const QString replacement = m_fixture->filePath(QStringLiteral("replacement"));
    QVERIFY(TestSupport::writeFileContent(replacement, "new base executable"));

    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicInstallerMarker);
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    engine->maintenanceToolPending = true;
    core->setKeelsonBinary(replacement);
    QVERIFY(core->writeUninstaller());
    QVERIFY(!QFileInfo::exists(replacement));
    QVERIFY(engine->replacementBaseBinary.isEmpty());
    QCOMPARE(TestSupport::fileContent(toolPath() + QLatin1String(".new")), QByteArray("new base executable") + executableTrailer());
}

void tst_MaintenanceToolWriter::deferredRenameWaitsForTheProcess_data()
{
    QTest::addColumn<bool>("newFileExists");
    QTest::addColumn<bool>("replacedByAnotherRun");
    QTest::newRow("moves the new file in") << true << false;
    QTest::newRow("without a new file the old one goes") << false << false;
    // A second run wrote its own new file meanwhile: that one is not ours to
    // move, and the old tool is not removed either.
    QTest::newRow("another run's new file stays") << true << true;
}

void tst_MaintenanceToolWriter::deferredRenameWaitsForTheProcess()
{
    QFETCH(bool, newFileExists);
    QFETCH(bool, replacedByAnotherRun);
    const QString oldFile = m_target + QLatin1String("/tool $(touch pwned) `x`");
    const QString newFile = oldFile + QLatin1String(".new");
    QVERIFY(TestSupport::writeFileContent(oldFile, "old"));
    if (newFileExists)
        QVERIFY(TestSupport::writeFileContent(newFile, "new"));

    QProcess running;
    running.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    QVERIFY(running.waitForStarted());
    const std::unique_ptr<PackageManagerCore> core = newCore(Vireo::MagicUninstallerMarker);
    PackageManagerCorePrivate::get(core.get())->deferredRename(newFile, oldFile, false, running.processId());

    if (replacedByAnotherRun) {
        const QString other = m_target + QLatin1String("/other run's");
        QVERIFY(TestSupport::writeFileContent(other, "other"));
        QVERIFY(QFile::remove(newFile));
        QVERIFY(QFile::rename(other, newFile));
    }
    // Nothing moves while the process runs.
    QTest::qWait(1500);
    QCOMPARE(TestSupport::fileContent(oldFile), QByteArray("old"));
    running.kill();
    QVERIFY(running.waitForFinished(5000));
    if (replacedByAnotherRun) {
        QTest::qWait(1500);
        QCOMPARE(TestSupport::fileContent(oldFile), QByteArray("old"));
        QCOMPARE(TestSupport::fileContent(newFile), QByteArray("other"));
        return;
    }
    if (newFileExists)
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::fileContent(oldFile), QByteArray("new"), 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(oldFile), 10000);
    QVERIFY(!QFileInfo::exists(newFile));
    QVERIFY(!QFileInfo::exists(m_target + QLatin1String("/pwned")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("pwned")));
}

QTEST_MAIN(tst_MaintenanceToolWriter)

#include "tst_maintenancetoolwriter.moc"

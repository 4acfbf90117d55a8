// Headless installs (offscreen, under a control script that answers every
// box automatically) from a repository whose server or content misbehaves:
// each run ends within its bound, exits 1 and says why; and a run whose
// damaged archive cannot be read fails instead of copying it into the target.
#include "examplepackager.h"
#include "isolatedhome.h"
#include "misbehavingserver.h"
#include "testfilecontent.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using TestSupport::fileContent;

// Writes the file, making its folder first.
bool writeFile(const QString &path, const QByteArray &data)
{
    return QDir().mkpath(QFileInfo(path).path()) && TestSupport::writeFileContent(path, data);
}

const char *const ControlScript = R"(
function Controller()
{
    installer.autoRejectMessageBoxes();
    installer.setMessageBoxAutomaticAnswer("OverwriteTargetDirectory", QMessageBox.Yes);
    installer.setMessageBoxAutomaticAnswer("cancelInstallation", QMessageBox.No);
    installer.installationFinished.connect(function() {
        print("[status] " + installer.status);
        gui.clickButton(buttons.NextButton);
    });
}
Controller.prototype.IntroductionPageCallback = function() { gui.clickButton(buttons.NextButton); }
// The repositories could not be read (the reason is in the log): the script
// ends the run, as a user would close the wizard.
Controller.prototype.PackageManagerSelectedCallback = function() {
    if (installer.status == Vireo.Failure)
        gui.rejectWithoutPrompt();
}
Controller.prototype.TargetDirectoryPageCallback = function() { gui.clickButton(buttons.NextButton); }
Controller.prototype.ComponentSelectionPageCallback = function() {
    gui.currentPageWidget().selectAll();
    gui.clickButton(buttons.NextButton);
}
Controller.prototype.StartMenuDirectoryPageCallback = function() { gui.clickButton(buttons.NextButton); }
Controller.prototype.ReadyForInstallationPageCallback = function() { gui.clickButton(buttons.CommitButton); }
Controller.prototype.FinishedPageCallback = function() { gui.clickButton(buttons.FinishButton); }
)";

// Short stalls keep the runs short; every other limit is the default one.
constexpr int StallTimeout = 300;
// Far above what each case needs, far below a hang.
constexpr int Bound = 25000;

} // namespace

class tst_MisbehavingInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failsWithinBound_data();
    void failsWithinBound();

private:
    struct Run {
        int exitCode = -1;  // also when it crashed or was killed
        qint64 elapsed = 0;
        QByteArray log;
    };
    Run install(const QString &repositoryPath, const QString &target);

    QTemporaryDir m_dir;
    QString m_home;
    QString m_installer;
    QString m_repository;
    QString m_script;
    MisbehavingServer m_server;
    int m_round = 0;
};

void tst_MisbehavingInstall::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(IsolatedHome::create(m_home));
    const QString product = m_dir.filePath(QStringLiteral("product"));
    QVERIFY(writeFile(product + QLatin1String("/config/config.xml"),
                      "<?xml version=\"1.0\"?>\n<Installer><Name>Fault</Name><Version>1.0.0</Version>"
                      "<Title>Fault</Title><Publisher>Orlo tests</Publisher>"
                      "<TargetDir>@HomeDir@/Fault</TargetDir></Installer>\n"));
    const QString packages = product + QLatin1String("/packages");
    QVERIFY(writeFile(packages + QLatin1String("/fault.base/meta/package.xml"),
                      "<?xml version=\"1.0\"?>\n<Package><DisplayName>Base</DisplayName><Description>Base</Description>"
                      "<Version>1.0.0</Version><ReleaseDate>2026-12-27</ReleaseDate><Default>true</Default></Package>\n"));
    QVERIFY(writeFile(packages + QLatin1String("/fault.base/data/base.txt"), QByteArray(64 * 1024, 'b')));

    ExamplePackager packager(product + QLatin1String("/config"), packages);
    m_repository = m_dir.filePath(QStringLiteral("repository"));
    packager.writeRepository(m_repository);
    // An online installer: everything installed comes from the repository.
    m_installer = m_dir.filePath(QStringLiteral("FaultInstaller"));
    packager.writeOnlineInstaller(QStringLiteral(KEELSON_PATH), m_installer);
    QVERIFY(QFile::exists(m_repository + QLatin1String("/fault.base/1.0.0content.7z")));

    m_script = m_dir.filePath(QStringLiteral("control.qs"));
    QVERIFY(writeFile(m_script, ControlScript));
    m_server.setDocumentRoot(m_dir.path());
    QVERIFY(m_server.start());
}

tst_MisbehavingInstall::Run tst_MisbehavingInstall::install(const QString &repositoryPath, const QString &target)
{
    Run result;
    QProcess process;
    IsolatedHome::apply(process, m_home);
    QProcessEnvironment environment = process.processEnvironment();
    environment.insert(QStringLiteral("ORLO_DOWNLOAD_STALL_TIMEOUT_MS"), QString::number(StallTimeout));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(m_installer, { QStringLiteral("--verbose"), QStringLiteral("--script"), m_script,
                                 QStringLiteral("--setTempRepository"), m_server.url(repositoryPath).toString(),
                                 QStringLiteral("TargetDir=") + target });
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.elapsed = timer.elapsed();
    result.log = process.readAll();
    return result;
}

void tst_MisbehavingInstall::failsWithinBound_data()
{
    QTest::addColumn<QString>("file");  // what misbehaves, below the repository
    QTest::addColumn<int>("behaviour"); // a MisbehavingServer::Behaviour, or -1 for the content
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("withChecksum");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("expected");

    // The list is asked for under the locale's name first, then as it is.
    const QString localList = QStringLiteral("Updates_c.xml");
    const QString list = QStringLiteral("Updates.xml");
    const QString archive = QStringLiteral("fault.base/1.0.0content.7z");
    const int silent = int(MisbehavingServer::Silent);
    const int drip = int(MisbehavingServer::Drip);
    const QByteArray stalled = "No data arrived for 0.3 seconds.";
    const QByteArray dripped = "bytes arrived in 0.3 seconds.";
    const QByteArray fetchFailed = "Could not fetch Updates.xml from repository: ";
    const QByteArray invalidList = "Could not fetch a valid version of Updates.xml from repository: ";
    // A failed fetch of the repository leaves the run on its first page,
    // which the script then closes (3); a failed install run fails (1).
    QTest::newRow("list silent") << list << silent << QByteArray() << true << 3 << fetchFailed + "*" + stalled;
    QTest::newRow("list drip") << list << drip << QByteArray() << true << 3 << fetchFailed + "*" + dripped;
    QTest::newRow("list huge") << list << int(MisbehavingServer::Huge) << QByteArray() << true << 3
                               << fetchFailed + "*The file is larger than 67108864 bytes.";
    QTest::newRow("list endless") << list << int(MisbehavingServer::Endless) << QByteArray() << true << 3
                                  << fetchFailed + "*The file is larger than 67108864 bytes.";
    QTest::newRow("list deep") << localList << -1 << MisbehavingServer::deepXml(100000) << true << 3
                               << invalidList + "*Elements nest deeper than 256 levels.";
    QTest::newRow("list entities") << localList << -1 << MisbehavingServer::entityBlowUp(50000, 50000) << true << 3
                                   << invalidList + "*Entities expand to more than 1048576 characters in all.";
    QTest::newRow("archive silent") << archive << silent << QByteArray() << true << 1
                                    << "Could not download archive: *" + stalled;
    QTest::newRow("archive drip") << archive << drip << QByteArray() << true << 1
                                  << "Could not download archive: *" + dripped;
    QTest::newRow("archive missing") << QStringLiteral("fault.base/1.0.0content.7z.sha1") << -1 << QByteArray()
                                     << true << 1 << QByteArray("Could not download archive: *Not Found");
    // Its error box, answered Cancel by the script, stops the retries: the run fails.
    QTest::newRow("archive truncated, no checksum")
        << archive << -2 << QByteArray() << false << 1
        << QByteArray("Error while extracting 'installer://fault.base/1.0.0content.7z': Could not open archive");
}

void tst_MisbehavingInstall::failsWithinBound()
{
    QFETCH(QString, file);
    QFETCH(int, behaviour);
    QFETCH(QByteArray, content);
    QFETCH(bool, withChecksum);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, expected);

    const QString copy = QStringLiteral("case%1").arg(++m_round);
    const QString repository = m_dir.filePath(copy);
    QVERIFY(QDir().mkpath(repository + QLatin1String("/fault.base")));
    for (const QString &name : { QStringLiteral("Updates.xml"), QStringLiteral("fault.base/1.0.0meta.7z"),
                                 QStringLiteral("fault.base/1.0.0content.7z"),
                                 QStringLiteral("fault.base/1.0.0content.7z.sha1") }) {
        QVERIFY(QFile::copy(m_repository + QLatin1Char('/') + name, repository + QLatin1Char('/') + name));
    }
    if (!withChecksum) {
        const QString list = repository + QLatin1String("/Updates.xml");
        QVERIFY(writeFile(list, fileContent(list).replace("<Checksum>true</Checksum>", "")));
    }
    const QString path = QLatin1Char('/') + copy + QLatin1Char('/') + file;
    if (behaviour >= 0) {
        m_server.addBehaviour(path, MisbehavingServer::Behaviour(behaviour), 200 * 1024 * 1024);
    } else if (behaviour == -2) {
        const QString archive = repository + QLatin1Char('/') + file;
        QVERIFY(writeFile(archive, MisbehavingServer::truncated(fileContent(archive))));
    } else if (content.isEmpty()) {
        QVERIFY(QFile::remove(repository + QLatin1Char('/') + file));
    } else {
        m_server.addFile(path, content);
    }

    const QString target = m_dir.filePath(copy + QLatin1String("-target"));
    const Run run = install(QLatin1Char('/') + copy, target);
    // The parts of the expected text, in this order on one line.
    bool found = false;
    for (const QByteArray &line : run.log.split('\n')) {
        int at = 0;
        for (const QByteArray &part : expected.split('*')) {
            at = line.indexOf(part, at);
            if (at < 0)
                break;
            at += part.size();
        }
        found = found || at >= 0;
    }
    QVERIFY2(found, run.log.right(3000).constData());
    QVERIFY2(!run.log.contains("[status] 0"), run.log.right(3000).constData());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.elapsed < Bound, qPrintable(QString::number(run.elapsed)));
    // Nothing of the payload, damaged or not, is left in the target.
    QVERIFY(!QFile::exists(target + QLatin1String("/base.txt")));
    QVERIFY(!QFile::exists(target + QLatin1String("/1.0.0content.7z")));
    QVERIFY(!QFile::exists(target + QLatin1String("/content.7z")));
}

QTEST_MAIN(tst_MisbehavingInstall)

#include "tst_misbehavinginstall.moc"

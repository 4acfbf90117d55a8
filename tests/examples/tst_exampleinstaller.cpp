// The example's own build, run as its README tells an author to run it: the
// offline installer with no option at all, the online installer on the
// repository beside it, both under the example's control script.
#include "isolatedhome.h"
#include "testhttpserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString DemoBuild = QStringLiteral(ORLO_DEMO_BUILD_DIR);
const QString ControlScript = QStringLiteral(ORLO_SOURCE_DIR "/examples/orlo-demo/headless.qs");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_ExampleInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installsUnattended_data();
    void installsUnattended();
    void installersCarryAStrippedBase();

private:
    QTemporaryDir m_dir;
    TestHttpServer m_server;
    int m_round = 0;
};

void tst_ExampleInstaller::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo(DemoBuild + QLatin1String("/OrloDemoInstaller")).isExecutable());
    m_server.setDocumentRoot(DemoBuild + QLatin1String("/repository"));
    QVERIFY(m_server.start());
}

void tst_ExampleInstaller::installsUnattended_data()
{
    QTest::addColumn<QString>("installer");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("fetches");
    QTest::addColumn<bool>("blockInstall");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");

    const QString served = QStringLiteral("@served@");
    QTest::newRow("offline, no option") << "OrloDemoInstaller" << QStringList() << false << false << 0
                                        << "Installation succeeded";
    // An offline-only installer fetches none, not even one it is handed.
    QTest::newRow("offline, temporary repository") << "OrloDemoInstaller"
                                                   << QStringList{ "--setTempRepository", served } << false << false
                                                   << 0 << "Installation succeeded";
    QTest::newRow("offline, added repository") << "OrloDemoInstaller" << QStringList{ "--addRepository", served }
                                               << false << false << 0 << "Installation succeeded";
    QTest::newRow("online, temporary repository") << "OrloDemoOnlineInstaller"
                                                  << QStringList{ "--setTempRepository", served } << true << false
                                                  << 0 << "Installation succeeded";
    // A folder where the program goes: the error question is answered
    // Cancel by the script's default, and the script says so.
    QTest::newRow("offline, blocked") << "OrloDemoInstaller" << QStringList() << false << true << 3
                                      << "Installation canceled: an answer ended it";
}

void tst_ExampleInstaller::installsUnattended()
{
    QFETCH(QString, installer);
    QFETCH(QStringList, options);
    QFETCH(bool, fetches);
    QFETCH(bool, blockInstall);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);

    const QString home = m_dir.filePath(QStringLiteral("home%1").arg(++m_round));
    QVERIFY(IsolatedHome::create(home));
    const QString target = home + QLatin1String("/OrloDemo");
    if (blockInstall)
        QVERIFY(QDir().mkpath(target + QLatin1String("/bin/orlo-demo/in-the-way")));
    for (QString &option : options)
        option.replace(QLatin1String("@served@"), m_server.url().toString());
    m_server.clearRequests();

    QProcess process;
    IsolatedHome::apply(process, home);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(DemoBuild + QLatin1Char('/') + installer,
                  QStringList{ QStringLiteral("--verbose"), QStringLiteral("--script"), ControlScript }
                      << options << QStringLiteral("TargetDir=") + target);
    // The server answers while the run goes on.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000);
    const QByteArray log = process.readAll();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, log.right(3000).constData());
    QVERIFY2(process.exitCode() == exitCode, log.right(3000).constData());
    QVERIFY2(log.contains("[demo] " + outcome.toUtf8()), log.right(3000).constData());
    QCOMPARE(!m_server.requests().isEmpty(), fetches);
    if (blockInstall)
        return;

    QCOMPARE(readAll(target + QLatin1String("/doc/guide.txt")),
             readAll(QStringLiteral(ORLO_SOURCE_DIR "/examples/orlo-demo/packages/org.orlo.demo.docs/data/doc/guide.txt")));
    QVERIFY(QFileInfo(target + QLatin1String("/bin/orlo-demo")).isExecutable());
    // The author's text, as written: it has no place for the product name.
    QVERIFY2(log.contains("[demo] Offered: Start the Orlo demo now.\n"), log.right(3000).constData());
    QVERIFY2(!log.contains("QString::arg"), log.constData());

    // The maintenance tool is moved into place once the installer has ended.
    const QString tool = target + QLatin1String("/uninstall");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(tool) && !QFileInfo::exists(tool + QLatin1String(".new")), 10000);
    QVERIFY(!readAll(tool).contains(".debug_info"));
}

// Debug information is most of keelson; neither the installers nor the
// maintenance tool an installation keeps carry it.
void tst_ExampleInstaller::installersCarryAStrippedBase()
{
    const QByteArray keelson = readAll(QStringLiteral(KEELSON_PATH));
    QVERIFY(keelson.contains(".debug_info"));
    for (const char *name : { "OrloDemoInstaller", "OrloDemoOnlineInstaller" }) {
        const QByteArray installer = readAll(DemoBuild + QLatin1Char('/') + QLatin1String(name));
        QVERIFY2(!installer.isEmpty(), name);
        QVERIFY2(!installer.contains(".debug_info"), name);
        QVERIFY2(installer.size() < keelson.size() / 4, name);
    }
}

QTEST_GUILESS_MAIN(tst_ExampleInstaller)

#include "tst_exampleinstaller.moc"

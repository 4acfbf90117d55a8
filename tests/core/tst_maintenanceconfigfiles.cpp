#include "binarycontent.h"
#include "error.h"
#include "filesizelimit.h"
#include "fixtureinstaller.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "repository.h"
#include "secretprotection.h"
#include "settings.h"

#include <QtTest>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;
using Vireo::Repository;
using Vireo::Settings;

namespace {

const char scConfiguredRepository[] = "http://configured.example.org/repo";

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Repository repository(const QString &url, bool isDefault, const QString &password = QString())
{
    Repository result(QUrl(url), isDefault);
    result.setUsername(QStringLiteral("user"));
    result.setPassword(password);
    return result;
}

} // namespace

class tst_MaintenanceConfigFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void writtenIniHoldsVariablesAndRepositories();
    void readBackIntoAnotherEngine();
    void defaultRepositoriesFromIni_data();
    void defaultRepositoriesFromIni();
    void missingFilesLeaveDefaults();
    void iniWriteFailureThrows();
    void networkFileIntactWhenWriteFails();

private:
    PackageManagerCore *writingCore();
    // An engine of a maintenance tool that reads the files of the target folder.
    void readInto(PackageManagerCorePrivate &engine);

    QTemporaryDir m_dir;
    Vireo::BinaryContent m_content;
    QString m_target;
    QScopedPointer<PackageManagerCore> m_core;
};

void tst_MaintenanceConfigFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));

    const QString config = QStringLiteral("<UninstallerName>fixturetool</UninstallerName>\n"
                                          "<RemoteRepositories><Repository><Url>%1</Url></Repository>"
                                          "</RemoteRepositories>\n")
                               .arg(QLatin1String(scConfiguredRepository));
    BinaryContentBuilder builder = FixtureInstaller::content(m_dir.path(), Vireo::MagicInstallerMarker,
                                                             FixtureInstaller::configXml(config));
    // Kept for the whole test: every core then finds the fixture's configuration.
    m_content = FixtureInstaller::readAndRegister(builder, m_dir.filePath(QStringLiteral("installer.dat")));
}

void tst_MaintenanceConfigFiles::init()
{
    static int round = 0;
    m_target = m_dir.filePath(QStringLiteral("target%1").arg(++round));
    QVERIFY(QDir().mkpath(m_target));
    m_core.reset();
}

PackageManagerCore *tst_MaintenanceConfigFiles::writingCore()
{
    m_core.reset(new PackageManagerCore(Vireo::MagicInstallerMarker, {}));
    m_core->setValue(QStringLiteral("TargetDir"), m_target);
    return m_core.data();
}

void tst_MaintenanceConfigFiles::readInto(PackageManagerCorePrivate &engine)
{
    engine.initialize({});
    engine.readMaintenanceConfigFiles(m_target);
}

void tst_MaintenanceConfigFiles::writtenIniHoldsVariablesAndRepositories()
{
    PackageManagerCore *core = writingCore();
    core->setValue(QStringLiteral("Colour"), QStringLiteral("blue"));
    core->setValue(QStringLiteral("RunProgram"), QStringLiteral("/bin/true"));
    core->setValue(QStringLiteral("RunProgramArguments"), QStringLiteral("--now"));
    core->settings().setDefaultRepositories({repository(QStringLiteral("https://example.org/a"), true,
                                                        QStringLiteral("ini-secret"))});
    core->writeMaintenanceConfigFiles();

    const QString iniPath = m_target + QLatin1String("/fixturetool.ini");
    QSettings ini(iniPath, QSettings::IniFormat);
    QCOMPARE(ini.childGroups(), QStringList());
    const QVariantHash variables = ini.value(QStringLiteral("Variables")).toHash();
    QCOMPARE(variables.value(QStringLiteral("Colour")).toString(), QStringLiteral("blue"));
    QCOMPARE(variables.value(QStringLiteral("ProductName")).toString(), QStringLiteral("Fixture"));
    QCOMPARE(variables.value(QStringLiteral("TargetDir")).toString(), m_target);
    QVERIFY(!variables.contains(QStringLiteral("RunProgram")));
    QVERIFY(!variables.contains(QStringLiteral("RunProgramArguments")));
    QVERIFY(!variables.contains(QStringLiteral("RunProgramDescription")));

    const QVariantList repositories = ini.value(QStringLiteral("DefaultRepositories")).toList();
    QCOMPARE(repositories.size(), 1);
    QCOMPARE(repositories.first().value<Repository>().password(), QStringLiteral("ini-secret"));
    QVERIFY(!readFile(iniPath).contains("ini-secret"));
    QVERIFY(readFile(iniPath).contains("[General]"));
}

void tst_MaintenanceConfigFiles::readBackIntoAnotherEngine()
{
    PackageManagerCore *core = writingCore();
    core->setValue(QStringLiteral("Colour"), QStringLiteral("blue"));
    Settings &settings = core->settings();
    const QSet<Repository> defaults{repository(QStringLiteral("https://example.org/a"), true)};
    settings.setDefaultRepositories(defaults);
    settings.setProxyType(Settings::UserDefinedProxy);
    settings.setHttpProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy"), 3128,
                                        QStringLiteral("p"), QStringLiteral("proxy-secret")));
    const QSet<Repository> users{repository(QStringLiteral("https://example.org/mine"), false,
                                            QStringLiteral("user-secret"))};
    settings.setUserRepositories(users);
    core->writeMaintenanceConfigFiles();
    QVERIFY(!readFile(m_target + QLatin1String("/network.xml")).contains("secret"));

    PackageManagerCore reader(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate engine(&reader, Vireo::MagicPackageManagerMarker, {});
    readInto(engine);
    QCOMPARE(engine.coreData.value(QStringLiteral("Colour")).toString(), QStringLiteral("blue"));
    const Settings &read = engine.coreData.settings();
    QCOMPARE(read.defaultRepositories(), defaults);
    QCOMPARE(read.userRepositories(), users);
    QCOMPARE(read.proxyType(), Settings::UserDefinedProxy);
    QCOMPARE(read.httpProxy().password(), QStringLiteral("proxy-secret"));
}

void tst_MaintenanceConfigFiles::defaultRepositoriesFromIni_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty list keeps the configured")
        << QStringList() << QStringList{QLatin1String(scConfiguredRepository)};
    QTest::newRow("list replaces the configured") << QStringList{"http://stored/one", "http://stored/two"}
                                                  << QStringList{"http://stored/one", "http://stored/two"};
}

void tst_MaintenanceConfigFiles::defaultRepositoriesFromIni()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    {
        QSettings ini(m_target + QLatin1String("/fixturetool.ini"), QSettings::IniFormat);
        QVariantList list;
        for (const QString &url : stored)
            list.append(QVariant::fromValue(Repository(QUrl(url), true)));
        ini.setValue(QStringLiteral("DefaultRepositories"), list);
    }

    PackageManagerCore reader(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate engine(&reader, Vireo::MagicUninstallerMarker, {});
    readInto(engine);
    QStringList urls;
    for (const Repository &each : engine.coreData.settings().defaultRepositories())
        urls << each.url().toString();
    urls.sort();
    QCOMPARE(urls, expected);
}

void tst_MaintenanceConfigFiles::missingFilesLeaveDefaults()
{
    PackageManagerCore reader(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate engine(&reader, Vireo::MagicUpdaterMarker, {});
    readInto(engine);
    QCOMPARE(engine.coreData.settings().defaultRepositories().size(), 1);
    QCOMPARE(engine.coreData.settings().userRepositories(), QSet<Repository>());
    QCOMPARE(engine.coreData.settings().proxyType(), Settings::NoProxy);
}

void tst_MaintenanceConfigFiles::iniWriteFailureThrows()
{
    PackageManagerCore *core = writingCore();
    // A file where the target folder should be: nothing can be written below it.
    const QString missing = m_target + QLatin1String("/file");
    QFile blocker(missing);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    core->setValue(QStringLiteral("TargetDir"), missing);
    try {
        core->writeMaintenanceConfigFiles();
        QFAIL("The write did not fail");
    } catch (const Vireo::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Could not write installer configuration to %1/fixturetool.ini: "
                                                 "Access error").arg(missing));
    }
    QVERIFY(!QFile::exists(missing + QLatin1String("/network.xml")));
}

void tst_MaintenanceConfigFiles::networkFileIntactWhenWriteFails()
{
    PackageManagerCore *core = writingCore();
    core->settings().setProxyType(Settings::SystemProxy);
    core->writeMaintenanceConfigFiles();
    const QString networkPath = m_target + QLatin1String("/network.xml");
    const QByteArray before = readFile(networkPath);
    QVERIFY(before.contains("<ProxyType>1</ProxyType>"));

    // A full disk in the middle of the new file: far more repositories than fit.
    QSet<Repository> many;
    for (int i = 0; i < 400; ++i)
        many.insert(repository(QStringLiteral("https://example.org/repository/number/%1").arg(i), false));
    core->settings().setUserRepositories(many);
    core->settings().setProxyType(Settings::UserDefinedProxy);
    {
        FileSizeLimit limit(16 * 1024);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not write .*network\\.xml")));
        core->writeMaintenanceConfigFiles();
    }

    QCOMPARE(readFile(networkPath), before);
    QCOMPARE(QDir(m_target).entryList(QDir::Files), (QStringList{"fixturetool.ini", "network.xml"}));
}

QTEST_GUILESS_MAIN(tst_MaintenanceConfigFiles)

#include "tst_maintenanceconfigfiles.moc"

#include "application.h"
#include "binarycontent.h"
#include "binarycontentbuilder.h"
#include "error.h"
#include "filesizelimit.h"
#include "fixtureinstaller.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "packagesinfo.h"
#include "repository.h"
#include "secretprotection.h"
#include "settings.h"
#include "testfilecontent.h"
#include "updatesourcesinfo.h"

#include <QtTest>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;
using Vireo::Repository;
using Vireo::Settings;

namespace {

const char scConfiguredRepository[] = "http://configured.example.org/repo";

Repository repository(const QString &url, bool isDefault, const QString &password = QString())
{
    Repository result(QUrl(url), isDefault);
    result.setUsername(QStringLiteral("user"));
    result.setPassword(password);
    return result;
}

QStringList defaultUrls(const PackageManagerCorePrivate &engine)
{
    QStringList urls;
    for (const Repository &each : engine.coreData.settings().defaultRepositories())
        urls << each.url().toString();
    urls.sort();
    return urls;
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
    void damagedDefaultRepositoriesKeepTheConfigured_data();
    void damagedDefaultRepositoriesKeepTheConfigured();
    void missingFilesLeaveDefaults();
    void iniWriteFailureThrows();
    void networkFileIntactWhenWriteFails();
    void damagedNetworkFileIsKeptAside();
    void networkFileKeepsItsPermissions();
    void iniWithAnImpossibleListLengthDoesNotCrash();
    void irregularFilesAreRefusedAtOnce_data();
    void irregularFilesAreRefusedAtOnce();
    void noTargetFolderNoFiles();
    void secretsStayOutOfSight_data();
    void secretsStayOutOfSight();
    void proxyPortOutOfRangeIsRefused_data();
    void proxyPortOutOfRangeIsRefused();
    void filesForDelayedDeletionOutliveTheEngine();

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
    QVERIFY(!TestSupport::fileContent(iniPath).contains("ini-secret"));
    QVERIFY(TestSupport::fileContent(iniPath).contains("[General]"));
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
    QVERIFY(!TestSupport::fileContent(m_target + QLatin1String("/network.xml")).contains("secret"));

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
    QCOMPARE(defaultUrls(engine), expected);
}

void tst_MaintenanceConfigFiles::damagedDefaultRepositoriesKeepTheConfigured_data()
{
    QTest::addColumn<QByteArray>("line"); // empty: a stored repository cut off in the middle

    QTest::newRow("hand-written addresses") << QByteArray("DefaultRepositories=http://a, http://b");
    QTest::newRow("one text") << QByteArray("DefaultRepositories=http://a");
    QTest::newRow("cut-off record") << QByteArray();
}

// A list entry that is no repository must not replace the configured ones by
// an empty address, which the next write would then keep for good.
void tst_MaintenanceConfigFiles::damagedDefaultRepositoriesKeepTheConfigured()
{
    QFETCH(QByteArray, line);
    const QString iniPath = m_target + QLatin1String("/fixturetool.ini");
    if (line.isEmpty()) {
        {
            QSettings ini(iniPath, QSettings::IniFormat);
            ini.setValue(QStringLiteral("DefaultRepositories"),
                         QVariantList{QVariant::fromValue(Repository(QUrl(QStringLiteral("http://stored/one")), true))});
        }
        QByteArray content = TestSupport::fileContent(iniPath);
        const int start = content.indexOf("@Variant(");
        QVERIFY(start > 0);
        const int end = content.indexOf('\n', start);
        content = content.left(start + (end - start) / 2) + ")\n";
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    } else {
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + line + "\n");
    }

    PackageManagerCore reader(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate engine(&reader, Vireo::MagicUninstallerMarker, {});
    readInto(engine);
    QCOMPARE(defaultUrls(engine), QStringList{QLatin1String(scConfiguredRepository)});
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
    const QByteArray before = TestSupport::fileContent(networkPath);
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

    QCOMPARE(TestSupport::fileContent(networkPath), before);
    QCOMPARE(QDir(m_target).entryList(QDir::Files), (QStringList{"fixturetool.ini", "network.xml"}));
}

// Reading stops at the first XML error, so what follows it is not in memory:
// the next write must not destroy the only copy of it.
void tst_MaintenanceConfigFiles::damagedNetworkFileIsKeptAside()
{
    const QString networkPath = m_target + QLatin1String("/network.xml");
    const QByteArray damaged("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Network>\n"
                             "<Repositories>\n<Repository><Host>http://first.example.org</Host></Repository>\n"
                             "</Oops>\n<Repository><Host>http://second.example.org</Host></Repository>\n"
                             "</Repositories>\n</Network>\n");
    {
        QFile file(networkPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    PackageManagerCore reader(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate engine(&reader, Vireo::MagicPackageManagerMarker, {});
    readInto(engine);
    QCOMPARE(engine.coreData.settings().userRepositories().size(), 1);

    reader.setValue(QStringLiteral("TargetDir"), m_target);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("network\\.xml\\.bak")));
    engine.writeMaintenanceConfigFiles();
    QCOMPARE(TestSupport::fileContent(networkPath + QLatin1String(".bak")), damaged);
    QVERIFY(TestSupport::fileContent(networkPath).contains("http://first.example.org"));

    // A sound file is replaced without a copy.
    engine.writeMaintenanceConfigFiles();
    QCOMPARE(TestSupport::fileContent(networkPath + QLatin1String(".bak")), damaged);
    QCOMPARE(QDir(m_target).entryList(QDir::Files),
             (QStringList{"fixturetool.ini", "network.xml", "network.xml.bak"}));
}

// A maintenance tool started without raised rights must still read the file
// that an elevated installation wrote; a private file would be skipped, and the
// next write would then drop the user's repositories.
void tst_MaintenanceConfigFiles::networkFileKeepsItsPermissions()
{
    PackageManagerCore *core = writingCore();
    core->writeMaintenanceConfigFiles();
    const QString networkPath = m_target + QLatin1String("/network.xml");
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                        | QFile::ReadGroup | QFile::ReadOther;
    QCOMPARE(QFileInfo(networkPath).permissions(), readable);

    const QFile::Permissions chosen = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                      | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(networkPath, chosen));
    core->writeMaintenanceConfigFiles();
    QCOMPARE(QFileInfo(networkPath).permissions(), chosen);
}

namespace {

} // namespace

// A damaged length in a stored list made Qt reserve room for two thousand
// million entries before it found the data missing: the maintenance tool died
// at its start, and again on every write.
void tst_MaintenanceConfigFiles::iniWithAnImpossibleListLengthDoesNotCrash()
{
    const QString iniPath = m_target + QLatin1String("/fixturetool.ini");
    {
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Variables"), QVariantHash{{QStringLiteral("Colour"), QStringLiteral("blue")}});
        ini.setValue(QStringLiteral("DefaultRepositories"),
                     QVariantList{QVariant::fromValue(Repository(QUrl(QStringLiteral("http://stored/one")), true))});
    }
    QByteArray content = TestSupport::fileContent(iniPath);
    // The list's type (9) and its length 1, as the ini format escapes them.
    const QByteArray listHeader("@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1");
    QVERIFY2(content.contains(listHeader), content.constData());
    content.replace(listHeader, "@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff");
    {
        QFile file(iniPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    const AddressSpaceLimit limit(rlim_t(8) << 30);
    PackageManagerCore reader(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate engine(&reader, Vireo::MagicPackageManagerMarker, {});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixturetool\\.ini.*damaged")));
    readInto(engine);
    QStringList urls;
    for (const Repository &each : engine.coreData.settings().defaultRepositories())
        urls << each.url().toString();
    QCOMPARE(urls, QStringList{QLatin1String(scConfiguredRepository)});

    reader.setValue(QStringLiteral("TargetDir"), m_target);
    try {
        engine.writeMaintenanceConfigFiles();
        QFAIL("The write did not fail");
    } catch (const Vireo::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Could not write installer configuration to %1: Format error")
                                      .arg(iniPath));
    }
    QCOMPARE(TestSupport::fileContent(iniPath), content);
}

namespace {

// Runs the reader on a thread of its own and tells whether it came back by
// itself; one that waits on the FIFO is freed by a writer that opens and closes
// it, so that the test always ends.
bool returnsAtOnce(const std::function<void()> &reader, const QString &fifo)
{
    std::future<void> done = std::async(std::launch::async, reader);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        done.get();
        return true;
    }
    const QByteArray name = QFile::encodeName(fifo);
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return false;
}

} // namespace

void tst_MaintenanceConfigFiles::irregularFilesAreRefusedAtOnce_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("network.xml") << QStringLiteral("network.xml");
    QTest::newRow("maintenance ini") << QStringLiteral("fixturetool.ini");
    QTest::newRow("components.xml") << QStringLiteral("components.xml");
    QTest::newRow("UpdateSources.xml") << QStringLiteral("UpdateSources.xml");
    QTest::newRow("data file") << QStringLiteral("fixturetool.dat");
}

void tst_MaintenanceConfigFiles::irregularFilesAreRefusedAtOnce()
{
    QFETCH(QString, fileName);
    const QString path = m_target + QLatin1Char('/') + fileName;
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path)
                                                          + QStringLiteral(".*not a regular file")));

    std::function<void()> reader;
    bool refused = false;
    if (fileName == QLatin1String("components.xml")) {
        reader = [&]() {
            WrenUpdater::PackagesInfo info;
            info.setFileName(path);
            refused = info.error() == WrenUpdater::PackagesInfo::CouldNotReadPackageFileError;
        };
    } else if (fileName == QLatin1String("UpdateSources.xml")) {
        reader = [&]() {
            WrenUpdater::UpdateSourcesInfo info;
            info.setFileName(path);
            refused = info.error() == WrenUpdater::UpdateSourcesInfo::CouldNotReadSourceFileError;
        };
    } else if (fileName.endsWith(QLatin1String(".dat"))) {
        // A maintenance tool whose data file is a FIFO reads its own content.
        const QString tool = m_target + QLatin1String("/fixturetool");
        BinaryContentBuilder builder;
        builder.setMagicMarker(Vireo::MagicUninstallerMarker);
        QFile file(tool);
        QVERIFY(file.open(QIODevice::WriteOnly));
        builder.writeTo(&file);
        file.close();
        reader = [&refused, tool]() {
            refused = Vireo::BinaryContent::readFromBinary(tool).magicMarker() == Vireo::MagicUninstallerMarker;
        };
    } else {
        reader = [&]() {
            PackageManagerCore core(Vireo::MagicInstallerMarker, {});
            PackageManagerCorePrivate engine(&core, Vireo::MagicPackageManagerMarker, {});
            readInto(engine);
            refused = defaultUrls(engine) == QStringList{QLatin1String(scConfiguredRepository)};
        };
    }
    QVERIFY2(returnsAtOnce(reader, path), "the reader waited on the FIFO");
    QVERIFY(refused);
    QVERIFY(!QFileInfo(path).isFile());
}

namespace {

QStringList s_messages;

void collectMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_messages << message;
}

} // namespace

void tst_MaintenanceConfigFiles::secretsStayOutOfSight_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("password");
    // Whether the text also serves as the address of a configured default
    // repository: only what names a scheme and an authority does.
    QTest::addColumn<bool>("configured");

    QTest::newRow("valid") << "https://jo:TopSecret42@example.com/ok" << "TopSecret42" << true;
    QTest::newRow("port out of range") << "https://jo:TopSecret42@example.com:99999/repo" << "TopSecret42" << true;
    QTest::newRow("no scheme") << "jo:TopSecret42@example.com/ok" << "TopSecret42" << false;
    QTest::newRow("one slash") << "http:/jo:TopSecret42@example.com/ok" << "TopSecret42" << false;
    QTest::newRow("at sign") << "ftp://jo:Top@Secret42@example.com/ok" << "Top@Secret42" << true;
    QTest::newRow("percent-encoded") << "https://jo:Top%40Secret42@example.com/ok" << "Top@Secret42" << true;
}

void tst_MaintenanceConfigFiles::secretsStayOutOfSight()
{
    QFETCH(QString, input);
    QFETCH(QString, password);
    QFETCH(bool, configured);
    const QString secret = QStringLiteral("Secret42");

    s_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    PackageManagerCore *core = writingCore();
    core->addUserRepositories({input});
    // A default repository of the configuration with the password in its address.
    Settings &settings = core->settings();
    if (configured)
        settings.setDefaultRepositories({Repository(QUrl(input, QUrl::TolerantMode), true)});
    const QSet<Repository> users = settings.userRepositories();
    core->writeMaintenanceConfigFiles();
    qInstallMessageHandler(previous);

    QCOMPARE(users.size(), 1);
    const Repository user = *users.begin();
    // Nothing is lost: the password moved to its field.
    QCOMPARE(user.password(), password);
    QCOMPARE(user.username(), QStringLiteral("jo"));
    QVERIFY2(!user.displayName().contains(secret), qPrintable(user.displayName()));
    QVERIFY2(!user.url().toString().contains(secret), qPrintable(user.url().toString()));
    QVERIFY2(!s_messages.join(QLatin1Char('\n')).contains(secret), qPrintable(s_messages.join(QLatin1Char('\n'))));

    const QByteArray network = TestSupport::fileContent(m_target + QLatin1String("/network.xml"));
    QVERIFY2(!network.isEmpty() && !network.contains(secret.toUtf8()), network.constData());

    // The ini holds each repository in its stream form: its address, decoded,
    // carries no password either.
    const QByteArray ini = TestSupport::fileContent(m_target + QLatin1String("/fixturetool.ini"));
    QVERIFY(!ini.isEmpty() && !ini.contains(secret.toUtf8()));
    for (const Repository &repository : settings.defaultRepositories()) {
        QByteArray stored;
        {
            QDataStream out(&stored, QIODevice::WriteOnly);
            out << repository;
        }
        QDataStream in(stored);
        QByteArray address;
        in >> address;
        QVERIFY2(!QByteArray::fromBase64(address).contains(secret.toUtf8()), QByteArray::fromBase64(address).constData());
        QVERIFY(!stored.contains(secret.toUtf8()));
        // Read back, the repository is the one written.
        QDataStream back(stored);
        Repository read;
        back >> read;
        QCOMPARE(read.url(), repository.url());
        QCOMPARE(read.password(), repository.password());
    }
}

void tst_MaintenanceConfigFiles::proxyPortOutOfRangeIsRefused_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("warned");
    QTest::newRow("in range") << "3128" << 3128 << false;
    QTest::newRow("highest") << "65535" << 65535 << false;
    QTest::newRow("beyond") << "70000" << 0 << true;
    QTest::newRow("negative") << "-1" << 0 << true;
    QTest::newRow("no number") << "abc" << 0 << true;
}

void tst_MaintenanceConfigFiles::proxyPortOutOfRangeIsRefused()
{
    QFETCH(QString, port);
    QFETCH(int, expected);
    QFETCH(bool, warned);
    QFile network(m_target + QLatin1String("/network.xml"));
    QVERIFY(network.open(QIODevice::WriteOnly));
    network.write(QStringLiteral("<?xml version=\"1.0\"?><Network><Http><Host>proxy</Host><Port>%1</Port></Http>"
                                 "</Network>").arg(port).toUtf8());
    network.close();
    if (warned)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("proxy port.*not a valid port")));
    PackageManagerCore reader(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate engine(&reader, Vireo::MagicPackageManagerMarker, {});
    readInto(engine);
    QCOMPARE(int(engine.coreData.settings().httpProxy().port()), expected);
}

void tst_MaintenanceConfigFiles::noTargetFolderNoFiles()
{
    PackageManagerCore *core = writingCore();
    core->setValue(QStringLiteral("TargetDir"), QString());
    QFile::remove(QStringLiteral("/fixturetool.ini"));
    QFile::remove(QStringLiteral("/network.xml"));
    try {
        core->writeMaintenanceConfigFiles();
        QFAIL("no error");
    } catch (const Vireo::Error &error) {
        QCOMPARE(error.message(),
                 QStringLiteral("Could not write installer configuration: no target folder is set."));
    }
    QVERIFY(!QFileInfo::exists(QStringLiteral("/fixturetool.ini")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/network.xml")));
}

void tst_MaintenanceConfigFiles::filesForDelayedDeletionOutliveTheEngine()
{
    // A file an operation could not delete is deleted when the next engine
    // starts, also in the next process: the store keeps the list.
    const QString leftover = m_target + QLatin1String("/leftover.tmp");
    {
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    {
        PackageManagerCore core(Vireo::MagicInstallerMarker, {});
        PackageManagerCorePrivate engine(&core, Vireo::MagicPackageManagerMarker, {});
        WrenUpdater::Application::instance()->addFilesForDelayedDeletion({leftover});
    }
    QVERIFY(QFileInfo::exists(leftover));
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    PackageManagerCorePrivate engine(&core, Vireo::MagicPackageManagerMarker, {});
    QVERIFY(!QFileInfo::exists(leftover));
}

QTEST_GUILESS_MAIN(tst_MaintenanceConfigFiles)

#include "tst_maintenanceconfigfiles.moc"

#include "networksettingsfile.h"
#include "secretprotection.h"
#include "settings.h"

#include <QBuffer>
#include <QDomDocument>
#include <QtTest>

using Vireo::Repository;
using Vireo::Settings;

namespace {

Settings readFrom(const QByteArray &document)
{
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QIODevice::ReadOnly);
    Settings settings;
    Vireo::readNetworkSettings(&buffer, settings);
    return settings;
}

QByteArray written(const Settings &settings)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!Vireo::writeNetworkSettings(&buffer, settings))
        return QByteArray();
    return buffer.data();
}

QByteArray network(const QByteArray &children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Network>" + children + "</Network>\n";
}

Repository onlyUserRepository(const Settings &settings)
{
    const QSet<Repository> repositories = settings.userRepositories();
    return repositories.size() == 1 ? *repositories.begin() : Repository();
}

QNetworkProxy proxy(const QString &host, quint16 port, const QString &user, const QString &password)
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, port, user, password);
}

} // namespace

class tst_NetworkSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void roundTrip();
    void oddValuesRoundTrip_data();
    void oddValuesRoundTrip();
    void writtenDocumentLayout();
    void passwordsNeverInTheClear();
    void clearTextPasswordStillRead();
    void repositoryElement_data();
    void repositoryElement();
    void proxyElement_data();
    void proxyElement();
    void unknownElementsSkipped();
    void xmlErrorKeepsWhatWasRead();

private:
    QScopedPointer<QTemporaryDir> m_config;
    QByteArray m_previousConfigHome;
};

void tst_NetworkSettingsFile::initTestCase()
{
    m_previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    m_config.reset(new QTemporaryDir);
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
}

void tst_NetworkSettingsFile::cleanupTestCase()
{
    qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
}

void tst_NetworkSettingsFile::roundTrip()
{
    Settings settings;
    settings.setProxyType(Settings::UserDefinedProxy);
    settings.setFtpProxy(proxy(QStringLiteral("ftp.proxy"), 2121, QStringLiteral("fred"), QStringLiteral("s3cr=t")));
    settings.setHttpProxy(proxy(QStringLiteral("http.proxy"), 3128, QString(), QString()));
    Repository first(QUrl(QStringLiteral("https://example.org/repo")), false);
    first.setUsername(QStringLiteral("anna"));
    first.setPassword(QStringLiteral("pässwörd"));
    Repository second(QUrl(QStringLiteral("file:///srv/repo")), false);
    second.setEnabled(false);
    settings.setUserRepositories({first, second});

    const Settings read = readFrom(written(settings));
    QCOMPARE(read.proxyType(), Settings::UserDefinedProxy);
    QCOMPARE(read.ftpProxy(), settings.ftpProxy());
    QCOMPARE(read.httpProxy(), settings.httpProxy());
    QCOMPARE(read.userRepositories(), settings.userRepositories());
}

void tst_NetworkSettingsFile::oddValuesRoundTrip_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text"); // user names and passwords

    QTest::newRow("markup") << "https://example.org/a?b=c&d=%26#frag" << "<a href=\"x\">&amp;'</a>";
    QTest::newRow("blanks around") << "http://example.org/with%20space/" << "  padded  ";
    QTest::newRow("only blanks") << "ftp://example.org/" << "   ";
    QTest::newRow("beyond ASCII") << QString::fromUtf8("http://bücher.example/€/ü") << QString::fromUtf8("Jürgen ñ 日本 😀");
    QTest::newRow("very long") << "http://example.org/" + QString(4000, QLatin1Char('p')) << QString(10000, QLatin1Char('x'));
    QTest::newRow("line ends") << "file:///srv/a%0Ab" << "one\ntwo";
}

// What is written is read back as it was, whatever the text holds.
void tst_NetworkSettingsFile::oddValuesRoundTrip()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    Settings settings;
    settings.setHttpProxy(proxy(text, 1, text, text));
    Repository repository(QUrl(url), false);
    repository.setUsername(text);
    repository.setPassword(text);
    settings.setUserRepositories({repository});

    const QByteArray document = written(settings);
    QVERIFY(!document.isEmpty());
    const Settings read = readFrom(document);
    QCOMPARE(read.httpProxy().hostName(), text);
    QCOMPARE(read.httpProxy().user(), text);
    QCOMPARE(read.httpProxy().password(), text);
    const Repository back = onlyUserRepository(read);
    QCOMPARE(back.url(), repository.url());
    QCOMPARE(back.username(), text);
    QCOMPARE(back.password(), text);
}

void tst_NetworkSettingsFile::writtenDocumentLayout()
{
    Settings settings;
    settings.setProxyType(Settings::SystemProxy);
    Repository repository(QUrl(QStringLiteral("http://example.org/r")), false);
    repository.setDisplayName(QStringLiteral("Named"));
    settings.setUserRepositories({repository});

    const QByteArray document = written(settings);
    QVERIFY(document.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QDomDocument dom;
    QVERIFY(dom.setContent(document));
    const QDomElement root = dom.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("Network"));

    QStringList children;
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children << child.tagName();
    QCOMPARE(children, QStringList({"ProxyType", "Ftp", "Http", "Repositories"}));
    QCOMPARE(root.firstChildElement("ProxyType").text(), QStringLiteral("1"));

    QStringList proxyChildren;
    for (QDomElement child = root.firstChildElement("Ftp").firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        proxyChildren << child.tagName();
    QCOMPARE(proxyChildren, QStringList({"Host", "Port", "Username", "Password"}));

    const QDomElement written = root.firstChildElement("Repositories").firstChildElement("Repository");
    QStringList repositoryChildren;
    for (QDomElement child = written.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        repositoryChildren << child.tagName();
    QCOMPARE(repositoryChildren, QStringList({"Host", "Username", "Password", "Enabled"}));
    QCOMPARE(written.firstChildElement("Host").text(), QStringLiteral("http://example.org/r"));
    QCOMPARE(written.firstChildElement("Enabled").text(), QStringLiteral("1"));
}

void tst_NetworkSettingsFile::passwordsNeverInTheClear()
{
    Settings settings;
    settings.setHttpProxy(proxy(QStringLiteral("proxy"), 80, QStringLiteral("u"), QStringLiteral("proxy-secret")));
    Repository repository(QUrl(QStringLiteral("https://example.org/repo")), false);
    repository.setPassword(QStringLiteral("repo-secret"));
    Repository inAddress(QUrl(QStringLiteral("https://bob:address-secret@example.org/other")), false);
    settings.setUserRepositories({repository, inAddress});

    const QByteArray document = written(settings);
    QVERIFY(!document.contains("proxy-secret"));
    QVERIFY(!document.contains("repo-secret"));
    QVERIFY(!document.contains("address-secret"));
    QCOMPARE(document.count(Platform::SecretProtection::prefix()), 3);

    const Settings read = readFrom(document);
    QCOMPARE(read.httpProxy().password(), QStringLiteral("proxy-secret"));
    QStringList passwords;
    for (const Repository &each : read.userRepositories())
        passwords << each.password();
    passwords.sort();
    QCOMPARE(passwords, QStringList({"address-secret", "repo-secret"}));
}

void tst_NetworkSettingsFile::clearTextPasswordStillRead()
{
    const Settings read = readFrom(network("<Http><Host>h</Host><Password>plain</Password></Http>"
                                           "<Repositories><Repository><Host>http://a/</Host>"
                                           "<Password>old</Password></Repository></Repositories>"));
    QCOMPARE(read.httpProxy().password(), QStringLiteral("plain"));
    QCOMPARE(onlyUserRepository(read).password(), QStringLiteral("old"));

    const QByteArray again = written(read);
    QVERIFY(!again.contains(">plain<"));
    QVERIFY(!again.contains(">old<"));
}

void tst_NetworkSettingsFile::repositoryElement_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("displayName");

    QTest::newRow("no Enabled") << QByteArray("<Host>http://a/</Host>") << "http://a/" << true << "" << "";
    QTest::newRow("Enabled 0") << QByteArray("<Host>http://a/</Host><Enabled>0</Enabled>") << "http://a/" << false
                               << "" << "";
    QTest::newRow("Enabled 2") << QByteArray("<Host>http://a/</Host><Enabled>2</Enabled>") << "http://a/" << true
                               << "" << "";
    QTest::newRow("Enabled text") << QByteArray("<Host>http://a/</Host><Enabled>yes</Enabled>") << "http://a/"
                                  << false << "" << "";
    QTest::newRow("display name kept") << QByteArray("<Host>ftp://b/</Host><DisplayName>Bee</DisplayName>")
                                       << "ftp://b/" << true << "" << "Bee";
    QTest::newRow("user, unknown child") << QByteArray("<Host>http://c/</Host><Colour><x/></Colour>"
                                                       "<Username>carl</Username>")
                                         << "http://c/" << true << "carl" << "";
}

void tst_NetworkSettingsFile::repositoryElement()
{
    QFETCH(QByteArray, element);
    const Settings read = readFrom(network("<Repositories><Repository>" + element + "</Repository></Repositories>"));
    const Repository repository = onlyUserRepository(read);
    QFETCH(QString, url);
    QFETCH(bool, enabled);
    QFETCH(QString, username);
    QFETCH(QString, displayName);
    QCOMPARE(repository.url(), QUrl(url));
    QCOMPARE(repository.isEnabled(), enabled);
    QCOMPARE(repository.isDefault(), false);
    QCOMPARE(repository.username(), username);
    if (!displayName.isEmpty())
        QCOMPARE(repository.displayName(), displayName);
}

void tst_NetworkSettingsFile::proxyElement_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");

    QTest::newRow("complete") << QByteArray("<Host>p</Host><Port>8080</Port><Username>u</Username>") << "p" << 8080
                              << "u";
    QTest::newRow("port no number") << QByteArray("<Host>p</Host><Port>eighty</Port>") << "p" << 0 << "";
    QTest::newRow("empty") << QByteArray() << "" << 0 << "";
    QTest::newRow("unknown child") << QByteArray("<Type>socks</Type><Host>q</Host>") << "q" << 0 << "";
}

void tst_NetworkSettingsFile::proxyElement()
{
    QFETCH(QByteArray, element);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);

    const Settings read = readFrom(network("<Ftp>" + element + "</Ftp><Http>" + element + "</Http>"));
    for (const QNetworkProxy &proxy : {read.ftpProxy(), read.httpProxy()}) {
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.hostName(), host);
        QCOMPARE(int(proxy.port()), port);
        QCOMPARE(proxy.user(), user);
    }
}

void tst_NetworkSettingsFile::unknownElementsSkipped()
{
    const Settings read = readFrom(network("<Unknown><ProxyType>2</ProxyType></Unknown><ProxyType>1</ProxyType>"
                                           "<Repositories><Other><Host>http://x/</Host></Other>"
                                           "<Repository><Host>http://y/</Host></Repository></Repositories>"));
    QCOMPARE(read.proxyType(), Settings::SystemProxy);
    QCOMPARE(onlyUserRepository(read).url(), QUrl(QStringLiteral("http://y/")));
}

void tst_NetworkSettingsFile::xmlErrorKeepsWhatWasRead()
{
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral(".+")));
    const Settings read = readFrom("<?xml version=\"1.0\"?>\n<Network><ProxyType>2</ProxyType>"
                                   "<Http><Host>kept</Host></Http><Ftp><Host>bad</Ftp>"
                                   "<ProxyType>0</ProxyType><Http><Host>never</Host></Http></Network>");
    QCOMPARE(read.proxyType(), Settings::UserDefinedProxy);
    QCOMPARE(read.httpProxy().hostName(), QStringLiteral("kept"));
}

QTEST_GUILESS_MAIN(tst_NetworkSettingsFile)

#include "tst_networksettingsfile.moc"

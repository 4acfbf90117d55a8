/*
 * Checks which proxy PackageManagerProxyFactory returns for a network query, given the proxy
 * settings of a PackageManagerCore. A typical test makes its own core, sets the proxy type and
 * proxies through core->settings(), and then queries a factory bound to that core. The factory
 * looks at the settings when it is asked, so later changes count, and it falls back to NoProxy
 * once its core is gone. The last test covers the factory that a new core installs in
 * FileDownloaderFactory.
 */
#include "binaryformat.h"
#include "filedownloaderfactory.h"
#include "packagemanagercore.h"
#include "packagemanagerproxyfactory.h"
#include "settings.h"

#include <QtTest>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerProxyFactory;
using Vireo::Settings;


class tst_PackageManagerProxyFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void userDefinedProxiesByScheme_data();
    void userDefinedProxiesByScheme();
    void noProxy();
    void systemProxy();
    void settingsReadAtEachQuery();
    void cloneIsBoundToTheSameCore();
    void outlivesItsCore();
    void coreHandsTheFactoryItsProxies();

private:
    // The caller owns the core and must destroy it before m_dir goes away, because the destructor
    // still uses the target directory for its log.
    PackageManagerCore *newCore() const
    {
        auto *core = new PackageManagerCore(Vireo::MagicInstallerMarker, QList<WrenUpdater::UpdateOperation *>());
        // Its log goes here when it ends.
        core->setValue(QStringLiteral("TargetDir"), m_dir.path());
        return core;
    }
    // QNetworkProxy compares user and password along with type, host and port, so a factory that
    // lost the credentials would fail the comparisons.
    static QNetworkProxy proxy(const QString &host, quint16 port)
    {
        return QNetworkProxy(QNetworkProxy::HttpProxy, host, port, QStringLiteral("user"), QStringLiteral("secret"));
    }

    QTemporaryDir m_dir;
};

void tst_PackageManagerProxyFactory::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Must happen before the first core is created, so that proxy settings saved by the real user
    // stay out of the tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
}

void tst_PackageManagerProxyFactory::userDefinedProxiesByScheme_data()
{
    QTest::addColumn<QNetworkProxyQuery>("query");
    QTest::addColumn<QNetworkProxy>("expected");

    // These must match the proxies that userDefinedProxiesByScheme() sets on the core.
    const QNetworkProxy ftp = proxy(QStringLiteral("ftp.proxy"), 2121);
    const QNetworkProxy http = proxy(QStringLiteral("http.proxy"), 3128);
    const QNetworkProxy fallback(QNetworkProxy::DefaultProxy);
    QTest::newRow("ftp") << QNetworkProxyQuery(QUrl(QStringLiteral("ftp://host/a"))) << ftp;
    QTest::newRow("http") << QNetworkProxyQuery(QUrl(QStringLiteral("http://host/a"))) << http;
    // There is no separate https setting here; https requests go through the HTTP proxy.
    QTest::newRow("https") << QNetworkProxyQuery(QUrl(QStringLiteral("https://host/a"))) << http;
    QTest::newRow("other scheme") << QNetworkProxyQuery(QUrl(QStringLiteral("file:///a"))) << fallback;
    // A plain socket query carries a host and port but no URL scheme to choose by, so it gets the
    // default proxy, as an unknown scheme does.
    QTest::newRow("not a URL request")
        << QNetworkProxyQuery(QStringLiteral("host"), 80, QString(), QNetworkProxyQuery::TcpSocket) << fallback;
}

void tst_PackageManagerProxyFactory::userDefinedProxiesByScheme()
{
    QFETCH(QNetworkProxyQuery, query);
    QFETCH(QNetworkProxy, expected);

    QScopedPointer<PackageManagerCore> core(newCore());
    core->settings().setProxyType(Settings::UserDefinedProxy);
    core->settings().setFtpProxy(proxy(QStringLiteral("ftp.proxy"), 2121));
    core->settings().setHttpProxy(proxy(QStringLiteral("http.proxy"), 3128));

    PackageManagerProxyFactory factory(core.data());
    const QList<QNetworkProxy> proxies = factory.queryProxy(query);
    QCOMPARE(proxies.size(), 1);
    QCOMPARE(proxies.first(), expected);
}

void tst_PackageManagerProxyFactory::noProxy()
{
    QScopedPointer<PackageManagerCore> core(newCore());
    core->settings().setProxyType(Settings::NoProxy);
    // A proxy is configured on purpose: the type NoProxy must win over it.
    core->settings().setHttpProxy(proxy(QStringLiteral("http.proxy"), 3128));

    PackageManagerProxyFactory factory(core.data());
    const QList<QNetworkProxy> proxies = factory.queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://h/"))));
    QCOMPARE(proxies, QList<QNetworkProxy>() << QNetworkProxy(QNetworkProxy::NoProxy));
}

void tst_PackageManagerProxyFactory::systemProxy()
{
    QScopedPointer<PackageManagerCore> core(newCore());
    core->settings().setProxyType(Settings::SystemProxy);
    core->settings().setHttpProxy(proxy(QStringLiteral("http.proxy"), 3128));

    const QNetworkProxyQuery query(QUrl(QStringLiteral("http://h/")));
    PackageManagerProxyFactory factory(core.data());
    // The expected list comes from Qt itself, so the test holds whatever proxy the machine uses,
    // and the HTTP proxy set above must not appear in it.
    QCOMPARE(factory.queryProxy(query), QNetworkProxyFactory::systemProxyForQuery(query));
}

void tst_PackageManagerProxyFactory::settingsReadAtEachQuery()
{
    QScopedPointer<PackageManagerCore> core(newCore());
    PackageManagerProxyFactory factory(core.data());
    const QNetworkProxyQuery query(QUrl(QStringLiteral("http://h/")));
    // No type has been set yet, and the default is a direct connection.
    QCOMPARE(factory.queryProxy(query).first().type(), QNetworkProxy::NoProxy);

    // The factory already exists and has answered once, so the new proxy can only appear if the
    // settings are read again.
    core->settings().setProxyType(Settings::UserDefinedProxy);
    core->settings().setHttpProxy(proxy(QStringLiteral("later.proxy"), 8080));
    QCOMPARE(factory.queryProxy(query).first(), proxy(QStringLiteral("later.proxy"), 8080));
}

void tst_PackageManagerProxyFactory::cloneIsBoundToTheSameCore()
{
    QScopedPointer<PackageManagerCore> core(newCore());
    core->settings().setProxyType(Settings::UserDefinedProxy);
    core->settings().setFtpProxy(proxy(QStringLiteral("ftp.proxy"), 2121));

    PackageManagerProxyFactory factory(core.data());
    // The clone belongs to the caller. It is used through the base class, as a downloader would
    // see it.
    QScopedPointer<WrenUpdater::FileDownloaderProxyFactory> copy(factory.clone());
    QVERIFY(copy.data() != &factory);
    QCOMPARE(copy->queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("ftp://h/")))).first(),
             proxy(QStringLiteral("ftp.proxy"), 2121));
}

void tst_PackageManagerProxyFactory::outlivesItsCore()
{
    QScopedPointer<PackageManagerCore> core(newCore());
    core->settings().setProxyType(Settings::UserDefinedProxy);
    core->settings().setHttpProxy(proxy(QStringLiteral("http.proxy"), 3128));
    // proxyFactory() hands over ownership, so the test can keep the factory after the core is
    // destroyed.
    QScopedPointer<PackageManagerProxyFactory> factory(core->proxyFactory());
    // This is the reset of QScopedPointer, which deletes the core, and not
    // PackageManagerCore::reset().
    core.reset();

    const QList<QNetworkProxy> proxies = factory->queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://h/"))));
    QCOMPARE(proxies, QList<QNetworkProxy>() << QNetworkProxy(QNetworkProxy::NoProxy));
}

void tst_PackageManagerProxyFactory::coreHandsTheFactoryItsProxies()
{
    // Clears a factory left by an earlier core, so that the one found below must come from the
    // constructor of the new core.
    WrenUpdater::FileDownloaderFactory::setProxyFactory(nullptr);
    QScopedPointer<PackageManagerCore> core(newCore());
    // Still owned by FileDownloaderFactory, so it is not deleted here.
    WrenUpdater::FileDownloaderProxyFactory *installed = WrenUpdater::FileDownloaderFactory::proxyFactory();
    QVERIFY(installed);

    core->settings().setProxyType(Settings::UserDefinedProxy);
    // Set after the factory was installed; it must see the change because it is tied to the live
    // core.
    core->settings().setHttpProxy(proxy(QStringLiteral("http.proxy"), 3128));
    QCOMPARE(installed->queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("http://h/")))).first(),
             proxy(QStringLiteral("http.proxy"), 3128));
}

QTEST_MAIN(tst_PackageManagerProxyFactory)

#include "tst_packagemanagerproxyfactory.moc"

/*
 * Chooses a proxy for each network query from the core's current settings, and hands out clones
 * that follow the same core through a guarded pointer of their own.
 */
#include "packagemanagerproxyfactory.h"

#include "packagemanagercore.h"
#include "settings.h"

namespace Vireo {

PackageManagerProxyFactory::PackageManagerProxyFactory(const PackageManagerCore *core)
    : m_core(core)
{
}

PackageManagerProxyFactory *PackageManagerProxyFactory::clone() const
{
    return new PackageManagerProxyFactory(m_core);
}

QList<QNetworkProxy> PackageManagerProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    if (!m_core)
        return QList<QNetworkProxy>() << QNetworkProxy(QNetworkProxy::NoProxy);

    const Settings &settings = m_core->settings();
    switch (settings.proxyType()) {
    case Settings::SystemProxy:
        return QNetworkProxyFactory::systemProxyForQuery(query);
    case Settings::NoProxy:
        return QList<QNetworkProxy>() << QNetworkProxy(QNetworkProxy::NoProxy);
    default:
        break;
    }

    // Just URL requests have a scheme to choose by here: ftp gets the FTP proxy, http and https
    // share the HTTP one. Other schemes and query types, such as a plain TCP socket, fall through
    // to Qt's application-wide default proxy.
    if (query.queryType() == QNetworkProxyQuery::UrlRequest) {
        const QString scheme = query.url().scheme();
        if (scheme == QLatin1String("ftp"))
            return QList<QNetworkProxy>() << settings.ftpProxy();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return QList<QNetworkProxy>() << settings.httpProxy();
    }
    return QList<QNetworkProxy>() << QNetworkProxy(QNetworkProxy::DefaultProxy);
}

} // namespace Vireo

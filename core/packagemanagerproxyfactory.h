#ifndef VIREO_PACKAGEMANAGERPROXYFACTORY_H
#define VIREO_PACKAGEMANAGERPROXYFACTORY_H

#include "filedownloaderproxyfactory.h"

#include <QPointer>

namespace Vireo {

class PackageManagerCore;

// The proxies of the core's network settings: none, the system's, or the
// configured FTP and HTTP proxies. It reads the settings at each query, so a
// change takes effect on the next request.
class PackageManagerProxyFactory : public WrenUpdater::FileDownloaderProxyFactory
{
public:
    explicit PackageManagerProxyFactory(const PackageManagerCore *core);

    PackageManagerProxyFactory *clone() const override;
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;

private:
    // Downloaders keep their copies after the core is gone; they then use no
    // proxy rather than reach into a destroyed core.
    QPointer<const PackageManagerCore> m_core;
};

} // namespace Vireo

#endif // VIREO_PACKAGEMANAGERPROXYFACTORY_H

#ifndef ORLO_TESTS_COUNTEDPROXYFACTORY_H
#define ORLO_TESTS_COUNTEDPROXYFACTORY_H

#include "filedownloaderproxyfactory.h"

// A proxy factory that counts its living copies, to show who owns and
// deletes them.
class CountedProxyFactory : public WrenUpdater::FileDownloaderProxyFactory
{
public:
    explicit CountedProxyFactory(int *alive) : m_alive(alive) { ++*m_alive; }
    ~CountedProxyFactory() override { --*m_alive; }
    FileDownloaderProxyFactory *clone() const override { return new CountedProxyFactory(m_alive); }
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &) override { return { QNetworkProxy() }; }

private:
    int *m_alive;
};

#endif // ORLO_TESTS_COUNTEDPROXYFACTORY_H

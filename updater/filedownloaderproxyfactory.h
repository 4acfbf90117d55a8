#ifndef WRENUPDATER_FILEDOWNLOADERPROXYFACTORY_H
#define WRENUPDATER_FILEDOWNLOADERPROXYFACTORY_H

#include <QNetworkProxyFactory>

namespace WrenUpdater {

// The proxies of network downloads. Every downloader owns a copy of the one the
// downloader factory holds, so a proxy factory must be able to copy itself.
class FileDownloaderProxyFactory : public QNetworkProxyFactory
{
public:
    FileDownloaderProxyFactory() = default;
    ~FileDownloaderProxyFactory() override = default;

    virtual FileDownloaderProxyFactory *clone() const = 0;

private:
    Q_DISABLE_COPY(FileDownloaderProxyFactory)
};

} // namespace WrenUpdater

#endif // WRENUPDATER_FILEDOWNLOADERPROXYFACTORY_H

#ifndef WRENUPDATER_FILEDOWNLOADERFACTORY_H
#define WRENUPDATER_FILEDOWNLOADERFACTORY_H

#include "filedownloader.h"
#include "wrengenericfactory.h"

#include <QString>

#include <memory>

class QObject;

namespace WrenUpdater {

class FileDownloaderProxyFactory;

// The process-wide source of downloaders by URL scheme. It also holds what
// every new downloader inherits: whether HTTP redirects are followed, whether
// SSL errors are ignored, and the proxies to use.
class FileDownloaderFactory : public WrenGenericFactory<FileDownloader, QString, QString>
{
public:
    static FileDownloaderFactory &instance();

    template <typename Downloader>
    void registerFileDownloader(const QString &scheme)
    {
        registerCreator(scheme, static_cast<Creator>(&FileDownloaderFactory::createDownloader<Downloader>));
    }

    static bool followRedirects();
    static void setFollowRedirects(bool follow);

    // Milliseconds in which a transfer must bring some data; the environment
    // variable ORLO_DOWNLOAD_STALL_TIMEOUT_MS gives the start value.
    static int stallTimeout();
    static void setStallTimeout(int milliseconds);

    static bool ignoreSslErrors();
    static void setIgnoreSslErrors(bool ignore);

    // Takes ownership and deletes the factory it replaces; null removes it.
    static void setProxyFactory(FileDownloaderProxyFactory *factory);
    static FileDownloaderProxyFactory *proxyFactory();

    // Null for a scheme without a downloader. The caller owns the result,
    // directly or through the parent.
    FileDownloader *create(const QString &scheme, QObject *parent = nullptr) const;

private:
    FileDownloaderFactory();
    ~FileDownloaderFactory() override;
    Q_DISABLE_COPY(FileDownloaderFactory)

    template <typename Downloader>
    static FileDownloader *createDownloader() { return new Downloader; }

    bool m_followRedirects = false;
    bool m_ignoreSslErrors = false;
    int m_stallTimeout = FileDownloader::DefaultStallTimeout;
    std::unique_ptr<FileDownloaderProxyFactory> m_proxyFactory;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_FILEDOWNLOADERFACTORY_H

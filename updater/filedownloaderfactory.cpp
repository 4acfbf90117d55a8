/*
 * Creates the downloader that fits a URL's scheme and hands it the settings shared by the whole
 * application. The constructor of the single instance registers the downloader classes, and the
 * static setters change that instance. create() copies the settings into the new downloader, so a
 * later change reaches only downloaders made after it; set them before the first download starts.
 */
#include "filedownloaderfactory.h"

#include "filedownloaderproxyfactory.h"
#include "httpdownloader.h"
#include "localfiledownloader.h"
#include "resourcefiledownloader.h"

#include <QDebug>
#include <QSslSocket>

namespace WrenUpdater {

FileDownloaderFactory &FileDownloaderFactory::instance()
{
    static FileDownloaderFactory factory;
    return factory;
}

FileDownloaderFactory::FileDownloaderFactory()
{
    bool ok = false;
    // ok is false for an unset or non-numeric variable; then, and for 0 or less, the default
    // stays. It is read once, when the instance is made, and setStallTimeout() can replace it
    // later.
    const int stall = qEnvironmentVariableIntValue("ORLO_DOWNLOAD_STALL_TIMEOUT_MS", &ok);
    if (ok && stall > 0)
        m_stallTimeout = stall;

    registerFileDownloader<LocalFileDownloader>(QStringLiteral("file"));
    registerFileDownloader<HttpDownloader>(QStringLiteral("ftp"));
    registerFileDownloader<HttpDownloader>(QStringLiteral("http"));
    registerFileDownloader<ResourceFileDownloader>(QStringLiteral("resource"));
    // Without SSL support "https" has no downloader here, and DownloadArchivesJob drops an archive
    // when create() returns null.
    if (QSslSocket::supportsSsl()) {
        registerFileDownloader<HttpDownloader>(QStringLiteral("https"));
    } else {
        qWarning() << "Could not register file downloader for https protocol: QSslSocket::supportsSsl() returns false";
    }
}

FileDownloaderFactory::~FileDownloaderFactory() = default;

bool FileDownloaderFactory::followRedirects()
{
    return instance().m_followRedirects;
}

void FileDownloaderFactory::setFollowRedirects(bool follow)
{
    instance().m_followRedirects = follow;
}

int FileDownloaderFactory::stallTimeout()
{
    return instance().m_stallTimeout;
}

void FileDownloaderFactory::setStallTimeout(int milliseconds)
{
    instance().m_stallTimeout = qMax(1, milliseconds);
}

bool FileDownloaderFactory::ignoreSslErrors()
{
    return instance().m_ignoreSslErrors;
}

void FileDownloaderFactory::setIgnoreSslErrors(bool ignore)
{
    instance().m_ignoreSslErrors = ignore;
}

void FileDownloaderFactory::setProxyFactory(FileDownloaderProxyFactory *factory)
{
    instance().m_proxyFactory.reset(factory);
}

FileDownloaderProxyFactory *FileDownloaderFactory::proxyFactory()
{
    return instance().m_proxyFactory.get();
}

FileDownloader *FileDownloaderFactory::create(const QString &scheme, QObject *parent) const
{
    FileDownloader *downloader = WrenGenericFactory::create(scheme);
    if (!downloader)
        return nullptr;
    downloader->setParent(parent);
    downloader->setScheme(scheme);
    downloader->setFollowRedirects(m_followRedirects);
    downloader->setIgnoreSslErrors(m_ignoreSslErrors);
    downloader->setStallTimeout(m_stallTimeout);
    // A downloader owns and deletes its proxy factory, so it gets a clone and not the shared one.
    if (m_proxyFactory)
        downloader->setProxyFactory(m_proxyFactory->clone());
    return downloader;
}

} // namespace WrenUpdater

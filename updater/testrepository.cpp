/*
 * Tests a repository by downloading its Updates.xml and letting UpdateListReader parse it; only
 * success or failure is kept, not the content. doStart() picks a downloader by URL scheme and
 * connects it, and from then on downloadCompleted(), downloadAborted() or doCancel() ends the job
 * and lets the downloader go through dropDownloader(). m_downloader names the downloader of the
 * current test, and the two download slots compare it with sender().
 */
#include "testrepository.h"

#include "filedownloader.h"
#include "filedownloaderfactory.h"
#include "updatelistreader.h"

#include <QDomDocument>
#include <QFile>

namespace Vireo {

TestRepository::TestRepository(QObject *parent)
    : WrenJob(parent)
{
    setTimeout(10000);
    // The job must outlive a test: repository() is read afterwards for a login typed meanwhile,
    // and setRepository() readies the job for the next one.
    setAutoDelete(false);
    setCapabilities(Cancelable);
}

TestRepository::~TestRepository()
{
    if (m_downloader)
        m_downloader->deleteLater();
}

Repository TestRepository::repository() const
{
    return m_repository;
}

void TestRepository::setRepository(const Repository &repository)
{
    // Canceling comes first because doCancel() finishes with the Canceled error, which the next
    // two lines then clear.
    cancel();
    setError(NoError);
    setErrorString(QString());
    m_repository = repository;
}

void TestRepository::dropDownloader()
{
    if (!m_downloader)
        return;
    // deleteLater() leaves the downloader alive until the event loop runs again, so it is
    // disconnected first and can no longer call this job's slots directly.
    m_downloader->disconnect(this);
    m_downloader->deleteLater();
    m_downloader = nullptr;
}

void TestRepository::doStart()
{
    dropDownloader();

    const QUrl url = m_repository.url();
    if (url.isEmpty()) {
        emitFinishedWithError(InvalidUrlError, tr("Empty repository URL."));
        return;
    }

    // The factory gives null for a scheme it has no downloader for.
    WrenUpdater::FileDownloader *downloader = WrenUpdater::FileDownloaderFactory::instance().create(url.scheme(), this);
    if (!downloader) {
        emitFinishedWithError(InvalidUrlError,
            tr("URL scheme not supported: %1 (%2).").arg(url.scheme(), m_repository.displayName()));
        return;
    }
    m_downloader = downloader;

    QAuthenticator authenticator;
    authenticator.setUser(m_repository.username());
    authenticator.setPassword(m_repository.password());
    downloader->setAuthenticator(authenticator);
    connect(downloader, &WrenUpdater::FileDownloader::downloadCompleted, this, &TestRepository::downloadCompleted);
    // Queued, so an abort signaled from within download() is handled only after doStart() has
    // returned.
    connect(downloader, &WrenUpdater::FileDownloader::downloadAborted, this, &TestRepository::downloadAborted,
            Qt::QueuedConnection);
    connect(downloader, &WrenUpdater::FileDownloader::authenticatorChanged, this,
            &TestRepository::onAuthenticatorChanged);
    downloader->setAutoRemoveDownloadedFile(true);
    // The same limit that the reader applies, so an oversized list is already refused during the
    // download.
    downloader->setMaximumSize(WrenUpdater::UpdateListReader::maximumSize());
    downloader->setUrl(QUrl(url.toString() + QLatin1String("/Updates.xml")));
    downloader->download();
}

void TestRepository::doCancel()
{
    if (!m_downloader)
        return;
    // The downloader's own error says more than the timeout text, so it is read first, before
    // canceling can change it.
    QString text = m_downloader->errorString();
    if (text.isEmpty())
        text = tr("Got a timeout while testing: '%1'").arg(m_repository.displayName());
    WrenUpdater::FileDownloader *downloader = m_downloader;
    // Disconnected before canceling, so that signals sent by cancelDownload() do not end the job a
    // second time.
    downloader->disconnect(this);
    downloader->cancelDownload();
    dropDownloader();
    emitFinishedWithError(Canceled, text);
}

void TestRepository::downloadCompleted()
{
    if (sender() != m_downloader)
        return;
    // The signal alone does not prove success; the downloader is asked whether it really has the
    // file.
    if (m_downloader->isDownloaded()) {
        QFile file(m_downloader->downloadedFileName());
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            emitFinishedWithError(DownloadFailedError, tr("Updates.xml could not be opened for reading!"));
        } else {
            WrenUpdater::UpdateListReader reader;
            if (!reader.read(&file))
                emitFinishedWithError(InvalidUpdatesXmlError, tr("Could not parse Updates.xml! Error: %1.").arg(reader.errorString()));
            else
                emitFinished();
        }
    } else {
        emitFinishedWithError(DownloadFailedError, tr("Updates.xml could not be found on server!"));
    }
    dropDownloader();
}

void TestRepository::downloadAborted(const QString &reason)
{
    if (sender() != m_downloader)
        return;
    // The downloader is gone before the job reports its end, so a slot that starts another test
    // meets a clean slate.
    dropDownloader();
    emitFinishedWithError(DownloadFailedError, reason);
}

void TestRepository::onAuthenticatorChanged(const QAuthenticator &authenticator)
{
    // The login is kept in the repository, so repository() hands it out and the next doStart()
    // passes it to its downloader.
    m_repository.setUsername(authenticator.user());
    m_repository.setPassword(authenticator.password());
}

} // namespace Vireo

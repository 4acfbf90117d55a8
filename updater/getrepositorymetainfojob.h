#ifndef VIREO_GETREPOSITORYMETAINFOJOB_H
#define VIREO_GETREPOSITORYMETAINFOJOB_H

#include "repository.h"
#include "retryprompt.h"
#include "tempdirdeleter.h"
#include "wrenjob.h"

#include <QAuthenticator>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QThreadPool>

#include <memory>

class QNetworkAccessManager;

class QDomDocument;

namespace WrenUpdater {
class FileDownloader;
}

namespace Vireo {

class PackageManagerCore;

// Fetches the metadata of one repository into a fresh temporary folder: the
// update list, then every package's meta archive, checked against the SHA-1
// the list gives and unpacked on a pool of its own while the next download
// runs. Failed downloads are retried quietly before the user is asked;
// repository actions in the list and logins typed for its server change the
// configured repositories and end the job with RepositoryUpdatesReceived.
class GetRepositoryMetaInfoJob : public WrenJob
{
    Q_OBJECT
    Q_DISABLE_COPY(GetRepositoryMetaInfoJob)

    class ZipRunnable;

public:
    static constexpr int DefaultRetryDelay = 1500;

    explicit GetRepositoryMetaInfoJob(PackageManagerCore *core, QObject *parent = nullptr);
    ~GetRepositoryMetaInfoJob() override;

    Repository repository() const;
    void setRepository(const Repository &repository);

    int silentRetries() const;
    void setSilentRetries(int retries);

    // Milliseconds between a failed download and its next attempt.
    int retryDelay() const;
    void setRetryDelay(int milliseconds);

    QString temporaryDirectory() const;
    // The caller owns the folder from now on.
    QString releaseTemporaryDirectory();

private slots:
    void startUpdatesXmlDownload();
    void updatesXmlDownloadCanceled();
    void updatesXmlDownloadFinished();
    void updatesXmlDownloadError(const QString &error);
    void fetchNextMetaInfo();
    void metaDownloadCanceled();
    void metaDownloadFinished();
    void metaDownloadError(const QString &error);
    void unzipFinished(bool success, const QString &error);
    void onAuthenticatorChanged(const QAuthenticator &authenticator);

protected:
    void doStart() override;
    void doCancel() override;

private:
    struct PackageRecord {
        QString name;
        QString version;
        QString sha1;
        bool hasSha1 = false;
    };

    enum class DownloadKind { UpdatesXml, Meta };

    bool isCurrentDownloader() const;
    WrenUpdater::FileDownloader *createDownloader(const QUrl &url);
    void startDownload(WrenUpdater::FileDownloader *downloader, const QUrl &address, bool autoRemove,
                       void (GetRepositoryMetaInfoJob::*finished)(), void (GetRepositoryMetaInfoJob::*canceled)(),
                       void (GetRepositoryMetaInfoJob::*failed)(const QString &));
    void retryOrAsk(DownloadKind kind, const QString &error);
    void readPackageRecords(const QDomDocument &document);
    bool applyRepositoryUpdates(const QDomDocument &document);
    void finish(int code = NoError, const QString &text = QString());

    PackageManagerCore *const m_core;
    bool m_canceled = false;
    int m_silentRetries = 4;
    int m_retriesLeft = 4;
    int m_retryDelay = DefaultRetryDelay;
    Repository m_repository;
    QList<PackageRecord> m_packages;
    QStringList m_skippedPackages;
    QPointer<WrenUpdater::FileDownloader> m_downloader;
    bool m_downloadRunning = false;
    PackageRecord m_currentPackage;
    QString m_temporaryDirectory;
    TempDirDeleter m_tempDirDeleter;
    RetryPrompt m_retryPrompt;
    bool m_stopping = false;
    bool m_ending = false;
    bool m_finished = false;
    QString m_unzipError;
    QThreadPool m_threadPool;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace Vireo

#endif // VIREO_GETREPOSITORYMETAINFOJOB_H

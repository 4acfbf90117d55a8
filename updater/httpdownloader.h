#ifndef WRENUPDATER_HTTPDOWNLOADER_H
#define WRENUPDATER_HTTPDOWNLOADER_H

#include "filedownloader.h"

#include <QList>
#include <QNetworkReply>
#include <QSslError>

class QAuthenticator;
class QNetworkAccessManager;

namespace WrenUpdater {

// The downloader of "http", "https" and "ftp" addresses: streams the reply
// into a named or temporary file, follows redirects when asked, answers a
// server's login request first with the stored credentials and then with a
// dialog, and lets the user decide about a certificate that does not verify.
class HttpDownloader : public FileDownloader
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpDownloader)

public:
    // Redirects followed in one transfer before it fails.
    static constexpr int MaximumRedirects = 10;

    explicit HttpDownloader(QObject *parent = nullptr);
    ~HttpDownloader() override;

    bool canDownload() const override;
    bool isDownloaded() const override;
    QString downloadedFileName() const override;
    void setDownloadedFileName(const QString &name) override;
    HttpDownloader *clone(QObject *parent = nullptr) const override;

    // Transfers go through the given manager instead of one of this
    // downloader's own, so that the transfers of one job share connections.
    // The manager is not owned.
    void setNetworkAccessManager(QNetworkAccessManager *manager);

public slots:
    void cancelDownload() override;

protected:
    void onError() override;
    void onSuccess() override;

protected slots:
    void doDownload() override;

private slots:
    void httpReadyRead();
    void httpMetaDataChanged();
    void httpStalled();
    void httpReadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void httpError(QNetworkReply::NetworkError code);
    void httpDone(bool error);
    void httpReqFinished();
    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_HTTPDOWNLOADER_H

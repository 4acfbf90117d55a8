#ifndef WRENUPDATER_FILEDOWNLOADER_H
#define WRENUPDATER_FILEDOWNLOADER_H

#include <QAuthenticator>
#include <QByteArray>
#include <QObject>
#include <QScopedPointer>
#include <QString>
#include <QUrl>

class QTimerEvent;

namespace WrenUpdater {

class FileDownloaderProxyFactory;

// Fetches one URL into a local file on the GUI thread, reporting progress,
// speed, remaining time and a status text, and hashing what it receives with
// SHA-1. One subclass serves each kind of source; callers get one from
// FileDownloaderFactory by the URL's scheme. A download ends with exactly one
// of downloadCompleted(), downloadAborted() or downloadCanceled().
class FileDownloader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(FileDownloader)
    Q_PROPERTY(bool autoRemoveDownloadedFile READ isAutoRemoveDownloadedFile WRITE setAutoRemoveDownloadedFile)
    Q_PROPERTY(QUrl url READ url WRITE setUrl)
    Q_PROPERTY(QString scheme READ scheme WRITE setScheme)

public:
    // A transfer that brings fewer than StallMinimumBytes within this many
    // milliseconds has stalled and fails.
    static constexpr int DefaultStallTimeout = 30000;
    static constexpr qint64 StallMinimumBytes = 1024;

    explicit FileDownloader(const QString &scheme, QObject *parent = nullptr);
    ~FileDownloader() override;

    QUrl url() const;
    void setUrl(const QUrl &url);

    QString scheme() const;
    void setScheme(const QString &scheme);

    bool isAutoRemoveDownloadedFile() const;
    void setAutoRemoveDownloadedFile(bool autoRemove);

    // A download larger than this fails; 0, the default, sets no limit.
    qint64 maximumSize() const;
    void setMaximumSize(qint64 bytes);

    int stallTimeout() const;
    void setStallTimeout(int milliseconds);

    bool followRedirects() const;
    void setFollowRedirects(bool follow);

    bool ignoreSslErrors() const;
    void setIgnoreSslErrors(bool ignore);

    // Null when none was set; the downloader keeps ownership.
    FileDownloaderProxyFactory *proxyFactory() const;
    // Takes ownership and deletes the factory it replaces.
    void setProxyFactory(FileDownloaderProxyFactory *factory);

    // Starts the transfer once control is back in the event loop, so the
    // caller can connect its slots first.
    void download();

    // The raw SHA-1 of the bytes received so far.
    QByteArray sha1Sum() const;
    QString errorString() const;

    QAuthenticator authenticator() const;
    void setAuthenticator(const QAuthenticator &authenticator);

    virtual bool canDownload() const = 0;
    virtual bool isDownloaded() const = 0;
    virtual QString downloadedFileName() const = 0;
    // Empty means a temporary file.
    virtual void setDownloadedFileName(const QString &name) = 0;
    virtual FileDownloader *clone(QObject *parent = nullptr) const = 0;

public slots:
    virtual void cancelDownload();

protected:
    // Drops the target and clears the downloaded state.
    virtual void onError() = 0;
    // Keeps the target and sets the downloaded state.
    virtual void onSuccess() = 0;

protected slots:
    virtual void doDownload() = 0;

signals:
    void downloadStarted();
    void downloadCanceled();
    void downloadProgress(double progress);
    void estimatedDownloadTime(int seconds);
    void downloadSpeed(qint64 bytesPerSecond);
    void downloadStatus(const QString &status);
    void downloadProgress(qint64 bytesReceived, qint64 bytesToReceive);
    void authenticatorChanged(const QAuthenticator &authenticator);
    void downloadCompleted();
    void downloadAborted(const QString &errorString);

protected:
    // Runs the sample tick for the sample timer; subclasses with timers of
    // their own handle those and pass every other event on.
    void timerEvent(QTimerEvent *event) override;

    void setDownloadAborted(const QString &error);
    void setDownloadCompleted();
    void setDownloadCanceled();

    // A transfer that starts again after a failure or cancel counts and
    // hashes from zero.
    void resetTransferState();

    bool exceedsMaximumSize(qint64 bytes) const;
    QString tooLargeText() const;

    void setProgress(qint64 bytesReceived, qint64 bytesToReceive);
    void countSampleBytes(qint64 bytes);
    void hashReceivedData(const char *data, qint64 length);
    static double progressFraction(qint64 bytesReceived, qint64 bytesToReceive);

    qint64 bytesReceived() const;
    qint64 bytesToReceive() const;
    qint64 currentSpeed() const;

    // The 100 ms tick of the speed, status and remaining-time reports.
    void startSampleTimer();
    void stopSampleTimer();
    bool isSampleTimerActive() const;
    void calculateSpeed();
    void updateStatusText();
    void calculateTimeLeft();

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_FILEDOWNLOADER_H

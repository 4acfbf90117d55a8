#ifndef WRENUPDATER_LOCALFILEDOWNLOADER_H
#define WRENUPDATER_LOCALFILEDOWNLOADER_H

#include "filedownloader.h"

namespace WrenUpdater {

// Serves "file" URLs: copies a local file into the named target or a
// temporary file, one block per pass of the event loop, so that a repository
// on a local disk behaves like a remote one.
class LocalFileDownloader : public FileDownloader
{
    Q_OBJECT
    Q_DISABLE_COPY(LocalFileDownloader)

public:
    explicit LocalFileDownloader(QObject *parent = nullptr);
    ~LocalFileDownloader() override;

    bool canDownload() const override;
    bool isDownloaded() const override;
    QString downloadedFileName() const override;
    void setDownloadedFileName(const QString &name) override;
    LocalFileDownloader *clone(QObject *parent = nullptr) const override;

public slots:
    void cancelDownload() override;

protected:
    void onError() override;
    void onSuccess() override;
    void timerEvent(QTimerEvent *event) override;

protected slots:
    void doDownload() override;

private:
    void copyStep();
    void abortWriting();

    class Private;
    QScopedPointer<Private> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_LOCALFILEDOWNLOADER_H

#ifndef WRENUPDATER_RESOURCEFILEDOWNLOADER_H
#define WRENUPDATER_RESOURCEFILEDOWNLOADER_H

#include "filedownloader.h"

namespace WrenUpdater {

// Serves "resource" URLs: reads a file compiled into the program and hands
// out the resource's own path as the downloaded file, without copying.
// resource://metadata/Updates.xml is the resource /metadata/Updates.xml.
class ResourceFileDownloader : public FileDownloader
{
    Q_OBJECT
    Q_DISABLE_COPY(ResourceFileDownloader)

public:
    explicit ResourceFileDownloader(QObject *parent = nullptr);
    ~ResourceFileDownloader() override;

    bool canDownload() const override;
    bool isDownloaded() const override;
    QString downloadedFileName() const override;
    void setDownloadedFileName(const QString &name) override;
    ResourceFileDownloader *clone(QObject *parent = nullptr) const override;

public slots:
    void cancelDownload() override;

protected:
    void onError() override;
    void onSuccess() override;
    void timerEvent(QTimerEvent *event) override;

protected slots:
    void doDownload() override;

private:
    QString resourcePath() const;
    void readStep();
    void abortReading();

    class Private;
    QScopedPointer<Private> d;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_RESOURCEFILEDOWNLOADER_H

/*
 * Reads a compiled-in resource block by block from a zero-interval timer, so that the event loop
 * keeps running, and passes the bytes to the hash and progress functions of the base class.
 * doDownload() opens the file and starts the timer, readStep() runs per timer event, and the end,
 * an error or a cancel stops it. The bytes are not stored: the result is the resource path itself.
 */
#include "resourcefiledownloader.h"

#include <QFile>
#include <QFileInfo>
#include <QTimerEvent>

namespace WrenUpdater {

namespace {
const qint64 blockSize = 32768;
}

class ResourceFileDownloader::Private
{
public:
    // Id of the running step timer, or -1 when no read is under way; doDownload() and
    // cancelDownload() decide by it.
    int stepTimer = -1;
    QFile resourceFile;
    bool downloaded = false;
};

ResourceFileDownloader::ResourceFileDownloader(QObject *parent)
    : FileDownloader(QStringLiteral("resource"), parent)
    , d(new Private)
{
}

// The resource belongs to the program: nothing is removed.
ResourceFileDownloader::~ResourceFileDownloader() = default;

QString ResourceFileDownloader::resourcePath() const
{
    // The host becomes the first folder: ":" + "//metadata/Updates.xml".
    QUrl url = this->url();
    // toLocalFile() gives an empty string for schemes other than "file", hence the change on a
    // copy.
    url.setScheme(QStringLiteral("file"));
    return QStringLiteral(":%1").arg(url.toLocalFile());
}

bool ResourceFileDownloader::canDownload() const
{
    const QFileInfo info(resourcePath());
    return info.exists() && info.isReadable();
}

bool ResourceFileDownloader::isDownloaded() const
{
    return d->downloaded;
}

QString ResourceFileDownloader::downloadedFileName() const
{
    return d->resourceFile.fileName();
}

void ResourceFileDownloader::setDownloadedFileName(const QString &name)
{
    Q_UNUSED(name)
}

ResourceFileDownloader *ResourceFileDownloader::clone(QObject *parent) const
{
    return new ResourceFileDownloader(parent);
}

void ResourceFileDownloader::doDownload()
{
    if (d->downloaded || d->stepTimer != -1)
        return;
    resetTransferState();

    // A canceled read left the file open.
    d->resourceFile.close();
    d->resourceFile.setFileName(resourcePath());
    emit downloadStarted();
    emit downloadProgress(0.0);
    // A failure shows at the first step.
    d->resourceFile.open(QIODevice::ReadOnly);
    d->stepTimer = startTimer(0);
}

void ResourceFileDownloader::cancelDownload()
{
    if (d->stepTimer == -1)
        return;
    killTimer(d->stepTimer);
    d->stepTimer = -1;
    setDownloadCanceled();
}

void ResourceFileDownloader::onSuccess()
{
    d->resourceFile.close();
    d->downloaded = true;
    stopSampleTimer();
}

void ResourceFileDownloader::onError()
{
    d->resourceFile.close();
    d->downloaded = false;
    stopSampleTimer();
    d->resourceFile.setFileName(QString());
}

void ResourceFileDownloader::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == d->stepTimer) {
        readStep();
        return;
    }
    FileDownloader::timerEvent(event);
}

void ResourceFileDownloader::abortReading()
{
    // Both are taken before onError(), which closes the file and clears its name, and would lose
    // the path and the error text.
    const QString path = d->resourceFile.fileName();
    const QString reason = d->resourceFile.errorString();
    onError();
    killTimer(d->stepTimer);
    d->stepTimer = -1;
    emit downloadProgress(1.0);
    setDownloadAborted(tr("Could not read resource file \"%1\". Reason:").arg(path) + QLatin1Char(' ') + reason);
}

void ResourceFileDownloader::readStep()
{
    if (!d->resourceFile.isOpen()) {
        abortReading();
        return;
    }

    char buffer[blockSize];
    const qint64 read = d->resourceFile.read(buffer, blockSize);
    if (read < 0) {
        // A read error is no end of file: the data would be cut short.
        abortReading();
        return;
    }
    countSampleBytes(read);
    hashReceivedData(buffer, read);

    // A read of 0 bytes marks the end, so completion takes one step more than there are blocks:
    // 70000 bytes come as 32768, 32768 and 4464, and the fourth step completes.
    if (read > 0) {
        const qint64 position = d->resourceFile.pos();
        const qint64 size = d->resourceFile.size();
        setProgress(position, size);
        emit downloadProgress(progressFraction(position, size));
        return;
    }

    // The timer stops first, so no further step can run once completion is announced.
    killTimer(d->stepTimer);
    d->stepTimer = -1;
    setDownloadCompleted();
}

} // namespace WrenUpdater

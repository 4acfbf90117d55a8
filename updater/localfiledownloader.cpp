#include "localfiledownloader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimerEvent>

#include <memory>

namespace WrenUpdater {

namespace {
const qint64 blockSize = 32768;
}

class LocalFileDownloader::Private
{
public:
    std::unique_ptr<QFile> source;
    // A QTemporaryFile when no target name was given.
    std::unique_ptr<QFile> target;
    QString targetName;
    bool downloaded = false;
    int stepTimer = -1;
};

LocalFileDownloader::LocalFileDownloader(QObject *parent)
    : FileDownloader(QStringLiteral("file"), parent)
    , d(new Private)
{
}

LocalFileDownloader::~LocalFileDownloader()
{
    // Only a file this downloader finished is its own to remove; a name set
    // for a download that never completed may be someone else's file.
    if (isAutoRemoveDownloadedFile() && d->downloaded && !d->targetName.isEmpty())
        QFile::remove(d->targetName);
}

bool LocalFileDownloader::canDownload() const
{
    const QFileInfo info(url().toLocalFile());
    return info.exists() && info.isReadable();
}

bool LocalFileDownloader::isDownloaded() const
{
    return d->downloaded;
}

QString LocalFileDownloader::downloadedFileName() const
{
    return d->targetName;
}

void LocalFileDownloader::setDownloadedFileName(const QString &name)
{
    d->targetName = name;
}

LocalFileDownloader *LocalFileDownloader::clone(QObject *parent) const
{
    return new LocalFileDownloader(parent);
}

void LocalFileDownloader::doDownload()
{
    if (d->downloaded || d->stepTimer != -1)
        return;
    resetTransferState();

    const QString localPath = url().toLocalFile();
    d->source.reset(new QFile(localPath));
    // Only plain files: opening a FIFO would wait for a writer for ever, and
    // a device never ends.
    if (!QFileInfo(localPath).isFile() || !d->source->open(QIODevice::ReadOnly)) {
        onError();
        setDownloadAborted(tr("Cannot open source file '%1' for reading.").arg(QFileInfo(localPath).fileName()));
        return;
    }
    if (exceedsMaximumSize(d->source->size())) {
        onError();
        setDownloadAborted(tooLargeText());
        return;
    }

    if (d->targetName.isEmpty()) {
        auto *temporary = new QTemporaryFile;
        d->target.reset(temporary);
        temporary->open();
    } else {
        d->target.reset(new QFile(d->targetName));
        d->target->open(QIODevice::ReadWrite | QIODevice::Truncate);
    }

    if (!d->target->isOpen()) {
        const QString name = QFileInfo(d->target->fileName()).fileName();
        onError();
        setDownloadAborted(tr("Cannot open destination file '%1' for writing.").arg(name));
        return;
    }

    startSampleTimer();
    d->stepTimer = startTimer(0);
    emit downloadStarted();
    emit downloadProgress(0.0);
}

void LocalFileDownloader::cancelDownload()
{
    if (d->stepTimer == -1)
        return;
    killTimer(d->stepTimer);
    d->stepTimer = -1;
    onError();
    setDownloadCanceled();
}

void LocalFileDownloader::onSuccess()
{
    d->downloaded = true;
    d->targetName = d->target->fileName();
    if (auto *temporary = qobject_cast<QTemporaryFile *>(d->target.get()))
        temporary->setAutoRemove(false);
    d->target->close();
    d->target.reset();
    d->source.reset();
    stopSampleTimer();
}

void LocalFileDownloader::onError()
{
    d->downloaded = false;
    d->targetName.clear();
    // A temporary target goes with its object; a named one keeps what was
    // written so far.
    d->target.reset();
    d->source.reset();
    stopSampleTimer();
}

void LocalFileDownloader::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == d->stepTimer) {
        copyStep();
        return;
    }
    FileDownloader::timerEvent(event);
}

void LocalFileDownloader::abortWriting()
{
    killTimer(d->stepTimer);
    d->stepTimer = -1;
    const QString name = d->target->fileName();
    const QString error = d->target->errorString();
    onError();
    setDownloadAborted(tr("Writing to %1 failed: %2").arg(name, error));
}

void LocalFileDownloader::copyStep()
{
    if (!d->source || !d->target)
        return;

    char buffer[blockSize];
    const qint64 read = d->source->read(buffer, blockSize);
    if (read < 0) {
        // A read error is no end of file: the copy would be cut short.
        killTimer(d->stepTimer);
        d->stepTimer = -1;
        const QString name = QFileInfo(d->source->fileName()).fileName();
        const QString error = d->source->errorString();
        onError();
        setDownloadAborted(tr("Reading from %1 failed: %2").arg(name, error));
        return;
    }

    for (qint64 written = 0; written < read;) {
        const qint64 count = d->target->write(buffer + written, read - written);
        if (count <= 0) {
            abortWriting();
            return;
        }
        written += count;
    }

    countSampleBytes(read);
    hashReceivedData(buffer, read);

    if (read > 0) {
        const qint64 position = d->source->pos();
        // The file may grow while it is copied.
        if (exceedsMaximumSize(position)) {
            killTimer(d->stepTimer);
            d->stepTimer = -1;
            onError();
            setDownloadAborted(tooLargeText());
            return;
        }
        const qint64 size = d->source->size();
        setProgress(position, size);
        emit downloadProgress(progressFraction(position, size));
        return;
    }

    // What the buffer still holds may not fit on the disk either.
    if (!d->target->flush()) {
        abortWriting();
        return;
    }
    killTimer(d->stepTimer);
    d->stepTimer = -1;
    setDownloadCompleted();
}

} // namespace WrenUpdater

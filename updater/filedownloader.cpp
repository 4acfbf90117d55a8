/*
 * Holds what the kinds of download share: the settings, the byte counts, the hash and the reports
 * to the caller. A subclass does the transfer in doDownload() and feeds in what arrives through
 * setProgress(), countSampleBytes() and hashReceivedData(). While the sample timer runs, each tick
 * turns these counts into speed, status text and remaining time. The subclass closes with one of
 * the setDownload...() methods, which send the final signals. Before another attempt it has to
 * call resetTransferState(), or old bytes would count again.
 */
#include "filedownloader.h"

#include "fileutils.h"
#include "filedownloaderproxyfactory.h"
#include "loggableurl.h"

#include <QBasicTimer>
#include <QCryptographicHash>
#include <QTimerEvent>

#include <algorithm>
#include <array>
#include <memory>

namespace WrenUpdater {

namespace {

// The speed is a mean over the last 50 ticks of 100 ms, so over 5 seconds at most.
const int samplePeriodMs = 100;
const int sampleRingSize = 50;

} // namespace

class FileDownloader::Private
{
public:
    QUrl url;
    QString scheme;
    QCryptographicHash hash{ QCryptographicHash::Sha1 };
    QString errorString;
    bool autoRemove = true;
    bool followRedirects = false;
    bool ignoreSslErrors = false;
    qint64 maximumSize = 0;
    int stallTimeout = FileDownloader::DefaultStallTimeout;

    QBasicTimer sampleTimer;
    qint64 bytesReceived = 0;
    qint64 bytesToReceive = 0;
    // A ring: tick number n, counted from 0, goes to slot n % 50. sampleCount counts the ticks
    // since the last reset, not the slots in use.
    std::array<qint64, sampleRingSize> samples{};
    qint64 bytesInCurrentSample = 0;
    int sampleCount = 0;
    qint64 downloadSpeed = 0;

    QAuthenticator authenticator;
    std::unique_ptr<FileDownloaderProxyFactory> proxyFactory;
};

FileDownloader::FileDownloader(const QString &scheme, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->scheme = scheme;
}

// Defined here because QScopedPointer needs the complete Private to delete it.
FileDownloader::~FileDownloader() = default;

QUrl FileDownloader::url() const
{
    return d->url;
}

void FileDownloader::setUrl(const QUrl &url)
{
    d->url = url;
}

QString FileDownloader::scheme() const
{
    return d->scheme;
}

void FileDownloader::setScheme(const QString &scheme)
{
    d->scheme = scheme;
}

bool FileDownloader::isAutoRemoveDownloadedFile() const
{
    return d->autoRemove;
}

void FileDownloader::setAutoRemoveDownloadedFile(bool autoRemove)
{
    d->autoRemove = autoRemove;
}

qint64 FileDownloader::maximumSize() const
{
    return d->maximumSize;
}

void FileDownloader::setMaximumSize(qint64 bytes)
{
    // A negative size becomes 0 and so means no limit.
    d->maximumSize = qMax<qint64>(0, bytes);
}

// A size equal to the limit still passes: with a limit of 1000, a count of 1001 is the first to
// exceed it.
bool FileDownloader::exceedsMaximumSize(qint64 bytes) const
{
    return d->maximumSize > 0 && bytes > d->maximumSize;
}

QString FileDownloader::tooLargeText() const
{
    return tr("Cannot download %1: The file is larger than %2 bytes.")
        .arg(Vireo::loggableUrl(d->url)).arg(d->maximumSize);
}

int FileDownloader::stallTimeout() const
{
    return d->stallTimeout;
}

void FileDownloader::setStallTimeout(int milliseconds)
{
    d->stallTimeout = qMax(1, milliseconds);
}

bool FileDownloader::followRedirects() const
{
    return d->followRedirects;
}

void FileDownloader::setFollowRedirects(bool follow)
{
    d->followRedirects = follow;
}

bool FileDownloader::ignoreSslErrors() const
{
    return d->ignoreSslErrors;
}

void FileDownloader::setIgnoreSslErrors(bool ignore)
{
    d->ignoreSslErrors = ignore;
}

FileDownloaderProxyFactory *FileDownloader::proxyFactory() const
{
    return d->proxyFactory.get();
}

void FileDownloader::setProxyFactory(FileDownloaderProxyFactory *factory)
{
    d->proxyFactory.reset(factory);
}

void FileDownloader::download()
{
    QMetaObject::invokeMethod(this, "doDownload", Qt::QueuedConnection);
}

QByteArray FileDownloader::sha1Sum() const
{
    return d->hash.result();
}

QString FileDownloader::errorString() const
{
    return d->errorString;
}

QAuthenticator FileDownloader::authenticator() const
{
    return d->authenticator;
}

void FileDownloader::setAuthenticator(const QAuthenticator &authenticator)
{
    // Setting an equal authenticator again is silent; while the stored one is null, even another
    // null one is stored and announced.
    if (!d->authenticator.isNull() && d->authenticator == authenticator)
        return;
    d->authenticator = authenticator;
    emit authenticatorChanged(authenticator);
}

void FileDownloader::cancelDownload()
{
}

void FileDownloader::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != d->sampleTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // The speed comes first, since the status text and the remaining time are worked out from it.
    calculateSpeed();
    updateStatusText();
    emit downloadProgress(d->bytesReceived, d->bytesToReceive);
    calculateTimeLeft();
}

void FileDownloader::setDownloadAborted(const QString &error)
{
    // Stored first, so that slots of the two signals can already read errorString().
    d->errorString = error;
    emit downloadStatus(error);
    emit downloadAborted(error);
}

void FileDownloader::setDownloadCompleted()
{
    // Sets the downloaded state before downloadCompleted() goes out, since slots such as
    // registerFile() then ask for the file.
    onSuccess();
    emit downloadCompleted();
    emit downloadStatus(tr("Download finished."));
}

void FileDownloader::setDownloadCanceled()
{
    emit downloadCanceled();
    emit downloadStatus(tr("Download canceled."));
}

// Bytes of a broken attempt left in the hash would make the checksum of a good second one fail.
// Settings, error text and timer stay as they are.
void FileDownloader::resetTransferState()
{
    d->hash.reset();
    d->bytesReceived = 0;
    d->bytesToReceive = 0;
    d->samples.fill(0);
    d->bytesInCurrentSample = 0;
    d->sampleCount = 0;
    d->downloadSpeed = 0;
}

void FileDownloader::setProgress(qint64 bytesReceived, qint64 bytesToReceive)
{
    d->bytesReceived = bytesReceived;
    d->bytesToReceive = bytesToReceive;
}

void FileDownloader::countSampleBytes(qint64 bytes)
{
    d->bytesInCurrentSample += bytes;
}

void FileDownloader::hashReceivedData(const char *data, qint64 length)
{
    // addData takes an int length; big blocks go in several parts.
    while (length > 0) {
        // At most 1 GiB a part: a block of 2.5 GiB goes in as 1, 1 and 0.5 GiB.
        const int part = int(std::min<qint64>(length, 1 << 30));
        d->hash.addData(data, part);
        data += part;
        length -= part;
    }
}

double FileDownloader::progressFraction(qint64 bytesReceived, qint64 bytesToReceive)
{
    if (bytesToReceive == 0)
        return 0.0;
    return double(bytesReceived) / double(bytesToReceive);
}

qint64 FileDownloader::bytesReceived() const
{
    return d->bytesReceived;
}

qint64 FileDownloader::bytesToReceive() const
{
    return d->bytesToReceive;
}

qint64 FileDownloader::currentSpeed() const
{
    return d->downloadSpeed;
}

void FileDownloader::startSampleTimer()
{
    // Starting an active QBasicTimer begins its period anew, so frequent calls could keep it from
    // ever firing.
    if (!d->sampleTimer.isActive())
        d->sampleTimer.start(samplePeriodMs, this);
}

void FileDownloader::stopSampleTimer()
{
    d->sampleTimer.stop();
}

bool FileDownloader::isSampleTimerActive() const
{
    return d->sampleTimer.isActive();
}

// Three ticks with 10000, 20000 and 30000 bytes give a mean of 20000 and, at 10 ticks a second,
// 200000 bytes per second. From the 51st tick on the oldest slot is overwritten. The count is
// raised before the division, so used is at least 1. The mean is a whole number: less than one
// byte per tick gives speed 0.
void FileDownloader::calculateSpeed()
{
    d->samples[d->sampleCount % sampleRingSize] = d->bytesInCurrentSample;
    d->bytesInCurrentSample = 0;
    ++d->sampleCount;

    const int used = std::min(d->sampleCount, sampleRingSize);
    qint64 sum = 0;
    for (int i = 0; i < used; ++i)
        sum += d->samples[i];
    d->downloadSpeed = (1000 / samplePeriodMs) * (sum / used);
    emit downloadSpeed(d->downloadSpeed);
}

void FileDownloader::updateStatusText()
{
    const qint64 received = d->bytesReceived;
    const qint64 total = d->bytesToReceive;
    const qint64 speed = d->downloadSpeed;

    QString text;
    if (total > 0) {
        QString receivedText = Vireo::humanReadableSize(received);
        const QString totalText = Vireo::humanReadableSize(total);
        // "2.00 of 4.00 KiB": the unit is shown once when both share it.
        const QString unit = totalText.mid(totalText.indexOf(QLatin1Char(' ')));
        if (receivedText.endsWith(unit))
            receivedText.chop(unit.size());
        text = tr("%1 of %2").arg(receivedText, totalText);
    } else if (received > 0) {
        text = tr("%1 downloaded.").arg(Vireo::humanReadableSize(received));
    }

    text += QLatin1Char(' ') + tr("(%1/sec)").arg(Vireo::humanReadableSize(speed));

    if (total > 0 && speed > 0) {
        // For 93784 seconds: 1 day, 2 hours (26 - 24), 3 minutes (1563 - 1560) and 4 seconds. The
        // seconds are shown only when the minutes are 0, and then as at least 1.
        const qint64 left = (total - received) / speed;
        const qint64 days = left / 86400;
        const qint64 hours = left / 3600 - days * 24;
        const qint64 minutes = left / 60 - (left / 3600) * 60;
        const qint64 seconds = left % 60;

        const QString daysText = days > 0 ? tr("%n day(s), ", "", int(days)) : QString();
        const QString hoursText = hours > 0 ? tr("%n hour(s), ", "", int(hours)) : QString();
        const QString minutesText = minutes > 0 ? tr("%n minute(s)", "", int(minutes)) : QString();
        const QString secondsText =
            minutesText.isEmpty() ? tr("%n second(s)", "", int(std::max<qint64>(seconds, 1))) : QString();
        text += tr(" - %1%2%3%4 remaining.").arg(daysText, hoursText, minutesText, secondsText);
    } else {
        text += tr(" - unknown time remaining.");
    }
    emit downloadStatus(text);
}

void FileDownloader::calculateTimeLeft()
{
    // -1 stands for an unknown time and is sent while the total or the speed is 0. With 3000000
    // bytes left at 200000 per second the result is 15.
    int seconds = -1;
    if (d->bytesToReceive > 0 && d->downloadSpeed > 0)
        seconds = int((d->bytesToReceive - d->bytesReceived) / d->downloadSpeed);
    emit estimatedDownloadTime(seconds);
}

} // namespace WrenUpdater

/*
 * Turns a downloader's signals into lists that a test can compare once the download is over. The
 * lambdas connected in the constructor append to them, and the waiting methods run an event loop
 * in short rounds until an end event is in the list or the time is up. Signals sent before the
 * recorder is built are not recorded.
 */
#include "downloadrecorder.h"

#include "filedownloader.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

using WrenUpdater::FileDownloader;

DownloadRecorder::DownloadRecorder(FileDownloader *downloader)
    : m_downloader(downloader)
{
    connect(downloader, &FileDownloader::downloadStarted, this, [this] { events << QStringLiteral("started"); });
    connect(downloader, QOverload<double>::of(&FileDownloader::downloadProgress), this, [this](double fraction) {
        // Both lists grow together, so the n-th fraction belongs to the n-th "progress" event.
        events << QStringLiteral("progress");
        fractions << fraction;
    });
    connect(downloader, &FileDownloader::downloadCompleted, this, [this] { events << QStringLiteral("completed"); });
    connect(downloader, &FileDownloader::downloadCanceled, this, [this] { events << QStringLiteral("canceled"); });
    connect(downloader, &FileDownloader::downloadAborted, this, [this](const QString &text) {
        events << QStringLiteral("aborted");
        abortText = text;
    });
}

bool DownloadRecorder::hasEnded() const
{
    return events.contains(QStringLiteral("completed")) || events.contains(QStringLiteral("aborted"))
        || events.contains(QStringLiteral("canceled"));
}

bool DownloadRecorder::downloadAndWait(int milliseconds)
{
    m_downloader->download();
    return waitForEnd(milliseconds);
}

bool DownloadRecorder::waitForEnd(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!hasEnded() && !deadline.hasExpired()) {
        QEventLoop loop;
        // Ends the round after 10 ms, so the end event and the deadline are checked again even
        // when no signal arrives.
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return hasEnded();
}

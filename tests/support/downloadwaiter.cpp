/*
 * Keeps the first end signal of a downloader as the result and lists each one it receives. The
 * lambdas set m_end while it is still Running, then emit ended(), which quits the event loop
 * inside wait(). A "completed" followed by a "canceled" therefore yields Completed with two
 * events.
 */
#include "downloadwaiter.h"

#include "filedownloader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

DownloadWaiter::DownloadWaiter(WrenUpdater::FileDownloader *downloader)
    : QObject(nullptr)
{
    connect(downloader, &WrenUpdater::FileDownloader::downloadCompleted, this, [this] {
        m_events << QStringLiteral("completed");
        if (m_end == Running)
            m_end = Completed;
        emit ended();
    });
    connect(downloader, &WrenUpdater::FileDownloader::downloadAborted, this, [this](const QString &text) {
        m_events << QStringLiteral("aborted:") + text;
        m_abortText = text;
        if (m_end == Running)
            m_end = Aborted;
        emit ended();
    });
    connect(downloader, &WrenUpdater::FileDownloader::downloadCanceled, this, [this] {
        m_events << QStringLiteral("canceled");
        if (m_end == Running)
            m_end = Canceled;
        emit ended();
    });
}

DownloadWaiter::End DownloadWaiter::wait(int milliseconds)
{
    // An end that came before this call has already emitted ended(); without the check the loop
    // would run for the full time.
    if (m_end == Running) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        connect(this, &DownloadWaiter::ended, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Late signals of the same end (a second one, a queued one) get a moment to arrive.
    QEventLoop settle;
    QTimer::singleShot(30, &settle, &QEventLoop::quit);
    settle.exec();
    // Read after the settling loop, so an end that arrives during those 30 ms still replaces
    // Running.
    return m_end;
}

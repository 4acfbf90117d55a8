#ifndef ORLO_TESTS_DOWNLOADWAITER_H
#define ORLO_TESTS_DOWNLOADWAITER_H

#include <QObject>
#include <QString>
#include <QStringList>

namespace WrenUpdater {
class FileDownloader;
}

// Records how a downloader ended and waits, a bounded time, until it did.
class DownloadWaiter : public QObject
{
    Q_OBJECT

public:
    enum End { Running, Completed, Aborted, Canceled };

    explicit DownloadWaiter(WrenUpdater::FileDownloader *downloader);

    // Ends once the first of the three end signals came, or the time ran out.
    End wait(int milliseconds = 15000);

    // Every end signal, in order: "completed", "aborted:<text>", "canceled".
    QStringList events() const { return m_events; }
    QString abortText() const { return m_abortText; }

signals:
    void ended();

private:
    End m_end = Running;
    QStringList m_events;
    QString m_abortText;
};

#endif // ORLO_TESTS_DOWNLOADWAITER_H

#ifndef ORLO_TESTS_DOWNLOADRECORDER_H
#define ORLO_TESTS_DOWNLOADRECORDER_H

#include <QList>
#include <QObject>
#include <QStringList>

namespace WrenUpdater {
class FileDownloader;
}

// Follows one downloader: the order of its start, progress and end signals,
// the fractions it reported and how it ended.
class DownloadRecorder : public QObject
{
    Q_OBJECT

public:
    explicit DownloadRecorder(WrenUpdater::FileDownloader *downloader);

    // "started", "progress", "completed", "aborted" and "canceled", in order.
    QStringList events;
    QList<double> fractions;
    QString abortText;

    bool hasEnded() const;
    // Starts the download and waits, at most the given time, for its end.
    bool downloadAndWait(int milliseconds = 10000);
    bool waitForEnd(int milliseconds = 10000);

private:
    WrenUpdater::FileDownloader *m_downloader;
};

#endif // ORLO_TESTS_DOWNLOADRECORDER_H

#ifndef VIREO_DOWNLOADARCHIVESJOB_H
#define VIREO_DOWNLOADARCHIVESJOB_H

#include "retryprompt.h"
#include "wrenjob.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace WrenUpdater {
class FileDownloader;
}

namespace Vireo {

class PackageManagerCore;

// What the archive job needs to know of the component an archive belongs to.
struct ArchiveComponent {
    QString name;
    QString displayName;
    // Where the component's metadata was unpacked; its archives go below it.
    QString localTempPath;
    QString username;
    QString password;
};

// Downloads the data archives an installation needs, one after the other,
// checks each against its ".sha1" file when the repositories ask for it, and
// registers it under its "installer://" name, so that the Extract operations
// read it as if the installer carried it.
class DownloadArchivesJob : public WrenJob
{
    Q_OBJECT
    Q_DISABLE_COPY(DownloadArchivesJob)

public:
    // Finds a component by name; false when there is none.
    using ComponentLookup = std::function<bool(const QString &name, ArchiveComponent *component)>;

    explicit DownloadArchivesJob(PackageManagerCore *core);
    ~DownloadArchivesJob() override;

    void setComponentLookup(const ComponentLookup &lookup);
    // Pairs of ("installer://" name, download address).
    void setArchivesToDownload(const QList<QPair<QString, QString>> &archives);

signals:
    void progressChanged(double progress);
    void outputTextChanged(const QString &text);
    void downloadStatusChanged(const QString &status);

private slots:
    void registerFile();
    void downloadCanceled();
    void downloadFailed(const QString &error);
    void finishWithError(const QString &error);
    void fetchNextArchive();
    void fetchNextArchiveHash();
    void finishedHashDownload();
    void emitDownloadProgress(double progress);

protected:
    void doStart() override;
    void doCancel() override;
    void timerEvent(QTimerEvent *event) override;

private:
    WrenUpdater::FileDownloader *makeDownloader(const QString &suffix, const QString &query);
    // Null when the job ended or the first archive was dropped.
    WrenUpdater::FileDownloader *beginStep(const QString &suffix, const QString &query, const char *sameStepSlot);
    void dropFirstArchive(const QString &reason);
    void finishJob();
    void dropDownloader();
    bool isCurrentDownloader() const;

    PackageManagerCore *const m_core;
    ComponentLookup m_lookup;
    QPointer<WrenUpdater::FileDownloader> m_downloader;
    int m_archivesDownloaded = 0;
    int m_archivesToDownload = 0;
    QList<QPair<QString, QString>> m_archives;
    bool m_canceled = false;
    QSet<QString> m_temporaryFiles;
    QByteArray m_currentHash;
    double m_fileProgress = 0;
    int m_progressTimer = 0;
    QStringList m_skipped;
    RetryPrompt m_retryPrompt;
    bool m_finished = false;
};

} // namespace Vireo

#endif // VIREO_DOWNLOADARCHIVESJOB_H

#ifndef VIREO_EXTRACTARCHIVEOPERATION_P_H
#define VIREO_EXTRACTARCHIVEOPERATION_P_H

#include "extractarchiveoperation.h"
#include "lib7z_facade.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QPair>
#include <QRunnable>
#include <QStringList>
#include <QThread>

namespace Vireo {

// Follows one extraction on the extracting thread: collects every reported
// path and each replaced file's backup, tells of progress at most every
// little while (not per item), and carries the stop request.
class ExtractArchiveOperation::Callback : public QObject, public Lib7z::ExtractCallback
{
    Q_OBJECT

public:
    using Backup = QPair<QString, QString>; // replaced file, its backup

    // Backups go to a folder of this name at the top of the target.
    explicit Callback(const QString &backupFolderName);

    QList<Backup> backupFiles() const;
    // Every reported path, newest first. Made once the extraction is over, on
    // the thread that ran it: there it reuses the memory the archive's
    // headers took.
    QStringList reportedFiles();
    // Tells the last path and progress that were held back.
    void flush();
    QString backupFolderName() override;

Q_SIGNALS:
    void currentFileChanged(const QString &path);
    void progressChanged(double progress);

public Q_SLOTS:
    // The core's status: Failure (1) and Canceled (3) stop the extraction.
    void statusChanged(int status);

protected:
    void setCurrentFile(const QString &path) override;
    qint32 setCompleted(quint64 completed, quint64 total) override;
    void fileReplaced(const QString &path, const QString &backup) override;

private:
    static bool isTimeToTell(QElapsedTimer *sinceTold);

    // Written by the status slot on the waiting thread, read by the extractor.
    QAtomicInt m_state;
    const QString m_backupFolderName;

    mutable QMutex m_mutex;
    QList<Backup> m_backupFiles;
    // Written by the extracting thread only, read once it is done. Packed:
    // a string per item would cost several times its text.
    QByteArray m_reported; // UTF-8 paths, each ended by a null byte
    int m_reportedCount = 0;
    QStringList m_reportedFiles;

    // Only the extracting thread tells.
    QElapsedTimer m_pathTold;
    QElapsedTimer m_progressTold;
    QString m_untoldPath;
    double m_untoldProgress = -1;
};

// The extraction itself, run by the global thread pool (or inline).
class ExtractArchiveOperation::Runnable : public QObject, public QRunnable
{
    Q_OBJECT

public:
    Runnable(const QString &archivePath, const QString &targetDirectory, Callback *callback);

    void run() override;

    bool succeeded() const { return m_success; }
    QString errorString() const { return m_errorString; }

Q_SIGNALS:
    void finished(bool success, const QString &errorString);

private:
    void finish(bool success, const QString &errorString);

    QString m_archivePath;
    QString m_targetDirectory;
    Callback *m_callback;
    bool m_success = false;
    QString m_errorString;
};

// Takes the runnable's result on the waiting thread and ends its event loop.
class ExtractArchiveOperation::Receiver : public QObject
{
    Q_OBJECT

public:
    bool success = false;
    QString errorString;

Q_SIGNALS:
    void finished();

public Q_SLOTS:
    void runnableFinished(bool ok, const QString &message);
};

// Removes the recorded paths for undo, newest first, off the waiting thread.
class WorkerThread : public QThread
{
    Q_OBJECT

public:
    WorkerThread(ExtractArchiveOperation *operation, const QStringList &files);

Q_SIGNALS:
    void currentFileChanged(const QString &path);
    void progressChanged(double progress);

protected:
    void run() override;

private:
    QStringList m_files;
    ExtractArchiveOperation *m_operation;
};

} // namespace Vireo

#endif // VIREO_EXTRACTARCHIVEOPERATION_P_H

#ifndef VIREO_EXTRACTARCHIVEOPERATION_P_H
#define VIREO_EXTRACTARCHIVEOPERATION_P_H

#include "extractarchiveoperation.h"
#include "lib7z_facade.h"

#include <QAtomicInt>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QPair>
#include <QRunnable>
#include <QStringList>
#include <QThread>

namespace Vireo {

// Follows one extraction on the extracting thread: moves replaced files
// aside, collects every reported path and carries the stop request.
class ExtractArchiveOperation::Callback : public QObject, public Lib7z::ExtractCallback
{
    Q_OBJECT

public:
    using Backup = QPair<QString, QString>; // replaced file, its backup

    Callback() = default;

    QList<Backup> backupFiles() const;
    // The folders made to hold the backups.
    QStringList backupFolders() const;
    QStringList reportedFiles() const;

Q_SIGNALS:
    void currentFileChanged(const QString &path);
    void progressChanged(double progress);

public Q_SLOTS:
    // The core's status: Failure (1) and Canceled (3) stop the extraction.
    void statusChanged(int status);

protected:
    bool prepareForFile(const QString &path) override;
    void setCurrentFile(const QString &path) override;
    qint32 setCompleted(quint64 completed, quint64 total) override;

private:
    QString backupFolderFor(const QString &folder);
    bool isInBackupFolder(QString folder) const;

    // Written by the status slot on the waiting thread, read by the extractor.
    QAtomicInt m_state;
    bool m_createBackups = true;

    mutable QMutex m_mutex;
    QList<Backup> m_backupFiles;
    QHash<QString, QString> m_backupFolders; // folder, the folder of its backups
    QSet<QString> m_backupFolderSet;
    int m_backupCount = 0;
    QStringList m_reportedFiles;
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

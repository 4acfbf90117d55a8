/*
 * Fetches the archives one at a time, as a chain of steps driven by the event loop. A round starts
 * in fetchNextArchiveHash(), which fetches the ".sha1" file if checksums are on, goes on to
 * fetchNextArchive() and ends in registerFile(), which checks the data, registers the file and
 * starts the next round. The archive at hand stays first in m_archives until its data is accepted
 * or it is dropped, so a retry just runs the round again. m_downloader holds the current
 * downloader, and m_finished keeps late signals from ending the job twice.
 */
#include "downloadarchivesjob.h"

#include "binaryformatenginehandler.h"
#include "filedownloader.h"
#include "filedownloaderfactory.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "sha1text.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimerEvent>
#include <QUrl>

namespace Vireo {

namespace {

const QString InstallerScheme = QStringLiteral("installer://");

// A name the download target is built from: one plain path component.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

DownloadArchivesJob::DownloadArchivesJob(PackageManagerCore *core)
    : WrenJob(core)
    , m_core(core)
{
    setCapabilities(Cancelable);
}

DownloadArchivesJob::~DownloadArchivesJob()
{
    // The downloaders are told to leave their files, so the job removes them. The set holds the
    // registered archives too: those files are meant to last only as long as this job.
    for (const QString &fileName : qAsConst(m_temporaryFiles)) {
        QFile file(fileName);
        if (file.exists() && !file.remove())
            qWarning("Could not delete file %s: %s", qPrintable(fileName), qPrintable(file.errorString()));
    }
    if (m_downloader)
        m_downloader->deleteLater();
}

void DownloadArchivesJob::setComponentLookup(const ComponentLookup &lookup)
{
    m_lookup = lookup;
}

void DownloadArchivesJob::setArchivesToDownload(const QList<QPair<QString, QString>> &archives)
{
    m_archives = archives;
    m_archivesToDownload = archives.count();
}

void DownloadArchivesJob::doStart()
{
    m_archivesDownloaded = 0;
    m_finished = false;
    m_skipped.clear();
    fetchNextArchiveHash();
}

void DownloadArchivesJob::doCancel()
{
    // Set before the call, because downloadCanceled() is connected directly and may run inside
    // cancelDownload(). With no downloader yet, the next beginStep() sees the flag and ends the
    // job.
    m_canceled = true;
    if (m_downloader)
        m_downloader->cancelDownload();
}

// For slots with queued connections: a call already posted still arrives after dropDownloader()
// has disconnected its sender, and must not be taken for one from the successor. Use it only in a
// slot called by a signal, as it relies on sender().
bool DownloadArchivesJob::isCurrentDownloader() const
{
    return !m_finished && m_downloader && sender() == m_downloader;
}

void DownloadArchivesJob::dropDownloader()
{
    if (!m_downloader)
        return;
    // The caller may be handling a signal of this downloader, as finishedHashDownload() is, so it
    // is deleted later, not at once.
    m_downloader->disconnect(this);
    m_downloader->deleteLater();
    m_downloader = nullptr;
}

void DownloadArchivesJob::finishJob()
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_skipped.isEmpty()) {
        // An archive that was left out would only fail later, when it is extracted.
        emitFinishedWithError(DownloadFailedError,
            tr("Could not fetch archives: %1").arg(m_skipped.join(QLatin1Char('\n'))));
        return;
    }
    emitFinished();
}

// Common start of both steps. A cancel wins over an empty list, and the old downloader goes only
// when a new one is due, so an error text can still name its URL. sameStepSlot is called by name
// and must be a slot of this class. Queuing it keeps the stack flat when many archives are dropped
// in a row; each drop shortens the list, so the repeats come to an end.
WrenUpdater::FileDownloader *DownloadArchivesJob::beginStep(const QString &suffix, const QString &query,
                                                          const char *sameStepSlot)
{
    if (m_canceled) {
        finishWithError(tr("Canceled"));
        return nullptr;
    }
    if (m_archives.isEmpty()) {
        finishJob();
        return nullptr;
    }
    dropDownloader();
    WrenUpdater::FileDownloader *downloader = makeDownloader(suffix, query);
    // The archive was dropped: the same step takes the next one.
    if (!downloader)
        QMetaObject::invokeMethod(this, sameStepSlot, Qt::QueuedConnection);
    return downloader;
}

void DownloadArchivesJob::fetchNextArchiveHash()
{
    if (m_finished)
        return;
    // Without checksums the round starts at the archive itself; m_currentHash is not read then, as
    // registerFile() asks the same question.
    if (!m_core->testChecksum()) {
        QMetaObject::invokeMethod(this, "fetchNextArchive", Qt::QueuedConnection);
        return;
    }
    WrenUpdater::FileDownloader *downloader = beginStep(QStringLiteral(".sha1"), QString(), "fetchNextArchiveHash");
    if (!downloader)
        return;
    connect(downloader, &WrenUpdater::FileDownloader::downloadCompleted, this,
            &DownloadArchivesJob::finishedHashDownload, Qt::QueuedConnection);
    downloader->download();
}

void DownloadArchivesJob::finishedHashDownload()
{
    if (!isCurrentDownloader())
        return;
    const QString fileName = m_downloader->downloadedFileName();
    QFile hashFile(fileName);
    m_temporaryFiles.insert(fileName);
    if (!hashFile.open(QIODevice::ReadOnly)) {
        finishWithError(tr("Downloading hash signature failed."));
        return;
    }
    // A hash file is a line of 40 digits; anything much longer is not one.
    m_currentHash = hashFile.read(4096);
    hashFile.close();
    fetchNextArchive();
}

void DownloadArchivesJob::fetchNextArchive()
{
    if (m_finished)
        return;
    WrenUpdater::FileDownloader *downloader =
        beginStep(QString(), m_core->value(QStringLiteral("UrlQueryString")), "fetchNextArchive");
    if (!downloader)
        return;
    // beginStep() returns null for an empty list, so the divisor is at least 1 here. With 1 of 4
    // archives done this sends 0.25.
    emit progressChanged(double(m_archivesDownloaded) / m_archivesToDownload);
    connect(downloader, QOverload<double>::of(&WrenUpdater::FileDownloader::downloadProgress), this,
            &DownloadArchivesJob::emitDownloadProgress);
    connect(downloader, &WrenUpdater::FileDownloader::downloadCompleted, this, &DownloadArchivesJob::registerFile,
            Qt::QueuedConnection);
    downloader->download();
}

// Needs a non-empty list, which beginStep() has checked. The reason is kept for finishJob(): one
// dropped archive makes the job fail, but only after the others had their turn.
void DownloadArchivesJob::dropFirstArchive(const QString &reason)
{
    emit outputTextChanged(reason);
    m_skipped.append(reason);
    m_archives.removeFirst();
}

WrenUpdater::FileDownloader *DownloadArchivesJob::makeDownloader(const QString &suffix, const QString &query)
{
    const QPair<QString, QString> archive = m_archives.first();
    QString relative = archive.first;
    if (relative.startsWith(InstallerScheme))
        relative = relative.mid(InstallerScheme.size());
    const QString directoryPart = relative.section(QLatin1Char('/'), 0, -2);
    const QString componentName = directoryPart.section(QLatin1Char('/'), -1);
    const QString archiveName = relative.section(QLatin1Char('/'), -1);

    ArchiveComponent component;
    if (!m_lookup || !m_lookup(componentName, &component)) {
        dropFirstArchive(tr("Could not find component for: %1.").arg(componentName));
        return nullptr;
    }
    if (!isPlainName(componentName) || !isPlainName(archiveName)) {
        dropFirstArchive(tr("Invalid archive name: %1").arg(archive.first));
        return nullptr;
    }

    // The suffix belongs to the path and must come before any query: "data.7z" becomes
    // "data.7z.sha1".
    QString address = archive.second + suffix;
    if (!query.isEmpty())
        address += QLatin1Char('?') + query;
    const QUrl url(address);
    WrenUpdater::FileDownloader *downloader = WrenUpdater::FileDownloaderFactory::instance().create(url.scheme(), this);
    if (!downloader) {
        dropFirstArchive(tr("Scheme not supported: %1 (%2)").arg(url.scheme(), url.toString(QUrl::RemoveUserInfo)));
        return nullptr;
    }
    m_downloader = downloader;

    QAuthenticator authenticator;
    authenticator.setUser(component.username);
    authenticator.setPassword(component.password);
    downloader->setUrl(url);
    // The file must outlive its downloader, which is dropped when the next step begins.
    downloader->setAutoRemoveDownloadedFile(false);
    downloader->setAuthenticator(authenticator);
    connect(downloader, &WrenUpdater::FileDownloader::downloadCanceled, this, &DownloadArchivesJob::downloadCanceled);
    connect(downloader, &WrenUpdater::FileDownloader::downloadAborted, this, &DownloadArchivesJob::downloadFailed,
            Qt::QueuedConnection);
    connect(downloader, &WrenUpdater::FileDownloader::downloadStatus, this, &DownloadArchivesJob::downloadStatusChanged);

    const QString scheme = url.scheme();
    // These schemes get a fixed target, where the suffix keeps the hash file apart from the
    // archive. For others the name stays unset, so later code asks downloadedFileName() for the
    // path.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ftp") || scheme == QLatin1String("file")) {
        const QString folder = component.localTempPath + QLatin1Char('/') + componentName;
        QDir().mkpath(folder);
        downloader->setDownloadedFileName(folder + QLatin1Char('/') + archiveName + suffix);
    }

    emit outputTextChanged(suffix.isEmpty() ? tr("Downloading archive for component: %1").arg(component.displayName)
                                            : tr("Downloading archive hash for component: %1").arg(component.displayName));
    return downloader;
}

// Keeps only the latest fraction and lets the timer report it, so a burst of signals leads to one
// progressChanged(). A timer id of 0 means none is running.
void DownloadArchivesJob::emitDownloadProgress(double progress)
{
    m_fileProgress = progress;
    if (!m_progressTimer)
        m_progressTimer = startTimer(5);
}

void DownloadArchivesJob::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_progressTimer) {
        WrenJob::timerEvent(event);
        return;
    }
    killTimer(m_progressTimer);
    m_progressTimer = 0;
    // With 1 of 4 archives done and the current one half loaded this is (1 + 0.5) / 4 = 0.375.
    emit progressChanged((m_archivesDownloaded + m_fileProgress) / m_archivesToDownload);
}

void DownloadArchivesJob::registerFile()
{
    if (!isCurrentDownloader() || m_canceled)
        return;

    if (m_core->testChecksum()) {
        const QByteArray received = m_downloader->sha1Sum().toHex();
        if (!sha1TextMatches(m_currentHash, received)) {
            const QMessageBox::StandardButton answer = m_retryPrompt.ask(QStringLiteral("DownloadError"),
                tr("Download Error"), tr("Hash verification while downloading failed. This is a temporary error, please retry."),
                QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel);
            if (m_finished)
                return;
            // The rejected file is still deleted with the job. A retry fetches the hash as well,
            // since either of the two may be the wrong one.
            m_temporaryFiles.insert(m_downloader->downloadedFileName());
            if (answer == QMessageBox::Cancel || m_canceled)
                finishWithError(tr("Could not verify Hash"));
            else
                fetchNextArchiveHash();
            return;
        }
    }

    ++m_archivesDownloaded;
    // A pending tick would add the finished file's fraction to the raised count: with 2 of 4 done
    // and a fraction of 1 it would send 0.75 instead of 0.5.
    if (m_progressTimer) {
        killTimer(m_progressTimer);
        m_progressTimer = 0;
        emit progressChanged(double(m_archivesDownloaded) / m_archivesToDownload);
    }

    const QString fileName = m_downloader->downloadedFileName();
    m_temporaryFiles.insert(fileName);
    // Only now does the archive leave the list; until here a retry finds it in first place.
    const QPair<QString, QString> archive = m_archives.takeFirst();
    VireoCreator::BinaryFormatEngineHandler *handler = VireoCreator::BinaryFormatEngineHandler::instance();
    if (!handler) {
        finishWithError(tr("No handler of installer archives exists to register %1.").arg(archive.first));
        return;
    }
    handler->registerArchive(archive.first, fileName);
    fetchNextArchiveHash();
}

void DownloadArchivesJob::downloadFailed(const QString &error)
{
    if (!isCurrentDownloader() || m_canceled)
        return;
    const QString address = m_archives.isEmpty() ? QString() : QUrl(m_archives.first().second).toString(QUrl::RemoveUserInfo);
    const QString text = tr("Could not download archive: %1 : %2").arg(address, error);
    const QMessageBox::StandardButton answer = m_retryPrompt.ask(QStringLiteral("archiveDownloadError"),
        tr("Download Error"), text, QMessageBox::Retry | QMessageBox::Cancel);
    if (m_finished)
        return;
    if (answer == QMessageBox::Retry && !m_canceled) {
        QMetaObject::invokeMethod(this, "fetchNextArchiveHash", Qt::QueuedConnection);
    } else if (m_canceled) {
        downloadCanceled();
    } else {
        // Not trying again is no cancel: the download failed, and says why.
        m_finished = true;
        emitFinishedWithError(DownloadFailedError, text);
    }
}

void DownloadArchivesJob::downloadCanceled()
{
    if (m_finished)
        return;
    m_finished = true;
    emitFinishedWithError(Canceled, m_downloader ? m_downloader->errorString() : QString());
}

void DownloadArchivesJob::finishWithError(const QString &error)
{
    if (m_finished)
        return;
    m_finished = true;
    // When a downloader's signal led here, sender() is that downloader. In a step queued by name
    // it is not, and the current downloader's URL is used, or an empty one.
    const auto downloader = qobject_cast<WrenUpdater::FileDownloader *>(sender());
    const QUrl url = downloader ? downloader->url() : (m_downloader ? m_downloader->url() : QUrl());
    emitFinishedWithError(DownloadFailedError, tr("Could not fetch archives: %1\nError while loading %2")
                                                   .arg(error, url.toString(QUrl::RemoveUserInfo)));
}

} // namespace Vireo

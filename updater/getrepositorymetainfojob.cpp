/*
 * Fetches one repository's metadata in two stages: first the update list, then a meta archive for
 * each package in it. The downloads run one after the other, driven by the downloader's signals,
 * while archives already fetched are unpacked in a thread pool. As long as m_currentPackage has a
 * name, fetchNextMetaInfo() tries that package again; otherwise it takes the next. Failed
 * downloads go through retryOrAsk(), and every end goes through finish(), which stops the
 * download, waits for the pool and then reports. If the list or new credentials change the
 * settings, the job ends early with RepositoryUpdatesReceived.
 */
#include "getrepositorymetainfojob.h"

#include "error.h"
#include "filedownloader.h"
#include "filedownloaderfactory.h"
#include "fileutils.h"
#include "httpdownloader.h"
#include "lib7z_facade.h"
#include "packagemanagercore.h"
#include "processutils.h"
#include "settings.h"
#include "sha1text.h"
#include "updatelistreader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTimer>

namespace Vireo {

// Unpacks one meta archive into the job's folder on the job's pool, then
// hands the result back to the job on its own thread.
class GetRepositoryMetaInfoJob::ZipRunnable : public QRunnable
{
public:
    ZipRunnable(GetRepositoryMetaInfoJob *job, const QString &archive, const QString &targetDirectory,
                WrenUpdater::FileDownloader *downloader)
        : m_job(job)
        , m_archive(archive)
        , m_targetDirectory(targetDirectory)
        , m_downloader(downloader)
    {
    }

    // Runs on a pool thread, so it touches no state of the job and only posts the outcome. Every
    // failure becomes a text, because an exception that left run() would end the program.
    void run() override
    {
        bool success = false;
        QString error;
        QFile archive(m_archive);
        if (!archive.open(QIODevice::ReadOnly)) {
            error = QCoreApplication::translate("Vireo::GetRepositoryMetaInfoJob", "Could not open %1 for reading. Error: %2")
                        .arg(m_archive, archive.errorString());
        } else {
            try {
                Lib7z::extractArchive(&archive, m_targetDirectory);
                archive.close();
                // An archive that cannot be deleted is only logged: its content is unpacked, so
                // the task still counts as a success.
                if (!archive.remove())
                    qWarning("Could not delete file %s: %s", qPrintable(m_archive), qPrintable(archive.errorString()));
                success = true;
            } catch (const Lib7z::SevenZipException &e) {
                error = QCoreApplication::translate("Vireo::GetRepositoryMetaInfoJob", "Error while extracting '%1': %2")
                            .arg(m_archive, e.message());
            } catch (...) {
                error = QCoreApplication::translate("Vireo::GetRepositoryMetaInfoJob",
                                                    "Unknown exception caught while extracting %1.").arg(m_archive);
            }
        }
        // The job waits for its pool before it goes, so it is still there.
        GetRepositoryMetaInfoJob *job = m_job;
        // The pool deletes this runnable once run() returns, which can be before the posted call
        // is carried out. The call therefore captures local copies and not the members.
        const QPointer<WrenUpdater::FileDownloader> downloader = m_downloader;
        QMetaObject::invokeMethod(job, [job, downloader, success, error] {
            if (downloader)
                downloader->deleteLater();
            job->unzipFinished(success, error);
        }, Qt::QueuedConnection);
    }

private:
    GetRepositoryMetaInfoJob *const m_job;
    const QString m_archive;
    const QString m_targetDirectory;
    // Only ever touched on the job's thread.
    const QPointer<WrenUpdater::FileDownloader> m_downloader;
};

GetRepositoryMetaInfoJob::GetRepositoryMetaInfoJob(PackageManagerCore *core, QObject *parent)
    : WrenJob(parent)
    , m_core(core)
{
    setCapabilities(Cancelable);
}

// The tasks hold a plain pointer to the job, so the pool must be empty before any member goes.
GetRepositoryMetaInfoJob::~GetRepositoryMetaInfoJob()
{
    m_threadPool.waitForDone();
    if (m_downloader)
        m_downloader->deleteLater();
}

Repository GetRepositoryMetaInfoJob::repository() const
{
    return m_repository;
}

void GetRepositoryMetaInfoJob::setRepository(const Repository &repository)
{
    m_repository = repository;
    qDebug() << "Setting repository with URL:" << repository.displayName();
}

int GetRepositoryMetaInfoJob::silentRetries() const
{
    return m_silentRetries;
}

// The number of failures of one download that are retried without asking. It is copied into
// m_retriesLeft when the job starts and again for each new package, so set it before start().
void GetRepositoryMetaInfoJob::setSilentRetries(int retries)
{
    m_silentRetries = retries;
}

int GetRepositoryMetaInfoJob::retryDelay() const
{
    return m_retryDelay;
}

void GetRepositoryMetaInfoJob::setRetryDelay(int milliseconds)
{
    m_retryDelay = qMax(0, milliseconds);
}

QString GetRepositoryMetaInfoJob::temporaryDirectory() const
{
    return m_temporaryDirectory;
}

// Hands the folder over to the caller, who must delete it from now on. The path itself is kept, so
// temporaryDirectory() and a second call still return it.
QString GetRepositoryMetaInfoJob::releaseTemporaryDirectory()
{
    m_tempDirDeleter.releaseAll();
    return m_temporaryDirectory;
}

void GetRepositoryMetaInfoJob::doStart()
{
    m_retriesLeft = m_silentRetries;
    startUpdatesXmlDownload();
}

// A running download is only asked to stop; its downloadCanceled signal then ends the job. The
// flag stays set, so a download that fails instead is not retried either.
void GetRepositoryMetaInfoJob::doCancel()
{
    m_canceled = true;
    if (m_downloader && m_downloadRunning) {
        m_downloader->cancelDownload();
        return;
    }
    // Between two downloads (a retry pause): nothing would report the cancel.
    finish(Canceled, m_downloader ? m_downloader->errorString() : QString());
}

// Relies on sender(), so it works only in a slot that a downloader's signal has called; called
// directly, it returns false.
bool GetRepositoryMetaInfoJob::isCurrentDownloader() const
{
    // Results of a downloader let go of, or arriving after the end, are stale.
    return !m_ending && m_downloader && sender() == m_downloader;
}

// Returns null when no downloader is registered for the scheme, which both callers must check. The
// network manager is made for the first HTTP transfer and stays the job's own; downloaders only
// borrow it.
WrenUpdater::FileDownloader *GetRepositoryMetaInfoJob::createDownloader(const QUrl &url)
{
    WrenUpdater::FileDownloader *downloader = WrenUpdater::FileDownloaderFactory::instance().create(url.scheme(), this);
    // One manager for all transfers of the job: its connections are kept.
    if (auto http = qobject_cast<WrenUpdater::HttpDownloader *>(downloader)) {
        if (!m_network)
            m_network = std::make_unique<QNetworkAccessManager>();
        http->setNetworkAccessManager(m_network.get());
    }
    return downloader;
}

void GetRepositoryMetaInfoJob::startUpdatesXmlDownload()
{
    // A retry timer can still fire after the job has ended.
    if (m_ending)
        return;
    if (m_downloader) {
        m_downloader->deleteLater();
        m_downloader = nullptr;
    }
    if (m_canceled) {
        finish(Canceled, QString());
        return;
    }

    const QUrl url = m_repository.url();
    // An empty QUrl is invalid too, so this test comes first to give the more exact message.
    if (url.isEmpty()) {
        finish(InvalidUrlError, tr("Empty repository URL."));
        return;
    }
    if (!url.isValid()) {
        finish(InvalidUrlError, tr("Invalid repository URL: %1").arg(m_repository.displayName()));
        return;
    }

    WrenUpdater::FileDownloader *downloader = createDownloader(url);
    if (!downloader) {
        finish(InvalidUrlError, tr("URL scheme not supported: %1 (%2)").arg(url.scheme(), m_repository.displayName()));
        return;
    }
    m_downloader = downloader;

    QString fileName = QStringLiteral("Updates.xml");
    // Only the first attempt asks for the list in the user's language. With 3 silent retries and
    // the locale de_DE it is Updates_de_de.xml; the first failure lowers m_retriesLeft to 2, and
    // from then on the name is Updates.xml. A repository without a localized list thus uses up one
    // retry.
    if (m_retriesLeft == m_silentRetries)
        fileName = QStringLiteral("Updates_%1.xml").arg(QLocale().name().toLower());
    // The random query keeps caches from serving an old list.
    const quint64 random = quint64(QRandomGenerator::global()->generate()) * QRandomGenerator::global()->generate();
    const QUrl address(url.toString() + QStringLiteral("/%1?").arg(fileName) + QString::number(random));

    downloader->setMaximumSize(WrenUpdater::UpdateListReader::maximumSize());
    // The update list stays after the download, to be moved into the folder.
    startDownload(downloader, address, false, &GetRepositoryMetaInfoJob::updatesXmlDownloadFinished,
                  &GetRepositoryMetaInfoJob::updatesXmlDownloadCanceled, &GetRepositoryMetaInfoJob::updatesXmlDownloadError);
}

// Shared by both stages, which differ in their three handlers and in who removes the file. The
// signals are connected before download() is called, so an outcome reported from within that call
// is not lost.
void GetRepositoryMetaInfoJob::startDownload(WrenUpdater::FileDownloader *downloader, const QUrl &address,
                                             bool autoRemove, void (GetRepositoryMetaInfoJob::*finished)(),
                                             void (GetRepositoryMetaInfoJob::*canceled)(),
                                             void (GetRepositoryMetaInfoJob::*failed)(const QString &))
{
    QAuthenticator authenticator;
    authenticator.setUser(m_repository.username());
    authenticator.setPassword(m_repository.password());
    downloader->setUrl(address);
    downloader->setAuthenticator(authenticator);
    downloader->setAutoRemoveDownloadedFile(autoRemove);
    connect(downloader, &WrenUpdater::FileDownloader::downloadCompleted, this, finished);
    connect(downloader, &WrenUpdater::FileDownloader::downloadCanceled, this, canceled);
    // Queued, so that the handler, which may open a question or replace the downloader, runs after
    // the downloader's own code has returned.
    connect(downloader, &WrenUpdater::FileDownloader::downloadAborted, this, failed, Qt::QueuedConnection);
    connect(downloader, &WrenUpdater::FileDownloader::authenticatorChanged, this,
            &GetRepositoryMetaInfoJob::onAuthenticatorChanged);
    // Set before the call, because a handler may run inside download() and clear it; set
    // afterwards, it would mark a finished transfer as running.
    m_downloadRunning = true;
    downloader->download();
}

void GetRepositoryMetaInfoJob::updatesXmlDownloadCanceled()
{
    if (!isCurrentDownloader())
        return;
    m_downloadRunning = false;
    finish(Canceled, m_downloader->errorString());
}

void GetRepositoryMetaInfoJob::updatesXmlDownloadError(const QString &error)
{
    if (!isCurrentDownloader())
        return;
    m_downloadRunning = false;
    retryOrAsk(DownloadKind::UpdatesXml, error);
}

void GetRepositoryMetaInfoJob::metaDownloadError(const QString &error)
{
    if (!isCurrentDownloader())
        return;
    m_downloadRunning = false;
    retryOrAsk(DownloadKind::Meta, error);
}

// Decides what follows a failed download: a silent retry while any are left, then a question to
// the user. With 3 retries a download is tried four times before the first question.
void GetRepositoryMetaInfoJob::retryOrAsk(DownloadKind kind, const QString &error)
{
    // The count may fall below 0: after a question at 0, choosing Retry gives -1, so each further
    // failure asks again. For an archive, m_currentPackage still holds the failed package, so the
    // delayed call fetches the same one.
    auto retry = [this, kind] {
        --m_retriesLeft;
        if (kind == DownloadKind::UpdatesXml)
            QTimer::singleShot(m_retryDelay, this, &GetRepositoryMetaInfoJob::startUpdatesXmlDownload);
        else
            QTimer::singleShot(m_retryDelay, this, &GetRepositoryMetaInfoJob::fetchNextMetaInfo);
    };
    if (m_canceled) {
        finish(Canceled, error);
        return;
    }
    if (m_retriesLeft > 0) {
        retry();
        return;
    }

    const QString text = kind == DownloadKind::UpdatesXml
        ? tr("Could not fetch Updates.xml from repository: %1. Error: %2").arg(m_repository.displayName(), error)
        : tr("Could not download meta information for component: %1. Error: %2").arg(m_currentPackage.name, error);
    const QMessageBox::StandardButton answer = m_retryPrompt.ask(QStringLiteral("updatesXmlDownloadError"),
        tr("Download Error"), text, QMessageBox::Retry | QMessageBox::Cancel);
    // The job may have ended while the question was open; then nothing more may be started or
    // reported.
    if (m_ending)
        return;
    if (answer == QMessageBox::Retry && !m_canceled)
        retry();
    else
        finish(Canceled, text);
}

// The order matters: repository changes are applied before packages are read or a folder is made,
// since they make this list outdated. Only then is the list moved into the new folder and the
// first archive requested.
void GetRepositoryMetaInfoJob::updatesXmlDownloadFinished()
{
    if (!isCurrentDownloader())
        return;
    m_downloadRunning = false;
    emit infoMessage(this, tr("Retrieving component meta information..."));

    const QString downloaded = m_downloader->downloadedFileName();
    QFile updatesFile(downloaded);
    if (!updatesFile.open(QIODevice::ReadOnly)) {
        finish(DownloadFailedError, tr("Could not open Updates.xml for reading. Error: %1").arg(updatesFile.errorString()));
        return;
    }

    WrenUpdater::UpdateListReader reader;
    const bool parsed = reader.read(&updatesFile);
    // Closed early because the file is removed or renamed below through other objects, which
    // Windows refuses while it is open here.
    updatesFile.close();
    const QDomDocument document = reader.document();
    if (!parsed) {
        const QString text = tr("Could not fetch a valid version of Updates.xml from repository: %1. Error: %2")
                                 .arg(m_repository.displayName(), reader.errorString());
        const QMessageBox::StandardButton answer = m_retryPrompt.ask(QStringLiteral("updatesXmlDownloadError"),
            tr("Download Error"), text, QMessageBox::Cancel);
        if (m_ending)
            return;
        // A question that ends without a choice counts as Cancel.
        if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton) {
            QFile::remove(downloaded);
            finish(Canceled, text);
            return;
        }
    }

    emit infoMessage(this, tr("Parsing component meta information..."));
    if (applyRepositoryUpdates(document)) {
        QFile::remove(downloaded);
        finish(RepositoryUpdatesReceived, tr("Repository updates received."));
        return;
    }

    readPackageRecords(document);

    try {
        // From here on m_tempDirDeleter is responsible for the folder, until
        // releaseTemporaryDirectory() takes it away.
        m_temporaryDirectory = createTemporaryDirectory(QStringLiteral("remoterepo-"));
        m_tempDirDeleter.add(m_temporaryDirectory);
    } catch (const Vireo::Error &error) {
        QFile::remove(downloaded);
        finish(ExtractionError, error.message());
        return;
    }

    QFile moved(downloaded);
    // QFile::rename() falls back to copying and deleting when the download lies on another file
    // system than the target.
    if (!moved.rename(m_temporaryDirectory + QLatin1String("/Updates.xml"))) {
        const QString errorText = moved.errorString();
        QFile::remove(downloaded);
        finish(DownloadFailedError, tr("Could not move Updates.xml to target location. Error: %1").arg(errorText));
        return;
    }

    // The list itself counts as one step: 5 packages give a total of 6, with 1 done. Packages left
    // out by readPackageRecords() are not in the count.
    setTotalAmount(quint64(m_packages.count()) + 1);
    setProcessedAmount(1);
    emit infoMessage(this, tr("Finished updating component meta information."));

    if (m_packages.isEmpty())
        finish();
    else
        fetchNextMetaInfo();
}

// Returns true only if the settings really changed, which makes the caller end the job so that the
// fetch can start over. Returning true for changes already in effect would repeat the fetch with
// the same result.
bool GetRepositoryMetaInfoJob::applyRepositoryUpdates(const QDomDocument &document)
{
    Settings::RepositoryUpdates updates;
    const QDomElement repositoryUpdate = document.documentElement().firstChildElement(QStringLiteral("RepositoryUpdate"));
    for (QDomElement element = repositoryUpdate.firstChildElement(QStringLiteral("Repository")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("Repository"))) {
        const QString action = element.attribute(QStringLiteral("action"));
        if (action == QLatin1String("add")) {
            Repository added(QUrl(element.attribute(QStringLiteral("url"))), true);
            added.setEnabled(true);
            added.setUsername(element.attribute(QStringLiteral("username")));
            added.setPassword(element.attribute(QStringLiteral("password")));
            added.setDisplayName(element.attribute(QStringLiteral("displayname")));
            // The first of the pair is the repository the action is about, here and for a removal.
            // Only a replacement fills the second, with the repository to be replaced.
            updates.insert(action, qMakePair(added, Repository()));
            qDebug() << "Repository to add:" << added.displayName();
        } else if (action == QLatin1String("remove")) {
            const Repository removed(QUrl(element.attribute(QStringLiteral("url"))), true);
            updates.insert(action, qMakePair(removed, Repository()));
            qDebug() << "Repository to remove:" << removed.displayName();
        } else if (action == QLatin1String("replace")) {
            const Repository oldRepository(QUrl(element.attribute(QStringLiteral("oldUrl"))), true);
            Repository newRepository(QUrl(element.attribute(QStringLiteral("newUrl"))), true);
            newRepository.setEnabled(true);
            newRepository.setUsername(element.attribute(QStringLiteral("username")));
            newRepository.setPassword(element.attribute(QStringLiteral("password")));
            newRepository.setDisplayName(element.attribute(QStringLiteral("displayname")));
            updates.insert(action, qMakePair(newRepository, oldRepository));
            qDebug() << "Replace repository:" << oldRepository.displayName() << "with:" << newRepository.displayName();
        } else {
            // An unknown action is logged and passed over; the other entries still apply.
            qDebug() << "Invalid additional repositories action set in Updates.xml fetched from:"
                     << m_repository.displayName() << "Line:" << element.lineNumber();
        }
    }
    if (updates.isEmpty())
        return false;

    Settings &settings = m_core->settings();
    // For a temporary repository only additions count: a replacement adds the new one and keeps
    // the old, and a removal has no effect. If the list names A and B and A is known, B is added
    // and the result is true; on the next run both are known, so it is false and the fetch goes
    // on.
    if (settings.temporaryRepositories().contains(m_repository)) {
        const QSet<Repository> temporary = settings.temporaryRepositories();
        QSet<Repository> toAdd;
        for (auto it = updates.constBegin(); it != updates.constEnd(); ++it) {
            if ((it.key() == QLatin1String("add") || it.key() == QLatin1String("replace"))
                && !temporary.contains(it.value().first)) {
                toAdd.insert(it.value().first);
            }
        }
        if (toAdd.isEmpty())
            return false;
        settings.addTemporaryRepositories(toAdd, true);
        return true;
    }

    if (settings.updateDefaultRepositories(updates) != Settings::UpdatesApplied)
        return false;
    if (m_core->isUpdater() || m_core->isPackageManager()) {
        try {
            // If storing fails, the changes still hold in memory for this run, so the result stays
            // true.
            m_core->writeMaintenanceConfigFiles();
        } catch (const Vireo::Error &error) {
            qWarning() << "Could not store the repository updates:" << error.message();
        }
    }
    return true;
}

void GetRepositoryMetaInfoJob::readPackageRecords(const QDomDocument &document)
{
    m_packages.clear();
    m_skippedPackages.clear();
    const QDomElement root = document.documentElement();
    for (QDomElement element = root.firstChildElement(QStringLiteral("PackageUpdate")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("PackageUpdate"))) {
        PackageRecord record;
        const QDomElement name = element.firstChildElement(QStringLiteral("Name"));
        const QDomElement version = element.firstChildElement(QStringLiteral("Version"));
        const QDomElement sha1 = element.firstChildElement(QStringLiteral("SHA1"));
        record.name = name.text();
        record.version = version.text();
        // Tells whether the element is there, not whether it has text: an empty SHA1 element still
        // leads to a comparison, a missing one does not.
        record.hasSha1 = !sha1.isNull();
        record.sha1 = sha1.text();
        // Without a name or version there is no address for the meta archive.
        if (name.isNull() || version.isNull() || record.name.trimmed().isEmpty()) {
            qWarning() << "Package without name or version in Updates.xml of" << m_repository.displayName()
                       << "Line:" << element.lineNumber();
            m_skippedPackages.append(record.name.isEmpty() ? tr("(unnamed, line %1)").arg(element.lineNumber())
                                                           : record.name);
            continue;
        }
        // The name is never empty here, and fetchNextMetaInfo() depends on that: it takes an empty
        // name to mean that no package is in hand. An empty version element is accepted and leaves
        // just meta.7z as the file name.
        m_packages.append(record);
    }
}

// Called for the first package, after each archive, after a retry pause and after a skipped
// package. It either repeats the package in hand or takes a new one, and finishes when there is
// neither.
void GetRepositoryMetaInfoJob::fetchNextMetaInfo()
{
    if (m_ending)
        return;
    emit infoMessage(this, tr("Retrieving component information from remote repository..."));

    if (m_canceled) {
        finish(Canceled, m_downloader ? m_downloader->errorString() : QString());
        return;
    }
    // Only the downloader of a failed attempt is left here; the others went
    // with the unpacking of their archives.
    if (m_downloader) {
        m_downloader->deleteLater();
        m_downloader = nullptr;
    }
    if (m_currentPackage.name.isEmpty() && m_packages.isEmpty()) {
        finish();
        return;
    }

    // A new package starts with the full number of retries. Packages are taken from the end, so A,
    // B, C in the list are fetched as C, B, A.
    if (m_currentPackage.name.isEmpty()) {
        m_retriesLeft = m_silentRetries;
        m_currentPackage = m_packages.takeLast();
    }
    qDebug() << "fetching metadata of" << m_currentPackage.name << "in version" << m_currentPackage.version;

    const QUrl repositoryUrl = m_repository.url();
    const QString versionPart = repositoryUrl.scheme().isEmpty() ? QString() : m_currentPackage.version;
    // Version 1.2.0 of a package named demo gives demo/1.2.0meta.7z below the repository URL. All
    // three markers are replaced in one pass, so a percent sign in the URL is not taken for a
    // marker.
    const QUrl address(QStringLiteral("%1/%2/%3meta.7z").arg(repositoryUrl.toString(), m_currentPackage.name, versionPart));

    WrenUpdater::FileDownloader *downloader = createDownloader(address);
    if (!downloader) {
        qWarning() << "Scheme not supported:" << m_repository.displayName();
        m_skippedPackages.append(m_currentPackage.name);
        // Without this the next call would try the same package again. That call is queued rather
        // than made directly, so a long run of skipped packages does not deepen the stack.
        m_currentPackage = PackageRecord();
        QMetaObject::invokeMethod(this, "fetchNextMetaInfo", Qt::QueuedConnection);
        return;
    }

    // The previous downloader belongs to the unpacking of its archive now.
    m_downloader = downloader;
    startDownload(downloader, address, true, &GetRepositoryMetaInfoJob::metaDownloadFinished,
                  &GetRepositoryMetaInfoJob::metaDownloadCanceled, &GetRepositoryMetaInfoJob::metaDownloadError);
}

void GetRepositoryMetaInfoJob::metaDownloadCanceled()
{
    if (!isCurrentDownloader())
        return;
    m_downloadRunning = false;
    finish(Canceled, m_downloader->errorString());
}

// Checks the archive and hands it to the pool, then requests the next one without waiting for the
// unpacking.
void GetRepositoryMetaInfoJob::metaDownloadFinished()
{
    if (!isCurrentDownloader())
        return;
    m_downloadRunning = false;

    const QString fileName = m_downloader->downloadedFileName();
    QFile archive(fileName);
    if (!archive.open(QIODevice::ReadOnly)) {
        finish(ExtractionError, tr("Could not open meta info archive: %1. Error: %2").arg(fileName, archive.errorString()));
        return;
    }

    if (m_currentPackage.hasSha1) {
        const QByteArray hash = calculateHash(&archive, QCryptographicHash::Sha1).toHex();
        if (!sha1TextMatches(m_currentPackage.sha1.toLatin1(), hash)) {
            archive.close();
            emit infoMessage(this, tr("The hash of one component does not match the expected one."));
            // m_currentPackage is still set, so a wrong hash is handled like a failed download:
            // the archive is fetched again and the attempt counts against the same retries.
            retryOrAsk(DownloadKind::Meta, tr("Bad hash."));
            return;
        }
    }
    archive.close();
    // Marks the package as done; otherwise fetchNextMetaInfo() would fetch it again.
    m_currentPackage = PackageRecord();

    auto runnable = new ZipRunnable(this, fileName, m_temporaryDirectory, m_downloader);
    // The task now looks after this downloader and has it deleted after unpacking. If it stayed in
    // m_downloader, fetchNextMetaInfo() would delete it while its archive may still be in use.
    m_downloader = nullptr;
    m_threadPool.start(runnable);

    if (!m_stopping)
        fetchNextMetaInfo();
}

// Runs on the job's thread, and only failures matter. The first one to arrive during the downloads
// ends the job.
void GetRepositoryMetaInfoJob::unzipFinished(bool success, const QString &error)
{
    if (success || m_finished)
        return;
    if (m_ending) {
        // Taken in while the job drains its pool: the first failure decides.
        if (m_unzipError.isEmpty())
            m_unzipError = error;
        return;
    }
    finish(ExtractionError, error);
}

// Takes over credentials that changed during a transfer, stores them in the settings and ends the
// job, so that the next fetch starts with them. If no set in the settings holds the repository,
// nothing is stored and the download goes on.
void GetRepositoryMetaInfoJob::onAuthenticatorChanged(const QAuthenticator &authenticator)
{
    if (m_ending)
        return;
    if (authenticator.user() == m_repository.username() && authenticator.password() == m_repository.password())
        return;

    Settings &settings = m_core->settings();
    // Read beforehand because setTemporaryRepositories() takes this flag along with the set; it is
    // passed back as it was.
    const bool temporaryOnly = settings.useTemporaryRepositoriesOnly();
    bool changed = false;

    // Works on a copy of the set and swaps the old entry for the updated one. m_repository is
    // changed only at the first match, between removal and insertion. After a match the later sets
    // are stored as well, even where they did not contain the repository.
    auto updateSet = [&](QSet<Repository> repositories, auto store) {
        if (repositories.contains(m_repository)) {
            repositories.remove(m_repository);
            if (!changed) {
                m_repository.setUsername(authenticator.user());
                m_repository.setPassword(authenticator.password());
                m_repository.setDisplayName(QString());
            }
            repositories.insert(m_repository);
            changed = true;
        }
        if (changed)
            store(repositories);
    };
    updateSet(settings.defaultRepositories(),
              [&settings](const QSet<Repository> &set) { settings.setDefaultRepositories(set); });
    updateSet(settings.temporaryRepositories(),
              [&settings, temporaryOnly](const QSet<Repository> &set) { settings.setTemporaryRepositories(set, temporaryOnly); });
    updateSet(settings.userRepositories(),
              [&settings](const QSet<Repository> &set) { settings.setUserRepositories(set); });

    if (!changed)
        return;
    if (m_core->isUpdater() || m_core->isPackageManager()) {
        try {
            m_core->writeMaintenanceConfigFiles();
        } catch (const Vireo::Error &error) {
            qWarning() << "Could not store the new credentials:" << error.message();
        }
    }
    // The current transfer is usually still running here; finish() disconnects and cancels it, so
    // it cannot report a second end.
    finish(RepositoryUpdatesReceived, tr("Repository updates received."));
}

// Only the first call has an effect; later ones return at once. It blocks until the running and
// waiting unpack tasks are done, which cannot deadlock because they only post to this thread.
void GetRepositoryMetaInfoJob::finish(int code, const QString &text)
{
    if (m_ending)
        return;
    m_stopping = true;
    // Set before anything is stopped, so that handlers called during the steps below start no new
    // work.
    m_ending = true;
    if (m_downloader && m_downloadRunning) {
        m_downloadRunning = false;
        // Disconnected before the cancel, so that the downloader's signals do not come back into
        // the job.
        m_downloader->disconnect(this);
        m_downloader->cancelDownload();
    }
    m_threadPool.waitForDone();
    // The results the tasks posted are taken in before the job reports.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

    // Set only after the posted results are in: until then unzipFinished() still records a
    // failure, from here on it ignores them.
    m_finished = true;
    // A code other than NoError keeps its own text. Otherwise an unpacking failure found while
    // waiting comes first, then skipped packages: with a and b skipped, the job ends with
    // DownloadFailedError naming "a, b", although the other packages were fetched.
    if (code == NoError && !m_unzipError.isEmpty()) {
        emitFinishedWithError(ExtractionError, m_unzipError);
    } else if (code == NoError && !m_skippedPackages.isEmpty()) {
        emitFinishedWithError(DownloadFailedError,
            tr("Could not download meta information for component: %1. Error: %2")
                .arg(m_skippedPackages.join(QLatin1String(", ")), tr("The package was skipped.")));
    } else if (code == NoError) {
        emitFinished();
    } else {
        emitFinishedWithError(code, text);
    }
}

} // namespace Vireo

/*
 * Runs one GetRepositoryMetaInfoJob at a time over the enabled repositories. doStart() fills the
 * work list, fetchNextRepo() takes one entry off it and starts its job, and jobFinished() judges
 * the result and queues the next fetchNextRepo() through the event loop. When a result says that
 * the repositories changed, the whole run begins again from doStart(). A cancel or a fatal result
 * ends it at once, while an error the user ignored is remembered and reported at the end. Call
 * reset() before each new run, since doStart() clears nothing.
 */
#include "getrepositoriesmetainfojob.h"

#include "fileutils.h"
#include "getrepositorymetainfojob.h"
#include "packagemanagercore.h"
#include "settings.h"

#include <QDebug>

namespace Vireo {

GetRepositoriesMetaInfoJob::GetRepositoriesMetaInfoJob(PackageManagerCore *core)
    : WrenJob(core)
    , m_core(core)
    , m_retryDelay(GetRepositoryMetaInfoJob::DefaultRetryDelay)
{
    setCapabilities(Cancelable);
}

GetRepositoriesMetaInfoJob::~GetRepositoriesMetaInfoJob() = default;

void GetRepositoriesMetaInfoJob::reset()
{
    m_canceled = false;
    m_silentRetries = 3;
    m_errorString.clear();
    m_haveIgnoredError = false;
    m_repositories.clear();
    // Deletes the folders of the last run, so paths taken from temporaryDirectories() before this
    // call are no longer usable.
    m_tempDirDeleter.releaseAndDeleteAll();
    m_repositoryByTemporaryDirectory.clear();
    m_changesSeen.clear();
    setError(NoError);
    setErrorString(QString());
    setCapabilities(Cancelable);
}

bool GetRepositoriesMetaInfoJob::isCanceled() const
{
    return m_canceled;
}

QStringList GetRepositoriesMetaInfoJob::temporaryDirectories() const
{
    return m_repositoryByTemporaryDirectory.keys();
}

Repository GetRepositoriesMetaInfoJob::repositoryForTemporaryDirectory(const QString &path) const
{
    return m_repositoryByTemporaryDirectory.value(path);
}

int GetRepositoriesMetaInfoJob::retryDelay() const
{
    return m_retryDelay;
}

// Kept as given; a negative value becomes 0 only in the job of the single repository.
void GetRepositoriesMetaInfoJob::setRetryDelay(int milliseconds)
{
    m_retryDelay = milliseconds;
}

void GetRepositoriesMetaInfoJob::doStart()
{
    // In any other case the list stays empty, and fetchNextRepo() finishes the job at once without
    // fetching.
    if ((m_core->isInstaller() && !m_core->isOfflineOnly()) || m_core->isUpdater() || m_core->isPackageManager()) {
        const QSet<Repository> repositories = m_core->settings().repositories();
        for (const Repository &repository : repositories) {
            if (repository.isEnabled())
                m_repositories.append(repository);
        }
    }
    fetchNextRepo();
}

// With a job running, its Canceled result ends this one through jobFinished(). Without one, the
// next fetchNextRepo() sees the flag.
void GetRepositoriesMetaInfoJob::doCancel()
{
    m_canceled = true;
    if (m_job)
        m_job->cancel();
}

void GetRepositoriesMetaInfoJob::fetchNextRepo()
{
    if (m_job) {
        m_job->deleteLater();
        m_job = nullptr;
    }

    if (m_canceled) {
        emitFinishedWithError(Canceled, m_errorString);
        return;
    }

    if (m_repositories.isEmpty()) {
        if (m_haveIgnoredError)
            emitFinishedWithError(UserIgnoredError, m_errorString);
        else
            emitFinished();
        return;
    }

    m_job = new GetRepositoryMetaInfoJob(m_core, this);
    connect(m_job.data(), &WrenJob::finished, this, &GetRepositoriesMetaInfoJob::jobFinished);
    connect(m_job.data(), &WrenJob::infoMessage, this, &WrenJob::infoMessage);
    m_job->setSilentRetries(m_silentRetries);
    m_job->setRetryDelay(m_retryDelay);
    m_job->setRepository(m_repositories.takeLast());
    m_job->start();
}

void GetRepositoriesMetaInfoJob::jobFinished(WrenJob *job)
{
    // A canceled job reports its end twice; only the first counts.
    if (job != m_job)
        return;
    // Clearing m_job makes the check above turn away a second report. deleteLater() is needed
    // because the job is still emitting its signal.
    GetRepositoryMetaInfoJob *const finishedJob = m_job;
    m_job = nullptr;
    finishedJob->disconnect(this);
    finishedJob->deleteLater();

    const int code = finishedJob->error();
    if (code != NoError && !finishedJob->temporaryDirectory().isEmpty())
        removeDirectory(finishedJob->releaseTemporaryDirectory(), true);

    if (code == Canceled || (code >= FirstCustomError && code <= ExtractionError)) {
        emit infoMessage(finishedJob, finishedJob->errorString());
        qDebug() << finishedJob->errorString();
        emitFinishedWithError(code, finishedJob->errorString());
        return;
    }

    if (code == UserIgnoredError) {
        m_haveIgnoredError = true;
        m_errorString = finishedJob->errorString();
    } else {
        const QString directory = finishedJob->releaseTemporaryDirectory();
        if (!directory.isEmpty()) {
            m_tempDirDeleter.add(directory);
            m_repositoryByTemporaryDirectory.insert(directory, finishedJob->repository());
        }
    }

    if (code == RepositoryUpdatesReceived) {
        // Update lists that change the repositories back and forth would
        // start the fetch again for ever: a change may come back once.
        const int seen = ++m_changesSeen[repositoriesInEffect()];
        // With repositories switching between states A and B, starting in A, the changes count B
        // 1, A 1, B 2, A 2. The fifth brings B to 3, and the run goes on with what is left in the
        // list.
        if (seen <= 2) {
            // reset() empties the counts as well, so a copy carries them over it.
            const QHash<QString, int> changesSeen = m_changesSeen;
            reset();
            m_changesSeen = changesSeen;
            QMetaObject::invokeMethod(this, "doStart", Qt::QueuedConnection);
            return;
        }
        qWarning().noquote() << "The update lists of the repositories keep changing them back and forth"
                             << "(the last change came from" << finishedJob->repository().displayName()
                             << "); going on with the repositories fetched so far.";
    }
    QMetaObject::invokeMethod(this, "fetchNextRepo", Qt::QueuedConnection);
}

// A QSet has no fixed order, so the entries are sorted before they are joined. The credentials are
// part of the text, so a changed password makes a new state; a changed display name does not.
QString GetRepositoriesMetaInfoJob::repositoriesInEffect() const
{
    QStringList entries;
    const QSet<Repository> repositories = m_core->settings().repositories();
    for (const Repository &repository : repositories) {
        entries.append(QStringList { repository.url().toString(), repository.username(), repository.password(),
                                     repository.isEnabled() ? QStringLiteral("1") : QStringLiteral("0") }
                           .join(QLatin1Char('\n')));
    }
    entries.sort();
    return entries.join(QLatin1Char('\0'));
}

} // namespace Vireo

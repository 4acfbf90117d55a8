#ifndef VIREO_GETREPOSITORIESMETAINFOJOB_H
#define VIREO_GETREPOSITORIESMETAINFOJOB_H

#include "repository.h"
#include "tempdirdeleter.h"
#include "wrenjob.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace Vireo {

class GetRepositoryMetaInfoJob;
class PackageManagerCore;

// Fetches the metadata of every enabled repository, one after the other, and
// keeps the folder of each that succeeded with the repository it came from.
// The core owns one, resets it, runs it and reads the folders afterwards;
// when an update list changes the configured repositories it starts over.
class GetRepositoriesMetaInfoJob : public WrenJob
{
    Q_OBJECT
    Q_DISABLE_COPY(GetRepositoriesMetaInfoJob)

public:
    explicit GetRepositoriesMetaInfoJob(PackageManagerCore *core);
    ~GetRepositoriesMetaInfoJob() override;

    void reset();
    bool isCanceled() const;

    QStringList temporaryDirectories() const;
    Repository repositoryForTemporaryDirectory(const QString &path) const;

    // Passed to every repository's job: the pause before a failed download is tried again.
    int retryDelay() const;
    void setRetryDelay(int milliseconds);

public slots:
    void doStart() override;
    void doCancel() override;

private slots:
    void fetchNextRepo();
    void jobFinished(WrenJob *job);

private:
    // The repositories in effect as one text, the same for the same set.
    QString repositoriesInEffect() const;

private:
    PackageManagerCore *const m_core;
    bool m_canceled = false;
    int m_silentRetries = 3;
    int m_retryDelay;
    bool m_haveIgnoredError = false;
    QString m_errorString;
    QList<Repository> m_repositories;
    TempDirDeleter m_tempDirDeleter;
    QPointer<GetRepositoryMetaInfoJob> m_job;
    QHash<QString, Repository> m_repositoryByTemporaryDirectory;
    // How often the repositories in effect were changed into each state.
    QHash<QString, int> m_changesSeen;
};

} // namespace Vireo

#endif // VIREO_GETREPOSITORIESMETAINFOJOB_H

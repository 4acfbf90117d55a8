#ifndef ORLO_TESTS_REPOSITORYJOBFIXTURE_H
#define ORLO_TESTS_REPOSITORYJOBFIXTURE_H

#include "corefixture.h"
#include "fixturerepository.h"
#include "repositoryservers.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace Vireo {
class PackageManagerCore;
}

// The set-up of a test of the jobs that fetch from a repository: a core, and
// a fixture repository in a work folder served under every scheme.
class RepositoryJobFixture
{
public:
    RepositoryJobFixture();
    ~RepositoryJobFixture();

    // Makes the core and builds the repository of the packages below "repo";
    // false when either failed.
    bool setUp(const QList<FixtureRepository::Package> &packages);
    // Serves the repository; errorString() says why it could not.
    bool startServers();
    QString errorString() const { return m_servers.errorString(); }
    // Stops the servers; HTTPS downloads check certificates again.
    void tearDown();

    // A data column "scheme" with a row for each scheme the servers serve.
    static void addSchemes();

    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString path() const { return m_dir.path(); }
    Vireo::PackageManagerCore *core() const { return m_core.get(); }
    FixtureRepository &repository() { return m_repository; }
    RepositoryServers &servers() { return m_servers; }
    TestHttpServer &http() { return m_servers.http(); }

private:
    QTemporaryDir m_dir;
    CoreFixture m_coreFixture;
    std::unique_ptr<Vireo::PackageManagerCore> m_core;
    FixtureRepository m_repository;
    RepositoryServers m_servers;
};

#endif // ORLO_TESTS_REPOSITORYJOBFIXTURE_H

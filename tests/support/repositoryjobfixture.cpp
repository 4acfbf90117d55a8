/*
 * Ties together a core, a repository built on disk and the servers that offer it. setUp() comes
 * before startServers(), which serves the folder of the repository it built.
 */
#include "repositoryjobfixture.h"

#include "filedownloaderfactory.h"
#include "packagemanagercore.h"

#include <QtTest>

// Defined here, where PackageManagerCore is a complete type: the unique_ptr member needs that to
// delete it.
RepositoryJobFixture::RepositoryJobFixture() = default;
RepositoryJobFixture::~RepositoryJobFixture() = default;

bool RepositoryJobFixture::setUp(const QList<FixtureRepository::Package> &packages)
{
    if (!m_dir.isValid() || !m_coreFixture.isValid())
        return false;
    m_core.reset(m_coreFixture.newCore());
    return m_repository.build(m_dir.filePath(QStringLiteral("repo")), packages);
}

bool RepositoryJobFixture::startServers()
{
    return m_servers.start(m_repository.folder(), m_dir.path());
}

void RepositoryJobFixture::tearDown()
{
    m_servers.stop();
    // The setting is static and would outlast this fixture, so a test that ignored errors must not
    // pass it on.
    WrenUpdater::FileDownloaderFactory::setIgnoreSslErrors(false);
}

void RepositoryJobFixture::addSchemes()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("file") << "file";
    QTest::newRow("http") << "http";
    QTest::newRow("https") << "https";
    QTest::newRow("ftp") << "ftp";
}

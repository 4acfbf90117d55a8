/*
 * Runs the job that fetches repository metadata against two repositories built in a temporary
 * folder and a local HTTP server. Each test puts its repositories into the settings of one shared
 * core, resets the job, runs it to the end and then looks at its error, its temporary directories
 * and the repository each directory belongs to. Some tests rewrite a repository's Updates.xml so
 * that it changes the list of repositories during the fetch. Because core, settings and files are
 * shared, init() restores them before each test.
 */
#include "corefixture.h"
#include "fixturerepository.h"
#include "getrepositoriesmetainfojob.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "settings.h"
#include "testhttpserver.h"

#include <QtTest>

using Vireo::GetRepositoriesMetaInfoJob;
using Vireo::Repository;

class tst_GetRepositoriesMetaInfoJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fetchesEveryEnabledRepository();
    void nothingEnabled();
    void fatalFailureEndsTheFetch();
    void addedRepositoryRestartsTheFetch();
    void repositoriesReplacingEachOtherEnd();
    void cancelDuringFetch();

private:
    Repository repositoryAt(const QUrl &url, bool enabled = true) const
    {
        Repository repository(url, true);
        repository.setEnabled(enabled);
        return repository;
    }
    // Blocks until the job has ended. It does not reset the job, so callers call reset() first. A
    // retry delay of 0 keeps failing fetches from slowing the test down.
    void runJob(GetRepositoriesMetaInfoJob &job, int timeout = 30000)
    {
        job.setRetryDelay(0);
        job.setTimeout(timeout);
        job.start();
        job.waitForFinished();
    }

    // Members are destroyed in reverse order, so the core goes before the fixture that made it,
    // and this folder goes last, after the repositories built in it.
    QTemporaryDir m_dir;
    CoreFixture m_fixture;
    std::unique_ptr<Vireo::PackageManagerCore> m_core;
    FixtureRepository m_first;
    FixtureRepository m_second;
    TestHttpServer m_http;
};

void tst_GetRepositoriesMetaInfoJob::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_fixture.isValid());
    m_core.reset(m_fixture.newCore());
    // The tests fetch from repositories, so they need an installer core that is not limited to
    // offline use.
    QVERIFY(m_core->isInstaller() && !m_core->isOfflineOnly());
    QVERIFY(m_first.build(m_dir.filePath(QStringLiteral("first")), { FixtureRepository::package(QStringLiteral("alpha")) }));
    QVERIFY(m_second.build(m_dir.filePath(QStringLiteral("second")), { FixtureRepository::package(QStringLiteral("beta")) }));
    // cancelDuringFetch() relies on getting no answer under this path.
    m_http.addSilent(QStringLiteral("/silent/Updates_c.xml"));
    QVERIFY(m_http.start());
    // Goes with the "_c" in the Updates_c.xml paths used here; under the machine's own locale
    // another name could be requested.
    QLocale::setDefault(QLocale::c());
}

void tst_GetRepositoriesMetaInfoJob::init()
{
    // Message boxes are answered with Reject, so no test waits for a user.
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::Reject);
    // Tests may have replaced these files with ones that add or replace repositories, so the
    // generated ones are written back.
    QVERIFY(m_first.writeUpdatesXml(m_first.updatesXml()));
    QVERIFY(m_second.writeUpdatesXml(m_second.updatesXml()));
    // A repository left in any of the three lists would be fetched by the next test as well.
    m_core->settings().setDefaultRepositories({});
    m_core->settings().setTemporaryRepositories({}, false);
    m_core->settings().setUserRepositories({});
}

void tst_GetRepositoriesMetaInfoJob::fetchesEveryEnabledRepository()
{
    const Repository first = repositoryAt(QUrl::fromLocalFile(m_first.folder()));
    const Repository second = repositoryAt(QUrl::fromLocalFile(m_second.folder()));
    // The disabled repository is on the HTTP server because its request log can show that it was
    // never asked.
    m_core->settings().setDefaultRepositories({ first, repositoryAt(m_http.url(QStringLiteral("/off")), false) });
    m_core->settings().setUserRepositories({ second });

    GetRepositoriesMetaInfoJob job(m_core.get());
    job.reset();
    runJob(job);
    QCOMPARE(job.errorString(), QString());
    QCOMPARE(job.error(), 0);
    const QStringList directories = job.temporaryDirectories();
    QCOMPARE(directories.size(), 2);
    QList<Repository> owners;
    for (const QString &directory : directories) {
        // Filled in step with the directories, so an index in one list fits the other. The lookup
        // below uses this, as the order of the directories is not assumed.
        owners << job.repositoryForTemporaryDirectory(directory);
        QVERIFY(QFile::exists(directory + QLatin1String("/Updates.xml")));
    }
    QVERIFY(owners.contains(first) && owners.contains(second));
    const QString alphaDirectory = directories.at(owners.indexOf(first));
    QVERIFY(QFile::exists(alphaDirectory + QLatin1String("/alpha/installscript.qs")));
    QVERIFY(m_http.requestsFor(QStringLiteral("/off/Updates_c.xml")).isEmpty());
    // A directory the job does not know gives a repository with an empty URL.
    QCOMPARE(job.repositoryForTemporaryDirectory(QStringLiteral("/not/kept")).url(), QUrl());

    job.reset();
    QVERIFY(job.temporaryDirectories().isEmpty());
    // reset() removes the directories from disk too, not just from the job's list. The names were
    // copied beforehand, as the job no longer has them.
    for (const QString &directory : directories)
        QVERIFY(!QFileInfo::exists(directory));
}

void tst_GetRepositoriesMetaInfoJob::nothingEnabled()
{
    // The only repository is disabled, and having nothing to fetch counts as success with an empty
    // result.
    m_core->settings().setDefaultRepositories({ repositoryAt(QUrl::fromLocalFile(m_first.folder()), false) });
    GetRepositoriesMetaInfoJob job(m_core.get());
    job.reset();
    runJob(job);
    QCOMPARE(job.error(), 0);
    QVERIFY(job.temporaryDirectories().isEmpty());
}

void tst_GetRepositoriesMetaInfoJob::fatalFailureEndsTheFetch()
{
    const Repository missing = repositoryAt(m_http.url(QStringLiteral("/missing")));
    m_core->settings().setDefaultRepositories({ missing, repositoryAt(QUrl::fromLocalFile(m_first.folder())) });
    GetRepositoriesMetaInfoJob job(m_core.get());
    job.reset();
    runJob(job);
    QCOMPARE(job.error(), 1);
    // Only the start is compared; what follows is detail about the failure.
    QVERIFY2(job.errorString().startsWith(QStringLiteral("Could not fetch Updates.xml from repository: %1")
                                              .arg(missing.displayName())),
             qPrintable(job.errorString()));
    // What was fetched before stays until the next reset.
    const QStringList kept = job.temporaryDirectories();
    // How much was fetched before the failure is not fixed, so the list is taken as it is, without
    // a check of its size.
    for (const QString &directory : kept)
        QVERIFY(QFileInfo::exists(directory));
    job.reset();
    for (const QString &directory : kept)
        QVERIFY(!QFileInfo::exists(directory));
}

void tst_GetRepositoriesMetaInfoJob::addedRepositoryRestartsTheFetch()
{
    QByteArray xml = m_first.updatesXml();
    // The checksum element merely serves as the place where the update is put in, naming the
    // second repository by its URL.
    xml.replace("<Checksum>true</Checksum>", "<RepositoryUpdate><Repository action=\"add\" url=\""
                + QUrl::fromLocalFile(m_second.folder()).toEncoded() + "\"/></RepositoryUpdate>");
    QVERIFY(m_first.writeUpdatesXml(xml));
    // Only the first repository is configured, so the second can come from the update alone.
    m_core->settings().setDefaultRepositories({ repositoryAt(QUrl::fromLocalFile(m_first.folder())) });

    GetRepositoriesMetaInfoJob job(m_core.get());
    job.reset();
    runJob(job);
    QCOMPARE(job.errorString(), QString());
    QCOMPARE(job.error(), 0);
    // One directory per repository, although the first was already read before the second became
    // known.
    QCOMPARE(job.temporaryDirectories().size(), 2);
    QStringList urls;
    for (const QString &directory : job.temporaryDirectories())
        urls << job.repositoryForTemporaryDirectory(directory).url().toLocalFile();
    // Sorted because the order of the directories is not assumed; the folders share a parent, so
    // "first" comes before "second".
    urls.sort();
    QCOMPARE(urls, QStringList({ m_first.folder(), m_second.folder() }));
}

namespace {

// A Qt message handler is a plain function and cannot capture anything, so the messages are
// collected here.
QStringList s_messages;
QMutex s_messagesMutex;

// Called from the unpacking threads too.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&s_messagesMutex);
    s_messages << message;
}

} // namespace

void tst_GetRepositoriesMetaInfoJob::repositoriesReplacingEachOtherEnd()
{
    const QUrl first = QUrl::fromLocalFile(m_first.folder());
    const QUrl second = QUrl::fromLocalFile(m_second.folder());
    // Makes a repository's Updates.xml ask for one URL to be replaced by another, and returns
    // whether the file could be written.
    auto replacing = [](FixtureRepository &repository, const QUrl &from, const QUrl &to) {
        QByteArray xml = repository.updatesXml();
        xml.replace("<Checksum>true</Checksum>", "<RepositoryUpdate><Repository action=\"replace\" oldUrl=\""
                    + from.toEncoded() + "\" newUrl=\"" + to.toEncoded() + "\"/></RepositoryUpdate>");
        return repository.writeUpdatesXml(xml);
    };
    // The first asks to be replaced by the second and the second by the first, so following every
    // request would never end.
    QVERIFY(replacing(m_first, first, second));
    QVERIFY(replacing(m_second, second, first));
    m_core->settings().setDefaultRepositories({ repositoryAt(first) });

    GetRepositoriesMetaInfoJob job(m_core.get());
    // Run twice, as the core does.
    job.setAutoDelete(false);
    job.reset();
    s_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    // If the swapping did not end by itself, the timeout would cancel the job with error 1 and the
    // check of error() would fail.
    runJob(job, 10000);
    // Put back before the checks, because a failing one returns from the function at once and
    // would leave the recorder installed.
    qInstallMessageHandler(previous);

    // Each change came back once, then the fetch went on with what it had.
    QCOMPARE(job.errorString(), QString());
    QCOMPARE(job.error(), 0);
    QCOMPARE(s_messages.filter(QStringLiteral("Replace repository:")).size(), 5);
    // The warning about giving up on the changes appears once per run, not for each change.
    QCOMPARE(s_messages.filter(QStringLiteral("keep changing them back and forth")).size(), 1);

    // A new fetch starts with a clean record of the changes.
    m_core->settings().setDefaultRepositories({ repositoryAt(first) });
    // If the record of changes survived the reset, this run would stop sooner and log fewer than
    // the same five replacements.
    job.reset();
    s_messages.clear();
    qInstallMessageHandler(recordMessage);
    runJob(job, 10000);
    qInstallMessageHandler(previous);
    QCOMPARE(job.error(), 0);
    QCOMPARE(s_messages.filter(QStringLiteral("Replace repository:")).size(), 5);
}

void tst_GetRepositoriesMetaInfoJob::cancelDuringFetch()
{
    m_core->settings().setDefaultRepositories({ repositoryAt(m_http.url(QStringLiteral("/silent"))) });
    GetRepositoriesMetaInfoJob job(m_core.get());
    job.reset();
    // Nothing here calls cancel: the server stays silent, and the short timeout makes the job
    // cancel itself.
    runJob(job, 300);
    QCOMPARE(job.error(), 1);
    // The error code is 1 for a fatal failure as well, so this flag is what tells the two apart.
    QVERIFY(job.isCanceled());
    QVERIFY(job.temporaryDirectories().isEmpty());
}

QTEST_MAIN(tst_GetRepositoriesMetaInfoJob)

#include "tst_getrepositoriesmetainfojob.moc"

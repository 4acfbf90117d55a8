/*
 * Runs the repository metadata job against a small fixture repository, served by local test
 * servers or read from a folder, and checks the error code, the error text, the files in the
 * download folder and the requests the HTTP server received. The fixture is built once and shared,
 * so init() puts the list, the request log and the settings back before each test. Most tests
 * alter Updates.xml, call run() and compare the Result it returns; the two cancel tests drive the
 * job themselves because they need a short timeout. After a success the download folder belongs to
 * the test, after a failure it has to vanish with the job.
 */
#include "dialoganswerer.h"
#include "filedownloaderfactory.h"
#include "fixturetools.h"
#include "getrepositorymetainfojob.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "repositoryjobfixture.h"
#include "settings.h"

#include <QDir>
#include <QtTest>

using Vireo::GetRepositoryMetaInfoJob;
using Vireo::Repository;

namespace {

// Lists the files below a folder as sorted relative paths, because QDirIterator promises no order.
// Directories are not listed, so an empty one goes unnoticed.
QStringList treeOf(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

// QtTest calls init() before each test function and before each data row, so a row never sees the
// list or settings left by the row before it.
class tst_GetRepositoryMetaInfoJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void fetchesRepository_data();
    void fetchesRepository();
    void localisedListFirst();
    void metaAddressWithoutScheme();
    void wrongMetaHash();
    void metaHashCaseAndWhiteSpace();
    void automaticRetriesEnd_data();
    void automaticRetriesEnd();
    void updatesXmlRetries();
    void emptyList();
    void brokenList();
    void damagedMetaArchive_data();
    void damagedMetaArchive();
    void packageWithoutVersionIsNoSuccess();
    void repositoryActions_data();
    void repositoryActions();
    void temporaryRepositoryAdds();
    void cancelDuringUpdatesXml();
    void cancelDuringMetaArchive();
    void typedCredentialsAreStored();
    void badUrls_data();
    void badUrls();

private:
    // Copies what a test needs out of the job before the job is destroyed. The error starts at -1,
    // so a 0 can only have come from the job.
    struct Result {
        int error = -1;
        QString errorString;
        QString directory;  // released to the test on success only
        // Set only when a failed job had named a folder and that folder still exists after the job
        // is gone. A failure before any folder was made leaves it false.
        bool directoryLeftBehind = false;
    };
    Result run(const Repository &repository, int silentRetries = 0);
    Repository repositoryAt(const QUrl &url) const;

    // Shared by all tests of the class. A change to its files lasts until init() or the test
    // itself undoes it.
    RepositoryJobFixture m_jobs;
    QStringList m_expectedTree;
};

void tst_GetRepositoryMetaInfoJob::initTestCase()
{
    QVERIFY(m_jobs.setUp(
        { FixtureRepository::package(QStringLiteral("alpha")), FixtureRepository::package(QStringLiteral("beta")) }));
    // Has to be in the order QStringList::sort() produces, which goes by character code: the
    // capital U of Updates.xml comes before the small a of alpha. The meta archives are not in the
    // list, only what was unpacked from them.
    m_expectedTree = QStringList{ QStringLiteral("Updates.xml"),
        QStringLiteral("alpha/installscript.qs"), QStringLiteral("alpha/license.txt"), QStringLiteral("alpha/page.ui"),
        QStringLiteral("beta/installscript.qs"), QStringLiteral("beta/license.txt"), QStringLiteral("beta/page.ui") };

    // The suffix _c comes from the C locale set at the end of this function: the job asks for the
    // localised list first, so this is the first address it requests below /silent.
    m_jobs.http().addSilent(QStringLiteral("/silent/Updates_c.xml"));
    // The list gives no hash for alpha, so the job goes straight on to request
    // /slow/alpha/1.0meta.7z, built from the name and version written here.
    m_jobs.http().addFile(QStringLiteral("/slow/Updates_c.xml"),
                   "<Updates><PackageUpdate><Name>alpha</Name><Version>1.0</Version></PackageUpdate></Updates>");
    // 100 * 1024 * 1024 is 104857600 bytes, still within an int. The body must take longer than
    // the timeout in cancelDuringMetaArchive, or the job would end before it can be interrupted.
    m_jobs.http().addSlowBody(QStringLiteral("/slow/alpha/1.0meta.7z"), 100 * 1024 * 1024);
    m_jobs.http().addLogin(QStringLiteral("/private/"), QStringLiteral("Repository"), QStringLiteral("anna"),
                    QStringLiteral("s3cret"));
    QVERIFY2(m_jobs.startServers(), qPrintable(m_jobs.errorString()));
    // The names of the requested lists depend on the default locale. Without a fixed one, the
    // checks for Updates_c.xml would depend on the machine running the test.
    QLocale::setDefault(QLocale::c());
}

void tst_GetRepositoryMetaInfoJob::init()
{
    // The handler is a single shared instance, and some tests set it to Accept or None. Rejecting
    // by default lets a job that has used up its silent retries end with an error and not wait for
    // somebody to answer a box.
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::Reject);
    // Many tests overwrite Updates.xml, so the list is written again before each one. Other files
    // a test adds are not touched here: localisedListFirst has to delete its own.
    QVERIFY(m_jobs.repository().writeUpdatesXml(m_jobs.repository().updatesXml()));
    // The tests compare exact request counts, which only work out when the log starts empty.
    m_jobs.http().clearRequests();
    // The job may change these lists itself, through repository actions or a typed login, so all
    // three are emptied.
    m_jobs.core()->settings().setDefaultRepositories({});
    m_jobs.core()->settings().setTemporaryRepositories({}, false);
    m_jobs.core()->settings().setUserRepositories({});
}

void tst_GetRepositoryMetaInfoJob::cleanupTestCase()
{
    m_jobs.tearDown();
}

Repository tst_GetRepositoryMetaInfoJob::repositoryAt(const QUrl &url) const
{
    Repository repository(url, true);
    repository.setEnabled(true);
    return repository;
}

// Runs one job to its end and returns what is left of it. The inner block matters: results are
// read while the job exists, and the folder of a failed job is looked for only after the job has
// been destroyed.
tst_GetRepositoryMetaInfoJob::Result tst_GetRepositoryMetaInfoJob::run(const Repository &repository, int silentRetries)
{
    Result result;
    QString failedDirectory;
    {
        GetRepositoryMetaInfoJob job(m_jobs.core());
        // The job lives on the stack and is still queried after it has finished, so it must not
        // delete itself.
        job.setAutoDelete(false);
        job.setRepository(repository);
        job.setSilentRetries(silentRetries);
        // Some tests go through several attempts; without a delay these follow each other at once.
        job.setRetryDelay(0);
        job.setTimeout(30000);
        job.start();
        job.waitForFinished();
        result.error = job.error();
        result.errorString = job.errorString();
        // RepositoryUpdatesReceived is not 0, yet it is treated like a success here. The folder
        // has to be released before the block ends, or it would go away with the job and the test
        // could not look into it.
        if (result.error == 0 || result.error == Vireo::RepositoryUpdatesReceived)
            result.directory = job.releaseTemporaryDirectory();
        else
            failedDirectory = job.temporaryDirectory();
    }
    // A job that failed takes its folder with it.
    result.directoryLeftBehind = !failedDirectory.isEmpty() && QDir(failedDirectory).exists();
    return result;
}

void tst_GetRepositoryMetaInfoJob::fetchesRepository_data()
{
    RepositoryJobFixture::addSchemes();
}

void tst_GetRepositoryMetaInfoJob::fetchesRepository()
{
    QFETCH(QString, scheme);
    const QUrl url = m_jobs.servers().baseUrl(scheme);

    // The certificate of the test server is trusted by code here, not by a box.
    WrenUpdater::FileDownloaderFactory::setIgnoreSslErrors(scheme == QLatin1String("https"));
    const Result result = run(repositoryAt(url), 1);
    // Reset before the first check, because a failing QCOMPARE leaves the function at once and the
    // setting, which is static, would then stay on for the tests that follow.
    WrenUpdater::FileDownloaderFactory::setIgnoreSslErrors(false);
    // The text is compared before the code, so a failing run shows the job's message and not just
    // a number.
    QCOMPARE(result.errorString, QString());
    QCOMPARE(result.error, 0);
    QVERIFY(QFileInfo(result.directory).fileName().startsWith(QLatin1String("remoterepo-")));
    QCOMPARE(treeOf(result.directory), m_expectedTree);
    QVERIFY(QDir(result.directory).removeRecursively());
}

void tst_GetRepositoryMetaInfoJob::localisedListFirst()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // The file name is the locale name in lower case: de_DE becomes Updates_de_de.xml.
    QVERIFY(m_jobs.repository().writeUpdatesXml(m_jobs.repository().updatesXml(), QStringLiteral("Updates_de_de.xml")));

    const Result localised = run(repositoryAt(m_jobs.servers().baseUrl(QStringLiteral("http"))), 1);
    QCOMPARE(localised.error, 0);
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/Updates_de_de.xml")).size(), 1);
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/Updates.xml")).size(), 0);
    QVERIFY(!m_jobs.http().requests().first().query.isEmpty());
    QDir(localised.directory).removeRecursively();
    // init() rewrites only Updates.xml. If this file stayed, the second half of the test would
    // find a localised list again.
    QFile::remove(m_jobs.repository().folder() + QLatin1String("/Updates_de_de.xml"));

    // Without a localised list the plain one comes after one silent retry.
    m_jobs.http().clearRequests();
    const Result plain = run(repositoryAt(m_jobs.servers().baseUrl(QStringLiteral("http"))), 1);
    QCOMPARE(plain.error, 0);
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/Updates_de_de.xml")).size(), 1);
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/Updates.xml")).size(), 1);
    QDir(plain.directory).removeRecursively();
    QLocale::setDefault(QLocale::c());

    // With no retry left, a missing localised list is a failure the user is asked about.
    const Result noRetries = run(repositoryAt(m_jobs.servers().baseUrl(QStringLiteral("http"))), 0);
    // The missing Updates_c.xml uses up the only attempt. The box that follows is rejected by the
    // default action from init(), and the job ends with 1.
    QCOMPARE(noRetries.error, 1);
}

void tst_GetRepositoryMetaInfoJob::metaAddressWithoutScheme()
{
    // A versioned name where the address has a scheme.
    const Result result = run(repositoryAt(m_jobs.servers().baseUrl(QStringLiteral("http"))), 1);
    QCOMPARE(result.error, 0);
    // The version is put directly in front of the file name: 1.0 and meta.7z give 1.0meta.7z. The
    // name without a version must not be tried at all.
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/alpha/1.0meta.7z")).size(), 1);
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/alpha/meta.7z")).size(), 0);
    QDir(result.directory).removeRecursively();
}

void tst_GetRepositoryMetaInfoJob::wrongMetaHash()
{
    QByteArray xml = m_jobs.repository().updatesXml();
    // A SHA-1 value written in hex has 40 digits, so the replacement keeps the right form and only
    // its value is wrong. Should the hash not occur in the list, replace() would change nothing
    // and the error check below would fail.
    xml.replace(FixtureRepository::sha1Hex(m_jobs.repository().metaArchive(QStringLiteral("alpha"))),
                QByteArray(40, '0'));
    QVERIFY(m_jobs.repository().writeUpdatesXml(xml));
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::Reject);

    // The missing localised list already takes one of the two silent retries. The archive is still
    // requested 1 + 2 = 3 times, so the count starts again for each download.
    const Result result = run(repositoryAt(m_jobs.servers().baseUrl(QStringLiteral("http"))), 2);
    QCOMPARE(result.error, 1);
    QCOMPARE(result.errorString,
             QStringLiteral("Could not download meta information for component: alpha. Error: Bad hash."));
    // The first attempt and two silent retries.
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/alpha/1.0meta.7z")).size(), 3);
    QVERIFY(!result.directoryLeftBehind);
}

void tst_GetRepositoryMetaInfoJob::metaHashCaseAndWhiteSpace()
{
    QByteArray xml = m_jobs.repository().updatesXml();
    const QByteArray hash = FixtureRepository::sha1Hex(m_jobs.repository().metaArchive(QStringLiteral("alpha")));
    // The archive is unchanged, so the job succeeds only if it strips the line breaks and blanks
    // around the hash and compares without regard to case.
    xml.replace(hash, "\n  " + hash.toUpper() + "  \n");
    QVERIFY(m_jobs.repository().writeUpdatesXml(xml));
    const Result result = run(repositoryAt(m_jobs.servers().baseUrl(QStringLiteral("http"))), 1);
    QCOMPARE(result.errorString, QString());
    QCOMPARE(result.error, 0);
    QDir(result.directory).removeRecursively();
}

void tst_GetRepositoryMetaInfoJob::automaticRetriesEnd_data()
{
    // An answer of -1 is no button: it selects the branch that accepts every box by default. The
    // other rows register a button for one particular box.
    QTest::addColumn<int>("answer");
    QTest::newRow("accept every box") << -1;
    QTest::newRow("Retry for this box") << int(QMessageBox::Retry);
    QTest::newRow("a button the box lacks") << int(QMessageBox::Yes);
}

void tst_GetRepositoryMetaInfoJob::automaticRetriesEnd()
{
    QFETCH(int, answer);
    QByteArray xml = m_jobs.repository().updatesXml();
    xml.replace(FixtureRepository::sha1Hex(m_jobs.repository().metaArchive(QStringLiteral("alpha"))), QByteArray(40, '0'));
    QVERIFY(m_jobs.repository().writeUpdatesXml(xml));
    Vireo::MessageBoxHandler *handler = Vireo::MessageBoxHandler::instance();
    if (answer < 0) {
        handler->setDefaultAction(Vireo::MessageBoxHandler::Accept);
    } else {
        handler->setDefaultAction(Vireo::MessageBoxHandler::None);
        handler->setAutomaticAnswer(QStringLiteral("updatesXmlDownloadError"), QMessageBox::StandardButton(answer));
    }

    const Result result = run(repositoryAt(m_jobs.servers().baseUrl(QStringLiteral("http"))), 1);
    // The answer is stored in the shared handler and init() does not reset it. It is replaced
    // before the first check, since a failing check would leave the function with Retry still set.
    handler->setAutomaticAnswer(QStringLiteral("updatesXmlDownloadError"), QMessageBox::Cancel);
    QCOMPARE(result.error, 1);
    QVERIFY(result.errorString.endsWith(QLatin1String("Error: Bad hash.")));
    const int attempts = m_jobs.http().requestsFor(QStringLiteral("/alpha/1.0meta.7z")).size();
    // One silent retry gives 1 + 1 = 2 requests before the box first appears. Each automatic Retry
    // adds one more, and MaximumAutomaticRetries keeps a handler that always says Retry from
    // looping for ever.
    if (answer == int(QMessageBox::Yes))
        QCOMPARE(attempts, 2);  // the first try, one silent retry, then the default: no answer
    else
        QCOMPARE(attempts, 2 + Vireo::RetryPrompt::MaximumAutomaticRetries);
}

void tst_GetRepositoryMetaInfoJob::updatesXmlRetries()
{
    const QUrl url = m_jobs.http().url(QStringLiteral("/nowhere"));
    const Result result = run(repositoryAt(url), 3);
    QCOMPARE(result.error, 1);
    QVERIFY2(result.errorString.startsWith(QStringLiteral("Could not fetch Updates.xml from repository: %1. Error: ")
                                               .arg(url.toString())),
             qPrintable(result.errorString));
    // The localised name first, then three silent retries of the plain one.
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/nowhere/Updates_c.xml")).size(), 1);
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/nowhere/Updates.xml")).size(), 3);
    QVERIFY(result.directory.isEmpty());
}

void tst_GetRepositoryMetaInfoJob::emptyList()
{
    // Well-formed XML without any PackageUpdate is a success, not an error: the folder then holds
    // just the list.
    QVERIFY(m_jobs.repository().writeUpdatesXml("<Updates><ApplicationName>x</ApplicationName></Updates>"));
    const Result result = run(repositoryAt(QUrl::fromLocalFile(m_jobs.repository().folder())), 1);
    QCOMPARE(result.error, 0);
    QCOMPARE(treeOf(result.directory), QStringList{ QStringLiteral("Updates.xml") });
    QDir(result.directory).removeRecursively();
}

void tst_GetRepositoryMetaInfoJob::brokenList()
{
    // Both elements stay open, so the file can be fetched but not parsed. The message differs from
    // the one in updatesXmlRetries, where the list could not be fetched at all.
    QVERIFY(m_jobs.repository().writeUpdatesXml("<Updates><PackageUpdate>"));
    const Result result = run(repositoryAt(QUrl::fromLocalFile(m_jobs.repository().folder())), 1);
    QCOMPARE(result.error, 1);
    QVERIFY2(result.errorString.startsWith(QLatin1String("Could not fetch a valid version of Updates.xml from repository: ")),
             qPrintable(result.errorString));
}

void tst_GetRepositoryMetaInfoJob::damagedMetaArchive_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::newRow("no archive") << QByteArray("this is no archive");
    // Seen from a folder directly below /tmp, two steps up lead to the root, while the absolute
    // entry in the next row names /tmp itself. The last two checks of damagedMetaArchive look in
    // both places.
    QTest::newRow("entry leaving the folder")
        << FixtureTools::makeRaw7zArchive({ { QStringLiteral("gamma/installscript.qs"), "ok", QString() },
                                            { QStringLiteral("../../escaped-by-meta.txt"), "out", QString() } });
    QTest::newRow("absolute entry")
        << FixtureTools::makeRaw7zArchive({ { QStringLiteral("/tmp/escaped-by-meta.txt"), "out", QString() } });
}

void tst_GetRepositoryMetaInfoJob::damagedMetaArchive()
{
    QFETCH(QByteArray, archive);
    QVERIFY(!archive.isEmpty());
    FixtureRepository damaged;
    // The package is listed without a hash. With one, the exchanged archive would already fail
    // with a bad hash and never reach the extraction this test is about.
    FixtureRepository::Package package = FixtureRepository::package(QStringLiteral("gamma"));
    package.withMetaSha1 = false;
    // All rows build into the same folder, so what the previous row left there has to go first.
    QDir(m_jobs.filePath(QStringLiteral("damaged"))).removeRecursively();
    QVERIFY(damaged.build(m_jobs.filePath(QStringLiteral("damaged")), { package, FixtureRepository::package(QStringLiteral("delta")) }));
    QVERIFY(damaged.writeFile(QStringLiteral("gamma/1.0meta.7z"), archive));
    const Result result = run(repositoryAt(QUrl::fromLocalFile(damaged.folder())), 1);
    QCOMPARE(result.error, int(Vireo::ExtractionError));
    QVERIFY2(result.errorString.startsWith(QLatin1String("Error while extracting '")), qPrintable(result.errorString));
    QVERIFY(!result.directoryLeftBehind);
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + QLatin1String("/escaped-by-meta.txt")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/escaped-by-meta.txt")));
}

void tst_GetRepositoryMetaInfoJob::packageWithoutVersionIsNoSuccess()
{
    QByteArray xml = m_jobs.repository().updatesXml();
    // replace() changes every occurrence, so no package with this version element keeps it. The
    // test accepts any code but 0, as long as the message names alpha.
    xml.replace("<Version>1.0</Version>", "");
    QVERIFY(m_jobs.repository().writeUpdatesXml(xml));
    const Result result = run(repositoryAt(QUrl::fromLocalFile(m_jobs.repository().folder())), 1);
    QVERIFY(result.error != 0);
    QVERIFY2(result.errorString.contains(QLatin1String("alpha")), qPrintable(result.errorString));
}

void tst_GetRepositoryMetaInfoJob::repositoryActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("defaultUrls");

    const QString existing = QStringLiteral("http://127.0.0.1:1/existing");
    // The expected code follows from the effect: an action that changes the default repositories
    // ends the job with RepositoryUpdatesReceived. Adding a known address or naming an unknown
    // action changes nothing, and the job goes on to 0.
    QTest::newRow("add new") << QStringLiteral("<Repository action=\"add\" url=\"http://127.0.0.1:1/new\"/>")
                             << int(Vireo::RepositoryUpdatesReceived) << QStringList{ existing, QStringLiteral("http://127.0.0.1:1/new") };
    QTest::newRow("add existing") << QStringLiteral("<Repository action=\"add\" url=\"%1\"/>").arg(existing) << 0
                                  << QStringList{ existing };
    QTest::newRow("remove") << QStringLiteral("<Repository action=\"remove\" url=\"%1\"/>").arg(existing)
                            << int(Vireo::RepositoryUpdatesReceived) << QStringList();
    QTest::newRow("replace") << QStringLiteral("<Repository action=\"replace\" oldUrl=\"%1\" newUrl=\"http://127.0.0.1:1/other\"/>").arg(existing)
                             << int(Vireo::RepositoryUpdatesReceived) << QStringList{ QStringLiteral("http://127.0.0.1:1/other") };
    QTest::newRow("unknown action") << QStringLiteral("<Repository action=\"drop\" url=\"%1\"/>").arg(existing) << 0
                                    << QStringList{ existing };
}

void tst_GetRepositoryMetaInfoJob::repositoryActions()
{
    QFETCH(QString, action);
    QFETCH(int, error);
    QFETCH(QStringList, defaultUrls);

    m_jobs.core()->settings().setDefaultRepositories({ repositoryAt(QUrl(QStringLiteral("http://127.0.0.1:1/existing"))) });
    QByteArray xml = m_jobs.repository().updatesXml();
    // The Checksum element serves as the place to insert the update and is written back in front
    // of it, so the hashes are still checked when the job goes on to the archives.
    xml.replace("<Checksum>true</Checksum>", "<Checksum>true</Checksum><RepositoryUpdate>" + action.toUtf8() + "</RepositoryUpdate>");
    QVERIFY(m_jobs.repository().writeUpdatesXml(xml));

    const Result result = run(repositoryAt(QUrl::fromLocalFile(m_jobs.repository().folder())), 1);
    QCOMPARE(result.error, error);
    QStringList urls;
    for (const Repository &repository : m_jobs.core()->settings().defaultRepositories())
        urls << repository.url().toString();
    // The repositories come from a QSet, which has no fixed order, so both lists are sorted before
    // they are compared.
    urls.sort();
    defaultUrls.sort();
    QCOMPARE(urls, defaultUrls);
    if (error == 0)
        QCOMPARE(treeOf(result.directory), m_expectedTree);
    // QDir takes an empty path as the current directory, so removing it recursively without this
    // test would delete the working directory.
    if (!result.directory.isEmpty())
        QDir(result.directory).removeRecursively();
}

void tst_GetRepositoryMetaInfoJob::temporaryRepositoryAdds()
{
    const Repository temporary = repositoryAt(QUrl::fromLocalFile(m_jobs.repository().folder()));
    // The job's own repository is in the temporary list here, so the new address has to join that
    // list: 1 + 1 = 2 entries, while the default list stays empty.
    m_jobs.core()->settings().setTemporaryRepositories({ temporary }, false);
    QByteArray xml = m_jobs.repository().updatesXml();
    xml.replace("<Checksum>true</Checksum>",
                "<RepositoryUpdate><Repository action=\"add\" url=\"http://127.0.0.1:1/new\"/></RepositoryUpdate>");
    QVERIFY(m_jobs.repository().writeUpdatesXml(xml));

    const Result result = run(temporary, 1);
    QCOMPARE(result.error, int(Vireo::RepositoryUpdatesReceived));
    QCOMPARE(result.errorString, QStringLiteral("Repository updates received."));
    QVERIFY(m_jobs.core()->settings().useTemporaryRepositoriesOnly());
    QCOMPARE(m_jobs.core()->settings().temporaryRepositories().size(), 2);
    QVERIFY(m_jobs.core()->settings().defaultRepositories().isEmpty());
}

void tst_GetRepositoryMetaInfoJob::cancelDuringUpdatesXml()
{
    GetRepositoryMetaInfoJob job(m_jobs.core());
    job.setAutoDelete(false);
    job.setRepository(repositoryAt(m_jobs.http().url(QStringLiteral("/silent"))));
    job.setRetryDelay(0);
    // Nothing calls a cancel method: the timeout ends the job while the server still holds back
    // the list.
    job.setTimeout(300);
    job.start();
    job.waitForFinished();
    QCOMPARE(job.error(), 1);
    // In contrast to cancelDuringMetaArchive, the job has no folder to name as long as the list
    // has not arrived.
    QVERIFY(job.temporaryDirectory().isEmpty());
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/silent/Updates_c.xml")).size(), 1);
}

void tst_GetRepositoryMetaInfoJob::cancelDuringMetaArchive()
{
    QString directory;
    {
        GetRepositoryMetaInfoJob job(m_jobs.core());
        job.setAutoDelete(false);
        job.setRepository(repositoryAt(m_jobs.http().url(QStringLiteral("/slow"))));
        job.setTimeout(500);
        job.start();
        job.waitForFinished();
        QCOMPARE(job.error(), 1);
        // Read inside the block, while the job can still name its folder. The check that the
        // folder is gone comes after the block, once the destructor has run.
        directory = job.temporaryDirectory();
        QVERIFY(!directory.isEmpty());
    }
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/slow/alpha/1.0meta.7z")).size(), 1);
    QVERIFY(!QFileInfo::exists(directory));
}

void tst_GetRepositoryMetaInfoJob::typedCredentialsAreStored()
{
    FixtureRepository privateRepository;
    QVERIFY(privateRepository.build(m_jobs.filePath(QStringLiteral("private")), { FixtureRepository::package(QStringLiteral("alpha")) }));
    const Repository repository = repositoryAt(m_jobs.http().url(QStringLiteral("/private")));
    m_jobs.core()->settings().setDefaultRepositories({ repository });
    // With None the handler does not reject on its own, and the login dialog is left to the
    // DialogAnswerer below.
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::None);

    DialogAnswerer dialogs;
    dialogs.addAction(DialogAnswerer::fillLogin(QStringLiteral("anna"), QStringLiteral("s3cret")));
    const Result result = run(repository, 1);
    QCOMPARE(dialogs.dialogsSeen(), 1);
    // The typed login changes the stored repository, which the job reports in the same way as a
    // repository action from the list.
    QCOMPARE(result.error, int(Vireo::RepositoryUpdatesReceived));
    const QSet<Repository> stored = m_jobs.core()->settings().defaultRepositories();
    // Still one entry: the repository with the login has replaced the one without, and does not
    // stand beside it.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.begin()->username(), QStringLiteral("anna"));
    QCOMPARE(stored.begin()->password(), QStringLiteral("s3cret"));
}

void tst_GetRepositoryMetaInfoJob::badUrls_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QUrl() << QStringLiteral("Empty repository URL.");
    QTest::newRow("unknown scheme") << QUrl(QStringLiteral("gopher://127.0.0.1/repo"))
                                    << QStringLiteral("URL scheme not supported: gopher (gopher://127.0.0.1/repo)");
}

void tst_GetRepositoryMetaInfoJob::badUrls()
{
    QFETCH(QUrl, url);
    QFETCH(QString, text);
    const Result result = run(repositoryAt(url), 1);
    // A bad address has its own code, apart from the 1 of a failed download.
    QCOMPARE(result.error, int(Vireo::InvalidUrlError));
    QCOMPARE(result.errorString, text);
}

// In a build with widgets this macro creates a QApplication, which message boxes and login dialogs
// need.
QTEST_MAIN(tst_GetRepositoryMetaInfoJob)

#include "tst_getrepositorymetainfojob.moc"

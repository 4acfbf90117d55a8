/*
 * Runs DownloadArchivesJob against local servers and checks what it fetches, registers, reports
 * and asks. RepositoryJobFixture holds the repository, servers and core for all tests; init() puts
 * back the settings that a test may have changed. Most tests pass pairs from archivesAt() to
 * run(), which returns the job's error and signals as a Result, and then look at the requests the
 * HTTP server recorded. Tests that damage a hash file in the shared repository restore it before
 * their first check on the result, because a failing check leaves the function at once.
 */
#include "binaryformatenginehandler.h"
#include "downloadarchivesjob.h"
#include "filedownloaderfactory.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "repositoryjobfixture.h"

#include <QtTest>

using Vireo::DownloadArchivesJob;

class tst_DownloadArchivesJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void downloadsAndRegisters_data();
    void downloadsAndRegisters();
    void hashFileForms_data();
    void hashFileForms();
    void wrongHashAsksAndFails_data();
    void wrongHashAsksAndFails();
    void noChecksumTestNoHashFile();
    void queryStringOnArchiveOnly();
    void progressAtEachStart();
    void failedDownloadCanceledInBox();
    void cancelDuringDownload();
    void emptyListSucceeds();
    void skippedArchiveIsNoSuccess_data();
    void skippedArchiveIsNoSuccess();

private:
    struct Result {
        // No run ends with -1 in these tests, so a Result that was never filled cannot pass for a
        // success.
        int error = -1;
        QString errorString;
        QStringList outputs;
        QList<double> progress;
    };
    // With keep the finished job is handed to the caller, who must delete it; without it the job
    // is deleted before run() returns.
    Result run(const QList<QPair<QString, QString>> &archives, DownloadArchivesJob **keep = nullptr);
    QList<QPair<QString, QString>> archivesAt(const QString &base) const;

    RepositoryJobFixture m_jobs;
    QString m_componentTemp;
};

// Two components with three archives in all, the same three that archivesAt() lists. The name
// data.7z occurs in both, so files and registrations must be told apart by component.
void tst_DownloadArchivesJob::initTestCase()
{
    QVERIFY(m_jobs.setUp(
        { FixtureRepository::package(QStringLiteral("alpha"), { QStringLiteral("data.7z"), QStringLiteral("more.7z") }),
          FixtureRepository::package(QStringLiteral("beta"), { QStringLiteral("data.7z") }) }));
    m_componentTemp = m_jobs.filePath(QStringLiteral("meta"));
    // A path that takes the request and never answers, for cancelDuringDownload().
    m_jobs.http().addSilent(QStringLiteral("/silent/alpha/data.7z"));
    m_jobs.http().addFile(QStringLiteral("/silent/alpha/data.7z.sha1"), "0000");
    QVERIFY2(m_jobs.startServers(), qPrintable(m_jobs.errorString()));
}

// Runs before each test function and each data row. The checksum test is on, no query string is
// set and every message box is rejected unless a test says otherwise; the request list starts
// empty, so counts belong to one row.
void tst_DownloadArchivesJob::init()
{
    m_jobs.core()->setTestChecksum(true);
    m_jobs.core()->setValue(QStringLiteral("UrlQueryString"), QString());
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::Reject);
    m_jobs.http().clearRequests();
    // Each run registers its own downloads; earlier ones are gone with their jobs.
    if (VireoCreator::BinaryFormatEngineHandler *handler = VireoCreator::BinaryFormatEngineHandler::instance())
        handler->clearRegisteredArchives();
}

void tst_DownloadArchivesJob::cleanupTestCase()
{
    m_jobs.tearDown();
}

// Each pair holds the name under which an archive is registered and the address it is fetched
// from. The order matters to callers: first() is alpha's data.7z, last() is beta's, and three
// entries give the progress steps in thirds.
QList<QPair<QString, QString>> tst_DownloadArchivesJob::archivesAt(const QString &base) const
{
    return { qMakePair(QStringLiteral("installer://alpha/data.7z"), base + QLatin1String("/alpha/data.7z")),
             qMakePair(QStringLiteral("installer://alpha/more.7z"), base + QLatin1String("/alpha/more.7z")),
             qMakePair(QStringLiteral("installer://beta/data.7z"), base + QLatin1String("/beta/data.7z")) };
}

// Runs one job to its end and collects its error, output texts and progress values.
tst_DownloadArchivesJob::Result tst_DownloadArchivesJob::run(const QList<QPair<QString, QString>> &archives,
                                                             DownloadArchivesJob **keep)
{
    auto job = new DownloadArchivesJob(m_jobs.core());
    // The job is still read after it has finished, so it must not delete itself.
    job->setAutoDelete(false);
    // Milliseconds: a job that hangs ends after 30 seconds instead of blocking the whole test run.
    job->setTimeout(30000);
    const QString componentTemp = m_componentTemp;
    // Stands in for the core's component list. Only alpha and beta are known; for another name it
    // returns false, which the row with the unknown component relies on. The display name is in
    // upper case so that a test can tell it from the plain name in the output texts.
    job->setComponentLookup([componentTemp](const QString &name, Vireo::ArchiveComponent *component) {
        if (name != QLatin1String("alpha") && name != QLatin1String("beta"))
            return false;
        component->name = name;
        component->displayName = name.toUpper();
        component->localTempPath = componentTemp;
        return true;
    });
    job->setArchivesToDownload(archives);
    Result result;
    // Connected before start(), so that the first texts and values are not missed.
    connect(job, &DownloadArchivesJob::outputTextChanged, this, [&result](const QString &text) { result.outputs << text; });
    connect(job, &DownloadArchivesJob::progressChanged, this, [&result](double value) { result.progress << value; });
    job->start();
    job->waitForFinished();
    result.error = job->error();
    result.errorString = job->errorString();
    // The two lambdas hold a reference to the local result. A job kept by the caller lives longer
    // than that, so the connections must go before this function returns.
    job->disconnect(this);
    if (keep)
        *keep = job;
    else
        delete job;
    return result;
}

void tst_DownloadArchivesJob::downloadsAndRegisters_data()
{
    RepositoryJobFixture::addSchemes();
}

void tst_DownloadArchivesJob::downloadsAndRegisters()
{
    QFETCH(QString, scheme);
    const QString base = m_jobs.servers().baseUrl(scheme).toString();

    // The switch is static and so applies to all downloaders. It is turned off again before the
    // first check, as a failing one would leave it on for the rows that follow.
    WrenUpdater::FileDownloaderFactory::setIgnoreSslErrors(scheme == QLatin1String("https"));
    DownloadArchivesJob *job = nullptr;
    const Result result = run(archivesAt(base), &job);
    WrenUpdater::FileDownloaderFactory::setIgnoreSslErrors(false);
    QCOMPARE(result.errorString, QString());
    QCOMPARE(result.error, 0);
    // The texts carry the display names that the lookup in run() has set, not the component names.
    QVERIFY(result.outputs.contains(QStringLiteral("Downloading archive hash for component: ALPHA")));
    QVERIFY(result.outputs.contains(QStringLiteral("Downloading archive for component: BETA")));

    // A plain QFile can open this name because the job has registered the archive. more.7z is in
    // alpha only, and comparing its bytes shows that the name leads to the right archive.
    QFile registered(QStringLiteral("installer://alpha/more.7z"));
    QVERIFY(registered.open(QIODevice::ReadOnly));
    QCOMPARE(registered.readAll(), m_jobs.repository().dataArchive(QStringLiteral("alpha"), QStringLiteral("more.7z")));
    registered.close();
    if (scheme != QLatin1String("https")) {
        // Plain schemes write beside the component's metadata.
        QVERIFY(QFile::exists(m_componentTemp + QLatin1String("/beta/data.7z")));
    }
    // The job was kept until here because its downloads must still exist for the checks above.
    delete job;
    // The downloaded files go with the job.
    QVERIFY(!QFile::exists(m_componentTemp + QLatin1String("/beta/data.7z")));
    QVERIFY(!QFile::exists(m_componentTemp + QLatin1String("/beta/data.7z.sha1")));
}

// %1 stands for the hash as it is and %U for the hash in upper case. The last form makes 45 bytes
// of the 40 digits: two blanks in front, then a blank, a carriage return and a line feed.
void tst_DownloadArchivesJob::hashFileForms_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("digits only") << QByteArray("%1");
    QTest::newRow("line break after") << QByteArray("%1\n");
    QTest::newRow("upper case") << QByteArray("%U");
    QTest::newRow("blanks around") << QByteArray("  %1 \r\n");
}

// Each form holds the right hash, so the job must accept it whatever the case of the digits or the
// white space around them.
void tst_DownloadArchivesJob::hashFileForms()
{
    QFETCH(QByteArray, form);
    const QByteArray hash = FixtureRepository::sha1Hex(m_jobs.repository().dataArchive(QStringLiteral("beta"), QStringLiteral("data.7z")));
    QByteArray text = form;
    text.replace("%1", hash).replace("%U", hash.toUpper());
    QVERIFY(m_jobs.repository().writeFile(QStringLiteral("beta/data.7z.sha1"), text));
    // Only beta's archive is fetched, the one whose hash file was rewritten.
    const Result result = run({ archivesAt(m_jobs.servers().baseUrl(QStringLiteral("http")).toString()).last() });
    // The repository is shared by all tests, so the plain hash is put back before anything can
    // fail.
    QVERIFY(m_jobs.repository().writeFile(QStringLiteral("beta/data.7z.sha1"), hash));
    QCOMPARE(result.errorString, QString());
    QCOMPARE(result.error, 0);
}

// The two rows answer the message box in opposite ways; the job must fail in both.
void tst_DownloadArchivesJob::wrongHashAsksAndFails_data()
{
    QTest::addColumn<bool>("acceptAll");
    QTest::newRow("Cancel") << false;
    QTest::newRow("every box accepted") << true;
}

void tst_DownloadArchivesJob::wrongHashAsksAndFails()
{
    QFETCH(bool, acceptAll);
    // 40 digits are a well-formed SHA-1, so the job fails because the values differ and not
    // because of the length.
    QVERIFY(m_jobs.repository().writeFile(QStringLiteral("beta/data.7z.sha1"), QByteArray(40, 'f')));
    Vireo::MessageBoxHandler::instance()->setDefaultAction(acceptAll ? Vireo::MessageBoxHandler::Accept
                                                                     : Vireo::MessageBoxHandler::Reject);
    const Result result = run({ archivesAt(m_jobs.servers().baseUrl(QStringLiteral("http")).toString()).last() });
    QVERIFY(m_jobs.repository().writeFile(QStringLiteral("beta/data.7z.sha1"),
        FixtureRepository::sha1Hex(m_jobs.repository().dataArchive(QStringLiteral("beta"), QStringLiteral("data.7z")))));
    QCOMPARE(result.error, int(Vireo::DownloadFailedError));
    QVERIFY2(result.errorString.startsWith(QLatin1String("Could not fetch archives: Could not verify Hash\nError while loading ")),
             qPrintable(result.errorString));
    const int attempts = m_jobs.http().requestsFor(QStringLiteral("/beta/data.7z")).size();
    // Rejecting the box ends the job after one attempt. Accepting it tries again, and since the
    // hash stays wrong the number of retries has to be limited, or the job would never end.
    QCOMPARE(attempts, acceptAll ? 1 + Vireo::RetryPrompt::MaximumAutomaticRetries : 1);
    // The hash file is fetched anew for each attempt: a retry could not succeed if it was the hash
    // that had been read wrongly.
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/beta/data.7z.sha1")).size(), attempts);
    QFile registered(QStringLiteral("installer://beta/data.7z"));
    // The archive itself is intact, only its hash file is wrong. So the name may either not open
    // or give the true content, but nothing else.
    QVERIFY(!registered.open(QIODevice::ReadOnly) || registered.readAll()
            == m_jobs.repository().dataArchive(QStringLiteral("beta"), QStringLiteral("data.7z")));
}

// The wrong hash is there on purpose: if the job read it in spite of the setting, it would fail.
void tst_DownloadArchivesJob::noChecksumTestNoHashFile()
{
    m_jobs.core()->setTestChecksum(false);
    QVERIFY(m_jobs.repository().writeFile(QStringLiteral("beta/data.7z.sha1"), QByteArray(40, 'f')));
    const Result result = run(archivesAt(m_jobs.servers().baseUrl(QStringLiteral("http")).toString()));
    QVERIFY(m_jobs.repository().writeFile(QStringLiteral("beta/data.7z.sha1"),
        FixtureRepository::sha1Hex(m_jobs.repository().dataArchive(QStringLiteral("beta"), QStringLiteral("data.7z")))));
    QCOMPARE(result.error, 0);
    // Looks at every recorded request, so a hash file fetched for any of the three archives is
    // found.
    for (const TestHttpServer::Request &request : m_jobs.http().requests())
        QVERIFY2(!request.path.endsWith(".sha1"), request.path.constData());
}

// The value of UrlQueryString goes to the server with the archive and is left off the request for
// its hash.
void tst_DownloadArchivesJob::queryStringOnArchiveOnly()
{
    m_jobs.core()->setValue(QStringLiteral("UrlQueryString"), QStringLiteral("a=1"));
    const Result result = run({ archivesAt(m_jobs.servers().baseUrl(QStringLiteral("http")).toString()).first() });
    QCOMPARE(result.error, 0);
    // value(0) gives an empty Request when nothing was recorded, so a missing request fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/alpha/data.7z")).value(0).query, QByteArray("a=1"));
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/alpha/data.7z.sha1")).value(0).query, QByteArray());
}

// With three archives the starts are at 0/3, 1/3 and 2/3.
void tst_DownloadArchivesJob::progressAtEachStart()
{
    const Result result = run(archivesAt(m_jobs.servers().baseUrl(QStringLiteral("http")).toString()));
    QCOMPARE(result.error, 0);
    // contains() compares doubles exactly, so the job must report the plain quotients and not
    // rounded or summed values. Other values may come in between.
    for (double expected : { 0.0, 1.0 / 3, 2.0 / 3 })
        QVERIFY2(result.progress.contains(expected), qPrintable(QString::number(expected)));
    for (double value : result.progress)
        QVERIFY(value >= 0 && value <= 1);
}

// init() has set every box to be rejected, so the job gives up on the missing file at the first
// question.
void tst_DownloadArchivesJob::failedDownloadCanceledInBox()
{
    const Result result = run({ qMakePair(QStringLiteral("installer://alpha/data.7z"),
                                          m_jobs.http().url(QStringLiteral("/missing/alpha/data.7z")).toString()) });
    // Not trying again ends the job as a failure with the download's error, not as a cancel.
    QCOMPARE(result.error, int(Vireo::DownloadFailedError));
    // The blank and colon right behind data.7z make sure that the message names the archive and
    // not its .sha1 file.
    QVERIFY2(result.errorString.startsWith(QLatin1String("Could not download archive: "))
                 && result.errorString.contains(QLatin1String("/missing/alpha/data.7z : ")),
             qPrintable(result.errorString));
}

// Does not use run(), whose timeout of 30 seconds would make the test wait too long on a path that
// never answers.
void tst_DownloadArchivesJob::cancelDuringDownload()
{
    // Without the checksum test the silent archive is the first thing requested.
    m_jobs.core()->setTestChecksum(false);
    auto job = new DownloadArchivesJob(m_jobs.core());
    job->setAutoDelete(false);
    job->setComponentLookup([this](const QString &name, Vireo::ArchiveComponent *component) {
        component->name = name;
        component->localTempPath = m_componentTemp;
        return true;
    });
    job->setArchivesToDownload({ qMakePair(QStringLiteral("installer://alpha/data.7z"),
                                           m_jobs.http().url(QStringLiteral("/silent/alpha/data.7z")).toString()) });
    // After 300 ms the job gives up by itself, which lets waitForFinished() return.
    job->setTimeout(300);
    job->start();
    job->waitForFinished();
    QCOMPARE(job->error(), 1);
    // One request shows that the job was ended in the middle of a download, not before it, and
    // that it did not try again.
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/silent/alpha/data.7z")).size(), 1);
    delete job;
}

void tst_DownloadArchivesJob::emptyListSucceeds()
{
    const Result result = run({});
    QCOMPARE(result.error, 0);
    QVERIFY(m_jobs.http().requests().isEmpty());
}

// Three archives that are passed over for different reasons, each with the text the job must
// report.
void tst_DownloadArchivesJob::skippedArchiveIsNoSuccess_data()
{
    QTest::addColumn<QString>("installerName");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("output");
    QTest::newRow("unknown component") << "installer://nobody/data.7z" << "http://127.0.0.1:1/nobody/data.7z"
                                       << "Could not find component for: nobody.";
    // The text names the .sha1 address because the hash is fetched first. It depends on the
    // checksum test, which init() turns on.
    QTest::newRow("unknown scheme") << "installer://alpha/data.7z" << "gopher://127.0.0.1/alpha/data.7z"
                                    << "Scheme not supported: gopher (gopher://127.0.0.1/alpha/data.7z.sha1)";
    // As a file name, two dots would mean the folder above the component's own.
    QTest::newRow("name leaving its folder") << "installer://alpha/.." << "http://127.0.0.1:1/alpha/.."
                                             << "Invalid archive name: installer://alpha/..";
}

void tst_DownloadArchivesJob::skippedArchiveIsNoSuccess()
{
    QFETCH(QString, installerName);
    QFETCH(QString, address);
    QFETCH(QString, output);
    auto archives = archivesAt(m_jobs.servers().baseUrl(QStringLiteral("http")).toString());
    // Second place puts good archives before and after the bad one, so the test sees whether the
    // job goes on.
    archives.insert(1, qMakePair(installerName, address));
    const Result result = run(archives);
    QVERIFY(result.outputs.contains(output));
    // Fetching the others does not make up for it: the job ends as failed, with the reason in its
    // error string as well as in the output.
    QCOMPARE(result.error, int(Vireo::DownloadFailedError));
    QVERIFY2(result.errorString.contains(output), qPrintable(result.errorString));
    // The others were fetched all the same.
    QCOMPARE(m_jobs.http().requestsFor(QStringLiteral("/beta/data.7z")).size(), 1);
}

QTEST_MAIN(tst_DownloadArchivesJob)

#include "tst_downloadarchivesjob.moc"

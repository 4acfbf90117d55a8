// Repositories whose server misbehaves (silent, dripping, endless, huge) or
// whose update list is hostile (deep, entity blow-up), driven through the
// jobs that fetch from them: each ends within its bound with its error.
#include "corefixture.h"
#include "downloadarchivesjob.h"
#include "filedownloaderfactory.h"
#include "getrepositorymetainfojob.h"
#include "messageboxhandler.h"
#include "misbehavingserver.h"
#include "packagemanagercore.h"
#include "testrepository.h"
#include "updatelistreader.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

using Vireo::Repository;

namespace {

// In milliseconds. The expected texts below spell it out as "0.3 seconds", so both must change
// together.
constexpr int StallTimeout = 300;
// Appears as 1048576 in the expected texts, both for the size of a list and for the characters its
// entities expand to.
constexpr qint64 SizeLimit = 1024 * 1024;
// Far above what each case needs, far below a hang.
constexpr qint64 Bound = 5000;

// Selects which job class runJob() builds for a data row.
enum class Job { Metadata, Test, Archives };

} // namespace

// Needed so that addColumn() and QFETCH can carry these enums as test data. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Job)
Q_DECLARE_METATYPE(MisbehavingServer::Behaviour)

class tst_MisbehavingRepository : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void endsWithinBound_data();
    void endsWithinBound();

private:
    struct Result {
        int error = -1;
        QString errorString;
    };
    Result runJob(Job job, const QUrl &repository, const QString &caseName);

    // Members are destroyed in reverse order, so the core goes before the fixture that made it.
    CoreFixture m_fixture;
    std::unique_ptr<Vireo::PackageManagerCore> m_core;
    MisbehavingServer m_server;
    QTemporaryDir m_dir;
};

void tst_MisbehavingRepository::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_dir.isValid());
    m_core.reset(m_fixture.newCore());
    m_core->setValue(QStringLiteral("TargetDir"), m_dir.filePath(QStringLiteral("target")));
    m_core->setTestChecksum(false);
    QVERIFY(m_server.start());
    // Fixes how numbers are written in messages, such as the decimal point in "0.3", whatever the
    // locale of the machine.
    QLocale::setDefault(QLocale::c());
    // Questions are answered with a rejection, so a failing job ends with its error and does not
    // wait for a person.
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::Reject);
    // This limit and the next are static and hold for the whole process, which is why
    // cleanupTestCase() puts the defaults back.
    WrenUpdater::FileDownloaderFactory::setStallTimeout(StallTimeout);
    WrenUpdater::UpdateListReader::setMaximumSize(SizeLimit);
}

void tst_MisbehavingRepository::cleanupTestCase()
{
    WrenUpdater::FileDownloaderFactory::setStallTimeout(WrenUpdater::FileDownloader::DefaultStallTimeout);
    WrenUpdater::UpdateListReader::setMaximumSize(WrenUpdater::UpdateListReader::DefaultMaximumSize);
}

// Builds the job for the given kind, runs it to its end and returns a copy of its error code and
// text, since the job itself is gone when the function returns.
tst_MisbehavingRepository::Result tst_MisbehavingRepository::runJob(Job kind, const QUrl &repository,
                                                                    const QString &caseName)
{
    Result result;
    Repository source(repository, true);
    source.setEnabled(true);
    // The pointer is the only owner: auto-deletion is turned off below, as the error is still read
    // after the job has finished.
    std::unique_ptr<WrenJob> job;
    if (kind == Job::Metadata) {
        auto metadata = new Vireo::GetRepositoryMetaInfoJob(m_core.get());
        metadata->setRepository(source);
        // Without retries and delays the job meets the misbehaviour once, so the time measured is
        // that of a single attempt.
        metadata->setSilentRetries(0);
        metadata->setRetryDelay(0);
        job.reset(metadata);
    } else if (kind == Job::Test) {
        auto test = new Vireo::TestRepository;
        test->setRepository(source);
        job.reset(test);
    } else {
        auto archives = new Vireo::DownloadArchivesJob(m_core.get());
        const QString temp = m_dir.filePath(QStringLiteral("temp"));
        QDir().mkpath(temp + QLatin1String("/alpha"));
        // Captures temp by value because the lookup outlives this block: the job starts only after
        // it.
        archives->setComponentLookup([temp](const QString &name, Vireo::ArchiveComponent *component) {
            component->name = name;
            component->displayName = name;
            component->localTempPath = temp;
            return true;
        });
        // Each pair holds the installer name and the address to fetch from. toString() keeps the
        // user name and password, so the login really is part of the address that errors must not
        // show.
        archives->setArchivesToDownload({ qMakePair(QStringLiteral("installer://alpha/1.0data.7z"),
                                                    repository.toString() + QLatin1String("/alpha/1.0data.7z")) });
        job.reset(archives);
    }
    Q_UNUSED(caseName)
    job->setAutoDelete(false);
    // Only a safety net: the misbehaviour must end the job long before.
    job->setTimeout(60000);
    job->start();
    job->waitForFinished();
    result.error = job->error();
    result.errorString = job->errorString();
    return result;
}

void tst_MisbehavingRepository::endsWithinBound_data()
{
    QTest::addColumn<Job>("job");
    QTest::addColumn<QString>("file");  // what misbehaves, below the repository
    QTest::addColumn<MisbehavingServer::Behaviour>("behaviour");
    QTest::addColumn<QByteArray>("content");  // served instead, when not empty
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("expected");

    const QString stalled = QStringLiteral("No data arrived for 0.3 seconds.");
    // Starts in the middle of the sentence because the number of bytes before it varies with
    // timing.
    const QString dripped = QStringLiteral("bytes arrived in 0.3 seconds.");
    const QString tooLarge = QStringLiteral("The file is larger than 1048576 bytes.");
    const QString deep = QStringLiteral("Elements nest deeper than 256 levels.");
    const QString expanded = QStringLiteral("Entities expand to more than 1048576 characters in all.");
    // 100000 levels are far beyond the 256 allowed.
    const QByteArray deepXml = MisbehavingServer::deepXml(100000);
    const QByteArray entities = MisbehavingServer::entityBlowUp(50000, 50000);
    const QString list = QStringLiteral("Updates_c.xml");
    const QString archive = QStringLiteral("alpha/1.0data.7z");
    using S = MisbehavingServer;

    QTest::newRow("metadata silent") << Job::Metadata << list << S::Silent << QByteArray() << 1 << stalled;
    QTest::newRow("metadata drip") << Job::Metadata << list << S::Drip << QByteArray() << 1 << dripped;
    QTest::newRow("metadata huge") << Job::Metadata << list << S::Huge << QByteArray() << 1 << tooLarge;
    QTest::newRow("metadata endless") << Job::Metadata << list << S::Endless << QByteArray() << 1 << tooLarge;
    // Rows with content are served that content as a plain file, so their behaviour value is not
    // used.
    QTest::newRow("metadata deep") << Job::Metadata << list << S::Silent << deepXml << 1 << deep;
    QTest::newRow("metadata entities") << Job::Metadata << list << S::Silent << entities << 1 << expanded;

    // This job fetches a list of another name than the metadata job. A wrong name here would show
    // up as a request count of 0.
    const QString testList = QStringLiteral("Updates.xml");
    QTest::newRow("test silent") << Job::Test << testList << S::Silent << QByteArray() << 150278 << stalled;
    QTest::newRow("test drip") << Job::Test << testList << S::Drip << QByteArray() << 150278 << dripped;
    QTest::newRow("test endless") << Job::Test << testList << S::Endless << QByteArray() << 150278 << tooLarge;
    // The code changes along with the cause: these rows tell a failed transfer (150278) from a
    // list that arrived but was refused (150279), while the metadata rows expect 1 for both.
    QTest::newRow("test deep") << Job::Test << testList << S::Silent << deepXml << 150279 << deep;
    QTest::newRow("test entities") << Job::Test << testList << S::Silent << entities << 150279 << expanded;

    // No size or content rows here: those limits are set on UpdateListReader, and an archive is
    // not an update list.
    QTest::newRow("archive silent") << Job::Archives << archive << S::Silent << QByteArray() << 150278 << stalled;
    QTest::newRow("archive drip") << Job::Archives << archive << S::Drip << QByteArray() << 150278 << dripped;
}

void tst_MisbehavingRepository::endsWithinBound()
{
    QFETCH(Job, job);
    QFETCH(QString, file);
    QFETCH(MisbehavingServer::Behaviour, behaviour);
    QFETCH(QByteArray, content);
    QFETCH(int, error);
    QFETCH(QString, expected);

    // Turns "metadata silent" into the path /metadata-silent/Updates_c.xml. The server lives
    // through all rows, so a path of its own keeps each row's behaviour and request count apart.
    const QString caseName = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString path = QLatin1Char('/') + caseName + QLatin1Char('/') + file;
    // The size passed on is 200 MiB, 200 times the limit for a list.
    if (content.isEmpty())
        m_server.addBehaviour(path, behaviour, 200 * 1024 * 1024);
    else
        m_server.addFile(path, content);

    // A login in the address must not show in any error.
    QUrl repository = m_server.url(QLatin1Char('/') + caseName);
    repository.setUserName(QStringLiteral("anna"));
    repository.setPassword(QStringLiteral("s3cret"));

    QElapsedTimer timer;
    timer.start();
    const Result result = runJob(job, repository, caseName);
    const qint64 elapsed = timer.elapsed();

    // Checked before the code, so that a failure prints the message the job really gave.
    QVERIFY2(result.errorString.contains(expected), qPrintable(result.errorString));
    QCOMPARE(result.error, error);
    // The bound is far below the job's own timeout of 60 seconds, so a job ended by that timeout
    // cannot pass.
    QVERIFY2(elapsed < Bound, qPrintable(QString::number(elapsed)));
    QVERIFY2(!result.errorString.contains(QLatin1String("s3cret")), qPrintable(result.errorString));
    // Proves that the job really reached the misbehaving file. More than one request is accepted.
    QVERIFY(m_server.requestCount(path) >= 1);
}

QTEST_MAIN(tst_MisbehavingRepository)

#include "tst_misbehavingrepository.moc"

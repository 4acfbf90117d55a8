/*
 * Feeds the downloader base class byte counts by hand through a probe subclass that transfers
 * nothing, and checks the speed, time left, texts, hash and signals that come out. Bytes go into
 * an open sample with countSampleBytes(), calculateSpeed() closes it, and the status text and
 * remaining time are derived from the resulting speed and the values given to setProgress().
 * Results are read from signal spies, recorded event lists or return values. Two tests need a
 * running event loop, for the sample timer and for the deferred start. Tests that need a
 * downloader build their own, so no state passes between them.
 */
#include "countedproxyfactory.h"
#include "filedownloader.h"

#include <QtTest>

using WrenUpdater::FileDownloader;

namespace {

// The base alone, with its protected helpers in reach.
class ProbeDownloader : public FileDownloader
{
    Q_OBJECT

public:
    explicit ProbeDownloader(QObject *parent = nullptr) : FileDownloader(QStringLiteral("probe"), parent) {}

    bool canDownload() const override { return true; }
    bool isDownloaded() const override { return m_downloaded; }
    QString downloadedFileName() const override { return QString(); }
    void setDownloadedFileName(const QString &) override {}
    // The copy is a fresh probe with only the parent set; counters and settings are not carried
    // over.
    FileDownloader *clone(QObject *parent) const override { return new ProbeDownloader(parent); }

    using FileDownloader::calculateSpeed;
    using FileDownloader::calculateTimeLeft;
    using FileDownloader::countSampleBytes;
    using FileDownloader::currentSpeed;
    using FileDownloader::hashReceivedData;
    using FileDownloader::isSampleTimerActive;
    using FileDownloader::progressFraction;
    using FileDownloader::setDownloadAborted;
    using FileDownloader::setDownloadCanceled;
    using FileDownloader::setDownloadCompleted;
    using FileDownloader::setProgress;
    using FileDownloader::startSampleTimer;
    using FileDownloader::stopSampleTimer;
    using FileDownloader::updateStatusText;

    int downloadsStarted = 0;
    // Raised in onSuccess(), so a slot on downloadCompleted can tell whether that hook ran before
    // the signal.
    int successes = 0;

protected:
    void onError() override { m_downloaded = false; }
    void onSuccess() override
    {
        ++successes;
        m_downloaded = true;
    }
    // Counts the call in place of a transfer, which makes the moment of the start observable.
    void doDownload() override { ++downloadsStarted; }

private:
    // Set by onSuccess() and cleared by onError(), so isDownloaded() tells which of the two hooks
    // ran last; false until one has run.
    bool m_downloaded = false;
};

// Returns the text of exactly one downloadStatus signal. The spy is attached just before the call,
// so earlier signals are not seen. With no signal or several, a marker text comes back and the
// caller's comparison fails readably, where first() on an empty list would abort the run.
QString statusTextOf(ProbeDownloader &downloader)
{
    QSignalSpy status(&downloader, &FileDownloader::downloadStatus);
    downloader.updateStatusText();
    return status.size() == 1 ? status.first().first().toString() : QStringLiteral("<no single status>");
}

} // namespace

class tst_FileDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initialState();
    void statusText_data();
    void statusText();
    void speedIsTheAverageOfTheLastFiftySamples();
    void remainingTime_data();
    void remainingTime();
    void sampleTickReportsInOrder();
    void downloadStartsInTheEventLoop();
    void endStates();
    void sha1OfReceivedData();
    void progressFraction_data();
    void progressFraction();
    void authenticatorChangesAreSignalledOnce();
    void proxyFactoryIsOwned();
};

void tst_FileDownloader::initialState()
{
    ProbeDownloader downloader;
    QCOMPARE(downloader.scheme(), QStringLiteral("probe"));
    QVERIFY(downloader.isAutoRemoveDownloadedFile());
    QVERIFY(!downloader.followRedirects());
    QVERIFY(!downloader.ignoreSslErrors());
    QVERIFY(!downloader.proxyFactory());
    QVERIFY(downloader.authenticator().isNull());
    QCOMPARE(downloader.currentSpeed(), qint64(0));

    // No sample was taken, so the speed is 0 and there is nothing to divide by; the signal is
    // still sent, with -1 for an unknown time.
    QSignalSpy time(&downloader, &FileDownloader::estimatedDownloadTime);
    downloader.calculateTimeLeft();
    QCOMPARE(time.first().first().toInt(), -1);

    // The properties reach the same values.
    downloader.setProperty("url", QUrl(QStringLiteral("probe://host/a")));
    downloader.setProperty("autoRemoveDownloadedFile", false);
    // Read back through the C++ getters on purpose: setProperty() with an undeclared name just
    // adds a dynamic property, and property() would then return it as if all were well.
    QCOMPARE(downloader.url(), QUrl(QStringLiteral("probe://host/a")));
    QVERIFY(!downloader.isAutoRemoveDownloadedFile());
}

void tst_FileDownloader::statusText_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("sampleBytes");
    QTest::addColumn<QString>("expected");

    // With neither bytes nor total the amount is left out, which is why the text starts with a
    // space.
    QTest::newRow("nothing yet") << qint64(0) << qint64(0) << qint64(0)
                                 << QStringLiteral(" (0.00 bytes/sec) - unknown time remaining.");
    // 5000 / 1024 = 4.88. A total of 0 means unknown, so no "of" part is written.
    QTest::newRow("unknown total") << qint64(5000) << qint64(0) << qint64(0)
                                   << QStringLiteral("4.88 KiB downloaded. (0.00 bytes/sec) - unknown time remaining.");
    // Both amounts are in KiB, so the unit is written once, after the total.
    QTest::newRow("shared unit") << qint64(2048) << qint64(4096) << qint64(0)
                                 << QStringLiteral("2.00 of 4.00 KiB (0.00 bytes/sec) - unknown time remaining.");
    QTest::newRow("different units")
        << qint64(100) << qint64(4096) << qint64(0)
        << QStringLiteral("100.00 bytes of 4.00 KiB (0.00 bytes/sec) - unknown time remaining.");
    // 1 MiB in a single 100 ms sample makes 10 MiB/sec. The 1024 bytes left need far less than a
    // second, but the text never goes below 1 second.
    QTest::newRow("with speed") << qint64(1024) << qint64(2048) << qint64(1024 * 1024)
                                << QStringLiteral("1.00 of 2.00 KiB (10.00 MiB/sec) - 1 second(s) remaining.");
}

void tst_FileDownloader::statusText()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(qint64, sampleBytes);
    QFETCH(QString, expected);

    ProbeDownloader downloader;
    downloader.setProgress(received, total);
    // Rows with 0 take no sample at all; the speed stays 0 and the time is reported as unknown.
    if (sampleBytes > 0) {
        downloader.countSampleBytes(sampleBytes);
        downloader.calculateSpeed();
    }
    QCOMPARE(statusTextOf(downloader), expected);
}

void tst_FileDownloader::speedIsTheAverageOfTheLastFiftySamples()
{
    ProbeDownloader downloader;
    QSignalSpy speed(&downloader, &FileDownloader::downloadSpeed);

    // Both counts land in the same open sample, 60 + 40 = 100, because only calculateSpeed()
    // closes it.
    downloader.countSampleBytes(60);
    downloader.countSampleBytes(40);
    downloader.calculateSpeed();
    QCOMPARE(speed.last().first().value<qint64>(), qint64(1000)); // 100 bytes per 100 ms
    // Nothing was counted since the last call, so this sample is 0 and the average is (100 + 0) /
    // 2 = 50 bytes, or 500 per second. It also shows that closing a sample empties the counter.
    downloader.calculateSpeed();
    QCOMPARE(speed.last().first().value<qint64>(), qint64(500)); // the empty sample counts

    // Fills the window to exactly 50 samples with a sum of 4900: the average is 98 bytes, the
    // speed 980.
    for (int i = 0; i < 48; ++i) {
        downloader.countSampleBytes(100);
        downloader.calculateSpeed();
    }
    // 50 samples: 100, 0 and 48 times 100.
    QCOMPARE(downloader.currentSpeed(), qint64(10 * (49 * 100 / 50)));

    // The next ten replace the oldest ten.
    for (int i = 0; i < 10; ++i)
        downloader.calculateSpeed();
    // The ten samples pushed out were 100, 0 and eight times 100, together 900. That leaves 4000
    // bytes over 50 samples, so 80 on average and a speed of 800.
    QCOMPARE(downloader.currentSpeed(), qint64(10 * (40 * 100 / 50)));
}

void tst_FileDownloader::remainingTime_data()
{
    QTest::addColumn<qint64>("secondsLeft");
    QTest::addColumn<QString>("expected");

    // 3661 seconds are 1 hour, 1 minute and 1 second; once minutes are shown, the seconds are
    // dropped.
    QTest::newRow("hour and minute") << qint64(3661) << QStringLiteral(" - 1 hour(s), 1 minute(s) remaining.");
    // Zero minutes are skipped, so the seconds are shown, and 0 of them is raised to 1.
    QTest::newRow("whole hour") << qint64(3600) << QStringLiteral(" - 1 hour(s), 1 second(s) remaining.");
    QTest::newRow("seconds") << qint64(59) << QStringLiteral(" - 59 second(s) remaining.");
    QTest::newRow("none left") << qint64(0) << QStringLiteral(" - 1 second(s) remaining.");
    // The 5 seconds at the end do not appear, as minutes are shown.
    QTest::newRow("days") << qint64(2 * 86400 + 3 * 3600 + 4 * 60 + 5)
                          << QStringLiteral(" - 2 day(s), 3 hour(s), 4 minute(s) remaining.");
}

void tst_FileDownloader::remainingTime()
{
    QFETCH(qint64, secondsLeft);
    QFETCH(QString, expected);

    // One sample of 1 byte: 10 bytes per second.
    ProbeDownloader downloader;
    downloader.countSampleBytes(1);
    downloader.calculateSpeed();
    // At 10 bytes per second the bytes left are ten times the seconds wanted. For 3661 the total
    // is 36620, of which 36610 are left, and 36610 / 10 = 3661.
    downloader.setProgress(10, 10 + secondsLeft * 10);

    // Only the end is compared, since the amounts in front differ from row to row.
    QVERIFY2(statusTextOf(downloader).endsWith(expected), qPrintable(statusTextOf(downloader)));
    QSignalSpy time(&downloader, &FileDownloader::estimatedDownloadTime);
    downloader.calculateTimeLeft();
    // The signal carries the plain seconds. Raising 0 to 1 belongs to the text alone, so the "none
    // left" row expects 0 here.
    QCOMPARE(time.first().first().toInt(), int(secondsLeft));
}

void tst_FileDownloader::sampleTickReportsInOrder()
{
    ProbeDownloader downloader;
    QStringList order;
    connect(&downloader, &FileDownloader::downloadSpeed, this, [&order] { order << QStringLiteral("speed"); });
    connect(&downloader, &FileDownloader::downloadStatus, this, [&order] { order << QStringLiteral("status"); });
    // The overload with the two byte counts is picked by its argument types.
    connect(&downloader, QOverload<qint64, qint64>::of(&FileDownloader::downloadProgress), this,
            [&order](qint64 received, qint64 total) {
                order << QStringLiteral("bytes %1/%2").arg(received).arg(total);
            });
    connect(&downloader, &FileDownloader::estimatedDownloadTime, this, [&order] { order << QStringLiteral("time"); });

    downloader.setProgress(5, 50);
    downloader.startSampleTimer();
    downloader.startSampleTimer(); // a running timer is kept, not restarted
    QVERIFY(downloader.isSampleTimerActive());
    // The first tick comes from the event loop, which this wait keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(order.size() >= 4, 5000);
    downloader.stopSampleTimer();
    QVERIFY(!downloader.isSampleTimerActive());
    // More than one tick may have fired by now, so only the first four entries, those of one tick,
    // are compared.
    QCOMPARE(order.mid(0, 4),
             (QStringList{ QStringLiteral("speed"), QStringLiteral("status"), QStringLiteral("bytes 5/50"),
                           QStringLiteral("time") }));
}

void tst_FileDownloader::downloadStartsInTheEventLoop()
{
    ProbeDownloader downloader;
    downloader.download();
    // download() returns before doDownload() has run; the call is made once the event loop runs,
    // which the wait below sees to.
    QCOMPARE(downloader.downloadsStarted, 0);
    QTRY_COMPARE_WITH_TIMEOUT(downloader.downloadsStarted, 1, 5000);
}

void tst_FileDownloader::endStates()
{
    ProbeDownloader downloader;
    QStringList events;
    connect(&downloader, &FileDownloader::downloadStatus, this,
            [&events](const QString &text) { events << QStringLiteral("status: ") + text; });
    connect(&downloader, &FileDownloader::downloadAborted, this,
            [&events](const QString &text) { events << QStringLiteral("aborted: ") + text; });
    connect(&downloader, &FileDownloader::downloadCanceled, this, [&events] { events << QStringLiteral("canceled"); });
    // Records the success count at the moment of the signal: "completed 1" means onSuccess() had
    // already run, "completed 0" would mean the order was reversed.
    connect(&downloader, &FileDownloader::downloadCompleted, this,
            [&events, &downloader] { events << QStringLiteral("completed %1").arg(downloader.successes); });

    downloader.setDownloadAborted(QStringLiteral("It broke."));
    QCOMPARE(downloader.errorString(), QStringLiteral("It broke."));
    downloader.setDownloadCanceled();
    downloader.setDownloadCompleted();
    // The abort and the cancel before it do not stop the completion from taking effect.
    QVERIFY(downloader.isDownloaded());
    // The order differs by end state: an abort sends the status text first and its own signal
    // second, while cancel and completion send their own signal first.
    QCOMPARE(events, (QStringList{ QStringLiteral("status: It broke."), QStringLiteral("aborted: It broke."),
                                   QStringLiteral("canceled"), QStringLiteral("status: Download canceled."),
                                   QStringLiteral("completed 1"), QStringLiteral("status: Download finished.") }));
}

void tst_FileDownloader::sha1OfReceivedData()
{
    ProbeDownloader downloader;
    // Without data the sum is that of empty input, not an empty array. Reading it does not close
    // the hash, as the blocks below are still added.
    QCOMPARE(downloader.sha1Sum(), QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha1));
    const QByteArray data = QByteArrayLiteral("some bytes that arrive in two blocks");
    downloader.hashReceivedData(data.constData(), 10);
    downloader.hashReceivedData(data.constData() + 10, data.size() - 10);
    // Neither a length of 0 nor a negative one may change the sum, although the pointer is valid
    // in both calls.
    downloader.hashReceivedData(data.constData(), 0);
    downloader.hashReceivedData(data.constData(), -1); // a failed read adds nothing
    QCOMPARE(downloader.sha1Sum().toHex(), QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

void tst_FileDownloader::progressFraction_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("expected");

    // A total of 0 gives 0.0 and no division.
    QTest::newRow("unknown") << qint64(10) << qint64(0) << 0.0;
    QTest::newRow("half") << qint64(1) << qint64(2) << 0.5;
    QTest::newRow("done") << qint64(7) << qint64(7) << 1.0;
    // 3 * 2^40 of 4 * 2^40 bytes: both are far beyond 32 bits, so a narrowing to int on the way
    // would spoil the result.
    QTest::newRow("large") << qint64(3) * (qint64(1) << 40) << qint64(4) * (qint64(1) << 40) << 0.75;
}

void tst_FileDownloader::progressFraction()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(double, expected);
    QCOMPARE(ProbeDownloader::progressFraction(received, total), expected);
}

void tst_FileDownloader::authenticatorChangesAreSignalledOnce()
{
    ProbeDownloader downloader;
    QSignalSpy changed(&downloader, &FileDownloader::authenticatorChanged);

    QAuthenticator first;
    first.setUser(QStringLiteral("user"));
    first.setPassword(QStringLiteral("secret"));
    downloader.setAuthenticator(first);
    QCOMPARE(changed.size(), 1);

    // A separate object with equal values, so the setter has to compare contents to stay silent.
    QAuthenticator same;
    same.setUser(QStringLiteral("user"));
    same.setPassword(QStringLiteral("secret"));
    downloader.setAuthenticator(same);
    QCOMPARE(changed.size(), 1);

    // Only the password differs, and that is enough for a signal.
    QAuthenticator other;
    other.setUser(QStringLiteral("user"));
    other.setPassword(QStringLiteral("other"));
    downloader.setAuthenticator(other);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(downloader.authenticator().password(), QStringLiteral("other"));
}

void tst_FileDownloader::proxyFactoryIsOwned()
{
    // Declared outside the inner block because the factories still write to it while the
    // downloader is being destroyed.
    int alive = 0;
    {
        ProbeDownloader downloader;
        downloader.setProxyFactory(new CountedProxyFactory(&alive));
        QCOMPARE(alive, 1);
        // The setter takes ownership and deletes the factory it replaces, so the count stays at 1
        // and does not reach 2.
        downloader.setProxyFactory(new CountedProxyFactory(&alive));
        QCOMPARE(alive, 1);
        QVERIFY(downloader.proxyFactory());
    }
    QCOMPARE(alive, 0);
}

// A core application without a GUI is enough for the timer and the deferred start.
QTEST_GUILESS_MAIN(tst_FileDownloader)

#include "tst_filedownloader.moc"

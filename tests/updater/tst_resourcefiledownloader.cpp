#include "downloadrecorder.h"
#include "filedownloaderfactory.h"
#include "resourcefiledownloader.h"

#include <QtTest>

using WrenUpdater::FileDownloader;
using WrenUpdater::FileDownloaderFactory;
using WrenUpdater::ResourceFileDownloader;

class tst_ResourceFileDownloader : public QObject
{
    Q_OBJECT

private slots:
    void readsWithProgressAndSha1_data();
    void readsWithProgressAndSha1();
    void missingResource();
    void emitsNoSampleReports();
    void cancelAndStartAgain();
    void factoryMakesResourceDownloaders();
};

void tst_ResourceFileDownloader::readsWithProgressAndSha1_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<int>("progressReports");

    QTest::newRow("small") << "resource://testdownloads/small.txt" << ":/testdownloads/small.txt" << 2;
    QTest::newRow("empty") << "resource://testdownloads/empty.txt" << ":/testdownloads/empty.txt" << 1;
    QTest::newRow("two blocks") << "resource://testdownloads/large.txt" << ":/testdownloads/large.txt" << 3;
}

void tst_ResourceFileDownloader::readsWithProgressAndSha1()
{
    QFETCH(QString, url);
    QFETCH(QString, resource);
    QFETCH(int, progressReports);

    QFile expectedFile(resource);
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expected = expectedFile.readAll();

    QString downloadedName;
    {
        ResourceFileDownloader downloader;
        downloader.setUrl(QUrl(url));
        QVERIFY(downloader.canDownload());
        DownloadRecorder recorder(&downloader);
        QVERIFY(recorder.downloadAndWait());

        QCOMPARE(recorder.events.last(), QStringLiteral("completed"));
        QCOMPARE(recorder.fractions.size(), progressReports);
        QCOMPARE(recorder.fractions.first(), 0.0);
        if (progressReports > 1)
            QCOMPARE(recorder.fractions.last(), 1.0);
        QVERIFY(downloader.isDownloaded());
        QCOMPARE(downloader.sha1Sum(), QCryptographicHash::hash(expected, QCryptographicHash::Sha1));

        // The resource itself, not a copy, and it still opens.
        downloadedName = downloader.downloadedFileName();
        QFile downloaded(downloadedName);
        QVERIFY2(downloaded.open(QIODevice::ReadOnly), qPrintable(downloadedName));
        QCOMPARE(downloaded.readAll(), expected);
    }
    // Nothing of the program's own is removed.
    QVERIFY(QFile::exists(downloadedName));
}

void tst_ResourceFileDownloader::missingResource()
{
    ResourceFileDownloader downloader;
    downloader.setUrl(QUrl(QStringLiteral("resource://testdownloads/absent.txt")));
    QVERIFY(!downloader.canDownload());
    DownloadRecorder recorder(&downloader);
    QVERIFY(recorder.downloadAndWait());

    QCOMPARE(recorder.events, (QStringList{ QStringLiteral("started"), QStringLiteral("progress"),
                                            QStringLiteral("progress"), QStringLiteral("aborted") }));
    QCOMPARE(recorder.fractions, (QList<double>{ 0.0, 1.0 }));
    QVERIFY2(recorder.abortText.startsWith(
                 QStringLiteral("Could not read resource file \"://testdownloads/absent.txt\". Reason: ")),
             qPrintable(recorder.abortText));
    QVERIFY(recorder.abortText.size() > QStringLiteral("Could not read resource file \"://testdownloads/absent.txt\". Reason: ").size());
    QVERIFY(!downloader.isDownloaded());
    QVERIFY(downloader.downloadedFileName().isEmpty());
}

void tst_ResourceFileDownloader::emitsNoSampleReports()
{
    ResourceFileDownloader downloader;
    downloader.setUrl(QUrl(QStringLiteral("resource://testdownloads/large.txt")));
    QSignalSpy speed(&downloader, &FileDownloader::downloadSpeed);
    QSignalSpy status(&downloader, &FileDownloader::downloadStatus);
    DownloadRecorder recorder(&downloader);
    QVERIFY(recorder.downloadAndWait());
    QTest::qWait(150);
    QCOMPARE(speed.size(), 0);
    QCOMPARE(status.size(), 1); // "Download finished." only
    QCOMPARE(status.first().first().toString(), QStringLiteral("Download finished."));
}

void tst_ResourceFileDownloader::cancelAndStartAgain()
{
    ResourceFileDownloader downloader;
    downloader.setUrl(QUrl(QStringLiteral("resource://testdownloads/large.txt")));
    DownloadRecorder recorder(&downloader);
    connect(&downloader, QOverload<double>::of(&FileDownloader::downloadProgress), &downloader,
            [&downloader](double fraction) {
                if (fraction > 0 && fraction < 1)
                    downloader.cancelDownload();
            });
    QVERIFY(recorder.downloadAndWait());
    QCOMPARE(recorder.events.last(), QStringLiteral("canceled"));
    QVERIFY(!downloader.isDownloaded());

    disconnect(&downloader, QOverload<double>::of(&FileDownloader::downloadProgress), &downloader, nullptr);
    DownloadRecorder again(&downloader);
    QVERIFY(again.downloadAndWait());
    QCOMPARE(again.events.last(), QStringLiteral("completed"));
    QVERIFY(downloader.isDownloaded());
    // The hash covers the second read only.
    QFile resource(QStringLiteral(":/testdownloads/large.txt"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(downloader.sha1Sum(), QCryptographicHash::hash(resource.readAll(), QCryptographicHash::Sha1));
}

void tst_ResourceFileDownloader::factoryMakesResourceDownloaders()
{
    QScopedPointer<FileDownloader> downloader(FileDownloaderFactory::instance().create(QStringLiteral("resource")));
    QVERIFY(qobject_cast<ResourceFileDownloader *>(downloader.data()));
    QCOMPARE(downloader->scheme(), QStringLiteral("resource"));
    downloader->setDownloadedFileName(QStringLiteral("/tmp/ignored"));
    QVERIFY(downloader->downloadedFileName().isEmpty());
}

QTEST_GUILESS_MAIN(tst_ResourceFileDownloader)

#include "tst_resourcefiledownloader.moc"

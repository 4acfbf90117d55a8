/*
 * Copies local files through LocalFileDownloader and checks what is reported and what is left on
 * disk. A test writes a source file into its own temporary folder, sets the URL, attaches a
 * DownloadRecorder and calls downloadAndWait(). It then compares the recorded order of events,
 * progress fractions and abort text with the downloader's own state. Besides plain copies, the
 * cases cover failures to open, read and write, canceling and starting again, and which files the
 * destructor may delete.
 */
#include "downloadrecorder.h"
#include "filedownloaderfactory.h"
#include "localfiledownloader.h"
#include "testfilecontent.h"

#include <QtTest>

#include <sys/stat.h>

using WrenUpdater::FileDownloader;
using WrenUpdater::FileDownloaderFactory;
using WrenUpdater::LocalFileDownloader;

namespace {

// Fills a buffer with bytes that depend on their position. The i / 251 term matters: with i * 7
// alone the bytes would repeat every 256, and every 32768-byte block would look the same. With it,
// byte 0 is 0 but byte 32768 is 130 (0 from the product, 32768 / 251 = 130), so a swapped or
// repeated block changes the content.
QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Expected digest, computed in one go from the source bytes to compare with the sum the downloader
// reports. Hex keeps a failed comparison readable.
QByteArray sha1Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

} // namespace

class tst_LocalFileDownloader : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void copiesWithProgressAndSha1_data();
    void copiesWithProgressAndSha1();
    void namedTargetIsTruncated();
    void factoryMakesFileDownloaders();
    void sourceErrors_data();
    void sourceErrors();
    void targetCannotBeOpened();
    void writeFailureIsReported();
    void readFailureIsNoSuccess();
    void cancelDropsTheTemporaryCopy();
    void completedDownloadIsNotRepeated();
    void autoRemove();
    void unfinishedNamedTargetIsNotRemoved();
    void canDownload();

private:
    // Needs the folder made by init(); m_dir is null before that.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QUrl urlOf(const QString &name) const { return QUrl::fromLocalFile(path(name)); }

    QScopedPointer<QTemporaryDir> m_dir;
};

// QtTest calls this before every test function and every data row. Resetting the pointer deletes
// the previous folder with its content, so tests can reuse names such as "source". Without that,
// mkfifo() in the "fifo" row of sourceErrors() would meet the folder left by the row before and
// fail.
void tst_LocalFileDownloader::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void tst_LocalFileDownloader::copiesWithProgressAndSha1_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<double>>("fractions");

    // Progress is reported once at the start and once after each block of 32768 bytes. For 40960
    // bytes that gives 0.0, then 32768 / 40960 = 0.8, then 1.0. An empty file has no block, so it
    // never reports 1.0, and a file of exactly one block gets no extra report at its end.
    QTest::newRow("empty") << 0 << QList<double>{ 0.0 };
    QTest::newRow("small") << 1000 << QList<double>{ 0.0, 1.0 };
    QTest::newRow("one block exactly") << 32768 << QList<double>{ 0.0, 1.0 };
    QTest::newRow("block and a bit") << 40960 << QList<double>{ 0.0, 0.8, 1.0 };
}

void tst_LocalFileDownloader::copiesWithProgressAndSha1()
{
    QFETCH(int, size);
    QFETCH(QList<double>, fractions);

    const QByteArray content = patternBytes(size);
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("source.bin")), content));

    LocalFileDownloader downloader;
    downloader.setUrl(urlOf(QStringLiteral("source.bin")));
    downloader.setAutoRemoveDownloadedFile(false);
    DownloadRecorder recorder(&downloader);
    QVERIFY(recorder.downloadAndWait());

    QCOMPARE(recorder.fractions, fractions);
    QCOMPARE(recorder.events.first(), QStringLiteral("started"));
    QCOMPARE(recorder.events.last(), QStringLiteral("completed"));
    QVERIFY(downloader.isDownloaded());
    QCOMPARE(downloader.sha1Sum().toHex(), sha1Hex(content));

    const QString copy = downloader.downloadedFileName();
    QVERIFY(!copy.isEmpty());
    // With no target name set, the copy must get a name of its own and not simply point back at
    // the source.
    QVERIFY(copy != path(QStringLiteral("source.bin")));
    QCOMPARE(TestSupport::fileContent(copy), content);
    // Auto-removal is off, so the destructor leaves the copy behind and the test has to delete it.
    QFile::remove(copy);
}

void tst_LocalFileDownloader::namedTargetIsTruncated()
{
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("source")), "short"));
    // The old content must be longer than the new one for this to prove anything: without
    // truncation the target would end up as "shorth longer earlier content".
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("target")), "a much longer earlier content"));

    LocalFileDownloader downloader;
    downloader.setUrl(urlOf(QStringLiteral("source")));
    downloader.setDownloadedFileName(path(QStringLiteral("target")));
    downloader.setAutoRemoveDownloadedFile(false);
    DownloadRecorder recorder(&downloader);
    QVERIFY(recorder.downloadAndWait());
    QCOMPARE(recorder.events.last(), QStringLiteral("completed"));
    QCOMPARE(downloader.downloadedFileName(), path(QStringLiteral("target")));
    QCOMPARE(TestSupport::fileContent(path(QStringLiteral("target"))), QByteArray("short"));
}

void tst_LocalFileDownloader::factoryMakesFileDownloaders()
{
    QObject parent;
    // The parent owns this downloader and deletes it at the end of the test. The clone below has
    // no parent, so whoever calls clone() must delete it, here through the scoped pointer.
    FileDownloader *downloader = FileDownloaderFactory::instance().create(QStringLiteral("file"), &parent);
    QVERIFY(qobject_cast<LocalFileDownloader *>(downloader));
    QCOMPARE(downloader->scheme(), QStringLiteral("file"));
    QScopedPointer<FileDownloader> copy(downloader->clone());
    QVERIFY(qobject_cast<LocalFileDownloader *>(copy.data()));
    QVERIFY(!copy->parent());
}

void tst_LocalFileDownloader::sourceErrors_data()
{
    QTest::addColumn<QString>("kind");
    // "missing" has no branch in the test: the source is simply never created.
    QTest::newRow("missing") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("fifo") << "fifo"; // would block the open for ever
}

void tst_LocalFileDownloader::sourceErrors()
{
    QFETCH(QString, kind);
    const QString source = path(QStringLiteral("source"));
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(source));
    } else if (kind == QLatin1String("fifo")) {
        // Mode 0600 lets the owner read and write, so a refusal comes from the kind of file and
        // not from its permissions.
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    }

    LocalFileDownloader downloader;
    downloader.setUrl(QUrl::fromLocalFile(source));
    DownloadRecorder recorder(&downloader);
    QSignalSpy status(&downloader, &FileDownloader::downloadStatus);
    QVERIFY(recorder.downloadAndWait());
    // The single event shows that the source is checked before the transfer is announced: there is
    // no "started" ahead of the abort.
    QCOMPARE(recorder.events, QStringList{ QStringLiteral("aborted") });
    // The file name alone, without its folders.
    QCOMPARE(recorder.abortText, QStringLiteral("Cannot open source file 'source' for reading."));
    // The abort signal, errorString() and the last status message must all carry the same text.
    QCOMPARE(downloader.errorString(), recorder.abortText);
    QCOMPARE(status.last().first().toString(), recorder.abortText);
    QVERIFY(!downloader.isDownloaded());
    QVERIFY(downloader.downloadedFileName().isEmpty());
}

void tst_LocalFileDownloader::targetCannotBeOpened()
{
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("source")), "data"));
    LocalFileDownloader downloader;
    downloader.setUrl(urlOf(QStringLiteral("source")));
    // The missing parent folders are not created for the caller. As with the source, the message
    // names the file alone, and "aborted" is the only event.
    downloader.setDownloadedFileName(path(QStringLiteral("no/such/folder/target.bin")));
    DownloadRecorder recorder(&downloader);
    QVERIFY(recorder.downloadAndWait());
    QCOMPARE(recorder.events, QStringList{ QStringLiteral("aborted") });
    QCOMPARE(recorder.abortText, QStringLiteral("Cannot open destination file 'target.bin' for writing."));
}

void tst_LocalFileDownloader::writeFailureIsReported()
{
    // /dev/full can be opened like any file, but each write to it fails as if the disk were full.
    // Systems without it skip the test.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("No /dev/full here.");
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("source")), patternBytes(1000)));

    LocalFileDownloader downloader;
    downloader.setUrl(urlOf(QStringLiteral("source")));
    downloader.setDownloadedFileName(QStringLiteral("/dev/full"));
    // Keeps the downloader from trying to delete the device node when it is destroyed.
    downloader.setAutoRemoveDownloadedFile(false);
    DownloadRecorder recorder(&downloader);
    QVERIFY(recorder.downloadAndWait());
    // A small block only reaches the disk when flushed: that failure counts too.
    QCOMPARE(recorder.events.last(), QStringLiteral("aborted"));
    // Only the start is compared, as the system's own reason follows. Unlike the messages about
    // opening, this one gives the whole target path.
    QVERIFY2(recorder.abortText.startsWith(QStringLiteral("Writing to /dev/full failed: ")),
             qPrintable(recorder.abortText));
    QVERIFY(!downloader.isDownloaded());
}

// The file claims a size of 0, so a failed read could pass for the end of an empty file, which the
// "empty" row above expects to complete. The two must be told apart, and no partial copy may be
// offered.
void tst_LocalFileDownloader::readFailureIsNoSuccess()
{
    // A plain file whose first read fails: the process's memory at address 0.
    const QString source = QStringLiteral("/proc/self/mem");
    if (!QFileInfo(source).isFile())
        QSKIP("No /proc here.");

    LocalFileDownloader downloader;
    downloader.setUrl(QUrl::fromLocalFile(source));
    DownloadRecorder recorder(&downloader);
    QVERIFY(recorder.downloadAndWait());
    QCOMPARE(recorder.events.last(), QStringLiteral("aborted"));
    QVERIFY2(recorder.abortText.startsWith(QStringLiteral("Reading from mem failed: ")),
             qPrintable(recorder.abortText));
    QVERIFY(!downloader.isDownloaded());
    QVERIFY(downloader.downloadedFileName().isEmpty());
}

void tst_LocalFileDownloader::cancelDropsTheTemporaryCopy()
{
    // 4 MiB make 128 blocks, so after the first one most of the transfer is still to come when the
    // cancel arrives.
    const QByteArray content = patternBytes(4 * 1024 * 1024);
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("big")), content));

    LocalFileDownloader downloader;
    downloader.setUrl(urlOf(QStringLiteral("big")));
    DownloadRecorder recorder(&downloader);
    QSignalSpy status(&downloader, &FileDownloader::downloadStatus);
    // Cancel right after the first block.
    connect(&downloader, QOverload<double>::of(&FileDownloader::downloadProgress), &downloader,
            [&downloader](double fraction) {
                // The report of 0.0 at the start is let through. The first block gives 1 / 128,
                // about 0.008, and triggers the cancel from inside the progress signal.
                if (fraction > 0)
                    downloader.cancelDownload();
            });
    QVERIFY(recorder.downloadAndWait());
    QCOMPARE(recorder.events.last(), QStringLiteral("canceled"));
    QCOMPARE(status.last().first().toString(), QStringLiteral("Download canceled."));
    QVERIFY(!downloader.isDownloaded());
    QVERIFY(downloader.downloadedFileName().isEmpty());

    // A canceled downloader starts again and completes.
    disconnect(&downloader, QOverload<double>::of(&FileDownloader::downloadProgress), &downloader, nullptr);
    // With the canceling lambda disconnected, this run can reach its end. A new recorder keeps its
    // events apart from those of the canceled run.
    DownloadRecorder again(&downloader);
    downloader.setAutoRemoveDownloadedFile(false);
    QVERIFY(again.downloadAndWait(30000));
    QCOMPARE(again.events.last(), QStringLiteral("completed"));
    QCOMPARE(TestSupport::fileContent(downloader.downloadedFileName()), content);
    // The hash covers the second transfer only.
    QCOMPARE(downloader.sha1Sum().toHex(), sha1Hex(content));
    QFile::remove(downloader.downloadedFileName());
}

void tst_LocalFileDownloader::completedDownloadIsNotRepeated()
{
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("source")), "once"));
    LocalFileDownloader downloader;
    downloader.setUrl(urlOf(QStringLiteral("source")));
    DownloadRecorder recorder(&downloader);
    QVERIFY(recorder.downloadAndWait());
    const QStringList events = recorder.events;

    // A second download() on a finished downloader must do nothing, neither start again nor report
    // completion once more.
    downloader.download();
    // Runs the event loop for a moment, so that signals queued by the second call would be
    // recorded before the comparison.
    QTest::qWait(50);
    QCOMPARE(recorder.events, events);
    QVERIFY(downloader.isDownloaded());
}

void tst_LocalFileDownloader::autoRemove()
{
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("source")), "data"));
    // The inner block exists for its closing brace: the destructor decides what happens to the
    // copy, so the name is saved inside and the file checked outside. The last remove() cleans up
    // when auto-removal was off and finds nothing when it was on.
    for (const bool autoRemove : { true, false }) {
        QString copy;
        {
            LocalFileDownloader downloader;
            downloader.setUrl(urlOf(QStringLiteral("source")));
            downloader.setAutoRemoveDownloadedFile(autoRemove);
            DownloadRecorder recorder(&downloader);
            QVERIFY(recorder.downloadAndWait());
            copy = downloader.downloadedFileName();
            QVERIFY(QFile::exists(copy));
        }
        QCOMPARE(QFile::exists(copy), !autoRemove);
        QFile::remove(copy);
    }
}

void tst_LocalFileDownloader::unfinishedNamedTargetIsNotRemoved()
{
    // A name set for a download that never ran is not this downloader's file.
    const QString target = path(QStringLiteral("keep.me"));
    QVERIFY(TestSupport::writeFileContent(target, "precious"));
    {
        LocalFileDownloader downloader;
        // Only the name is set and download() is never called. The unchanged content shows that
        // neither setting the name nor destroying the downloader touches the file.
        downloader.setDownloadedFileName(target);
    }
    QCOMPARE(TestSupport::fileContent(target), QByteArray("precious"));
}

void tst_LocalFileDownloader::canDownload()
{
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("there")), "x"));
    LocalFileDownloader downloader;
    downloader.setUrl(urlOf(QStringLiteral("there")));
    QVERIFY(downloader.canDownload());
    // The answer must follow the current URL, not the one asked about before. No transfer is
    // started for either.
    downloader.setUrl(urlOf(QStringLiteral("not-there")));
    QVERIFY(!downloader.canDownload());
}

QTEST_GUILESS_MAIN(tst_LocalFileDownloader)

#include "tst_localfiledownloader.moc"

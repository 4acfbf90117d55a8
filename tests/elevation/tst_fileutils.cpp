/*
 * Exercises the file helpers of the Vireo namespace against real files and against a scripted
 * in-memory device. Failures are expected as thrown Vireo::Error objects, which errorOf() turns
 * into plain strings so that a test can compare the text. Disk fixtures live under one
 * QTemporaryDir shared by the test slots, and TMPDIR is pointed into it before the first test, so
 * the temporary-name and temporary-folder tests depend on that setup. Conditions that are hard to
 * produce on a real disk are staged: a device that stalls or fails at a chosen byte, /dev/full,
 * and a Qt file engine whose remove() is refused.
 */
#include "error.h"
#include "fileutils.h"
#include "tempdirdeleter.h"

#include <QtTest>
#include <private/qabstractfileengine_p.h>
#include <private/qfsfileengine_p.h>

#include <sys/stat.h>

// A device that hands out or takes at most a few bytes per call, records the
// sizes it was asked for, and can be told to stop making progress.
class ChunkedDevice : public QIODevice
{
public:
    // With the default perCall of 3, any transfer of more than 3 bytes needs several device calls.
    // Tests that want to see the caller's own chunk sizes pass a limit larger than the data.
    explicit ChunkedDevice(const QByteArray &data = QByteArray(), qint64 perCall = 3)
        : m_data(data), m_perCall(perCall)
    {
        open(QIODevice::ReadWrite);
    }

    // Random access makes pos() and seek() meaningful. readData() depends on pos() to find its
    // place in m_data, and one test seeks straight to the end.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }

    // Source for reads and sink for writes are separate, so written bytes never show up in later
    // reads.
    QByteArray m_data;
    QByteArray m_written;
    qint64 m_perCall;
    qint64 m_stopAfter = -1; // bytes after which read and write give 0
    qint64 m_failAfter = -1; // bytes after which read and write give -1
    // Holds the size requested in each call, not the size accepted. Refused calls are listed too,
    // because the entry is made before the stuck() check.
    QList<qint64> m_writeSizes;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 done = pos();
        if (stuck(done) < 0)
            return -1;
        // Takes the smallest of the request, the per-call limit and what is left: with 10 bytes of
        // data at position 9 that is min(3, 1) = 1. The clamp to 0 matters because a negative
        // count would become a huge size_t in memcpy.
        const qint64 count = qMin(qMin(maxSize, m_perCall), qMax<qint64>(0, stuck(done) ? 0 : m_data.size() - done));
        memcpy(data, m_data.constData() + done, size_t(count));
        return count;
    }
    qint64 writeData(const char *data, qint64 maxSize) override
    {
        m_writeSizes << maxSize;
        // Progress is measured by the total in m_written over the device's whole life, so a limit
        // set between two writes also counts the bytes of the earlier one.
        const int state = stuck(m_written.size());
        if (state < 0)
            return -1;
        if (state > 0)
            return 0;
        const qint64 count = qMin(maxSize, m_perCall);
        m_written.append(data, int(count));
        return count;
    }

private:
    // Gives -1 for failure, 1 for a stall and 0 for normal work; failure wins if both limits are
    // reached. The limit is tested only at the start of a call, so one chunk may run past it: a
    // limit of 10 with 9 bytes done still lets 3 more through.
    int stuck(qint64 done) const
    {
        if (m_failAfter >= 0 && done >= m_failAfter)
            return -1;
        return (m_stopAfter >= 0 && done >= m_stopAfter) ? 1 : 0;
    }
};

// QtTest runs the private slots in declaration order, with initTestCase() first, and calls a slot
// once per row of the matching _data slot. The tests share one folder tree, so a new test needs
// path names that no other test uses.
class tst_FileUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void openFailsWithMessage_data();
    void openFailsWithMessage();

    void writeCompletesPartialWrites();
    void writeWithoutProgressFails_data();
    void writeWithoutProgressFails();
    void writeToFullDiskNamesFileAndReason_data();
    void writeToFullDiskNamesFileAndReason();
    void readCompletesPartialReads();
    void readAtEndReturnsZero();
    void readOfShortInputFails_data();
    void readOfShortInputFails();
    void copyUsesChunks();
    void copyOfShortInputWritesNoStaleBytes();

    void removeDirectoryRemovesTree();
    void removeDirectoryLeavesLinkTargets();
    void removeDirectoryOfNothing();
    void removeDirectoryReportsLeftovers();
    void removeDirectoryThreaded();
    void removeSystemGeneratedFiles();

    void temporaryFileName_data();
    void temporaryFileName();
    void exclusiveFileIsNewAndPrivate();
    void exclusiveFileFailsWithMessage();
    void temporaryDirectoryIsNew();
    void temporaryDirectoryFailure();
    void makeUniqueDirectoryRefusesBadTemplates_data();
    void makeUniqueDirectoryRefusesBadTemplates();
    void makeUniqueDirectoryMakesParents();

    void pathFromUrl_data();
    void pathFromUrl();
    void humanReadableSize_data();
    void humanReadableSize();
    void errnoText();

    void tempDirDeleter();

private:
    // Created with the test object, hence before TMPDIR is changed, and deleted with all its
    // content when the object goes.
    QTemporaryDir m_dir;
    // Only joins the names; nothing is created on disk.
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

namespace {

// Creates missing parent folders first, so tests can build a tree by naming its files. A failing
// QVERIFY here returns from this helper only; the calling test is marked failed but runs on.
void writeFile(const QString &name, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// An empty result means that nothing was thrown, so tests check for a prefix or for a non-empty
// text. Exceptions of other types pass through.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Vireo::Error &error) {
        return error.message();
    }
    return QString();
}

// A Qt message handler is a plain function pointer and cannot carry state, so the texts are
// gathered in this file-level list. It has to be cleared before each use.
QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg)
        warnings << text;
}

} // namespace

void tst_FileUtils::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Temporary names and folders of the code under test land here.
    QVERIFY(QDir().mkpath(path(QStringLiteral("tmp"))));
    // The variable applies to the whole process and is what QDir::tempPath() reads on Unix. A test
    // that changes it must put this value back.
    qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("tmp"))));
}

void tst_FileUtils::openFailsWithMessage_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("expected");
    QTest::newRow("read") << 0 << "Cannot open file shown for reading: ";
    QTest::newRow("write") << 1 << "Cannot open file shown for writing: ";
    QTest::newRow("append") << 2 << "Cannot open file shown for writing: ";
}

void tst_FileUtils::openFailsWithMessage()
{
    QFETCH(int, which);
    QFETCH(QString, expected);
    // The parent folder does not exist, which makes all three ways of opening fail even for root,
    // where a permission-based case would not.
    QFile file(path(QStringLiteral("no/such/folder/file")));
    const QString message = errorOf([&] {
        if (which == 0)
            Vireo::openForRead(&file, QStringLiteral("shown"));
        else if (which == 1)
            Vireo::openForWrite(&file, QStringLiteral("shown"));
        else
            Vireo::openForAppend(&file, QStringLiteral("shown"));
    });
    QVERIFY2(message.startsWith(expected), qPrintable(message));
    // The prefix ends in a colon; a longer message shows that a reason follows it.
    QVERIFY(message.size() > expected.size());

    QFile good(path(QStringLiteral("good")));
    Vireo::openForWrite(&good, QStringLiteral("good"));
    // Compares for equality, so an additional flag in the open mode would fail here too.
    QCOMPARE(good.openMode(), QIODevice::WriteOnly);
}

void tst_FileUtils::writeCompletesPartialWrites()
{
    ChunkedDevice device;
    QCOMPARE(Vireo::blockingWrite(&device, "abcdefgh", 8), qint64(8));
    QCOMPARE(device.m_written, QByteArray("abcdefgh"));
    // Each round offers all that is still missing: 8, then 8 - 3 = 5, then 5 - 3 = 2.
    QCOMPARE(device.m_writeSizes, QList<qint64>({8, 5, 2}));
    QCOMPARE(Vireo::blockingWrite(&device, "x", 0), qint64(0));
    // A count of zero or less is handed back unchanged and is not an error.
    QCOMPARE(Vireo::blockingWrite(&device, "x", -4), qint64(-4));
}

void tst_FileUtils::writeWithoutProgressFails_data()
{
    QTest::addColumn<bool>("failing");
    QTest::newRow("device takes nothing") << false;
    QTest::newRow("device fails") << true;
}

void tst_FileUtils::writeWithoutProgressFails()
{
    QFETCH(bool, failing);
    ChunkedDevice device;
    // The count is of everything written, not only of the failing piece.
    QCOMPARE(Vireo::blockingWrite(&device, "0123", 4), qint64(4));
    (failing ? device.m_failAfter : device.m_stopAfter) = 10;
    // After the first 4 bytes the device takes 3 and 3 more, which brings it to exactly 10, and
    // then stops. The message must say 10, although only 6 bytes of this call got through.
    const QString message = errorOf([&] { Vireo::blockingWrite(&device, "abcdefghij", 10); });
    QVERIFY2(message.startsWith(QLatin1String("Write failed after 10 bytes: ")), qPrintable(message));
}

void tst_FileUtils::writeToFullDiskNamesFileAndReason_data()
{
    QTest::addColumn<bool>("buffered");
    QTest::newRow("unbuffered") << false;
    QTest::newRow("buffered") << true;
}

// /dev/full answers every write with ENOSPC, as a full disk does.
void tst_FileUtils::writeToFullDiskNamesFileAndReason()
{
    QFETCH(bool, buffered);
    QFile full(QStringLiteral("/dev/full"));
    // The empty OpenMode() gives both branches of the conditional a flags type, and leaves the
    // file with QFile's normal write buffer.
    if (!full.open(QIODevice::WriteOnly | (buffered ? QIODevice::OpenMode() : QIODevice::Unbuffered)))
        QSKIP("no /dev/full here");
    // More than a buffer holds, so that the buffered form writes through too.
    const QByteArray data(1 << 20, 'x');
    const QString message = errorOf([&] { Vireo::blockingWrite(&full, data.constData(), data.size()); });
    // The whole text is compared: a QFile is named in the message, unlike the nameless
    // ChunkedDevice, and the reason must be the one for ENOSPC, not a generic text.
    QCOMPARE(message, QStringLiteral("Write to /dev/full failed after 0 bytes: %1").arg(Vireo::errnoToQString(ENOSPC)));
}

void tst_FileUtils::readCompletesPartialReads()
{
    ChunkedDevice device("0123456789");
    char buffer[8] = {};
    // The device yields at most 3 bytes per call, so 8 bytes cannot arrive in fewer than three
    // rounds.
    QCOMPARE(Vireo::blockingRead(&device, buffer, 8), qint64(8));
    QCOMPARE(QByteArray(buffer, 8), QByteArray("01234567"));
}

void tst_FileUtils::readAtEndReturnsZero()
{
    ChunkedDevice device("ab");
    QVERIFY(device.seek(2));
    char buffer[4] = {'k', 'e', 'e', 'p'};
    // A read that starts at the end is a normal result of 0 and leaves the buffer alone. Only
    // input that ends after part of the request was delivered throws, as the next test shows.
    QCOMPARE(Vireo::blockingRead(&device, buffer, 4), qint64(0));
    QCOMPARE(QByteArray(buffer, 4), QByteArray("keep"));
}

void tst_FileUtils::readOfShortInputFails_data()
{
    QTest::addColumn<bool>("failing");
    QTest::newRow("input ends early") << false;
    QTest::newRow("input fails") << true;
}

void tst_FileUtils::readOfShortInputFails()
{
    QFETCH(bool, failing);
    ChunkedDevice device("0123456789");
    // The limit is a multiple of the 3-byte step, so the failure comes after exactly 6 bytes.
    // Without it the input gives 3, 3, 3 and 1, and then runs dry at 10.
    if (failing)
        device.m_failAfter = 6;
    char buffer[20];
    const QString expected = failing ? QStringLiteral("Read failed after 6 bytes: ")
                                     : QStringLiteral("Read failed after 10 bytes: ");
    const QString message = errorOf([&] { Vireo::blockingRead(&device, buffer, 20); });
    QVERIFY2(message.startsWith(expected), qPrintable(message));
}

void tst_FileUtils::copyUsesChunks()
{
    QByteArray data(10000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    // A per-call limit above the data size keeps the devices from splitting anything, so the
    // recorded sizes are those chosen by the copy itself.
    ChunkedDevice in(data, 100000);
    ChunkedDevice out(QByteArray(), 100000);
    QCOMPARE(Vireo::blockingCopy(&in, &out, 10000), qint64(10000));
    QCOMPARE(out.m_written, data);
    // Two full chunks and the rest: 10000 - 2 * 4096 = 1808.
    QCOMPARE(out.m_writeSizes, QList<qint64>({4096, 4096, 1808}));
}

void tst_FileUtils::copyOfShortInputWritesNoStaleBytes()
{
    const QByteArray data(5000, 'd');
    QFile in(path(QStringLiteral("short-input")));
    writeFile(in.fileName(), data);
    QVERIFY(in.open(QIODevice::ReadOnly));
    ChunkedDevice out(QByteArray(), 100000);

    const QString message = errorOf([&] { Vireo::blockingCopy(&in, &out, 10000); });
    QVERIFY2(message.startsWith(QLatin1String("Read failed after ")), qPrintable(message));
    // The first chunk of 4096 is complete and gets written. The second finds only 904 of its
    // bytes, and the read throws before anything of that chunk reaches the output.
    QCOMPARE(out.m_written, data.left(4096));

    // Already at the end: the copy fails at once instead of writing a stale buffer.
    ChunkedDevice empty;
    ChunkedDevice out2;
    // blockingRead() reports 0 at the end without throwing, so the copy has to treat that 0 as a
    // failure of its own.
    QVERIFY(!errorOf([&] { Vireo::blockingCopy(&empty, &out2, 10); }).isEmpty());
    QCOMPARE(out2.m_written, QByteArray());
}

void tst_FileUtils::removeDirectoryRemovesTree()
{
    const QString root = path(QStringLiteral("tree"));
    writeFile(root + QStringLiteral("/a.txt"));
    // QDir listings leave out hidden entries unless asked for them; one that is missed would keep
    // its folder from being removed.
    writeFile(root + QStringLiteral("/.hidden"));
    writeFile(root + QStringLiteral("/sub/b.txt"));
    writeFile(root + QStringLiteral("/sub/.deep/c.txt"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/empty/inner")));
    // The second argument is the link and the first its missing target. QFileInfo::exists()
    // follows links and says false here, so a removal relying on it would skip the link and leave
    // the folder non-empty.
    QVERIFY(QFile::link(root + QStringLiteral("/nowhere"), root + QStringLiteral("/sub/broken-link")));

    Vireo::removeDirectory(root);
    QVERIFY(!QFileInfo::exists(root));
}

void tst_FileUtils::removeDirectoryLeavesLinkTargets()
{
    const QString outside = path(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/keep.txt"));
    const QString root = path(QStringLiteral("linking"));
    QVERIFY(QDir().mkpath(root));
    // Descending into this link would delete keep.txt outside the tree. The link itself has to go,
    // its target has to stay.
    QVERIFY(QFile::link(outside, root + QStringLiteral("/folder-link")));
    QVERIFY(QFile::link(outside + QStringLiteral("/keep.txt"), root + QStringLiteral("/file-link")));

    Vireo::removeDirectory(root);
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
}

void tst_FileUtils::removeDirectoryOfNothing()
{
    // The test passes if none of these calls throws. The empty path is a case of its own because
    // QDir takes an empty path as the current directory.
    Vireo::removeDirectory(QString());
    Vireo::removeDirectory(path(QStringLiteral("never-made")));
    Vireo::removeDirectoryThreaded(path(QStringLiteral("never-made")));
}

namespace {

// A file the system will not let go, as root too.
class StuckFileEngine : public QFSFileEngine
{
public:
    using QFSFileEngine::QFSFileEngine;
    // Reports failure without touching the disk, so the result does not depend on the permissions
    // of the user running the test.
    bool remove() override { return false; }
};

// Constructing a handler registers it with Qt for the whole process and destroying it removes it
// again, so the effect lasts as long as the object lives.
class StuckFileHandler : public QAbstractFileEngineHandler
{
public:
    QAbstractFileEngine *create(const QString &fileName) const override
    {
        // Returning nullptr lets Qt go on to its usual engine, so only the one path with this
        // ending is affected.
        return fileName.endsWith(QLatin1String("/sub/stuck")) ? new StuckFileEngine(fileName) : nullptr;
    }
};

} // namespace

void tst_FileUtils::removeDirectoryReportsLeftovers()
{
    // A file that cannot be removed stays, and with it its folders; pipes,
    // sockets and dangling links go like files.
    const QString root = path(QStringLiteral("stuck"));
    writeFile(root + QStringLiteral("/other/x.txt"));
    writeFile(root + QStringLiteral("/top.txt"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/sub")));
    writeFile(root + QStringLiteral("/sub/stuck"));
    QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/other/fifo")).constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("missing"), root + QStringLiteral("/other/dangling")));
    // Declared after the fixture is written, so the files are created through the normal engine.
    // It stays in force to the end of the test, including the threaded call.
    StuckFileHandler handler;

    // With false as the second argument a failure is thrown; with true, further down, failures
    // become warnings and the removal carries on.
    const QString message = errorOf([&] { Vireo::removeDirectory(root, false); });
    QVERIFY2(message.startsWith(QLatin1String("Could not remove file ")), qPrintable(message));
    QVERIFY(message.contains(QLatin1String("/sub/stuck")));

    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    Vireo::removeDirectory(root, true);
    // Restored before the checks, because a failing QCOMPARE returns at once and would leave the
    // collecting handler installed for later tests.
    qInstallMessageHandler(previous);

    // One file and the two folders above it. The order shows that content is handled before its
    // folder: sub/stuck, then sub, which is not empty because of it, then the root.
    QCOMPARE(warnings.size(), 3);
    QVERIFY(warnings.at(0).startsWith(QLatin1String("Could not remove file ") + root + QLatin1String("/sub/stuck")));
    QVERIFY(warnings.at(1).startsWith(QLatin1String("Could not remove folder ") + root + QLatin1String("/sub: ")));
    QVERIFY(warnings.at(2).startsWith(QLatin1String("Could not remove folder ") + root + QLatin1String(": ")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/other")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/top.txt")));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/sub/stuck")));

    // Works on what the previous call left behind, and shows that the threaded form also delivers
    // the error to its caller as an exception.
    const QString threaded = errorOf([&] { Vireo::removeDirectoryThreaded(root, false); });
    QVERIFY2(threaded.startsWith(QLatin1String("Could not remove file ")), qPrintable(threaded));
}

void tst_FileUtils::removeDirectoryThreaded()
{
    const QString root = path(QStringLiteral("threaded"));
    writeFile(root + QStringLiteral("/a/b/c.txt"));
    bool eventHandled = false;
    // A zero timer fires only once an event loop runs. The flag therefore proves that events are
    // processed while the call waits for the removal.
    QTimer::singleShot(0, this, [&] { eventHandled = true; });
    Vireo::removeDirectoryThreaded(root);
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(eventHandled);
}

void tst_FileUtils::removeSystemGeneratedFiles()
{
    const QString folder = path(QStringLiteral("thumbs"));
    writeFile(folder + QStringLiteral("/Thumbs.db"));
    // Shares the ending of Thumbs.db, so it would be lost if files were matched by extension.
    writeFile(folder + QStringLiteral("/keep.db"));
    Vireo::removeSystemGeneratedFiles(folder);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"keep.db"});
    Vireo::removeSystemGeneratedFiles(folder); // already gone: no error
    Vireo::removeSystemGeneratedFiles(QString());
}

void tst_FileUtils::temporaryFileName_data()
{
    QTest::addColumn<bool>("withTemplate");
    QTest::newRow("template") << true;
    QTest::newRow("empty template") << false;
}

void tst_FileUtils::temporaryFileName()
{
    QFETCH(bool, withTemplate);
    const QString templ = withTemplate ? path(QStringLiteral("setup")) : QString();
    const QString first = Vireo::generateTemporaryFileName(templ);
    const QString second = Vireo::generateTemporaryFileName(templ);
    QVERIFY(!QFileInfo::exists(first));
    // Neither name has been created as a file, so a check for existing files alone could not make
    // them differ.
    QVERIFY(first != second);
    if (withTemplate) {
        // The template is a full path and may hold characters special to a regular expression,
        // hence the escaping. An accepted name looks like setup.tmp.aB3x9.1.
        const QRegularExpression form(QRegularExpression::escape(templ)
                                      + QStringLiteral("\\.tmp\\.[a-zA-Z0-9]{5}\\.[0-9]+"));
        // match() also accepts a hit inside a longer text; comparing the captured length with the
        // full length rules out extra characters at either end.
        QVERIFY2(form.match(first).hasMatch() && form.match(first).capturedLength() == first.size(),
                 qPrintable(first));
    } else {
        // An empty template falls back to the temporary folder that initTestCase() set through
        // TMPDIR.
        QVERIFY(first.startsWith(path(QStringLiteral("tmp/"))));
    }
}

void tst_FileUtils::exclusiveFileIsNewAndPrivate()
{
    const QString folder = path(QStringLiteral("exclusive"));
    QVERIFY(QDir().mkpath(folder));
    auto first = Vireo::createExclusiveFile(folder, QStringLiteral("readme.txt.part."));
    auto second = Vireo::createExclusiveFile(folder, QStringLiteral("readme.txt.part."),
        QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QVERIFY(first->isOpen() && second->isOpen());
    QVERIFY(first->fileName() != second->fileName());
    QCOMPARE(QFileInfo(first->fileName()).absolutePath(), folder);
    QVERIFY(QFileInfo(first->fileName()).fileName().startsWith(QLatin1String("readme.txt.part.")));
    // The mask keeps the owner, group and other bits of QFile::Permissions and drops the user bits
    // (0x0700), which describe the current user's access and would spoil the comparison. Without
    // explicit permissions only the owner may read and write.
    QCOMPARE(QFileInfo(first->fileName()).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFileInfo(second->fileName()).permissions() & 0x7077,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QCOMPARE(first->write("data"), qint64(4));
    // Written data may still sit in QFile's buffer; the size on disk is reliable only after the
    // flush.
    QVERIFY(first->flush());
    QCOMPARE(QFileInfo(first->fileName()).size(), qint64(4));
}

void tst_FileUtils::exclusiveFileFailsWithMessage()
{
    // The missing folder is not created on the caller's behalf, in contrast to
    // makeUniqueDirectory() below.
    const QString missing = path(QStringLiteral("no/such/folder"));
    const QString message = errorOf([&] { Vireo::createExclusiveFile(missing, QStringLiteral("x.")); });
    QVERIFY2(message.startsWith(QLatin1String("Could not create a file in ") + missing), qPrintable(message));
}

void tst_FileUtils::temporaryDirectoryIsNew()
{
    const QString first = Vireo::createTemporaryDirectory(QStringLiteral("remoterepo-"));
    const QString second = Vireo::createTemporaryDirectory(QStringLiteral("remoterepo-"));
    QVERIFY(first != second);
    QVERIFY(QFileInfo(first).isDir());
    QCOMPARE(QFileInfo(first).absolutePath(), path(QStringLiteral("tmp")));
    QVERIFY(QFileInfo(first).fileName().startsWith(QLatin1String("remoterepo-")));
    // The prefix has 11 characters and a unique part of 6 follows: 11 + 6 = 17.
    QCOMPARE(QFileInfo(first).fileName().size(), 17);
}

void tst_FileUtils::temporaryDirectoryFailure()
{
    writeFile(path(QStringLiteral("plain-file")));
    // No folder can be created beneath a plain file, whatever rights the user has.
    qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("plain-file"))));
    const QString message = errorOf([] { Vireo::createTemporaryDirectory(QStringLiteral("x")); });
    // Put back before the check, since a failing QVERIFY2 returns early and later tests would
    // inherit the unusable folder.
    qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("tmp"))));
    QVERIFY2(message.startsWith(QLatin1String("Could not create temporary directory at ")), qPrintable(message));
}

void tst_FileUtils::makeUniqueDirectoryRefusesBadTemplates_data()
{
    QTest::addColumn<QString>("name");
    // Five X are one short of the six that the accepted template further down ends with.
    QTest::newRow("too short") << "XXXXX";
    QTest::newRow("not all X") << "dirXXXXYX";
    QTest::newRow("lower case") << "dirxxxxxx";
}

void tst_FileUtils::makeUniqueDirectoryRefusesBadTemplates()
{
    QFETCH(QString, name);
    const QString folder = path(QStringLiteral("bad-templates"));
    QVERIFY(QDir().mkpath(folder));
    QByteArray templ = QFile::encodeName(folder + QLatin1Char('/') + name);
    // QByteArray shares its data until it is modified; the non-const data() call below detaches
    // templ, so this copy keeps the original bytes for the comparison.
    const QByteArray before = templ;
    QCOMPARE(Vireo::makeUniqueDirectory(templ.data()), static_cast<char *>(nullptr));
    QCOMPARE(templ, before);
    QVERIFY(QDir(folder).isEmpty());
}

void tst_FileUtils::makeUniqueDirectoryMakesParents()
{
    // Neither p nor p/q exists yet. The buffer has to be writable, because the unique name is
    // written over the X characters in place and the returned pointer is the one passed in.
    QByteArray templ = QFile::encodeName(path(QStringLiteral("p/q/dirXXXXXX")));
    char *result = Vireo::makeUniqueDirectory(templ.data());
    QCOMPARE(result, templ.data());
    QVERIFY(!templ.endsWith("XXXXXX"));
    QVERIFY(QFileInfo(QFile::decodeName(templ)).isDir());
}

void tst_FileUtils::pathFromUrl_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("path");
    // The scheme is replaced by the colon that begins a Qt resource path, and such a URL does not
    // count as local.
    QTest::newRow("resource") << QUrl(QStringLiteral("resource:/x/y")) << false << ":/x/y";
    QTest::newRow("file") << QUrl(QStringLiteral("file:///opt/a")) << true << "/opt/a";
    QTest::newRow("FILE any case") << QUrl(QStringLiteral("FILE:///opt/a")) << true << "/opt/a";
    // Counts as local and still gives an empty path, so a true result of isLocalFileUrl() does not
    // promise a usable path.
    QTest::newRow("no scheme") << QUrl(QStringLiteral("relative/p")) << true << "";
    QTest::newRow("http") << QUrl(QStringLiteral("http://host/repo")) << false << "http://host/repo";
}

void tst_FileUtils::pathFromUrl()
{
    QFETCH(QUrl, url);
    QFETCH(bool, local);
    // Hides the path() helper of the class within this function.
    QFETCH(QString, path);
    QCOMPARE(Vireo::isLocalFileUrl(url), local);
    QCOMPARE(Vireo::pathFromUrl(url), path);
}

void tst_FileUtils::humanReadableSize_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << 2 << "0.00 bytes";
    // The last value below the step to the next unit; the precision applies to plain bytes as
    // well.
    QTest::newRow("1023") << qint64(1023) << 2 << "1023.00 bytes";
    // 1536 / 1024 = 1.5, shown with two decimals.
    QTest::newRow("1536") << qint64(1536) << 2 << "1.50 KiB";
    QTest::newRow("MiB") << qint64(1048576) << 1 << "1.0 MiB";
    // 2^63 - 1 divided by 2^60 is just under 8 and rounds up to 8 when no decimals are asked for.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << 0 << "8 EiB";
}

void tst_FileUtils::humanReadableSize()
{
    QFETCH(qint64, size);
    QFETCH(int, precision);
    QFETCH(QString, text);
    QCOMPARE(Vireo::humanReadableSize(size, precision), text);
}

void tst_FileUtils::errnoText()
{
    QCOMPARE(Vireo::errnoToQString(ENOENT), QStringLiteral("No such file or directory"));
}

void tst_FileUtils::tempDirDeleter()
{
    const QString kept = path(QStringLiteral("deleter/kept"));
    const QString released = path(QStringLiteral("deleter/released"));
    const QString handed = path(QStringLiteral("deleter/handed"));
    const QString deleted = path(QStringLiteral("deleter/deleted"));
    // Each folder gets a file, so that deleting one means removing its content as well.
    for (const QString &folder : {kept, released, handed, deleted})
        writeFile(folder + QStringLiteral("/f"));

    // Lives outside the inner block, so the folder handed to it outlasts the first deleter.
    Vireo::TempDirDeleter other;
    {
        Vireo::TempDirDeleter deleter(QStringList{kept, released, handed});
        deleter.add(deleted);
        deleter.releaseAndDelete(deleted);
        QVERIFY(!QFileInfo::exists(deleted));
        // This is the parent of all the test folders and was never added. Deleting it would take
        // the others along.
        deleter.releaseAndDelete(path(QStringLiteral("deleter")));
        QVERIFY(QFileInfo::exists(kept)); // not one of its folders: untouched
        // Released folders are forgotten without being deleted, so the end of the block must leave
        // this one on disk.
        deleter.release(released);
        deleter.handOver(other, handed);
        QCOMPARE(deleter.paths(), QStringList{kept});
    }
    // Leaving the block destroyed the deleter, which removes what it still owned: only kept.
    QVERIFY(!QFileInfo::exists(kept));
    QVERIFY(QFileInfo::exists(released));
    QVERIFY(QFileInfo::exists(handed));
    other.releaseAndDeleteAll();
    QVERIFY(!QFileInfo::exists(handed));
}

// Creates a QCoreApplication without GUI support; the timer in removeDirectoryThreaded() needs an
// application object for its events.
QTEST_GUILESS_MAIN(tst_FileUtils)
#include "tst_fileutils.moc"

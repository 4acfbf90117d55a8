/*
 * Checks how a component index is read from a file and how the archives it yields behave as
 * read-only devices. Well-formed input comes from the content builder, while damaged input is
 * assembled byte by byte so that single counts and ranges can be made wrong. Archives come in
 * three kinds here: a segment of a shared open file, a file given by path, and a folder that is
 * packed on demand. Several tests use threads, because segments share one file and its position.
 * Each test writes its own files into one temporary folder.
 */
#include "binaryarchive.h"
#include "binarycontentbuilder.h"
#include "binaryformat.h"
#include "componentindex.h"
#include "error.h"
#include "lib7z_facade.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <limits>

#include <atomic>
#include <thread>
#include <vector>

using VireoCreator::Archive;
using VireoCreator::Component;
using VireoCreator::ComponentIndex;

namespace {

using ArchiveList = QList<BinaryContentBuilder::ArchiveData>;

// The byte at i is seed + (i % 251), so the pattern repeats every 251 bytes, a length that does
// not line up with power-of-two buffers. Two seeds such as 'a' and 'k' differ at every index, so
// bytes taken from the wrong archive show up.
QByteArray pattern(char seed, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i % 251);
    return data;
}

} // namespace

// The small helpers declared below the slots create the files. A test calls installerFile and then
// readIndex for real content, or indexFile for hand-made bytes.
class tst_ComponentIndex : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readsIndexOfContent();
    void laterEntryOfSameNameWins();
    void emptyIndexReadsBothCounts();
    void unknownNamesGiveEmptyResults();
    void archiveListOutsideFileIsAnError();
    void archiveRangeOutsideFileIsAnError_data();
    void archiveRangeOutsideFileIsAnError();
    void sharedArchiveListsCannotMultiplyArchives();

    void segmentReadsExactlyItsBytes();
    void segmentOpensOnlyForReading_data();
    void segmentOpensOnlyForReading();
    void twoThreadsReadTwoSegments();
    void oneArchiveOpensOnceAcrossThreads();
    void pathArchive();
    void pathArchiveErrors();
    void directoryArchiveIsPackedWhenNeeded();

private:
    // Writes the builder's content behind a prefix and opens it as the
    // installer file the archives share.
    QSharedPointer<QFile> installerFile(const BinaryContentBuilder &builder, qint64 *dataBlockStart);
    // Expects the file to be open and to end with the content's trailer. The file's position is
    // moved.
    ComponentIndex readIndex(const QSharedPointer<QFile> &file, qint64 dataBlockStart);
    // A file holding only the given index bytes, positioned at their start.
    QSharedPointer<QFile> indexFile(const QString &name, const QByteArray &data);

    QTemporaryDir m_dir;
    // Makes file names unique within the shared folder, since several tests and table rows create
    // files of the same kind.
    int m_counter = 0;
};

void tst_ComponentIndex::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QSharedPointer<QFile> tst_ComponentIndex::installerFile(const BinaryContentBuilder &builder, qint64 *dataBlockStart)
{
    // The prefix is 123 bytes long, so dataBlockStart comes out as 123. Code that forgets to add
    // it to a stored offset reads from the wrong place.
    auto file = QSharedPointer<QFile>::create(m_dir.path() + QStringLiteral("/installer%1").arg(++m_counter));
    file->open(QIODevice::ReadWrite);
    file->write(QByteArray(123, 'p'));
    *dataBlockStart = file->pos();
    builder.writeTo(file.data());
    // Closing flushes the buffered content. The file is then reopened for reading only, which is
    // the state the archives get it in.
    file->close();
    file->open(QIODevice::ReadOnly);
    return file;
}

// Finds the index from the end of the file: 48 bytes of trailer and 16 of range put the range at
// size - 64. Only its first number, the start, is needed.
ComponentIndex tst_ComponentIndex::readIndex(const QSharedPointer<QFile> &file, qint64 dataBlockStart)
{
    // The index range is the 16 bytes in front of the trailer (no resources).
    file->seek(file->size() - 48 - 16);
    const qint64 start = Vireo::retrieveInt64(file.data());
    // The stored start counts from the data block, not from the file. With a data block at 123 and
    // a start of 40, the index is at 163. ComponentIndex::read begins at the current position, so
    // this seek has to come first.
    file->seek(dataBlockStart + start);
    return ComponentIndex::read(file, dataBlockStart);
}

// Returns a null pointer if the file cannot be opened, written in full or rewound, so callers
// check the result before they use it. On success the file stays open and stands at byte 0, where
// the index begins.
QSharedPointer<QFile> tst_ComponentIndex::indexFile(const QString &name, const QByteArray &data)
{
    auto file = QSharedPointer<QFile>::create(m_dir.path() + QLatin1Char('/') + name);
    if (!file->open(QIODevice::ReadWrite) || file->write(data) != data.size() || !file->seek(0))
        return QSharedPointer<QFile>();
    return file;
}

void tst_ComponentIndex::readsIndexOfContent()
{
    BinaryContentBuilder builder;
    builder.addComponent("a", ArchiveList() << BinaryContentBuilder::ArchiveData{ "1.7z", "one" }
                                            << BinaryContentBuilder::ArchiveData{ "2.7z", "second" });
    // A component without archives is still an entry of the index and has to be found by name,
    // with an empty list.
    builder.addComponent("b", ArchiveList());
    qint64 base = 0;
    const QSharedPointer<QFile> file = installerFile(builder, &base);
    const ComponentIndex index = readIndex(file, base);

    QCOMPARE(index.componentCount(), 2);
    const Component a = index.componentByName("a");
    QCOMPARE(a.name(), QByteArray("a"));
    QCOMPARE(a.archives().size(), 2);
    QCOMPARE(a.archives().at(0)->name(), QByteArray("1.7z"));
    QCOMPARE(a.archives().at(1)->name(), QByteArray("2.7z"));
    QCOMPARE(a.archiveByName("2.7z")->size(), qint64(6));
    QVERIFY(index.componentByName("b").archives().isEmpty());
}

// The later entry replaces the earlier one as a whole. The archives are not merged, so early.7z is
// gone and only one component is counted.
void tst_ComponentIndex::laterEntryOfSameNameWins()
{
    BinaryContentBuilder builder;
    builder.addComponent("same", ArchiveList() << BinaryContentBuilder::ArchiveData{ "early.7z", "e" });
    builder.addComponent("same", ArchiveList() << BinaryContentBuilder::ArchiveData{ "late.7z", "l" });
    qint64 base = 0;
    const QSharedPointer<QFile> file = installerFile(builder, &base);
    const ComponentIndex index = readIndex(file, base);
    QCOMPARE(index.componentCount(), 1);
    QVERIFY(index.componentByName("same").archiveByName("late.7z"));
    QVERIFY(!index.componentByName("same").archiveByName("early.7z"));
}

// An index carries its count twice, before and after the entries. With no entries that is two
// 8-byte numbers, and leaving out the second would stop the file 8 bytes short of the expected
// position.
void tst_ComponentIndex::emptyIndexReadsBothCounts()
{
    qint64 base = 0;
    const QSharedPointer<QFile> file = installerFile(BinaryContentBuilder(), &base);
    const ComponentIndex index = readIndex(file, base);
    QCOMPARE(index.componentCount(), 0);
    // Both counts read: the file now stands at the index range.
    QCOMPARE(file->pos(), file->size() - 48 - 16);
}

// A miss is no error: an unknown component comes back with an empty name and no archives, an
// unknown archive as a null pointer. Callers must test for these before going on.
void tst_ComponentIndex::unknownNamesGiveEmptyResults()
{
    ComponentIndex index;
    Component component;
    component.setName("known");
    index.insertComponent(component);
    QVERIFY(index.componentByName("unknown").name().isEmpty());
    QVERIFY(index.componentByName("unknown").archives().isEmpty());
    QVERIFY(!index.componentByName("known").archiveByName("missing.7z"));
    index.removeComponent("known");
    QCOMPARE(index.componentCount(), 0);
}

// QFile::seek accepts positions beyond the end of a file, so a successful seek alone does not
// prove that the list is there. The whole file is 41 bytes long, while the list is said to start
// at 1073741824.
void tst_ComponentIndex::archiveListOutsideFileIsAnError()
{
    // One index entry whose archive list lies far beyond the end of the file.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    Vireo::appendInt64(&buffer, 1);
    Vireo::appendByteArray(&buffer, "c");
    Vireo::appendInt64Range(&buffer, Vireo::Range::fromStartAndLength(1 << 30, 24));
    Vireo::appendInt64(&buffer, 1);
    buffer.close();

    const QSharedPointer<QFile> file = indexFile(QStringLiteral("badlist"), data);
    QVERIFY(file);
    try {
        ComponentIndex::read(file, 0);
        // Reached only if no error was thrown. QFAIL records the failure and returns from the
        // test.
        QFAIL("an archive list outside the file was read");
    } catch (const Vireo::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Could not seek to the archive list of component c."));
    }
}

// The ranges are tried against a file of 100 bytes whose data block starts at 0. The rows with a
// negative number have an end below the file's size, so checking the end alone would let them
// through.
void tst_ComponentIndex::archiveRangeOutsideFileIsAnError_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("valid");

    QTest::newRow("inside") << qint64(0) << qint64(8) << true;
    QTest::newRow("negative length") << qint64(0) << qint64(-500) << false;
    QTest::newRow("negative start") << qint64(-8) << qint64(8) << false;
    QTest::newRow("past the end") << qint64(0) << qint64(1 << 20) << false;
    // No byte would be read here, yet a start outside the file is refused even with a length of 0.
    QTest::newRow("start past the end") << qint64(1 << 20) << qint64(0) << false;
    // The largest 64-bit number plus 2 does not fit. A wrapped sum would be negative and look
    // smaller than the file, so the range must be checked without relying on that sum.
    QTest::newRow("sum wraps around") << std::numeric_limits<qint64>::max() << qint64(2) << false;
}

// Only the start and length of the one archive change from row to row. Everything around them is
// valid, so an error can come from that range alone.
void tst_ComponentIndex::archiveRangeOutsideFileIsAnError()
{
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QFETCH(bool, valid);

    // The index, then the component's archive list at byte 64.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    Vireo::appendInt64(&buffer, 1);
    Vireo::appendByteArray(&buffer, "c");
    Vireo::appendInt64Range(&buffer, Vireo::Range::fromStartAndLength(64, 48));
    Vireo::appendInt64(&buffer, 1);
    // The index takes 41 bytes: 8 for the count, 9 for the name with its length, 16 for the range
    // and 8 for the second count. The 23 zero bytes added here bring the list to byte 64, as the
    // range above says.
    buffer.write(QByteArray(64 - int(buffer.pos()), '\0'));
    Vireo::appendInt64(&buffer, 1);
    Vireo::appendByteArray(&buffer, "a.7z");
    // Start and length are written as two plain numbers, the same 16 bytes a range takes, so no
    // Range object has to hold the impossible values.
    Vireo::appendInt64(&buffer, start);
    Vireo::appendInt64(&buffer, length);
    buffer.close();

    const QSharedPointer<QFile> file = indexFile(QStringLiteral("badrange%1").arg(++m_counter), data);
    QVERIFY(file);
    try {
        const ComponentIndex index = ComponentIndex::read(file, 0);
        // Getting this far without an exception is right only for the valid row. The handler below
        // makes the opposite check for the others.
        QVERIFY2(valid, "a range outside the file was read");
        QCOMPARE(index.componentByName("c").archiveByName("a.7z")->size(), length);
    } catch (const Vireo::Error &error) {
        QVERIFY2(!valid, qPrintable(error.message()));
        QCOMPARE(error.message(), QStringLiteral("The archive a.7z of component c lies outside the file."));
    }
}

void tst_ComponentIndex::sharedArchiveListsCannotMultiplyArchives()
{
    // 400 components all naming one list of 400 archives: a 21 KB file that
    // would make 160000 archive devices. Each archive needs its own 24 bytes
    // of list in a real index, so the total is bounded by the file's size.
    const int count = 400;
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The count goes in front of the entries and again behind them, as the reader expects. A
    // mismatch there could fail the read for a reason this test is not about.
    Vireo::appendInt64(&buffer, count);
    for (int i = 0; i < count; ++i) {
        Vireo::appendByteArray(&buffer, QByteArray::number(i));
        Vireo::appendInt64Range(&buffer, Vireo::Range::fromStartAndLength(0, 0)); // start set below
    }
    Vireo::appendInt64(&buffer, count);
    // Known only once all entries are written, because the names differ in length. With names "0"
    // to "399" it is 10706, and the complete data has 20714 bytes. At 24 bytes for each archive
    // that leaves room for at most 863, far below the 160000 asked for.
    const qint64 listStart = buffer.pos();
    Vireo::appendInt64(&buffer, count);
    for (int i = 0; i < count; ++i) {
        Vireo::appendByteArray(&buffer, "a");
        Vireo::appendInt64Range(&buffer, Vireo::Range::fromStartAndLength(0, 1));
    }
    buffer.close();
    // Point every index entry at the one list.
    QBuffer patch(&data);
    patch.open(QIODevice::ReadWrite);
    // Begins behind the leading 8-byte count, at the first index entry.
    qint64 entry = sizeof(qint64);
    for (int i = 0; i < count; ++i) {
        // Steps over the name's 8-byte length and its digits to reach the start field. For name
        // "0" that is 8 + 9 = 17. The step of 16 bytes below then passes the range, and the next
        // entry begins at 33.
        entry += sizeof(qint64) + QByteArray::number(i).size();
        patch.seek(entry);
        // Overwrites the start only, and the length behind it keeps the 0 written earlier.
        Vireo::appendInt64(&patch, listStart);
        entry += 2 * sizeof(qint64);
    }
    patch.close();

    const QSharedPointer<QFile> file = indexFile(QStringLiteral("sharedlists"), data);
    QVERIFY(file);
    try {
        const ComponentIndex index = ComponentIndex::read(file, 0);
        // Counted only for the failure message, which shows how far the archives outgrew the file.
        int archives = 0;
        for (const Component &component : index.components())
            archives += component.archives().size();
        QFAIL(qPrintable(QStringLiteral("%1 archives read from %2 bytes").arg(archives).arg(data.size())));
    } catch (const Vireo::Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("invalid count")), qPrintable(error.message()));
    }
}

// The archive lies between two neighbours with other bytes, so a range that is off by one or too
// long brings in an 'x' or a 'y'. The shared file's position must be the same after each use,
// since other users of the file may depend on it.
void tst_ComponentIndex::segmentReadsExactlyItsBytes()
{
    const QByteArray payload = pattern('a', 70000);
    BinaryContentBuilder builder;
    builder.addComponent("c", ArchiveList() << BinaryContentBuilder::ArchiveData{ "before.7z", "xx" }
                                            << BinaryContentBuilder::ArchiveData{ "big.7z", payload }
                                            << BinaryContentBuilder::ArchiveData{ "after.7z", "yy" });
    qint64 base = 0;
    const QSharedPointer<QFile> file = installerFile(builder, &base);
    const QSharedPointer<Archive> archive = readIndex(file, base).componentByName("c").archiveByName("big.7z");

    // An arbitrary position that neither the archive's start nor its end would produce by chance.
    file->seek(17);
    QVERIFY(archive->open(QIODevice::ReadOnly));
    QCOMPARE(file->pos(), qint64(17)); // opening does not touch the shared file
    QCOMPARE(archive->readAll(), payload);
    QCOMPARE(file->pos(), qint64(17));
    QVERIFY(archive->atEnd());

    // Ten bytes remain from 69990 to 70000, so a request for 100 stops at the end of the segment
    // and does not run on into after.7z.
    QVERIFY(archive->seek(69990));
    QCOMPARE(archive->read(100), payload.right(10));
    QVERIFY(archive->seek(5));
    QCOMPARE(archive->read(3), payload.mid(5, 3));
    QCOMPARE(file->pos(), qint64(17));
}

void tst_ComponentIndex::segmentOpensOnlyForReading_data()
{
    // The mode travels as an int, which the test table can hold without registering a type, and is
    // turned back into an OpenMode when used.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("opens");
    QTest::newRow("read") << int(QIODevice::ReadOnly) << true;
    QTest::newRow("read-write") << int(QIODevice::ReadWrite) << false;
    QTest::newRow("write") << int(QIODevice::WriteOnly) << false;
    QTest::newRow("append") << int(QIODevice::ReadOnly | QIODevice::Append) << false;
}

void tst_ComponentIndex::segmentOpensOnlyForReading()
{
    QFETCH(int, mode);
    QFETCH(bool, opens);
    // All rows use the same file. ReadWrite does not empty it, and each row writes the same ten
    // digits from the start, so the contents stay equal.
    auto file = QSharedPointer<QFile>::create(m_dir.path() + QStringLiteral("/any"));
    QVERIFY(file->open(QIODevice::ReadWrite));
    file->write("0123456789");
    // Start 2 and length 5 cover the bytes 2 to 6 of the digits, which gives "23456".
    Archive archive("a.7z", file, Vireo::Range::fromStartAndLength(2, 5));
    QCOMPARE(archive.open(QIODevice::OpenMode(mode)), opens);
    if (opens) {
        QVERIFY(!archive.open(QIODevice::ReadOnly)); // not twice
        // Has to be announced before the write that causes it. The test also fails if this warning
        // does not appear.
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (VireoCreator::Archive): ReadOnly device");
        QCOMPARE(archive.write("x"), qint64(-1));
        QCOMPARE(archive.readAll(), QByteArray("23456"));
    }
}

// Every round has three meetings: one so that all threads try to open together, one so that all
// attempts are over before they are counted, and one so that the archive is closed before the next
// round begins.
void tst_ComponentIndex::oneArchiveOpensOnceAcrossThreads()
{
    // Threads that open one archive at the same instant: only one may win,
    // or they would share its position and read each other's bytes.
    auto file = QSharedPointer<QFile>::create(m_dir.path() + QStringLiteral("/racing"));
    QVERIFY(file->open(QIODevice::ReadWrite));
    file->write("0123456789");
    Archive archive("a.7z", file, Vireo::Range::fromStartAndLength(0, 10));

    const int threadCount = 4;
    const int rounds = 3000;
    // Counts the arrivals of all threads over the whole run and is never reset, so no thread can
    // miss a reset. It ends at 4 threads x 3 meetings x 3000 rounds = 36000.
    std::atomic<int> arrivals { 0 };
    // Every thread waits here until all have come as often as it has.
    auto meet = [&](int *passes) {
        // The n-th meeting is complete at n * 4 arrivals: 4 for the first, 8 for the second. The
        // wait tests for less than the target, because quick threads may have arrived at the next
        // meeting before a slow one looks.
        const int target = ++*passes * threadCount;
        ++arrivals;
        while (arrivals.load() < target)
            std::this_thread::yield();
    };
    std::atomic<int> opened { 0 };
    // Needs no atomic, since only thread 0 changes it and the main thread reads it after the join.
    int roundsWithTwoOpen = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads are
        // already running.
        threads.emplace_back([&, t] {
            int passes = 0;
            for (int round = 0; round < rounds; ++round) {
                meet(&passes);
                if (archive.open(QIODevice::ReadOnly))
                    ++opened;
                meet(&passes);
                // One thread does the counting and closing for all, whichever thread opened the
                // archive. The exchange reads the number of successful opens and sets it to 0 for
                // the next round in a single step.
                if (t == 0) {
                    if (opened.exchange(0) > 1)
                        ++roundsWithTwoOpen;
                    archive.close();
                }
                meet(&passes);
            }
        });
    }
    // The threads refer to local variables of this method, so they must all have ended before it
    // returns.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(roundsWithTwoOpen, 0);
}

// Both archives read through the same QFile. Seeking and reading must happen as one step for each
// of them, or one thread would read from the position the other has just set.
void tst_ComponentIndex::twoThreadsReadTwoSegments()
{
    const QByteArray first = pattern('a', 300000);
    const QByteArray second = pattern('k', 300000);
    BinaryContentBuilder builder;
    builder.addComponent("c", ArchiveList() << BinaryContentBuilder::ArchiveData{ "1.7z", first }
                                            << BinaryContentBuilder::ArchiveData{ "2.7z", second });
    qint64 base = 0;
    const QSharedPointer<QFile> file = installerFile(builder, &base);
    const Component component = readIndex(file, base).componentByName("c");

    // Small reads, many seeks of the shared file: interleaving would mix them.
    auto readInSmallSteps = [](QSharedPointer<Archive> archive) {
        QByteArray result;
        archive->open(QIODevice::ReadOnly);
        for (;;) {
            const QByteArray chunk = archive->read(97);
            if (chunk.isEmpty())
                break;
            result += chunk;
        }
        archive->close();
        return result;
    };
    QFuture<QByteArray> one = QtConcurrent::run(readInSmallSteps, component.archiveByName("1.7z"));
    QFuture<QByteArray> two = QtConcurrent::run(readInSmallSteps, component.archiveByName("2.7z"));
    QCOMPARE(one.result(), first);
    QCOMPARE(two.result(), second);
}

// An archive made from a path takes its name from the last part of that path, without the folders,
// and knows its size before it is opened.
void tst_ComponentIndex::pathArchive()
{
    const QString path = m_dir.path() + QStringLiteral("/sub/data.7z");
    QDir().mkpath(m_dir.path() + QStringLiteral("/sub"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("path archive bytes");
    file.close();

    Archive archive(path);
    QCOMPARE(archive.name(), QByteArray("data.7z"));
    QCOMPARE(archive.size(), qint64(18));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    // Skips "path " and leaves 13 of the 18 bytes.
    QVERIFY(archive.seek(5));
    QCOMPARE(archive.readAll(), QByteArray("archive bytes"));
    archive.close();
    QVERIFY(!archive.open(QIODevice::WriteOnly));
    // Qt passes Truncate on to the system even for reading, which empties the
    // file: an archive is never writable, so that mode is refused too.
    QVERIFY(!archive.open(QIODevice::ReadOnly | QIODevice::Truncate));
    // Read from the file system rather than the archive, to show that the refused open left the
    // file's 18 bytes in place.
    QCOMPARE(QFileInfo(path).size(), qint64(18));
}

// Creating an archive from a bad path does not fail by itself. The fault shows when it is opened,
// through the return value and errorString(), and the size is 0 until then.
void tst_ComponentIndex::pathArchiveErrors()
{
    Archive missing(m_dir.path() + QStringLiteral("/nothing-here"));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QCOMPARE(missing.errorString(),
        QStringLiteral("Could not create archive from %1: Not a file.").arg(m_dir.path() + "/nothing-here"));
    QCOMPARE(missing.size(), qint64(0));

    const QString unreadable = m_dir.path() + QStringLiteral("/unreadable.7z");
    QFile file(unreadable);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Takes away the right to read but leaves the file in place, so the open fails for another
    // reason than a missing file.
    QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
    // Some accounts, such as root, may read a file whatever its permissions say. The failure
    // cannot be produced there, so the rest is skipped.
    if (QFile(unreadable).open(QIODevice::ReadOnly))
        QSKIP("running with rights that read any file");
    Archive archive(unreadable);
    QVERIFY(!archive.open(QIODevice::ReadOnly));
    QCOMPARE(archive.errorString(), QStringLiteral("Could not open archive file %1 for reading.").arg(unreadable));
}

// Follows the packed file through its life: none after construction, one once the size or the data
// is asked for, none after closing, and a new one at the next open.
void tst_ComponentIndex::directoryArchiveIsPackedWhenNeeded()
{
    const QString folder = m_dir.path() + QStringLiteral("/folder");
    QDir().mkpath(folder + QStringLiteral("/sub"));
    QFile file(folder + QStringLiteral("/sub/a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("packed on demand");
    file.close();

    // A temporary folder of its own shows the packed file coming and going.
    const QString temporary = m_dir.path() + QStringLiteral("/tmp");
    QDir().mkpath(temporary);
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    // On Unix, Qt looks up the temporary folder in TMPDIR. The variable applies to the whole
    // process, so its former value is kept and put back at the end.
    qputenv("TMPDIR", temporary.toLocal8Bit());
    // Counts anew at every call, so each check sees the folder as it is at that moment.
    auto packedFiles = [&]() { return QDir(temporary).entryList(QDir::Files).size(); };

    Archive archive(folder);
    QCOMPARE(archive.name(), QByteArray("folder"));
    QCOMPARE(packedFiles(), 0);
    const qint64 size = archive.size(); // packs the folder
    QVERIFY(size > 0);
    QCOMPARE(packedFiles(), 1);
    // The count was 1 before this open, and the bytes read must match the size reported earlier,
    // so size and data have to describe the same packed file.
    QVERIFY(archive.open(QIODevice::ReadOnly));
    QCOMPARE(archive.readAll().size(), int(size));
    // readAll left the position at the end, so the device is rewound before its format is
    // examined.
    QVERIFY(archive.seek(0));
    QVERIFY(Lib7z::isSupportedArchive(&archive));

    archive.close();
    QCOMPARE(packedFiles(), 0);

    // This time nothing asked for the size first, so opening has to do the packing by itself.
    QVERIFY(archive.open(QIODevice::ReadOnly)); // packs again
    QCOMPARE(packedFiles(), 1);
    QVERIFY(Lib7z::isSupportedArchive(&archive));
    archive.close();
    QCOMPARE(packedFiles(), 0);
    // A null value means the variable was not set at all, which differs from set but empty. Only
    // in that case is it removed instead of restored.
    if (previousTemporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTemporary);
}

// The archives and the index need no window system, so an application object without a GUI is
// enough to run these tests.
QTEST_GUILESS_MAIN(tst_ComponentIndex)

#include "tst_componentindex.moc"

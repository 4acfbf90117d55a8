/*
 * Runs ordinary Qt file code with the elevation handler switched off and then on, and compares
 * what a caller sees. The scenario functions return their observations as lists of text, so a
 * local run and a served run can be compared in one step. Other tests call FSEngineClient
 * directly, or switch the handler off to look at the disk without the server's help. The tests
 * share one fixture, activated before the first test and deactivated after the last. The handler's
 * state is global to the process, so a test that switches it off has to switch it on again for
 * those that follow.
 */
#include "elevationfixture.h"
#include "fsengineclient.h"
#include "fsengineclienthandler.h"
#include "fsengineclientiterator.h"
#include "fileutils.h"
#include "filetimes.h"
#include "symboliclink.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

#include <sys/stat.h>

// The forwarding file engine against a real server: ordinary QFile, QDir and
// QFileInfo code must see the same through the server as it does locally.
class tst_FSEngineClient : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase before the tests and cleanupTestCase after them, and runs the
    // slots between in the order declared here. A slot whose name ends in _data supplies the rows
    // for the slot named before that ending and is not a test itself.
    void initTestCase();
    void cleanupTestCase();

    void fileCodeSeesTheSameThroughTheServer();
    void namesGetAnEngineOfTheServer();
    void relativeNamesResolveHere();
    void readsStoreAtMostTheBuffer();
    void readAtEndOfFile();
    void largeTransfers();
    void qtFiveOnlyOperations();
    void defaultsTheEngineKeeps();
    void iteratorSkipsEmptyNames();
    void serverErrorsReachTheCaller();
    void filesFromManyThreads();
    void largeListingAndForcedRemoval();
    void burstOfNewConnections();
    void manySmallFiles();
    void answersAsALocalCallWould_data();
    void answersAsALocalCallWould();
    void ownProcessEntriesAreThisProcess();
    void mixedReadsWritesAndSeeks();
    void failedWritesReachTheCaller_data();
    void failedWritesReachTheCaller();
    void linksHoldTheCallersText_data();
    void linksHoldTheCallersText();
    void linksAndTheirTimesGoWhereTheOtherCallsGo();

private:
    QStringList runScenario(const QString &root);
    // One fixture, and so one started server, serves the tests in turn. Each test uses its own
    // names below files/, because nothing clears the folder between tests and a leftover file
    // would change what a later test sees.
    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
};

// When a check fails here, Qt Test does not run the test functions, so none of them can pass by
// accident against plain local files.
void tst_FSEngineClient::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.activate());
}

void tst_FSEngineClient::cleanupTestCase()
{
    m_fixture.deactivate();
}

// Everything a caller can observe of a small tree of files, as text.
QStringList tst_FSEngineClient::runScenario(const QString &root)
{
    QStringList seen;
    // The lists of two runs in different folders are compared word for word, so a noted value must
    // not contain the root. Where a path is of interest, the comparison is made first and only its
    // true or false is noted, as for the link target.
    auto note = [&seen](const QString &what, const QVariant &value) {
        seen << what + QLatin1String(": ") + value.toString();
    };
    QDir dir(root);
    note(QStringLiteral("mkpath"), dir.mkpath(QStringLiteral("sub/deeper")));
    // The folder sub exists by now, made on the way to sub/deeper, so this notes how a refused
    // mkdir is reported.
    note(QStringLiteral("mkdir again"), dir.mkdir(QStringLiteral("sub")));

    QFile file(dir.filePath(QStringLiteral("a.txt")));
    note(QStringLiteral("open for writing"), file.open(QIODevice::WriteOnly));
    // The text has 11 + 12 + 5 = 28 bytes, the line ends included. The later seek, append and size
    // steps build on these numbers.
    note(QStringLiteral("write"), file.write("first line\nsecond line\nthird"));
    note(QStringLiteral("pos after write"), file.pos());
    file.close();

    note(QStringLiteral("exists"), QFile::exists(file.fileName()));
    const QFileInfo info(file.fileName());
    note(QStringLiteral("size"), info.size());
    note(QStringLiteral("is file"), info.isFile());
    note(QStringLiteral("is dir"), info.isDir());
    note(QStringLiteral("file name"), info.fileName());
    note(QStringLiteral("suffix"), info.suffix());
    note(QStringLiteral("readable"), info.isReadable());
    note(QStringLiteral("sub is dir"), QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());

    note(QStringLiteral("open for reading"), file.open(QIODevice::ReadOnly | QIODevice::Text));
    note(QStringLiteral("line 1"), QString::fromUtf8(file.readLine()));
    // Offset 11 is the first byte after "first line\n", so the next readLine gives the second line
    // again. The file has read further ahead by then, so this also shows that a seek backwards
    // agrees with what is buffered.
    note(QStringLiteral("seek"), file.seek(11));
    note(QStringLiteral("line 2"), QString::fromUtf8(file.readLine()));
    note(QStringLiteral("rest"), QString::fromUtf8(file.readAll()));
    note(QStringLiteral("at end"), file.atEnd());
    file.close();

    // Seven bytes go behind the 28 already there, so the size noted next should be 35. When the
    // open fails, && skips the write and the note is false.
    note(QStringLiteral("append"), file.open(QIODevice::Append) && file.write("\nfourth") == 7);
    file.close();
    note(QStringLiteral("size after append"), QFileInfo(file.fileName()).size());

    note(QStringLiteral("copy"), QFile::copy(file.fileName(), dir.filePath(QStringLiteral("sub/copy.txt"))));
    // QFile::copy does not overwrite, so the second copy to the same name has to be refused
    // through the server as well.
    note(QStringLiteral("copy over existing"),
        QFile::copy(file.fileName(), dir.filePath(QStringLiteral("sub/copy.txt"))));
    note(QStringLiteral("rename"), QFile::rename(file.fileName(), dir.filePath(QStringLiteral("b.txt"))));
    note(QStringLiteral("old name gone"), !QFile::exists(dir.filePath(QStringLiteral("a.txt"))));
    note(QStringLiteral("permissions"),
        QFile::setPermissions(dir.filePath(QStringLiteral("b.txt")), QFile::ReadOwner | QFile::WriteOwner));
    // The mask keeps four bits: read, write and execute for the owner, and read for others. Just
    // the first two were set, so the other two show whether a permission was left over or added.
    // The bits for the current user and the group are left out of the comparison.
    note(QStringLiteral("permissions read back"), int(QFileInfo(dir.filePath(QStringLiteral("b.txt"))).permissions()
                                                      & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadOther)));
    note(QStringLiteral("link"), QFile::link(dir.filePath(QStringLiteral("b.txt")),
                                    dir.filePath(QStringLiteral("link.txt"))));
    note(QStringLiteral("link target"),
        QFileInfo(dir.filePath(QStringLiteral("link.txt"))).symLinkTarget() == dir.filePath(QStringLiteral("b.txt")));

    QFile resized(dir.filePath(QStringLiteral("b.txt")));
    // The file is not open here, so the engine has to resize by name. The 35 bytes are cut to the
    // first 5.
    note(QStringLiteral("resize"), resized.resize(5));
    note(QStringLiteral("resized"), QFileInfo(resized.fileName()).size());

    note(QStringLiteral("list"), dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)
                                    .join(QLatin1Char(',')));
    note(QStringLiteral("list files"), dir.entryList(QStringList { QStringLiteral("*.txt") }, QDir::Files, QDir::Name)
                                          .join(QLatin1Char(',')));
    // A directory walk has no fixed order and yields full paths. Making the names relative to the
    // root and sorting them leaves a text that is equal for both runs.
    QStringList walked;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        walked << QDir(root).relativeFilePath(it.next());
    walked.sort();
    note(QStringLiteral("walk"), walked.join(QLatin1Char(',')));

    note(QStringLiteral("remove"), QFile::remove(dir.filePath(QStringLiteral("b.txt"))));
    // The name is gone after the line before, so this notes the answer for a missing file. The
    // rmdir after it notes the refusal for a folder that still holds copy.txt and deeper.
    note(QStringLiteral("remove missing"), QFile::remove(dir.filePath(QStringLiteral("b.txt"))));
    note(QStringLiteral("rmdir not empty"), dir.rmdir(QStringLiteral("sub")));
    note(QStringLiteral("remove tree"), QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
    // With b.txt removed, link.txt points nowhere. QDir lists such a broken link only when
    // QDir::System is among the filters, so without it the link left behind would not show.
    note(QStringLiteral("left"), dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)
                                    .join(QLatin1Char(',')));
    return seen;
}

// The local run comes first and sets the expectation; no expected values are written down in the
// test. Separate folders are needed because a run leaves link.txt behind and would otherwise
// disturb the next one.
void tst_FSEngineClient::fileCodeSeesTheSameThroughTheServer()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.setActive(false);
    const QStringList local = runScenario(m_fixture.path(QStringLiteral("files/local")));
    handler.setActive(true);
    // Without this check a failed activation would make the second run a local one too, and the
    // comparison would succeed without a server.
    QVERIFY(handler.isActive());
    const QStringList remote = runScenario(m_fixture.path(QStringLiteral("files/remote")));
    QCOMPARE(remote, local);
}

void tst_FSEngineClient::namesGetAnEngineOfTheServer()
{
    // QAbstractFileEngine::create asks the registered handlers for an engine, the way QFile does,
    // and hands it to the caller to delete. The cast gives null when the engine is a different
    // one, such as Qt's own local engine.
    const std::unique_ptr<QAbstractFileEngine> engine(
        QAbstractFileEngine::create(m_fixture.path(QStringLiteral("files/any"))));
    QVERIFY(dynamic_cast<FSEngineClient *>(engine.get()));
}

// The server is another process with a working folder of its own, so a relative name has to be
// made absolute here, against this process's folder, before it is sent. The test moves to a folder
// of its own, writes by relative name and then looks for the file there.
void tst_FSEngineClient::relativeNamesResolveHere()
{
    const QString previous = QDir::currentPath();
    const QString here = m_fixture.path(QStringLiteral("files/relative"));
    QVERIFY(QDir().mkpath(here));
    QVERIFY(QDir::setCurrent(here));
    QFile file(QStringLiteral("relative.txt"));
    const bool written = file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    file.close();
    const QString absolute = QFileInfo(QStringLiteral("relative.txt")).absoluteFilePath();
    // The old working folder is restored before the results are checked, because a failing QVERIFY
    // returns at once and would leave the later tests in this folder.
    QDir::setCurrent(previous);
    QVERIFY(written);
    QCOMPARE(absolute, here + QStringLiteral("/relative.txt"));
    // A relative name stays relative to those who ask, as it is locally.
    QVERIFY(QDir::isRelativePath(QStringLiteral("relative.txt")));
    QVERIFY(!QDir::isRelativePath(here));
    // QTemporaryDir replaces the six X with random characters. Its filePath() accepts relative
    // names only, and asks the file engine whether a name is one. An engine that called each name
    // absolute would make filePath() return an empty string.
    QTemporaryDir temporary(m_fixture.path(QStringLiteral("files/temporaryXXXXXX")));
    QVERIFY(temporary.isValid());
    QCOMPARE(temporary.filePath(QStringLiteral("name.sh")), temporary.path() + QStringLiteral("/name.sh"));
    // With the handler off, the question goes straight to the disk and not to the server that
    // wrote the file. The answer is kept until the handler is on again, since a failing check
    // would leave it off.
    FSEngineClientHandler::instance().setActive(false);
    const bool existsLocally = QFile::exists(here + QStringLiteral("/relative.txt"));
    FSEngineClientHandler::instance().setActive(true);
    QVERIFY(existsLocally);
}

// Calls the engine itself, without QFile and its buffer between, to see exactly which bytes a read
// stores in the caller's memory.
void tst_FSEngineClient::readsStoreAtMostTheBuffer()
{
    const QString name = m_fixture.path(QStringLiteral("files/ten.bin"));
    {
        // The inner block ends the life of this QFile, which writes out its buffer and closes it
        // before the engine opens the same name.
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("0123456789"), qint64(10));
    }
    FSEngineClient engine(name);
    QVERIFY(engine.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // The buffer is larger than the requests and filled with x, so that a byte stored beyond the
    // requested length would show.
    char buffer[8] = { 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x' };
    QCOMPARE(engine.read(buffer, 4), qint64(4));
    QCOMPARE(QByteArray(buffer, 8), QByteArray("0123xxxx"));
    // The file has no line end, so the limit of 3 ends the line: bytes 4 to 6, "456", replace
    // "012". The "3" of the first read and the four x must remain, which also shows that no
    // terminating zero is stored after the three bytes. The position is then 4 + 3 = 7.
    QCOMPARE(engine.readLine(buffer, 3), qint64(3));
    QCOMPARE(QByteArray(buffer, 8), QByteArray("456" "3xxxx"));
    QCOMPARE(engine.pos(), qint64(7));
}

void tst_FSEngineClient::readAtEndOfFile()
{
    const QString name = m_fixture.path(QStringLiteral("files/empty"));
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    FSEngineClient engine(name);
    QVERIFY(engine.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    char buffer[4];
    // The end of the file is 0 bytes read. It must not come back as -1, which callers take for an
    // error.
    QCOMPARE(engine.read(buffer, sizeof buffer), qint64(0));
    QCOMPARE(engine.size(), qint64(0));
}

void tst_FSEngineClient::largeTransfers()
{
    // Three full chunks and 12345 bytes more, so that a transfer has to be split and its last part
    // is a short one.
    QByteArray data(3 * int(FSEngineClient::TransferChunk) + 12345, Qt::Uninitialized);
    // The term i * 7 alone would repeat every 256 bytes. The added i / 4096 shifts the pattern by
    // one for each block: byte 0 is 0, and byte 4096 is 28672 + 1, which is 1 as a char.
    // Neighbouring blocks therefore differ, and a block sent twice in a row or left out shows in
    // the comparison.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4096);
    const QString name = m_fixture.path(QStringLiteral("files/large.bin"));
    QFile out(name);
    // Unbuffered passes the whole request on to the engine, so the splitting is the engine's work
    // and not an effect of QFile's own buffer. The write must still report the full length.
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(out.write(data), qint64(data.size()));
    out.close();
    QFile in(name);
    QVERIFY(in.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QCOMPARE(in.readAll(), data);
}

void tst_FSEngineClient::qtFiveOnlyOperations()
{
    const QString name = m_fixture.path(QStringLiteral("files/times.txt"));
    const QString target = m_fixture.path(QStringLiteral("files/replaced.txt"));
    // Both files get their own name as content. The target has to exist already, because the
    // rename further down is meant to replace a file.
    for (const QString &file : { name, target }) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file.toUtf8());
    }

    const QDateTime when = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
    {
        QFile file(name);
        // setFileTime works on an open file, so the file is opened first. ReadWrite leaves the
        // content as it is.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // The time is read back from the disk without the server, so a server that merely repeated the
    // time it was given would not pass. Whole seconds are used, so the precision of the file
    // system does not matter.
    FSEngineClientHandler::instance().setActive(false);
    const QDateTime seen = QFileInfo(name).lastModified();
    FSEngineClientHandler::instance().setActive(true);
    QCOMPARE(seen.toUTC(), when);

    FSEngineClient engine(name);
    // QFile::rename would refuse here because the target exists. The engine's renameOverwrite has
    // to replace it, and the old name has to be gone.
    QVERIFY(engine.renameOverwrite(target));
    QVERIFY(!QFile::exists(name));

    // QSaveFile writes through the engine when it may not use a temporary file.
    QSaveFile save(target);
    save.setDirectWriteFallback(true);
    QVERIFY(save.open(QIODevice::WriteOnly));
    save.write("saved");
    // commit() returns false when an earlier write failed, so the unchecked write above is covered
    // here. Reading back exactly "saved" shows that the longer old content was cut off and not
    // just overwritten at the start.
    QVERIFY(save.commit());
    QFile check(target);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("saved"));
}

void tst_FSEngineClient::defaultsTheEngineKeeps()
{
    FSEngineClient engine(m_fixture.path(QStringLiteral("files")));
    // The file behind the engine is open in the server's process, so mapping it into memory is
    // refused, both when asked for and when asked about. A caller that maps files needs a way to
    // read them instead.
    QVERIFY(!engine.extension(QAbstractFileEngine::MapExtension));
    QVERIFY(!engine.supportsExtension(QAbstractFileEngine::MapExtension));
    QVERIFY(!engine.supportsExtension(QAbstractFileEngine::AtEndExtension));
    // The server never hands out its own descriptors.
    QCOMPARE(engine.handle(), -1);
}

void tst_FSEngineClient::iteratorSkipsEmptyNames()
{
    const QDir root(m_fixture.path(QStringLiteral("files/listed")));
    QVERIFY(root.mkpath(QStringLiteral(".")));
    // The iterator goes through the list of names it is given. Before the first next() it stands
    // ahead of the first name, so currentFileName() is empty.
    FSEngineClientIterator iterator(QDir::AllEntries, QStringList(),
        QStringList { QStringLiteral("a"), QStringLiteral("b") });
    QVERIFY(iterator.currentFileName().isEmpty());
    QStringList names;
    while (iterator.hasNext()) {
        iterator.next();
        names << iterator.currentFileName();
    }
    QCOMPARE(names, QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
    // A next() beyond the last name gives an empty string and does not read past the list.
    QVERIFY(iterator.next().isEmpty());

    for (const char *name : { "a", "b" })
        QVERIFY(QDir().mkpath(root.filePath(QString::fromLatin1(name))));
    // The second half takes the iterator from the engine, so the names come from a real folder.
    // beginEntryList hands the iterator to the caller, which is why it goes into a unique_ptr.
    FSEngineClient engine(root.path());
    std::unique_ptr<QAbstractFileEngine::Iterator> listing(
        engine.beginEntryList(QDir::AllEntries | QDir::NoDotAndDotDot, QStringList()));
    QStringList listed;
    while (listing->hasNext()) {
        listing->next();
        listed << listing->currentFileName();
    }
    // A folder's entries come in no fixed order, so they are sorted before the comparison.
    listed.sort();
    // Unfiltered: Qt's directory iterator applies the filters.
    QCOMPARE(listed, QStringList({ QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a"), QStringLiteral("b") }));
}

void tst_FSEngineClient::serverErrorsReachTheCaller()
{
    QFile missing(m_fixture.path(QStringLiteral("files/no/such/file")));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QCOMPARE(missing.error(), QFileDevice::OpenError);
    // The text is the one the system gives for a missing file. Callers show it to the user, so it
    // has to arrive with its meaning and not as a general failure.
    QVERIFY2(missing.errorString().contains(QLatin1String("No such file")), qPrintable(missing.errorString()));
}

void tst_FSEngineClient::filesFromManyThreads()
{
    const QString folder = m_fixture.path(QStringLiteral("files/threads"));
    QVERIFY(QDir().mkpath(folder));
    // Each engine has its own connection, whatever thread made it.
    auto writeAndReadBack = [&folder](int writer) {
        // The function runs in pool threads, where the QtTest macros cannot end the test, so it
        // gathers the result in ok and returns it. After the first failure && skips the remaining
        // opens and writes.
        bool ok = true;
        for (int i = 0; i < 5; ++i) {
            // Writer and index together make the name unique, from 0-0 to 7-4, so no two threads
            // touch the same file. The name also serves as content, which would reveal data that
            // ended up in the wrong file.
            const QString name = folder + QStringLiteral("/%1-%2").arg(writer).arg(i);
            QFile file(name);
            ok = ok && file.open(QIODevice::WriteOnly) && file.write(name.toUtf8()) == name.toUtf8().size();
            // Closing writes out the buffer. Without it the second QFile could find the file still
            // empty.
            file.close();
            QFile back(name);
            ok = ok && back.open(QIODevice::ReadOnly) && back.readAll() == name.toUtf8();
        }
        return ok;
    };
    QVector<QFuture<bool>> writers;
    for (int writer = 0; writer < 8; ++writer)
        writers << QtConcurrent::run(writeAndReadBack, writer);
    // result() waits for the writer to finish, so the count below is taken after the work of all
    // eight: 8 * 5 = 40 files.
    for (QFuture<bool> &writer : writers)
        QVERIFY(writer.result());
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 40);
}

// More threads at once than the server takes handshakes at once: each gets
// its connection, none of the work is refused.
void tst_FSEngineClient::burstOfNewConnections()
{
    const QString folder = m_fixture.path(QStringLiteral("files/burst"));
    QVERIFY(QDir().mkpath(folder));
    constexpr int threadCount = 48;
    // Counted from many threads at once, hence atomic. A plain int could lose increments.
    std::atomic<int> written { 0 };
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < threadCount; ++i) {
        // The loop variable is captured by value, because it has moved on by the time the thread
        // runs. QThread::create gives the thread to the caller, and the unique_ptr deletes it.
        threads.emplace_back(QThread::create([&folder, &written, i] {
            QFile file(folder + QStringLiteral("/%1").arg(i));
            if (file.open(QIODevice::WriteOnly) && file.write("burst") == 5)
                ++written;
        }));
    }
    // The threads are started in a loop of their own, after they have all been created, so that
    // the starts and the new connections fall as close together as possible.
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(written.load(), threadCount);
    // The counter tells that write() accepted the bytes, which may still have been in QFile's
    // buffer. Listing the folder confirms that each thread's file was really made.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), threadCount);
}

void tst_FSEngineClient::largeListingAndForcedRemoval()
{
    QVERIFY(FSEngineClientHandler::instance().isActive());
    const QString folder = m_fixture.path(QStringLiteral("files/large"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/nested")));
    for (int i = 0; i < 400; ++i) {
        // Odd numbers go to the nested folder and even ones to the folder itself: file-0 is at the
        // top and file-1 in nested. That makes 200 files in each, as checked below.
        QFile file(folder + (i % 2 ? QStringLiteral("/nested") : QString()) + QStringLiteral("/file-%1").arg(i));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        file.write("x");
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 200);
    QCOMPARE(QDir(folder + QStringLiteral("/nested")).entryList(QDir::Files).size(), 200);
    int walked = 0;
    // The filter names files only, yet Subdirectories still makes the iterator enter nested.
    // Asking fileInfo() in the loop sends a further question for each entry while the walk is
    // going on.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QVERIFY(it.fileInfo().isFile());
        ++walked;
    }
    QCOMPARE(walked, 400);

    // The uninstaller's forced removal leaves nothing behind.
    Vireo::removeDirectory(folder, true);
    // Whether the folder is gone is asked of the disk itself, not of the server that removed it.
    FSEngineClientHandler::instance().setActive(false);
    QVERIFY(!QFileInfo::exists(folder));
    FSEngineClientHandler::instance().setActive(true);
}

// Many short files, each opened, written and closed in turn, so that opening and closing make up
// most of the work. The 2000 bytes fit into QFile's buffer, so they go out when the file is
// destroyed at the end of its round.
void tst_FSEngineClient::manySmallFiles()
{
    const QString folder = m_fixture.path(QStringLiteral("files/small"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray content = QByteArray(2000, 'a');
    for (int i = 0; i < 300; ++i) {
        QFile file(folder + QStringLiteral("/%1.txt").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    // A successful write() above only says that QFile took the bytes. Listing and reading with the
    // handler off shows what has reached the disk.
    FSEngineClientHandler::instance().setActive(false);
    const QStringList written = QDir(folder).entryList(QDir::Files);
    QCOMPARE(written.size(), 300);
    for (const QString &name : written) {
        QFile file(folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
    FSEngineClientHandler::instance().setActive(true);
}

void tst_FSEngineClient::answersAsALocalCallWould_data()
{
    QTest::addColumn<QString>("name");
    const QString files = m_fixture.path(QStringLiteral("files/kinds"));
    QDir().mkpath(files);
    // The kinds are made locally, so that their existence does not depend on the engine under
    // test. The handler is switched on again before the rows are used.
    FSEngineClientHandler::instance().setActive(false);
    QFile file(files + QStringLiteral("/file"));
    file.open(QIODevice::WriteOnly);
    file.write("content");
    file.close();
    QFile::link(files + QStringLiteral("/file"), files + QStringLiteral("/link"));
    // Creating a link does not require its target to exist. The name missing is never created, so
    // this link stays broken, and the last row uses the same name directly.
    QFile::link(files + QStringLiteral("/missing"), files + QStringLiteral("/dangling"));
    QDir().mkpath(files + QStringLiteral("/folder"));
    FSEngineClientHandler::instance().setActive(true);

    QTest::newRow("file") << files + QStringLiteral("/file");
    QTest::newRow("link to a file") << files + QStringLiteral("/link");
    QTest::newRow("dangling link") << files + QStringLiteral("/dangling");
    QTest::newRow("folder") << files + QStringLiteral("/folder");
    QTest::newRow("missing") << files + QStringLiteral("/missing");
}

// What QFileInfo tells of a name, as text.
static QStringList describe(const QString &name)
{
    // QFileInfo chooses its engine when it is made. Building it inside this function makes each
    // call follow the handler's state at that moment; an object made before switching would go on
    // asking the old engine.
    const QFileInfo info(name);
    // For a link, size and times are those of the file it leads to, so link gives 7 bytes, the
    // length of "content". A name that leads nowhere has an empty canonical path. Times are
    // compared in milliseconds.
    return { QStringLiteral("exists %1").arg(info.exists()), QStringLiteral("file %1").arg(info.isFile()),
        QStringLiteral("dir %1").arg(info.isDir()), QStringLiteral("link %1").arg(info.isSymLink()),
        QStringLiteral("size %1").arg(info.size()),
        QStringLiteral("modified %1").arg(info.lastModified().toMSecsSinceEpoch()),
        QStringLiteral("read %1").arg(info.lastRead().toMSecsSinceEpoch()),
        QStringLiteral("target %1").arg(info.symLinkTarget()), QStringLiteral("canonical %1").arg(info.canonicalFilePath()) };
}

void tst_FSEngineClient::answersAsALocalCallWould()
{
    QFETCH(QString, name);
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.setActive(false);
    const QStringList local = describe(name);
    handler.setActive(true);
    QVERIFY(handler.isActive());
    // The handler must take the name even when it is missing or a broken link. If it returned
    // null, Qt would answer locally and the comparison below would say nothing about the server.
    const std::unique_ptr<QAbstractFileEngine> engine(handler.create(name));
    QVERIFY(engine);
    QCOMPARE(describe(name), local);
}

// In /proc, self stands for the process that opens it. Opened by the server, it would describe the
// server, so the content must carry this program's process number.
void tst_FSEngineClient::ownProcessEntriesAreThisProcess()
{
    QVERIFY(FSEngineClientHandler::instance().isActive());
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray content = status.readAll();
    // The line end in front keeps "PPid:" from matching, and the one behind keeps 12 from matching
    // 123.
    QVERIFY2(content.contains("\nPid:\t" + QByteArray::number(QCoreApplication::applicationPid()) + '\n'),
        content.constData());
}

// Reads that fetch ahead and writes that go out together must leave the file
// and the position where single calls would.
static QStringList mixedScenario(const QString &name)
{
    QStringList seen;
    QFile file(name);
    // Removes what an earlier run may have left, so the file starts empty. ReadWrite alone would
    // keep old content.
    file.remove();
    if (!file.open(QIODevice::ReadWrite))
        return { file.errorString() };
    QByteArray content;
    // Byte i is the letter 'a' + i % 26, so an offset can be read off the text: offset 10 is k and
    // offset 25 is z.
    for (int i = 0; i < 200000; ++i)
        content += char('a' + i % 26);
    seen << QString::number(file.write(content));
    seen << QString::number(file.pos());
    file.seek(10);
    // Reads "klmno", offsets 10 to 14. The position must then be 15 for the caller, however much
    // was fetched ahead, because the next write goes there.
    seen << QString::fromLatin1(file.read(5)) << QString::number(file.pos());
    // WXYZ replaces offsets 15 to 18. The read after it must continue at 19 and give "tuv", which
    // leaves the position at 22.
    seen << QString::number(file.write("WXYZ"));
    seen << QString::fromLatin1(file.read(3)) << QString::number(file.pos());
    file.seek(0);
    // Shows the old and the new bytes side by side: "abcdefghijklmno", then "WXYZ", then "t". Data
    // fetched before the write would still have "pqrs" in the middle.
    seen << QString::fromLatin1(file.read(20));
    seen << QString::number(file.size());
    // The last ten bytes start at 199990, and 199990 % 26 is 24, so they read "yzabcdefgh".
    file.seek(199990);
    seen << QString::fromLatin1(file.readAll()) << QString::number(file.atEnd());
    // Appends 3 MiB at the end, far more than one buffer holds. Size and position are then both
    // 200000 + 3145728 = 3345728.
    seen << QString::number(file.write(QByteArray(3 * 1024 * 1024, 'z')));
    seen << QString::number(file.size()) << QString::number(file.pos());
    // Reads across the seam between the two writes: "defgh" from the first and five z from the
    // second.
    file.seek(199995);
    seen << QString::fromLatin1(file.read(10));
    file.close();
    seen << QString::number(QFileInfo(name).size()) << QString::number(file.error());
    return seen;
}

// A file read on in small pieces, long enough that the next pieces are
// fetched ahead, then every other call in between.
static QStringList readOnScenario(const QString &name)
{
    QStringList seen;
    QFile file(name);
    file.remove();
    if (!file.open(QIODevice::ReadWrite))
        return { file.errorString() };
    // The length is 56 pieces of 64 KiB and 321 bytes more, so the file does not end on the edge
    // of a piece.
    QByteArray content(7 * 512 * 1024 + 321, Qt::Uninitialized);
    // The term i * 13 repeats every 256 bytes, and i / 65536 adds one for each 64 KiB. Piece 0
    // starts with 0 and piece 5 with 5, so no two of the 57 pieces start alike, and a piece
    // delivered twice or out of order changes the hash.
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 13 + i / 65536);
    seen << QString::number(file.write(content));
    file.seek(0);
    auto readPieces = [&file](int count) {
        // The hash stands for up to 40 pieces of data in one short line. It serves the comparison
        // alone.
        QCryptographicHash hash(QCryptographicHash::Sha1);
        for (int i = 0; i < count; ++i)
            hash.addData(file.read(64 * 1024));
        return QString::fromLatin1(hash.result().toHex());
    };
    seen << readPieces(20) << QString::number(file.pos());
    // Asks for the size in the middle of reading on. The answer must be the file's, and the next
    // three pieces must continue at 20 * 65536 = 1310720 as if nothing had been asked.
    seen << QString::number(file.size());
    seen << readPieces(3) << QString::number(file.pos());
    // Goes back from 23 * 65536 = 1507328 to 1000. Whatever was fetched beyond the old position
    // must not be handed out here; the ten bytes come from offset 1000 and leave the position at
    // 1010.
    file.seek(1000);
    seen << QString::fromLatin1(file.read(10).toHex()) << QString::number(file.pos());
    seen << readPieces(40) << QString::number(file.pos()) << QString::number(file.atEnd());
    file.seek(1200 * 1024);
    // Eighteen pieces lead from 1228800 to 2408448, where HERE replaces four bytes in the middle
    // of reading on. The two pieces after it have to start at 2408452. C++17 evaluates such a
    // chain from left to right, which this order of calls relies on.
    seen << readPieces(18) << QString::number(file.write("HERE")) << readPieces(2) << QString::number(file.pos());
    file.seek(0);
    // Hashes the whole file once more from the start, so a write that landed at a wrong offset
    // shows even if the positions were right.
    seen << QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
    file.close();
    seen << QString::number(QFileInfo(name).size()) << QString::number(file.error());
    return seen;
}

// Each scenario uses a file name of its own for the local and the served run. Both local lists are
// complete before the handler is switched on.
void tst_FSEngineClient::mixedReadsWritesAndSeeks()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.setActive(false);
    const QStringList local = mixedScenario(m_fixture.path(QStringLiteral("files/mixed-local")));
    const QStringList localReadOn = readOnScenario(m_fixture.path(QStringLiteral("files/read-on-local")));
    handler.setActive(true);
    QVERIFY(handler.isActive());
    QCOMPARE(mixedScenario(m_fixture.path(QStringLiteral("files/mixed-elevated"))), local);
    QCOMPARE(readOnScenario(m_fixture.path(QStringLiteral("files/read-on-elevated"))), localReadOn);
}

void tst_FSEngineClient::failedWritesReachTheCaller_data()
{
    QTest::addColumn<bool>("unbuffered");
    QTest::newRow("buffered") << false;
    QTest::newRow("unbuffered") << true;
}

// A device that refuses every write ("No space left on device"): the failure
// comes with the write itself or, for writes sent together, with the next
// write, the flush or the close, never as success.
void tst_FSEngineClient::failedWritesReachTheCaller()
{
    QFETCH(bool, unbuffered);
    QVERIFY(FSEngineClientHandler::instance().isActive());
    QFile full(QStringLiteral("/dev/full"));
    // NotOpen is 0 and adds no flag, so the buffered row opens with WriteOnly alone.
    QVERIFY(full.open(QIODevice::WriteOnly | (unbuffered ? QIODevice::Unbuffered : QIODevice::NotOpen)));
    bool failed = false;
    // At most 40 * 256 KiB = 10 MiB are offered, and the loop ends with the first refusal. Writes
    // that are sent together may be accepted at first, so one successful write() does not fail the
    // test.
    for (int i = 0; i < 40 && !failed; ++i)
        failed = full.write(QByteArray(256 * 1024, 'f')) < 0;
    // flush() stands on the left of ||, so it is called even if a write has failed already. In the
    // other order it would be skipped.
    failed = !full.flush() || failed;
    full.close();
    QVERIFY(failed);
    // The error has to be still set after the close, so that callers who look at it only at the
    // end learn of the failure too.
    QVERIFY(full.error() != QFileDevice::NoError);
}


void tst_FSEngineClient::linksHoldTheCallersText_data()
{
    QTest::addColumn<bool>("throughQFile");
    QTest::addColumn<QString>("text");
    // The texts are chosen so that resolving or cleaning them would be noticed: "a//b/../c" would
    // turn into "a/c", and a relative text into an absolute path. The umlaut takes two bytes in
    // UTF-8, which tests the encoding on the way.
    const QList<QPair<const char *, QString>> texts {
        { "sibling", QStringLiteral("libfoo.so.1") },
        { "up and down", QStringLiteral("../lib/tool") },
        { "dot slash", QStringLiteral("./libfoo.so.1.2.3") },
        { "absolute", QStringLiteral("/usr/bin/id") },
        { "uncleaned", QStringLiteral("a//b/../c") },
        { "space and umlaut", QStringLiteral("dir with space/\u00fcber") },
        { "dangling", QStringLiteral("missing/target") },
    };
    // Each text gives two rows, one for each way of making a link, so 7 texts make 14 rows. The
    // row names must stay distinct, because the test forms the link's file name from them.
    for (const auto &text : texts) {
        QTest::newRow(qPrintable(QStringLiteral("link function, %1").arg(QLatin1String(text.first)))) << false << text.second;
        QTest::newRow(qPrintable(QStringLiteral("QFile::link, %1").arg(QLatin1String(text.first)))) << true << text.second;
    }
}

// Locally a link holds what the caller gave; through the server it must too,
// relative text included, or the call fails.
void tst_FSEngineClient::linksHoldTheCallersText()
{
    QFETCH(bool, throughQFile);
    QFETCH(QString, text);
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    QVERIFY(handler.isActive());
    const QString folder = m_fixture.path(QStringLiteral("files/links"));
    QVERIFY(QDir().mkpath(folder));
    // A working folder elsewhere: a relative text must not be read against it.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_fixture.path(QStringLiteral("files"))));
    // The row "link function, dot slash" makes the link "link-function,-dot-slash". Each row so
    // has a link of its own in the shared folder.
    const QString link = folder + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    QString reason;
    // The two calls take their arguments in opposite order: QFile::link wants the text first,
    // makeSymbolicLink the link. Only the latter fills in a reason.
    const bool made = throughQFile ? QFile::link(text, link) : Platform::makeSymbolicLink(link, text, &reason);
    QDir::setCurrent(previous);
    QVERIFY2(made, qPrintable(reason));
    // Compares the stored text itself. QFileInfo::symLinkTarget() would not do here, since it
    // gives an absolute path even for a relative text.
    QCOMPARE(Platform::symbolicLinkTarget(link), text);
    QVERIFY(QFileInfo(link).isSymLink());
    // A second link of that name is refused with the system's reason.
    QVERIFY(!Platform::makeSymbolicLink(link, text, &reason));
    QVERIFY2(reason.contains(QLatin1String("exists")), qPrintable(reason));
    QVERIFY(Platform::removeSymbolicLink(link, &reason));
    QVERIFY(!QFileInfo(link).isSymLink());
}

// While elevation is on, a link and its times are made by the server like
// every other change: with the server gone they fail as a file would, and
// nothing is made here instead.
void tst_FSEngineClient::linksAndTheirTimesGoWhereTheOtherCallsGo()
{
    const QString folder = m_fixture.path(QStringLiteral("files/server-links"));
    QVERIFY(QDir().mkpath(folder));
    const QString served = folder + QStringLiteral("/served");
    QString reason;
    QVERIFY2(Platform::makeSymbolicLink(served, QStringLiteral("target"), &reason), qPrintable(reason));
    // The two times differ in both parts, so swapped arguments would show. The nanoseconds have
    // nine digits that matter, so rounding to milliseconds or microseconds would show too.
    const Platform::FileTime accessed { 1600000000, 123456789 };
    const Platform::FileTime modified { 1500000000, 987654321 };
    QVERIFY(Platform::setPathTimes(served, accessed, modified));
    struct stat status;
    // lstat looks at the link itself. stat would follow it to target, which does not exist, and
    // fail. The direct system call also bypasses the file engine.
    QCOMPARE(::lstat(QFile::encodeName(served).constData(), &status), 0);
    QCOMPARE(qint64(status.st_mtim.tv_sec), qint64(modified.seconds));
    QCOMPARE(qint64(status.st_mtim.tv_nsec), qint64(modified.nanoseconds));
    QCOMPARE(qint64(status.st_atim.tv_nsec), qint64(accessed.nanoseconds));

    // The handler stays on while its server is gone. From here on the calls must fail, and must
    // not be carried out by this process instead.
    m_fixture.killServer();
    const QString unserved = folder + QStringLiteral("/unserved");
    QVERIFY(!Platform::makeSymbolicLink(unserved, QStringLiteral("target"), &reason));
    QVERIFY2(reason.contains(QLatin1String("elevated server")), qPrintable(reason));
    QVERIFY(!QFile::link(QStringLiteral("target"), unserved));
    // The two times are passed in swapped order, so a call that took effect after all would change
    // the link's modification time.
    QVERIFY(!Platform::setPathTimes(served, modified, accessed));
    // Switches to local calls for the last look. Asked through the dead server, the link would
    // seem absent in either case.
    m_fixture.deactivate();
    QVERIFY(!QFileInfo(unserved).isSymLink());
    QCOMPARE(::lstat(QFile::encodeName(served).constData(), &status), 0);
    // Still 987654321 and not 123456789, so the refused call has changed nothing.
    QCOMPARE(qint64(status.st_mtim.tv_nsec), qint64(modified.nanoseconds));
    // Starts a new server, so that the fixture is left active as initTestCase had left it.
    QVERIFY(m_fixture.activate());
}

// The generated moc code is included at the end because the class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_MAIN(tst_FSEngineClient)
#include "tst_fsengineclient.moc"

/*
 * Checks that WrenSaveFile replaces a target completely or leaves it as it was. New content goes
 * to a temporary file beside the target and takes the target's name at commit(). Each test works
 * in a fresh folder made by init(), and listing that folder shows leftovers as well as results.
 * Failures are provoked by a size limit, by a folder in the target's place and by killing forked
 * child processes, which write records that a reader can verify on its own.
 */
#include "filesizelimit.h"
#include "wrensavefile.h"

#include <QtTest>

#include <QElapsedTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class tst_WrenSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commitPolicies_data();
    void commitPolicies();
    void openModes_data();
    void openModes();
    void readsGiveWhatWasWritten();
    void destroyingWithoutCommitKeepsTarget();
    void crashBeforeCommitKeepsTarget();
    void failedWriteIsNotCommitted_data();
    void failedWriteIsNotCommitted();
    void plantedLinkIsNotFollowed();
    void killedWriterLeavesCompleteTarget();
    void concurrentWritersNeverExposeAPartialTarget();
    void failedRenameKeepsTargetAndRemovesTemporary_data();
    void failedRenameKeepsTargetAndRemovesTemporary();
    void commitWithoutOpenFails();
    void writeAfterCommitFails();
    void permissions();
    void relativeNameIsMadeAbsolute();

private:
    // Hidden and System are included so that dot files and links pointing nowhere show up too;
    // folders are left out. The list is sorted by name, and the expected lists in the tests rely
    // on that order.
    QStringList entries() const { return QDir(m_dir->path()).entryList(QDir::Files | QDir::System | QDir::Hidden); }
    QString target() const { return m_dir->filePath(QStringLiteral("x.txt")); }

    // Held by pointer so that init() can replace the folder for each test. Deleting the object
    // removes the folder and its content.
    QScopedPointer<QTemporaryDir> m_dir;
};

namespace {

// A check that fails in here returns from this helper only. The test is marked as failed, but its
// caller carries on.
void writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// "<missing>" stands for a file that cannot be opened, which keeps a missing target apart from an
// empty one.
QByteArray readFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// A record whose every part can be checked: a reader can tell a complete one
// from a truncated, empty or mixed one.
QByteArray record(int writer, int round)
{
    // Writer 1 in round 7 gives the head "BEGIN 1 7\n", then 65,536 times the letter b, then
    // "\nEND BEGIN 1 7\n", 65,561 bytes in all. The head repeated at the end reveals a file that
    // was cut short.
    const QByteArray head = QByteArray("BEGIN ") + QByteArray::number(writer) + ' ' + QByteArray::number(round) + '\n';
    return head + QByteArray(64 * 1024, char('a' + writer)) + "\nEND " + head;
}

bool isCompleteRecord(const QByteArray &content)
{
    // Reads writer and round from the head, builds that record anew and compares every byte, so
    // content mixed from two writers fails as well.
    if (!content.startsWith("BEGIN "))
        return false;
    // Without a line break indexOf() gives -1, the head becomes empty, and the count of its parts
    // is 1 and not 3. Such content is rejected without further checks.
    const int headEnd = content.indexOf('\n');
    const QByteArray head = content.left(headEnd + 1);
    const QList<QByteArray> parts = head.trimmed().split(' ');
    return parts.size() == 3 && content == record(parts.at(1).toInt(), parts.at(2).toInt());
}

// Runs in a forked child: commits records until told to stop or killed.
[[noreturn]] void commitRecords(const QString &name, int writer, int rounds, WrenSaveFile::CommitPolicy policy)
{
    for (int round = 0; round < rounds; ++round) {
        WrenSaveFile file(name);
        // The exit code names the writer that failed, such as 11 for writer 1. _exit() is used
        // because the child is a copy of the test process: a normal exit would run the parent's
        // cleanup and flush its copied buffers a second time.
        if (!file.open(QIODevice::WriteOnly) || file.write(record(writer, round)) < 0 || !file.commit(policy))
            ::_exit(10 + writer);
    }
    ::_exit(0);
}

} // namespace

void tst_WrenSaveFile::init()
{
    // A new folder per test keeps files of one test or row out of the next one's listing.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void tst_WrenSaveFile::cleanup()
{
    m_dir.reset();
}

void tst_WrenSaveFile::commitPolicies_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("foreignBackupExists");
    // An int and not the enum, so that a row can pass a number that matches neither policy.
    QTest::addColumn<int>("policy");
    QTest::addColumn<QStringList>("files");
    // Empty means that no backup content is checked. Otherwise it belongs to the last name in
    // files.
    QTest::addColumn<QByteArray>("backupContent");

    const int keep = WrenSaveFile::KeepBackup;
    const int replace = WrenSaveFile::ReplaceTarget;
    QTest::newRow("replace") << true << false << replace << QStringList{"x.txt"} << QByteArray();
    QTest::newRow("keep backup") << true << false << keep << QStringList{"x.txt", "x.txt.bak"} << QByteArray("old");
    // A backup that already exists is never overwritten; the old target moves to the next free
    // name, here x.txt.bak1.
    QTest::newRow("keep backup beside another")
        << true << true << keep << QStringList{"x.txt", "x.txt.bak", "x.txt.bak1"} << QByteArray("old");
    QTest::newRow("replace leaves a backup it did not make")
        << true << true << replace << QStringList{"x.txt", "x.txt.bak"} << QByteArray();
    QTest::newRow("no target, keep") << false << false << keep << QStringList{"x.txt"} << QByteArray();
    QTest::newRow("no target, replace") << false << false << replace << QStringList{"x.txt"} << QByteArray();
    // For a value it does not know, commit() has to choose the side that loses nothing and keep
    // the old content.
    QTest::newRow("unknown policy keeps backup")
        << true << false << 7 << QStringList{"x.txt", "x.txt.bak"} << QByteArray("old");
}

void tst_WrenSaveFile::commitPolicies()
{
    QFETCH(bool, targetExists);
    QFETCH(bool, foreignBackupExists);
    QFETCH(int, policy);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, backupContent);

    if (targetExists)
        writeFile(target(), "old");
    if (foreignBackupExists)
        writeFile(target() + QStringLiteral(".bak"), "foreign");

    WrenSaveFile file(target());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("abc"), qint64(3));
    // Writing alone must not show: until commit() the target still has its old content, or does
    // not exist.
    QCOMPARE(readFile(target()), targetExists ? QByteArray("old") : QByteArray("<missing>"));
    QVERIFY(file.commit(WrenSaveFile::CommitPolicy(policy)));

    QCOMPARE(entries(), files);
    QCOMPARE(readFile(target()), QByteArray("abc"));
    if (foreignBackupExists)
        QCOMPARE(readFile(target() + QStringLiteral(".bak")), QByteArray("foreign"));
    // In sorted order x.txt.bak1 comes after x.txt.bak, so the last name is the backup made by
    // this commit.
    if (!backupContent.isEmpty())
        QCOMPARE(readFile(m_dir->filePath(files.last())), backupContent);
}

void tst_WrenSaveFile::openModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("error");
    QTest::newRow("read only") << int(QIODevice::ReadOnly) << false << "Read-only access not supported.";
    // NotOpen lacks the write flag just as ReadOnly does, so it gets the same message.
    QTest::newRow("no mode") << int(QIODevice::NotOpen) << false << "Read-only access not supported.";
    QTest::newRow("append") << int(QIODevice::WriteOnly | QIODevice::Append) << false << "Append mode not supported.";
    QTest::newRow("write only") << int(QIODevice::WriteOnly) << true << "";
    QTest::newRow("read write") << int(QIODevice::ReadWrite) << true << "";
}

void tst_WrenSaveFile::openModes()
{
    QFETCH(int, mode);
    QFETCH(bool, opens);
    QFETCH(QString, error);
    WrenSaveFile file(target());
    QCOMPARE(file.open(QIODevice::OpenMode(mode)), opens);
    QCOMPARE(file.isOpen(), opens);
    if (!opens) {
        QCOMPARE(file.errorString(), error);
        // A refused open() must not leave a temporary file behind.
        QVERIFY(entries().isEmpty());
    }
}

void tst_WrenSaveFile::readsGiveWhatWasWritten()
{
    writeFile(target(), "old content");
    WrenSaveFile file(target());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The new file starts empty even in ReadWrite mode. The target's old content is not copied
    // into it.
    QCOMPARE(file.size(), qint64(0));
    file.write("line one\nline two\n");
    // Two lines of 9 bytes, line breaks included. The size has to count written data at once,
    // before any commit.
    QCOMPARE(file.size(), qint64(18));
    QVERIFY(file.seek(0));
    QCOMPARE(file.readLine(), QByteArray("line one\n"));
    QCOMPARE(file.readAll(), QByteArray("line two\n"));
    QVERIFY(file.atEnd());
}

void tst_WrenSaveFile::destroyingWithoutCommitKeepsTarget()
{
    writeFile(target(), "old");
    {
        WrenSaveFile file(target());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("new");
        // While the file is open the folder holds the target and the temporary file. The end of
        // the block destroys the object, and the temporary file has to go with it.
        QCOMPARE(entries().size(), 2);
    }
    QCOMPARE(entries(), QStringList{"x.txt"});
    QCOMPARE(readFile(target()), QByteArray("old"));

    WrenSaveFile closed(target());
    QVERIFY(closed.open(QIODevice::WriteOnly));
    closed.write("new");
    // close() before commit() gives the save up: the temporary file is removed at once, and a
    // later commit() has to fail and not report success with the old content in place.
    closed.close();
    QCOMPARE(entries(), QStringList{"x.txt"});
    QVERIFY(!closed.commit());
    QCOMPARE(readFile(target()), QByteArray("old"));
}

void tst_WrenSaveFile::failedWriteIsNotCommitted_data()
{
    QTest::addColumn<bool>("unbuffered");
    QTest::newRow("buffered: fails at the flush") << false;
    QTest::newRow("unbuffered: fails at the write") << true;
}

void tst_WrenSaveFile::failedWriteIsNotCommitted()
{
    // As on a full disk: the new content does not fit, so the old one must stay.
    QFETCH(bool, unbuffered);
    writeFile(target(), "old");
    WrenSaveFile file(target());
    // NotOpen is zero, so the buffered row adds no flag. Buffered, the data may wait in memory and
    // the error surfaces when commit() flushes; unbuffered, write() itself meets it.
    QVERIFY(file.open(QIODevice::WriteOnly | (unbuffered ? QIODevice::Unbuffered : QIODevice::NotOpen)));
    {
        // 4096 bytes cannot fit under a limit of 64. The block keeps the limit object to the write
        // and the commit, apart from the checks after it.
        const FileSizeLimit limit(64);
        // The return value is not checked because it may differ between the rows. What counts is
        // that commit() remembers the failure.
        file.write(QByteArray(4096, 'n'));
        QVERIFY(!file.commit());
    }
    // The message names the target and not the temporary file, which means nothing to a user.
    QVERIFY(file.errorString().startsWith(QStringLiteral("Could not write %1").arg(target())));
    QCOMPARE(readFile(target()), QByteArray("old"));
    QCOMPARE(entries(), QStringList{"x.txt"});
}

void tst_WrenSaveFile::crashBeforeCommitKeepsTarget()
{
    writeFile(target(), "old");
    const QString name = target();
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // No destructor, no commit: the process dies with the data written.
        WrenSaveFile file(name);
        // The child avoids the QVERIFY macros: a failed one would return into the copied test run
        // and carry on with it.
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray(100000, 'n'));
            file.waitForBytesWritten(-1);
        }
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    // Waits until the child is really gone, so the folder cannot change any more while it is
    // examined.
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Death by a signal proves that the child was ended by its own SIGKILL and did not get as far
    // as a normal exit, where cleanup could have run.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGKILL);

    QCOMPARE(readFile(target()), QByteArray("old"));
    // What the crash leaves is the temporary file beside it, nothing else.
    const QStringList left = entries();
    QCOMPARE(left.size(), 2);
    // x.txt sorts first because the temporary name starts with the same letters and is longer.
    QCOMPARE(left.first(), QStringLiteral("x.txt"));
    QVERIFY2(left.last().startsWith(QLatin1String("x.txttmp.dsfdf.")), qPrintable(left.last()));

    // A later save is not disturbed by the leftover.
    WrenSaveFile file(target());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    QVERIFY(file.commit(WrenSaveFile::ReplaceTarget));
    QCOMPARE(readFile(target()), QByteArray("abc"));
}

void tst_WrenSaveFile::plantedLinkIsNotFollowed()
{
    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    // The link occupies a name of the form used for temporary files and points to a file that does
    // not exist. Opening it for writing in the usual way would create victim, so the name has to
    // count as taken.
    QVERIFY(QFile::link(victim, target() + QStringLiteral("tmp.dsfdf.1")));
    WrenSaveFile file(target());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    QVERIFY(file.commit());
    QVERIFY(!QFileInfo::exists(victim));
    // The link must survive as a link: neither replaced by the temporary file nor renamed onto the
    // target.
    QVERIFY(QFileInfo(target() + QStringLiteral("tmp.dsfdf.1")).isSymLink());
    QCOMPARE(readFile(target()), QByteArray("abc"));
}

void tst_WrenSaveFile::killedWriterLeavesCompleteTarget()
{
    const QString name = target();
    writeFile(name, record(0, 0));
    // The wait before the kill runs from 2 to 8 milliseconds and starts over every 7 rounds, so
    // the kills hit different steps of a commit.
    for (int round = 0; round < 20; ++round) {
        // Even rounds replace and odd rounds keep a backup, since the two policies may take
        // different steps to reach the target's name.
        const WrenSaveFile::CommitPolicy policy = round % 2 ? WrenSaveFile::KeepBackup : WrenSaveFile::ReplaceTarget;
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0)
            commitRecords(name, 1, 1000000, policy);
        // Killed somewhere between two steps of some commit.
        QTest::qSleep(2 + round % 7);
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child that ended by itself was never interrupted, and the round would prove nothing.
        // The message then shows its exit code, 11 for a failed save.
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(WEXITSTATUS(status))));
        // The target must exist and be complete after each kill. This also rules out a moment in
        // which the old file is moved away and the new one is not there yet.
        const QByteArray content = readFile(name);
        QVERIFY2(isCompleteRecord(content), content.left(40).constData());
    }
}

void tst_WrenSaveFile::concurrentWritersNeverExposeAPartialTarget()
{
    const QString name = target();
    writeFile(name, record(0, 0));
    // Large enough that many reads fall between commits, yet finite, so that both writers can end
    // normally and be judged by their exit codes.
    const int rounds = 1000;
    QList<pid_t> writers;
    for (int writer = 1; writer <= 2; ++writer) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0)
            commitRecords(name, writer, rounds, WrenSaveFile::ReplaceTarget);
        writers << child;
    }

    int reads = 0;
    int bad = 0;
    QByteArray firstBad;
    int running = writers.size();
    QList<int> statuses;
    QElapsedTimer timer;
    timer.start();
    // Reads as long as a writer lives, but for two minutes at most, so a writer that hangs cannot
    // hang the test.
    while (running > 0 && timer.elapsed() < 120000) {
        const QByteArray content = readFile(name);
        ++reads;
        if (!isCompleteRecord(content)) {
            // Only the first bad read is kept, cut to 40 bytes, which is enough to show the head
            // in the message.
            if (bad++ == 0)
                firstBad = content.left(40);
        }
        int status = 0;
        // WNOHANG returns at once when no child has ended, so reading goes on without a pause. -1
        // takes any child, so this test must not start other child processes.
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended > 0) {
            --running;
            statuses << status;
        }
    }
    for (const pid_t writer : writers)
        ::kill(writer, SIGKILL);
    // Runs only if time was up before both writers ended. Their status then shows a signal, which
    // fails the check below.
    while (running-- > 0) {
        int status = 0;
        ::waitpid(-1, &status, 0);
        statuses << status;
    }
    for (const int status : statuses)
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
    QVERIFY(reads > 0);
    QVERIFY2(bad == 0, qPrintable(QStringLiteral("%1 of %2 reads found no complete file, first: %3")
                                      .arg(bad).arg(reads).arg(QString::fromLatin1(firstBad))));
    // Two writers that saved side by side a thousand times must leave no temporary file, and
    // ReplaceTarget leaves no backup.
    QCOMPARE(entries(), QStringList{"x.txt"});
    QVERIFY(isCompleteRecord(readFile(name)));
}

void tst_WrenSaveFile::failedRenameKeepsTargetAndRemovesTemporary_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("KeepBackup") << int(WrenSaveFile::KeepBackup);
    QTest::newRow("ReplaceTarget") << int(WrenSaveFile::ReplaceTarget);
}

void tst_WrenSaveFile::failedRenameKeepsTargetAndRemovesTemporary()
{
    // A folder in the target's place: no rename can replace it.
    QFETCH(int, policy);
    // The folder is given content, so that removing it to make room would be noticed.
    QVERIFY(QDir().mkpath(target() + QStringLiteral("/inside")));
    WrenSaveFile file(target());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("abc"), qint64(3));
    // Both policies have to fail here. With KeepBackup the folder must not end up renamed to a
    // backup name either, as the listing below shows.
    QVERIFY(!file.commit(WrenSaveFile::CommitPolicy(policy)));
    QVERIFY(!file.errorString().isEmpty());
    QVERIFY(QFileInfo(target() + QStringLiteral("/inside")).isDir());
    // entries() leaves folders out, so this listing asks for them: x.txt is the folder itself, and
    // no temporary file stands beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{"x.txt"});
}

void tst_WrenSaveFile::commitWithoutOpenFails()
{
    writeFile(target(), "old");
    WrenSaveFile file(target());
    // Without open() there is no new content, so a commit that succeeded could only empty or
    // remove the target.
    QVERIFY(!file.commit());
    QCOMPARE(entries(), QStringList{"x.txt"});
}

void tst_WrenSaveFile::writeAfterCommitFails()
{
    WrenSaveFile file(target());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    QVERIFY(file.commit());
    // commit() ends the save, and later data has nowhere to go. The write has to report this and
    // not touch the file just put in place.
    QCOMPARE(file.write("more"), qint64(-1));
    QCOMPARE(file.errorString(), QStringLiteral("TODO"));
    QCOMPARE(readFile(target()), QByteArray("abc"));

    // Opening again starts a new temporary file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("second");
    QVERIFY(file.commit(WrenSaveFile::ReplaceTarget));
    QCOMPARE(readFile(target()), QByteArray("second"));
}

void tst_WrenSaveFile::permissions()
{
    // The bits for others are masked out of the compares with the finished file; owner, user and
    // group bits have to match exactly.
    const QFile::Permissions otherBits = QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    {
        WrenSaveFile file(target());
        // Asked before open(), the object already tells which permissions a new file will get.
        QCOMPARE(file.permissions(), QFile::ReadUser | QFile::WriteUser);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.commit());
        QCOMPARE(QFileInfo(target()).permissions() & ~otherBits,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    WrenSaveFile none(target());
    QVERIFY(!none.setPermissions(QFile::ExeOwner | QFile::ExeUser)); // stored for the next open
    // The stored bits allow execution only, so opening for writing has to fail, and the attempt
    // must leave no file behind.
    QVERIFY(!none.open(QIODevice::WriteOnly));
    QCOMPARE(entries(), QStringList{"x.txt"});

    WrenSaveFile executable(target());
    const QFile::Permissions wanted = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
        | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup;
    QVERIFY(executable.open(QIODevice::WriteOnly));
    // Set while open, the permissions apply to the temporary file at once and have to reach the
    // target through the commit.
    QVERIFY(executable.setPermissions(wanted));
    QCOMPARE(executable.permissions(), wanted);
    executable.write("#!/bin/sh\n");
    QVERIFY(executable.commit(WrenSaveFile::ReplaceTarget));
    QCOMPARE(QFileInfo(target()).permissions() & ~otherBits, wanted);
}

void tst_WrenSaveFile::relativeNameIsMadeAbsolute()
{
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // The name is resolved against the current folder here, in the constructor. Changing the
    // folder afterwards must not redirect the save.
    WrenSaveFile file(QStringLiteral("rel.txt"));
    // Restored before the compare, so a failure there cannot leave later tests in a folder that is
    // about to be deleted.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(file.fileName(), m_dir->path() + QStringLiteral("/rel.txt"));
}

QTEST_GUILESS_MAIN(tst_WrenSaveFile)
#include "tst_wrensavefile.moc"

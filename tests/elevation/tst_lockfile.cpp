/*
 * Tests a lock file that carries the process id of its holder. Each test works in its own
 * temporary folder, and where the lock has to be held from outside, a HelperProcess takes it and
 * answers with one word, "locked" or "held". A failed lock() has two meanings that the tests keep
 * apart: isHeldByOtherProcess() is true when somebody has the lock, and false when the path cannot
 * be used at all, in which case errorString() says why.
 */
#include "helperprocess.h"
#include "lockfile.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class tst_LockFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void holdsProcessIdAndGoesAway();
    void secondProcessWaitsUntilHolderIsKilled();
    void refusesWhatIsNoOwnRegularFile_data();
    void refusesWhatIsNoOwnRegularFile();
    void refusesFileOfAnotherUser();
    void missingFolderIsNoHolder();

private:
    QString lockPath() const { return m_folder->filePath(QStringLiteral("test.lock")); }
    static QByteArray contents(const QString &path);
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Returns a marker instead of an empty array on failure, so that an unreadable file is not
// mistaken for an empty one.
QByteArray tst_LockFile::contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void tst_LockFile::init()
{
    m_folder.reset(new QTemporaryDir);
    QVERIFY(m_folder->isValid());
}

void tst_LockFile::holdsProcessIdAndGoesAway()
{
    {
        // The inner block ends the life of both locks, the second one first, so the check after it
        // sees what their destructors leave behind.
        LockFile lockFile(lockPath());
        QVERIFY(!QFile::exists(lockPath()));
        QVERIFY2(lockFile.lock(), qPrintable(lockFile.errorString()));
        QVERIFY(lockFile.isLocked());
        QCOMPARE(contents(lockPath()), QByteArray::number(QCoreApplication::applicationPid()));
        // Reading by the group is left out of the mask and so is not checked.
        QCOMPARE(QFileInfo(lockPath()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::WriteGroup),
            QFile::Permissions());

        // Another open of the same file is another holder, also in this process.
        LockFile second(lockPath());
        QVERIFY(!second.lock());
        QVERIFY(second.isHeldByOtherProcess());
    }
    QVERIFY(!QFile::exists(lockPath()));
}

void tst_LockFile::secondProcessWaitsUntilHolderIsKilled()
{
    // A stale, longer id from an earlier run must not leave digits behind.
    QFile stale(lockPath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    // Eleven digits: if an id such as 4242 were written without truncating the file, it would read
    // 42429999999.
    stale.write("99999999999");
    stale.close();

    HelperProcess holder;
    QCOMPARE(holder.start({ QStringLiteral("lock"), lockPath() }), QStringLiteral("locked"));
    QCOMPARE(contents(lockPath()), QByteArray::number(holder.processId()));

    LockFile lockFile(lockPath());
    // This object is used again after the holder is gone, so a failed lock() must leave it fit for
    // another try.
    QVERIFY(!lockFile.lock());
    QVERIFY(lockFile.isHeldByOtherProcess());
    // The loser never writes: the holder's id stays.
    QCOMPARE(contents(lockPath()), QByteArray::number(holder.processId()));

    HelperProcess third;
    QCOMPARE(third.start({ QStringLiteral("lock"), lockPath() }), QStringLiteral("held"));

    holder.killHard();
    QVERIFY2(lockFile.lock(), qPrintable(lockFile.errorString()));
    QCOMPARE(contents(lockPath()), QByteArray::number(QCoreApplication::applicationPid()));
}

void tst_LockFile::refusesWhatIsNoOwnRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << QStringLiteral("link");
    QTest::newRow("dangling link") << QStringLiteral("dangling");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("pipe") << QStringLiteral("pipe");
    QTest::newRow("second name of a file") << QStringLiteral("hardlink");
}

void tst_LockFile::refusesWhatIsNoOwnRegularFile()
{
    QFETCH(QString, kind);
    // Both the symbolic and the hard link lead to this file, so its content shows whether lock()
    // truncated or wrote to it before refusing.
    const QString victim = m_folder->filePath(QStringLiteral("victim"));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("precious");
    file.close();

    const QByteArray path = QFile::encodeName(lockPath());
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(victim, lockPath()));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(m_folder->filePath(QStringLiteral("created-through-link")), lockPath()));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(lockPath()));
    else if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else
        QCOMPARE(::link(QFile::encodeName(victim).constData(), path.constData()), 0);

    // The pipe has no other end, so an open for writing that blocks would hang here instead of
    // failing.
    LockFile lockFile(lockPath());
    QVERIFY(!lockFile.lock());
    QVERIFY(!lockFile.isHeldByOtherProcess());
    QVERIFY(!lockFile.errorString().isEmpty());
    QCOMPARE(contents(victim), QByteArray("precious"));
    // Opening the dangling link with permission to create would have made this file.
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("created-through-link"))));
}

void tst_LockFile::refusesFileOfAnotherUser()
{
    // The skip leaves the function, so the steps below run as root only.
    if (::geteuid() != 0)
        QSKIP("Only root can give a file to another user");
    QFile planted(lockPath());
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("planted");
    planted.close();
    QCOMPARE(::chown(QFile::encodeName(lockPath()).constData(), 65534, 65534), 0);

    LockFile lockFile(lockPath());
    QVERIFY(!lockFile.lock());
    QVERIFY(!lockFile.isHeldByOtherProcess());
    QVERIFY(lockFile.errorString().contains(QStringLiteral("another user")));
    // The refusal must come before any write, as root could overwrite the file despite its owner.
    QCOMPARE(contents(lockPath()), QByteArray("planted"));
}

void tst_LockFile::missingFolderIsNoHolder()
{
    LockFile lockFile(m_folder->filePath(QStringLiteral("no/such/folder/test.lock")));
    QVERIFY(!lockFile.lock());
    // A caller that waits for as long as the lock is held would never finish if a missing folder
    // counted as a holder.
    QVERIFY(!lockFile.isHeldByOtherProcess());
    QVERIFY(!lockFile.errorString().isEmpty());
}

QTEST_GUILESS_MAIN(tst_LockFile)
#include "tst_lockfile.moc"

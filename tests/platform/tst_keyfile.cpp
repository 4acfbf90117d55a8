/*
 * Tests how a key, and later a port, pass between a client and a server through a private folder,
 * and how the owner of the far end of a loopback connection is found. The order of calls is write,
 * readAndRemove, writePort, takePort, and the last also clears the folder; the other key file
 * tests disturb that order or the folder's contents and check what is returned and what stays on
 * disk. Where a slot branches on a kind string, the string comes from its _data slot. Owners are
 * compared with the effective user of the test process.
 */
#include "keyfile.h"
#include "socketowner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// The key file through which the elevated server learns its key, and the
// owner of a loopback peer: together they decide whom a root server serves.
class tst_KeyFile : public QObject
{
    Q_OBJECT

private slots:
    void writtenKeyIsReadOnceWithItsOwner();
    void portFileIsWrittenOnlyWhereNothingIs_data();
    void portFileIsWrittenOnlyWhereNothingIs();
    void partlyWrittenPortIsNotTaken();
    void unsafeFilesAreRefused_data();
    void unsafeFilesAreRefused();
    void peerOwnerFromTheSocketTable_data();
    void peerOwnerFromTheSocketTable();
    void peerOwnerOfARealConnection();
};

void tst_KeyFile::writtenKeyIsReadOnceWithItsOwner()
{
    const QByteArray key("0123456789abcdef0123456789abcdef");
    const QString path = Platform::KeyFile::write(key);
    struct stat status;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
    // The mask 07777 keeps the set-id and sticky bits besides the permission bits, so the mode has
    // to be 0600 exactly.
    QCOMPARE(int(status.st_mode & 07777), 0600);
    QString error;
    // Starts at a value unlikely to be the real user id, so the comparison below shows that the
    // call filled it in.
    uint owner = 12345;
    QCOMPARE(Platform::KeyFile::readAndRemove(path, &error, &owner), key);
    QCOMPARE(owner, uint(::geteuid()));
    QVERIFY(!QFileInfo::exists(path));
    // Taken once only.
    QVERIFY(Platform::KeyFile::readAndRemove(path, &error).isEmpty());

    // The folder stays for the answer: the server's port, which the client takes once, with the folder.
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(QFileInfo(folder).isDir());
    // No port has been written yet: the answer is 0, and the folder has to survive this early call
    // because writePort needs it next.
    QCOMPARE(Platform::KeyFile::takePort(path), quint16(0));
    // The path still names the key file, which is gone by now; only its folder matters, where the
    // port goes into a file named port.
    QVERIFY2(Platform::KeyFile::writePort(path, 40123, owner, &error), qPrintable(error));
    QVERIFY(::stat(QFile::encodeName(folder + QStringLiteral("/port")).constData(), &status) == 0);
    QCOMPARE(int(status.st_mode & 07777), 0600);
    // With mode 0600 a client that is not root can read the port only as the file's owner, so the
    // file must belong to whoever wrote the key.
    QCOMPARE(uint(status.st_uid), owner);
    QCOMPARE(Platform::KeyFile::takePort(path), quint16(40123));
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(Platform::KeyFile::takePort(path), quint16(0));
}

void tst_KeyFile::portFileIsWrittenOnlyWhereNothingIs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("planted file") << QStringLiteral("file");
    QTest::newRow("planted link") << QStringLiteral("link");
    QTest::newRow("folder open to others") << QStringLiteral("folder");
    QTest::newRow("folder of another user") << QStringLiteral("owner");
}

void tst_KeyFile::portFileIsWrittenOnlyWhereNothingIs()
{
    QFETCH(QString, kind);
    const QString keyFile = Platform::KeyFile::write("0123456789abcdef0123456789abcdef");
    const QString folder = QFileInfo(keyFile).absolutePath();
    const QString portFile = folder + QStringLiteral("/port");
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    uint owner = uint(::geteuid());
    if (kind == QLatin1String("file")) {
        QFile planted(portFile);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("1\n");
    } else if (kind == QLatin1String("link")) {
        // The link dangles, since target is never created here. A write that followed the link
        // would create it, which the check on target below would notice.
        QVERIFY(QFile::link(target, portFile));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    } else {
        // One above the real user id stands for a key written by somebody else, so the mismatch
        // with the folder's owner can be tested without root.
        owner = owner + 1;
    }
    QString error;
    QVERIFY(!Platform::KeyFile::writePort(keyFile, 40123, owner, &error));
    QVERIFY(!error.isEmpty());
    // Nothing was written, and nothing through the link.
    QVERIFY(!QFileInfo::exists(target));
    // Compared with 40123 and not with 0, because the planted file holds a complete line of its
    // own, port 1.
    QVERIFY(Platform::KeyFile::takePort(keyFile) != 40123);
    // The folder must go in every row, also where takePort left a planted entry in it.
    Platform::KeyFile::remove(keyFile);
    QVERIFY(!QFileInfo::exists(folder));
}

void tst_KeyFile::partlyWrittenPortIsNotTaken()
{
    const QString keyFile = Platform::KeyFile::write("0123456789abcdef0123456789abcdef");
    const QString portFile = QFileInfo(keyFile).absolutePath() + QStringLiteral("/port");
    QFile partial(portFile);
    QVERIFY(partial.open(QIODevice::WriteOnly));
    // 401 would be a valid port by itself; only the missing line end tells that more is to come.
    // The flush matters, as otherwise the digits could still sit in QFile's buffer and takePort
    // would see an empty file.
    partial.write("401");
    partial.flush();
    QCOMPARE(Platform::KeyFile::takePort(keyFile), quint16(0));
    // Refusing must not remove the file: the writer still has it open, and its next bytes, 23 and
    // a line end, complete 40123.
    QVERIFY(QFileInfo::exists(portFile));
    partial.write("23\n");
    partial.close();
    QCOMPARE(Platform::KeyFile::takePort(keyFile), quint16(40123));
    QVERIFY(!QFileInfo::exists(portFile));
    Platform::KeyFile::remove(keyFile);
}

void tst_KeyFile::unsafeFilesAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link") << QStringLiteral("link");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("hard link") << QStringLiteral("hardlink");
    QTest::newRow("readable by the group") << QStringLiteral("mode");
    QTest::newRow("folder open to others") << QStringLiteral("folder");
}

void tst_KeyFile::unsafeFilesAreRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("private"));
    QVERIFY(QDir().mkdir(folder));
    // The mode given by mkdir depends on the umask. Setting 0700 here makes sure that a row is
    // refused for its own reason and not for the folder's.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
    const QString keyPath = folder + QStringLiteral("/key");
    const QString realKey = dir.filePath(QStringLiteral("real-key"));
    // Sets the mode by chmod after writing, which the umask does not alter, so 0640 really leaves
    // the file readable by the group.
    auto writeKey = [](const QString &path, int mode) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("00112233445566778899aabbccddeeff\n");
        file.close();
        return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
    };

    if (kind == QLatin1String("link")) {
        QVERIFY(writeKey(realKey, 0600));
        QVERIFY(QFile::link(realKey, keyPath));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(keyPath).constData(), 0600) == 0);
    } else if (kind == QLatin1String("hardlink")) {
        QVERIFY(writeKey(realKey, 0600));
        // The key is a regular file with the right owner and mode here; what gives it away is its
        // link count of 2.
        QVERIFY(::link(QFile::encodeName(realKey).constData(), QFile::encodeName(keyPath).constData()) == 0);
    } else if (kind == QLatin1String("mode")) {
        QVERIFY(writeKey(keyPath, 0640));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(writeKey(keyPath, 0600));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    }

    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(Platform::KeyFile::readAndRemove(keyPath, &error).isEmpty());
    // A FIFO without a writer must not hold the server.
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(!error.isEmpty());
    // 00112233 begins the key that writeKey stores. An error text may end up in a log, so it must
    // not quote the file's content.
    QVERIFY2(!error.contains(QLatin1String("00112233")), qPrintable(error));
    // Refused files are left alone.
    QVERIFY(QFileInfo(keyPath).exists() || QFileInfo(keyPath).isSymLink());
}

void tst_KeyFile::peerOwnerFromTheSocketTable_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("found");
    QTest::addColumn<uint>("owner");

    // The server listens on 30000 (0x7530); the peer's socket uses 40000 (0x9C40).
    QTest::newRow("peer's socket") << QByteArray("0: 0100007F:9C40 0100007F:7530 01 00000000:00000000 00:00000000 00000000  1000        0 1 1")
                                   << true << 1000u;
    // Both ends of a loopback connection appear in the table with their addresses swapped.
    // Matching this one would report the server's own user, 0, as the peer's.
    QTest::newRow("server's own end") << QByteArray("0: 0100007F:7530 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 1 1")
                                      << false << 0u;
    QTest::newRow("not loopback") << QByteArray("0: 0A00000A:9C40 0100007F:7530 01 00000000:00000000 00:00000000 00000000  1000        0 1 1")
                                  << false << 0u;
    QTest::newRow("mapped IPv4 in tcp6") << QByteArray("0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:7530 01 00000000:00000000 00:00000000 00000000  1001        0 1 1")
                                         << true << 1001u;
    // Ends before the user id. It has to count as not found, as a missing number read as 0 would
    // name root.
    QTest::newRow("truncated line") << QByteArray("0: 0100007F:9C40 0100007F:7530 01") << false << 0u;
}

void tst_KeyFile::peerOwnerFromTheSocketTable()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, found);
    QFETCH(uint, owner);
    const QByteArray table = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n" + line + '\n';
    uint userId = 4242;
    QCOMPARE(Platform::SocketOwner::findInTable(table, 30000, 40000, &userId), found);
    if (found)
        QCOMPARE(userId, owner);
}

void tst_KeyFile::peerOwnerOfARealConnection()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    // Nothing calls accept: the kernel completes the handshake for a listening socket by itself.
    // Both ends belong to this process, so the expected owner is its effective user.
    QVERIFY(client.waitForConnected(5000));
    uint userId = 4242;
    QVERIFY(Platform::SocketOwner::loopbackPeerUserId(server.serverPort(), client.localPort(), &userId));
    QCOMPARE(userId, uint(::geteuid()));
}

QTEST_GUILESS_MAIN(tst_KeyFile)
#include "tst_keyfile.moc"

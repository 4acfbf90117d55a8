/*
 * Tests a server, run as a separate process, that carries out file, settings and process requests
 * over a local TCP connection. ServerProcess passes a fresh key through a key file and takes the
 * port the server reports; Client connects there, proves it knows the key and trades encoded
 * requests for framed reply blocks. Many tests share the server from initTestCase, while those
 * about start-up, shutdown and idling start their own. Effects are checked on disk and in /proc as
 * well as in the replies. Started with --hold-connections, this binary instead plays a client run
 * as another user.
 */
#include "elevatedserver.h"
#include "fsengineserver.h"
#include "handshake.h"
#include "keyfile.h"
#include "lockfileaccess.h"
#include "protocol.h"
#include "testfilecontent.h"
#include "toolprogram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

#include <private/qabstractfileengine_p.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vireo;
namespace P = Vireo::Protocol;

namespace {

QString serverProgram()
{
    // KEELSON_PATH must expand to a string literal, since QStringLiteral builds its string at
    // compile time.
    return QStringLiteral(KEELSON_PATH);
}

// Builds a request in memory, so that a test can send it whole, append raw bytes to it or repeat
// it byte for byte on another connection.
QByteArray encode(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The stream settings have to be in place before the first value is written; decode prepares
    // its stream the same way, so both ends agree on the format.
    P::prepareStream(stream);
    write(stream);
    return bytes;
}

// Reads what arrives until the peer closes or nothing more comes within timeoutMs.
QByteArray readUntilQuiet(QTcpSocket &socket, int timeoutMs)
{
    QByteArray all = socket.readAll();
    // The timeout starts anew after each arrival: it limits the pause between bytes, not the
    // length of the whole read.
    while (socket.waitForReadyRead(timeoutMs))
        all += socket.readAll();
    // The wait also ends when the peer closes, and bytes that came in with the close may still be
    // in the buffer.
    return all + socket.readAll();
}

// The processor time a process has used so far.
qint64 cpuTimeMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray content = stat.readAll();
    // Fields after the command name, which is in parentheses: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = content.mid(content.lastIndexOf(')') + 2).split(' ');
    // The state is the first field after the name, so utime has index 11 and stime index 12, and a
    // line with fewer than 13 fields cannot be used. Counting from the last ')' matters because a
    // command name may itself hold spaces and parentheses.
    if (fields.size() < 13)
        return -1;
    // Both values are in clock ticks. With 100 ticks a second, 30 ticks of utime and 20 of stime
    // give 50 * 1000 / 100 = 500 ms.
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

// A first message that begins like an answer to the handshake.
QByteArray authorizePrefix()
{
    // Ends right after the command name, where the server expects the client's nonce, so a caller
    // can append a raw length and bytes of its own choice.
    return encode([](QDataStream &s) { s << QString::fromLatin1(P::Authorize); });
}

// Tells whether the connection ended within timeoutMs. What the peer sent before closing stays in
// the socket's buffer, so a caller can still check it with readAll().
bool closedByPeer(QTcpSocket &socket, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // No event loop runs here, so the socket notices the close only while it waits. Slices of 100
    // ms let the loop look at the state and the time in between.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs)
        socket.waitForReadyRead(100);
    return socket.state() != QAbstractSocket::ConnectedState;
}

// A running server subprocess with its key, and stopped when the fixture goes.
class ServerProcess
{
public:
    // Current runs the server as the user of the test; Unprivileged differs from it only when the
    // test itself runs as root.
    enum class User { Current, Unprivileged };

    // An unprivileged server is started as "nobody" when the test runs as root, with the key file handed over to
    // that user: settings meant for tests apply only to servers that are not root.
    explicit ServerProcess(const QString &hiveFolder,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(), User user = User::Current)
        : m_key(Handshake::randomBytes(Handshake::KeySize))
        , m_keyFile(Platform::KeyFile::write(m_key))
    {
        // A process takes its environment when it starts, so this has to come before either
        // start() below.
        m_process.setProcessEnvironment(environment);
        // The server's error output goes straight to the test's own, where it helps to explain a
        // failure.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 leaves the choice to the system; waitUntilListening() learns the result from the
        // port file beside the key file.
        const QStringList arguments { QStringLiteral("--startserver"), QStringLiteral("0"), m_keyFile, hiveFolder };
        if (user == User::Unprivileged && ::geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            const QByteArray file = QFile::encodeName(m_keyFile);
            // The folder changes hands along with the file, because the server creates the port
            // file in it, and taking entries out of a folder needs write permission on the folder
            // itself.
            const QByteArray folder = QFile::encodeName(QFileInfo(m_keyFile).absolutePath());
            if (::chown(folder.constData(), nobody, nobody) != 0 || ::chown(file.constData(), nobody, nobody) != 0)
                qWarning("cannot hand the key file over to nobody");
            // setpriv replaces itself with the server, so m_process has the server's own process
            // id and exit code. The "--" keeps setpriv from reading --startserver as an option of
            // its own.
            m_process.start(QStringLiteral("setpriv"),
                QStringList { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                    QStringLiteral("--clear-groups"), QStringLiteral("--"), serverProgram() }
                    + arguments);
            return;
        }
        m_process.start(serverProgram(), arguments);
    }
    ~ServerProcess()
    {
        // A server that got as far as listening has taken the key file away itself; this covers
        // one that failed earlier.
        Platform::KeyFile::remove(m_keyFile);
        if (m_process.state() != QProcess::NotRunning) {
            // Killed rather than asked to shut down, so a server that hangs cannot hold up the
            // test run. The wait collects the process before m_process is destroyed.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until the server has told its port and accepts connections there.
    bool waitUntilListening()
    {
        QElapsedTimer timer;
        timer.start();
        // Gives up after ten seconds, or at once when the server has ended, as it does when it
        // refuses its arguments.
        while (timer.elapsed() < 10000 && m_process.state() != QProcess::NotRunning) {
            // The port is kept in m_port once it is known and not asked for again, because the
            // port file is gone after it has been taken.
            if (m_port == 0)
                m_port = Platform::KeyFile::takePort(m_keyFile);
            if (m_port == 0) {
                // qWait() runs the event loop, which also lets m_process notice that the server
                // has ended.
                QTest::qWait(20);
                continue;
            }
            // The probe connects without a handshake and is closed when it goes out of scope, so
            // to the server it is one more unauthorised connection.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(200))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    QByteArray key() const { return m_key; }
    quint16 port() const { return m_port; }
    QString keyFile() const { return m_keyFile; }
    QProcess &process() { return m_process; }

private:
    // Declared before m_keyFile because members are initialised in the order of their declaration,
    // and the key file is written from this key.
    QByteArray m_key;
    // 0 means that the server has not told its port yet.
    quint16 m_port = 0;
    QString m_keyFile;
    QProcess m_process;
};

// An authorised connection that sends requests and reads their replies.
class Client
{
public:
    // Connects and runs the client's side of the handshake; false when either fails. The requests
    // of the other methods are for a connection on which this has succeeded.
    bool connectTo(quint16 port, const QByteArray &key)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000) && Handshake::authorizeWithServer(&socket, key);
    }

    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        // Pushes the bytes out now, since no event loop runs between the calls of a test to do it
        // later.
        socket.waitForBytesWritten(5000);
    }

    // Sends a request and returns its reply block; fails the test when no reply comes.
    QByteArray call(const std::function<void(QDataStream &)> &request)
    {
        send(encode(request));
        QByteArray block;
        // A missing reply comes back as this text and not as an empty block, because an empty
        // block is a genuine answer to a command without results. A comparison with QByteArray()
        // therefore fails when the server stays silent.
        if (!P::readReply(&socket, &block, 10000))
            return QByteArray("no reply");
        return block;
    }

    // Public, so that tests can read raw bytes, wait for the close or abort the connection without
    // going through call().
    QTcpSocket socket;
};

// Reads the first value of a reply block. Bytes after it are ignored, so replies with several
// values are read through a stream of their own.
template<typename T>
T decode(const QByteArray &block)
{
    QDataStream stream(block);
    P::prepareStream(stream);
    T value;
    stream >> value;
    return value;
}

QString command(const char *name)
{
    // Command names travel as a QString, while the protocol's constants are plain character
    // strings.
    return QString::fromLatin1(name);
}

// The outcome and errno of a lock request on the connection's open file.
QPair<qint32, qint32> lockOpenFile(Client &client)
{
    // The request names no file: the server locks the file that this connection has open, so
    // openForLock() comes first where a lock is meant to succeed.
    const QByteArray block = client.call([](QDataStream &s) { s << command(P::EngineLockOpenFile); });
    QDataStream stream(block);
    P::prepareStream(stream);
    qint32 outcome = -1;
    qint32 error = -1;
    stream >> outcome >> error;
    return { outcome, error };
}

// Names the file and opens it for reading and writing, which creates a missing file. The name and
// the open file belong to the connection, so two clients can have the same path open
// independently.
bool openForLock(Client &client, const QString &path)
{
    client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << path; });
    return decode<bool>(client.call([](QDataStream &s) { s << command(P::EngineOpen) << qint32(QIODevice::ReadWrite); }));
}

} // namespace

// Qt Test runs the slots in the order of their declaration, between initTestCase() and
// cleanupTestCase(). Tests that use m_server share its process and hive folder, so each has to
// leave it running and use file names or keys that do not disturb later ones.
class tst_FSEngineServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void keyIsTakenFromTheFileAndShownNowhere();
    void commandWithoutHandshakeClosesTheConnection_data();
    void commandWithoutHandshakeClosesTheConnection();
    void wrongKeyIsRefused();
    void replayedAnswerIsRefused();
    void secondAuthorizeClosesTheConnection();
    void silentConnectionIsClosed();
    void commandWithoutResultsIsAnsweredWithFourZeroBytes();
    void unknownAndEmptyCommandsKeepTheConnection();
    void oversizedReadIsCapped();
    void relativePathsAreRefused();
    void callsBeneathAFolderFollowNoLink_data();
    void callsBeneathAFolderFollowNoLink();
    void linksKeepTheirTextByteForByte_data();
    void linksKeepTheirTextByteForByte();
    void fileEngineFamily();
    void lockOfAnOpenFileIsExclusive();
    void lockIsRefused_data();
    void lockIsRefused();
    void newNameClosesTheOpenFile();
    void writePayloadInSmallPieces();
    void settingsFamilyServesTheNamedHive();
    void settingsCommandsWithoutSettingsObject();
    void keyTooDeepForTheHiveIsRefused();
    void processFamily();
    void startDetached();
    void oversizedRequestClosesTheConnection();
    void reopeningLeaksNoDescriptor();
    void authorisedConnectionsAreNeverRefused();
    void pendingHandshakesHaveTheirOwnBudget();
    void otherUsersAreClosedAtOnce();
    void floodFromAnotherUserLeavesTheClientServed();

    void shutdownEndsTheServer();
    void idleServerEnds();
    void idleSettingLeavesRootAlone();
    void unauthorisedConnectionsDoNotKeepItAlive();
    void serverRefusesToStart_data();
    void serverRefusesToStart();
    void cannotListenIsAnError();
    void plantedPortFileIsAnError_data();
    void plantedPortFileIsAnError();

private:
    // Declared before m_server, so it is destroyed after it: the folder outlives a server that
    // still has files in it.
    QTemporaryDir m_dir;
    QScopedPointer<ServerProcess> m_server;
    // Kept outside the server object because the servers started by single tests get the same hive
    // folder.
    QString m_hiveFolder;
};

void tst_FSEngineServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_hiveFolder = m_dir.filePath(QStringLiteral("user-hive"));
    // Has to be set before the first ServerProcess is made, as that copies this process's
    // environment when it is constructed. The later servers inherit it too.
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(m_dir.filePath(QStringLiteral("machine"))));
    m_server.reset(new ServerProcess(m_hiveFolder));
    // Returning only once the port is known lets the tests use port() without waiting for it
    // themselves.
    QVERIFY(m_server->waitUntilListening());
}

void tst_FSEngineServer::cleanupTestCase()
{
    // Stops the shared server while m_dir still exists.
    m_server.reset();
}

void tst_FSEngineServer::keyIsTakenFromTheFileAndShownNowhere()
{
    // The server is listening by now, so it has read the key; neither the file nor the folder made
    // for it may be left behind.
    QVERIFY(!QFile::exists(m_server->keyFile()));
    QVERIFY(!QFileInfo::exists(QFileInfo(m_server->keyFile()).absolutePath()));

    // The key file holds the key as hex digits, so both that form and the raw bytes are looked
    // for.
    const QByteArray hexKey = m_server->key().toHex();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList({ QStringLiteral("[0-9]*") }, QDir::Dirs);
    bool sawServer = false;
    for (const QString &pid : processes) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process can end between the listing and this open; it is skipped, not counted as a
        // failure.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = cmdline.readAll();
        QVERIFY2(!content.contains(hexKey) && !content.contains(m_server->key()), qPrintable(pid));
        if (pid.toLongLong() == m_server->process().processId()) {
            // Nor its port: the system chose it, and only the port file told it.
            const QList<QByteArray> words = content.split('\0');
            // The words of a command line are separated by NUL bytes. The word after --startserver
            // must still be the 0 that asks the system for a port.
            QCOMPARE(words.value(words.indexOf("--startserver") + 1), QByteArray("0"));
            QVERIFY(!words.contains(QByteArray::number(m_server->port())));
            sawServer = true;
        }
    }
    // Without this the test would pass if the server's command line had never been read.
    QVERIFY(sawServer);
    QVERIFY(!QFileInfo::exists(QFileInfo(m_server->keyFile()).absolutePath() + QStringLiteral("/port")));

    // The key was handed over in the file alone, so a successful handshake shows that the server
    // read it before removing it.
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
}

void tst_FSEngineServer::commandWithoutHandshakeClosesTheConnection_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("settings command") << encode([](QDataStream &s) { s << command(P::SettingsSync); });
    QTest::newRow("shutdown") << encode([](QDataStream &s) { s << command(P::Shutdown); });
    // A string stands where the nonce belongs: "{key}" is five UTF-16 units, so the stream writes
    // the length 10 and ten bytes, and no proof follows.
    QTest::newRow("old authorize with a key") << encode([](QDataStream &s) { s << command(P::Authorize) << QStringLiteral("{key}"); });
    // The stream puts a string's length in bytes before its text. Here it claims 2147483646 bytes
    // and none follow, so the server has to judge the length alone.
    QTest::newRow("huge name") << QByteArray::fromHex("7ffffffe");
    // Sizes no answer has, with more bytes than the handshake's read buffer holds.
    const QByteArray filler(8192, 'x');
    // The length claims 1048576 bytes but 8192 follow. A server that waited for the rest would
    // hold the connection, or spin on data it never consumes.
    QTest::newRow("oversized nonce") << authorizePrefix() + QByteArray::fromHex("00100000") + filler;
    // Gives a nonce of the right size first, so the false length is met one step later, at the
    // proof.
    QTest::newRow("oversized proof")
        << authorizePrefix() + encode([](QDataStream &s) { s << QByteArray(Handshake::NonceSize, 'n'); })
            + QByteArray::fromHex("00100000") + filler;
}

void tst_FSEngineServer::commandWithoutHandshakeClosesTheConnection()
{
    QFETCH(QByteArray, request);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(5000));
    // A byte array is sent as a four-byte length and its content, hence the 4 added to the nonce's
    // size.
    QVERIFY(P::waitForBytes(&socket, 4 + Handshake::NonceSize, 5000));
    // Emptying the buffer here lets the last check on this socket prove that nothing was sent in
    // answer to the request.
    socket.readAll(); // the server's nonce
    const qint64 cpuBefore = cpuTimeMs(m_server->process().processId());
    socket.write(request);
    // Stored and checked after the processor time, so a server that spins is reported as such and
    // not merely as one that failed to close. The 3000 ms lie below the 4000 ms that a silent
    // connection is left open at least, so a close by timeout does not pass.
    const bool closed = closedByPeer(socket, 3000);
    // Neither held until the handshake's time runs out nor spun on.
    const qint64 cpuUsed = cpuTimeMs(m_server->process().processId()) - cpuBefore;
    QVERIFY2(cpuUsed < 500, qPrintable(QStringLiteral("%1 ms of processor time").arg(cpuUsed)));
    QVERIFY(closed);
    QCOMPARE(socket.readAll(), QByteArray());

    // The server goes on.
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
}

void tst_FSEngineServer::wrongKeyIsRefused()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(5000));
    // The helper returns false when the handshake fails. The key has the right size, so it is
    // refused for its value and not for its length.
    QVERIFY(!Handshake::authorizeWithServer(&socket, Handshake::randomBytes(Handshake::KeySize)));
    QVERIFY(closedByPeer(socket, 3000));
}

// Plays the client's side by hand, because the answer has to be kept and sent again unchanged.
void tst_FSEngineServer::replayedAnswerIsRefused()
{
    auto readNonce = [](QTcpSocket &socket) {
        // A stream on a socket does not wait for data, so the whole nonce must have arrived before
        // it is read.
        if (!P::waitForBytes(&socket, 4 + Handshake::NonceSize, 5000))
            return QByteArray();
        QDataStream stream(&socket);
        P::prepareStream(stream);
        return P::readByteArray(stream);
    };
    const QByteArray key = m_server->key();

    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(first.waitForConnected(5000));
    const QByteArray serverNonce = readNonce(first);
    // readNonce returns an empty array after a timeout, which fails here instead of leading to a
    // proof over nothing.
    QCOMPARE(serverNonce.size(), Handshake::NonceSize);
    const QByteArray clientNonce = Handshake::randomBytes(Handshake::NonceSize);
    const QByteArray answer = encode([&](QDataStream &s) {
        s << command(P::Authorize) << clientNonce << Handshake::clientProof(key, serverNonce, clientNonce);
    });
    first.write(answer);
    QByteArray block;
    QVERIFY(P::readReply(&first, &block, 5000));
    // The proof goes both ways: the server answers with one over the same two nonces, so the
    // client learns that its peer knows the key too.
    QCOMPARE(decode<QByteArray>(block), Handshake::serverProof(key, serverNonce, clientNonce));

    // The same answer on a new connection meets a new nonce.
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(second.waitForConnected(5000));
    // The first answer's proof was computed over the first nonce. With a different one here, the
    // same bytes no longer prove anything.
    QVERIFY(readNonce(second) != serverNonce);
    second.write(answer);
    QVERIFY(closedByPeer(second, 3000));
    QCOMPARE(second.readAll(), QByteArray());
}

void tst_FSEngineServer::secondAuthorizeClosesTheConnection()
{
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    client.send(encode([](QDataStream &s) {
        // Nonce and proof have their proper sizes, so it is the repeated command on an authorised
        // connection that is tested, not a malformed length.
        s << command(P::Authorize) << QByteArray(Handshake::NonceSize, 'n') << QByteArray(Handshake::ProofSize, 'p');
    }));
    QVERIFY(closedByPeer(client.socket, 3000));
}

void tst_FSEngineServer::silentConnectionIsClosed()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(socket.waitForConnected(5000));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(closedByPeer(socket, 10000));
    // The lower bound makes sure that a slow but honest client is given time; the upper one is the
    // 10000 ms of the wait above.
    QVERIFY2(timer.elapsed() >= 4000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(socket.readAll().size(), 4 + Handshake::NonceSize); // the nonce, nothing else
}

void tst_FSEngineServer::commandWithoutResultsIsAnsweredWithFourZeroBytes()
{
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    client.send(encode([](QDataStream &s) { s << command(P::SettingsSync); }));
    // Allows five seconds for the first bytes. The 300 ms below then need only cover anything sent
    // too much.
    QVERIFY(P::waitForBytes(&client.socket, 4, 5000));
    // Reads the raw bytes, not call(): a reply is a four-byte length and its block, so an empty
    // block is four zero bytes on the wire.
    QCOMPARE(readUntilQuiet(client.socket, 300), QByteArray(4, '\0'));
}

void tst_FSEngineServer::unknownAndEmptyCommandsKeepTheConnection()
{
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    // An unknown name still gets an empty reply, so a client waiting for one is not left hanging.
    QCOMPARE(client.call([](QDataStream &s) { s << QStringLiteral("QFile::unknown"); }), QByteArray());
    // An empty name gets no reply; the next request is answered as usual.
    client.send(encode([](QDataStream &s) { s << QString(""); }));
    // The string sent is empty but not null: the stream writes length 0 for it, whereas a null
    // string is written as ffffffff.
    QCOMPARE(readUntilQuiet(client.socket, 300), QByteArray());
    const QByteArray block = client.call([](QDataStream &s) {
        s << command(P::EngineSupportsExtension) << qint32(QAbstractFileEngine::AtEndExtension);
    });
    // One zero byte is the encoded false. It also shows that the empty name left the stream in
    // step, so this request was read from its true beginning.
    QCOMPARE(block, QByteArray(1, '\0'));
}

void tst_FSEngineServer::oversizedReadIsCapped()
{
    const QString path = m_dir.filePath(QStringLiteral("small.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();

    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << path; });
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) { s << command(P::EngineOpen) << qint32(QIODevice::ReadOnly); })), true);

    // Far more than the server would allocate: it answers what it read into a buffer of its own limit.
    QByteArray block = client.call([](QDataStream &s) { s << command(P::EngineRead) << (qint64(1) << 40); });
    // The reply is an eight-byte count followed directly by the bytes read, without a length of
    // their own: 8 + 10 = 18 bytes here, which is why the content starts at mid(8).
    QDataStream reply(block);
    P::prepareStream(reply);
    qint64 n = 0;
    reply >> n;
    QCOMPARE(n, qint64(10));
    QCOMPARE(block.mid(8), QByteArray("0123456789"));

    // The connection keeps its position in the file, so the same request now starts at the end.
    block = client.call([](QDataStream &s) { s << command(P::EngineRead) << (qint64(1) << 40); });
    QCOMPARE(block, QByteArray(8, '\0')); // end of file: the count 0 and no bytes

    // A negative size is answered with -1, the error value, and stays distinct from the 0 of the
    // end of the file.
    block = client.call([](QDataStream &s) { s << command(P::EngineRead) << qint64(-5); });
    QCOMPARE(decode<qint64>(block), qint64(-1));
}

void tst_FSEngineServer::relativePathsAreRefused()
{
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    client.call([](QDataStream &s) { s << command(P::EngineSetFileName) << QStringLiteral("relative-by-server.txt"); });
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) {
        s << command(P::EngineOpen) << qint32(QIODevice::WriteOnly);
    })), false);
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) {
        s << command(P::EngineMkdir) << QStringLiteral("relative-dir") << true;
    })), false);
    // The server was started in this process's working directory, so a relative path it had
    // accepted would show up here.
    QVERIFY(!QFile::exists(QStringLiteral("relative-by-server.txt")));
    QVERIFY(!QFile::exists(QStringLiteral("relative-dir")));

    const QString absolute = m_dir.filePath(QStringLiteral("rename-source"));
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(absolute).open(QIODevice::WriteOnly);
    client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << absolute; });
    // The source is the name set before; the request carries the new name alone, and that one is
    // relative.
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) { s << command(P::EngineRename) << QStringLiteral("moved"); })), false);
    QVERIFY(QFile::exists(absolute));

    // A link or a time change at a relative path: refused, with a reason.
    QDataStream linkReply(client.call([](QDataStream &s) {
        s << command(P::EngineCreateSymbolicLink) << QStringLiteral("relative-link") << QByteArray("target");
    }));
    P::prepareStream(linkReply);
    bool made = true;
    linkReply >> made;
    QVERIFY(!made);
    // The reason follows the outcome in the same reply and has to be read in that order.
    QVERIFY(!P::readString(linkReply).isEmpty());
    QVERIFY(!QFileInfo(QStringLiteral("relative-link")).isSymLink());
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) {
        s << command(P::EngineSetPathTimes) << QStringLiteral("relative-by-server.txt") << qint64(1) << qint64(0)
          << qint64(1) << qint64(0);
    })), false);
}

void tst_FSEngineServer::callsBeneathAFolderFollowNoLink_data()
{
    // ROOT and OUTSIDE stand for folders that the test creates for each row, whose paths are not
    // known here.
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::newRow("relative root") << "relative-root" << "new.txt" << int(EINVAL);
    // From box/root this leads to box/escaped.txt, which the test looks for at the end.
    QTest::newRow("up from the root") << "ROOT" << "../escaped.txt" << int(EINVAL);
    QTest::newRow("absolute path") << "ROOT" << "OUTSIDE/escaped.txt" << int(EINVAL);
    // Each part of this path looks harmless by its text; only the file system shows that "link" is
    // a symbolic link. Hence another error than for the paths refused by their form.
    QTest::newRow("through a link") << "ROOT" << "link/escaped.txt" << int(ELOOP);
    QTest::newRow("made") << "ROOT" << "real/made.txt" << 0;
}

void tst_FSEngineServer::callsBeneathAFolderFollowNoLink()
{
    // The calls an extraction makes through the server: a path below the
    // root that leads anywhere else is refused, whichever call names it.
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(int, error);
    // Each row gets a folder named after it, so leftovers of one cannot hide a failure in another:
    // "through a link" becomes beneath-through-a-link.
    const QString box = m_dir.filePath(QStringLiteral("beneath-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    const QString outside = box + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(box + QStringLiteral("/root/real")));
    QVERIFY(QDir().mkpath(outside));
    // The link leads to a folder that exists, so a call that followed it would succeed and leave
    // an entry there.
    QVERIFY(QFile::link(outside, box + QStringLiteral("/root/link")));
    root.replace(QLatin1String("ROOT"), box + QStringLiteral("/root"));
    path.replace(QLatin1String("OUTSIDE"), outside);

    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    // Reads the outcome and the errno that follows it. These replies share that beginning, so one
    // helper serves the three calls.
    auto answer = [](const QByteArray &block, qint32 *code) {
        QDataStream reply(block);
        P::prepareStream(reply);
        bool done = false;
        reply >> done >> *code;
        return done;
    };
    qint32 code = -1;
    QCOMPARE(answer(client.call([&](QDataStream &s) {
        s << command(P::EngineOpenBeneath) << root << path << qint32(0644);
    }), &code), error == 0);
    // Checks the errno as well, so a row cannot pass by failing for an unrelated reason.
    QCOMPARE(int(code), error);
    QCOMPARE(answer(client.call([&](QDataStream &s) {
        // The suffix ".d" gives the folder a name of its own: in the row that succeeds, the call
        // before has already made a file at the path itself.
        s << command(P::EnginePathBeneath) << root << QStringLiteral("makeFolder") << path + QStringLiteral(".d")
          << QByteArray() << qint32(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    }), &code), error == 0);
    QCOMPARE(int(code), error);
    if (error == 0) {
        // The successful call left the new file open on this connection, so it is closed before
        // its result is looked at.
        QCOMPARE(decode<bool>(client.call([](QDataStream &s) { s << command(P::EngineClose); })), true);
        QVERIFY(QFileInfo(root + QLatin1Char('/') + path).isFile());
        QVERIFY(answer(client.call([&](QDataStream &s) {
            s << command(P::EngineHardLinkBeneath) << root << path << QStringLiteral("real/second.txt");
        }), &code));
        QVERIFY(QFileInfo(root + QStringLiteral("/real/second.txt")).isFile());
    } else {
        QVERIFY(!answer(client.call([&](QDataStream &s) {
            s << command(P::EngineHardLinkBeneath) << root << QStringLiteral("real") << path;
        }), &code));
    }
    // The folder behind the link and the absolute path must be empty after each of the calls, in
    // the rows that succeed too.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(box + QStringLiteral("/escaped.txt")));
}

void tst_FSEngineServer::linksKeepTheirTextByteForByte_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("made");
    QTest::newRow("relative") << QByteArray("libfoo.so.1") << true;
    QTest::newRow("up") << QByteArray("../lib/tool") << true;
    // Not UTF-8: the bytes go as they are, never through a text conversion.
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << true;
    QTest::newRow("empty") << QByteArray("") << false;
    // The explicit length 7 keeps the bytes after the NUL, where a plain literal would end at
    // "abc". A link's text cannot hold a NUL, so it has to be refused and not cut short.
    QTest::newRow("NUL inside") << QByteArray("abc\0def", 7) << false;
}

void tst_FSEngineServer::linksKeepTheirTextByteForByte()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, made);
    const QString link = m_dir.filePath(QStringLiteral("link-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    // The name is sent as a string but the target as a byte array, which carries bytes that are
    // not valid text through the stream unchanged.
    QDataStream reply(client.call([&](QDataStream &s) { s << command(P::EngineCreateSymbolicLink) << link << text; }));
    P::prepareStream(reply);
    bool answer = !made;
    reply >> answer;
    const QString reason = P::readString(reply);
    QCOMPARE(answer, made);
    // A reason is given exactly when the link was not made.
    QCOMPARE(reason.isEmpty(), made);
    char buffer[256];
    const ssize_t length = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
    // readlink() adds no terminating NUL, so the text is taken by its length. It returns -1 where
    // there is no link, which is compared as an empty text.
    QCOMPARE(length > 0 ? QByteArray(buffer, int(length)) : QByteArray(), made ? text : QByteArray());
    if (made) {
        // A second link of that name: the system's reason comes back.
        QDataStream again(client.call([&](QDataStream &s) { s << command(P::EngineCreateSymbolicLink) << link << text; }));
        P::prepareStream(again);
        again >> answer;
        QVERIFY(!answer);
        QVERIFY2(P::readString(again).contains(QLatin1String("exists")), "no reason");
    }
}

void tst_FSEngineServer::fileEngineFamily()
{
    const QString folder = m_dir.filePath(QStringLiteral("engine/sub"));
    const QString path = folder + QLatin1String("/file.txt");
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));

    // The true asks for the missing parents as well: neither "engine" nor "sub" exists yet.
    QCOMPARE(decode<bool>(client.call([&](QDataStream &s) { s << command(P::EngineMkdir) << folder << true; })), true);
    client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << path; });
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) {
        s << command(P::EngineOpen) << qint32(QIODevice::WriteOnly | QIODevice::Truncate);
    })), true);
    // A file is open at this point, yet no descriptor is told: its number would mean nothing in
    // the client's process.
    QCOMPARE(decode<qint32>(client.call([](QDataStream &s) { s << command(P::EngineHandle); })), -1);
    QCOMPARE(decode<qint64>(client.call([](QDataStream &s) {
        s << command(P::EngineWrite) << qint64(5);
        // The content follows the count as raw bytes. Written as a QByteArray it would get a
        // second length, which would end up in the file.
        s.writeRawData("hello", 5);
    })), qint64(5));
    // No bytes follow a count of 0. The next request being answered shows that the server did not
    // wait for some.
    QCOMPARE(decode<qint64>(client.call([](QDataStream &s) { s << command(P::EngineWrite) << qint64(0); })), qint64(0));
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) { s << command(P::EngineClose); })), true);

    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("hello"));

    // The file is closed, but the connection still knows its name, which is enough for the size
    // and for the copy below.
    QCOMPARE(decode<qint64>(client.call([](QDataStream &s) { s << command(P::EngineSize); })), qint64(5));
    const QString copy = folder + QLatin1String("/copy.txt");
    QCOMPARE(decode<bool>(client.call([&](QDataStream &s) { s << command(P::EngineCopy) << copy; })), true);
    QVERIFY(QFile::exists(copy));
    const int flags = decode<qint32>(client.call([](QDataStream &s) {
        s << command(P::EngineFileFlags) << qint32(QAbstractFileEngine::FileInfoAll);
    }));
    QVERIFY(flags & QAbstractFileEngine::FileType);
    QVERIFY(flags & QAbstractFileEngine::ExistsFlag);

    client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << folder; });
    QStringList entries = decode<QStringList>(client.call([](QDataStream &s) {
        s << command(P::EngineEntryList) << qint32(QDir::Files) << QStringList();
    }));
    // A folder's entries come in no fixed order, so they are sorted before the comparison.
    entries.sort();
    QCOMPARE(entries, (QStringList { "copy.txt", "file.txt" }));
}

// Two connections open one file: the first takes its lock, the second is
// told that another holds it until the first closes the file, and a
// connection that ends drops its lock with it.
void tst_FSEngineServer::lockOfAnOpenFileIsExclusive()
{
    const QString path = m_dir.filePath(QStringLiteral("run.lock"));
    const QPair<qint32, qint32> taken { qint32(Platform::LockOutcome::Taken), 0 };
    const qint32 heldElsewhere = qint32(Platform::LockOutcome::HeldElsewhere);
    Client first;
    Client second;
    QVERIFY(first.connectTo(m_server->port(), m_server->key()));
    QVERIFY(second.connectTo(m_server->port(), m_server->key()));
    QVERIFY(openForLock(first, path));
    // Opening does not lock: the second connection gets the file too, and the conflict shows when
    // it asks for the lock.
    QVERIFY(openForLock(second, path));

    QCOMPARE(lockOpenFile(first), taken);
    // Only the outcome is compared; the errno that comes with a lock held elsewhere is left open.
    QCOMPARE(lockOpenFile(second).first, heldElsewhere);
    // Held by the server's descriptor: a local lock on the same file waits too.
    QCOMPARE(TestSupport::runTool(QStringLiteral("flock"), { QStringLiteral("--nonblock"), path,
                                                            QStringLiteral("true") }, m_dir.path()), false);

    QCOMPARE(decode<bool>(first.call([](QDataStream &s) { s << command(P::EngineClose); })), true);
    // Closing released the first lock, so the same request on the same open file now succeeds.
    QCOMPARE(lockOpenFile(second), taken);

    // The connection goes without a word: its file closes, its lock ends.
    second.socket.abort();
    Client third;
    QVERIFY(third.connectTo(m_server->port(), m_server->key()));
    QVERIFY(openForLock(third, path));
    QDeadlineTimer deadline(10000);
    QPair<qint32, qint32> outcome = lockOpenFile(third);
    // The server learns of the abort in its own time, so HeldElsewhere is accepted for up to ten
    // seconds. A different outcome ends the loop and is judged below.
    while (outcome.first == heldElsewhere && !deadline.hasExpired()) {
        QTest::qWait(50);
        outcome = lockOpenFile(third);
    }
    QCOMPARE(outcome, taken);
}

void tst_FSEngineServer::lockIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("named, not opened") << "not opened" << EBADF;
    QTest::newRow("closed again") << "closed" << EBADF;
    // The open succeeds through the link; it is the lock that is refused with ELOOP.
    QTest::newRow("opened through a link") << "link" << ELOOP;
    QTest::newRow("a file with two names") << "two names" << EINVAL;
    QTest::newRow("removed after the open") << "removed" << ESTALE;
    QTest::newRow("replaced after the open") << "replaced" << ESTALE;
}

// The lock is only ever taken on the file this connection opened, and only
// while its name still leads to it.
void tst_FSEngineServer::lockIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    // Rows use the same file names, so each gets a folder of its own, which is removed with its
    // content when the row ends.
    QTemporaryDir folder(m_dir.filePath(QStringLiteral("refused-XXXXXX")));
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("run.lock"));
    const QString other = folder.filePath(QStringLiteral("other"));
    QVERIFY(TestSupport::writeFileContent(other, ""));
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    if (kind == QLatin1String("not opened")) {
        // Opens another file first: naming a new one has to drop it, so that the lock does not
        // land on the file opened before.
        QVERIFY(openForLock(client, other));
        client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << path; });
    } else if (kind == QLatin1String("closed")) {
        QVERIFY(openForLock(client, path));
        client.call([](QDataStream &s) { s << command(P::EngineClose); });
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(other, path));
        QVERIFY(openForLock(client, path));
    } else if (kind == QLatin1String("two names")) {
        // Makes a hard link, so one file has two names and a lock through one of them would also
        // hold the other.
        QVERIFY(::link(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        QVERIFY(openForLock(client, path));
    } else {
        QVERIFY(openForLock(client, path));
        // The server's descriptor still refers to the removed file, but the name leads nowhere or,
        // in the "replaced" row, to a new file.
        QVERIFY(QFile::remove(path));
        if (kind == QLatin1String("replaced"))
            QVERIFY(TestSupport::writeFileContent(path, ""));
    }
    QCOMPARE(lockOpenFile(client), qMakePair(qint32(Platform::LockOutcome::Failed), qint32(error)));
    // Nothing stays locked: the other file and the path take a lock here.
    for (const QString &file : { other, path }) {
        // In the rows "named, not opened" and "removed after the open" there is no file at the
        // path, so it is skipped.
        if (QFileInfo::exists(file))
            QVERIFY2(TestSupport::runTool(QStringLiteral("flock"), { QStringLiteral("--nonblock"), file,
                                                                    QStringLiteral("true") }, m_dir.path()),
                     qPrintable(file));
    }
}

void tst_FSEngineServer::newNameClosesTheOpenFile()
{
    const QString first = m_dir.filePath(QStringLiteral("reopened-first"));
    const QString second = m_dir.filePath(QStringLiteral("reopened-second"));
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(m_server->process().processId());
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    // Counted after the client has connected, so its socket is in both counts.
    const int before = QDir(descriptors).entryList(QDir::Files | QDir::System).size();
    for (int i = 0; i < 20; ++i) {
        // Names and opens the file again without closing it. A server that kept the old
        // descriptors would gain about 20 in this loop, well above the margin of 5 allowed below.
        client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << first; });
        QCOMPARE(decode<bool>(client.call([](QDataStream &s) {
            s << command(P::EngineOpen) << qint32(QIODevice::WriteOnly);
        })), true);
    }
    QVERIFY2(QDir(descriptors).entryList(QDir::Files | QDir::System).size() < before + 5, "descriptors leak");

    // What was written before the new name is in the file it was written to.
    QCOMPARE(decode<qint64>(client.call([](QDataStream &s) {
        s << command(P::EngineWrite) << qint64(3);
        s.writeRawData("one", 3);
    })), qint64(3));
    // The first file is still open with "one" just written. The new name has to finish and close
    // it, or the content would be missing when it is read at the end.
    client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << second; });
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) { s << command(P::EngineOpen) << qint32(QIODevice::WriteOnly); })), true);
    QCOMPARE(decode<qint64>(client.call([](QDataStream &s) {
        s << command(P::EngineWrite) << qint64(3);
        s.writeRawData("two", 3);
    })), qint64(3));
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) { s << command(P::EngineClose); })), true);
    QFile firstFile(first);
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    QCOMPARE(firstFile.readAll(), QByteArray("one"));
    QFile secondFile(second);
    QVERIFY(secondFile.open(QIODevice::ReadOnly));
    QCOMPARE(secondFile.readAll(), QByteArray("two"));
}

void tst_FSEngineServer::writePayloadInSmallPieces()
{
    const QString path = m_dir.filePath(QStringLiteral("pieces.bin"));
    // Large enough to be sent in three pieces: 70000, 70000 and 60000 bytes.
    QByteArray payload(200000, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7);

    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << path; });
    client.call([](QDataStream &s) { s << command(P::EngineOpen) << qint32(QIODevice::WriteOnly); });
    // Sends the command and the full count alone, so the server has to keep the request open until
    // the content has come.
    client.send(encode([&](QDataStream &s) { s << command(P::EngineWrite) << qint64(payload.size()); }));
    for (int offset = 0; offset < payload.size(); offset += 70000) {
        client.send(payload.mid(offset, 70000));
        // The pause lets the pieces arrive one by one instead of merged into a single read.
        QTest::qWait(20);
    }
    QByteArray block;
    // One reply is expected for the whole payload, not one for each piece.
    QVERIFY(P::readReply(&client.socket, &block, 10000));
    QCOMPARE(decode<qint64>(block), qint64(payload.size()));
    client.call([](QDataStream &s) { s << command(P::EngineClose); });
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The pattern repeats every 256 bytes and 70000 is no multiple of that, so a piece lost or out
    // of place makes the contents differ.
    QVERIFY(file.readAll() == payload);
}

void tst_FSEngineServer::settingsFamilyServesTheNamedHive()
{
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    QCOMPARE(client.call([](QDataStream &s) { s << command(P::CreateQSettings) << QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo"); }),
        QByteArray());
    client.call([](QDataStream &s) { s << command(P::SettingsSetValue) << QStringLiteral("Group/Name") << QVariant(QStringLiteral("v")); });
    QCOMPARE(decode<QVariant>(client.call([](QDataStream &s) {
        s << command(P::SettingsValue) << QStringLiteral("Group/Name") << QVariant(1);
    })), QVariant(QStringLiteral("v")));
    // The request carries a default, which comes back for a missing key. In the call before, the
    // stored "v" had to win over the same default.
    QCOMPARE(decode<QVariant>(client.call([](QDataStream &s) {
        s << command(P::SettingsValue) << QStringLiteral("Group/Missing") << QVariant(1);
    })), QVariant(1));
    QCOMPARE(decode<QStringList>(client.call([](QDataStream &s) { s << command(P::SettingsAllKeys); })),
        QStringList { "Group/Name" });
    QCOMPARE(decode<qint32>(client.call([](QDataStream &s) { s << command(P::SettingsStatus); })), 0);
    // The hive's file is named after the first part of the settings path, up to the first
    // backslash.
    QVERIFY(QFile::exists(m_hiveFolder + QLatin1String("/HKEY_CURRENT_USER.json")));

    // A key outside the store is refused.
    client.call([](QDataStream &s) { s << command(P::SettingsSetValue) << QStringLiteral("../../x") << QVariant(1); });
    // The refused write sends no error of its own; the client learns of it by asking for the
    // status, which was 0 before.
    QCOMPARE(decode<qint32>(client.call([](QDataStream &s) { s << command(P::SettingsStatus); })), 2);
    // Nothing was created for the refused key: the folder holds the hive and its lock file alone.
    QCOMPARE(QDir(m_hiveFolder).entryList(QDir::Files), (QStringList { "HKEY_CURRENT_USER.json", "HKEY_CURRENT_USER.json.lock" }));
}

void tst_FSEngineServer::settingsCommandsWithoutSettingsObject()
{
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    // Without CreateQSettings the commands still answer with a default of the type the client
    // reads, here one byte for false, so the replies stay in step.
    QCOMPARE(client.call([](QDataStream &s) { s << command(P::SettingsContains) << QStringLiteral("x"); }), QByteArray(1, '\0'));
    QCOMPARE(decode<QStringList>(client.call([](QDataStream &s) { s << command(P::SettingsChildKeys); })), QStringList());
    QCOMPARE(client.call([](QDataStream &s) { s << command(P::DestroyQSettings); }), QByteArray());
}

void tst_FSEngineServer::keyTooDeepForTheHiveIsRefused()
{
    const QString path = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\OrloDeep");
    {
        Client client;
        QVERIFY(client.connectTo(m_server->port(), m_server->key()));
        client.call([&](QDataStream &s) { s << command(P::CreateQSettings) << path; });
        // Deep enough to overflow a stack if the hive were written recursively.
        client.call([](QDataStream &s) {
            // Makes 100000 levels and a last name, 200001 characters in all.
            s << command(P::SettingsSetValue) << QStringLiteral("k/").repeated(100000) + QStringLiteral("v") << QVariant(1);
        });
        // An answer at all shows that the server survived the key; the status 2 shows that it
        // refused it.
        QCOMPARE(decode<qint32>(client.call([](QDataStream &s) { s << command(P::SettingsStatus); })), 2);
    }
    // The server lives on, and the hive is still read and written.
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    // The first client has gone with its block, so this is a new connection with a settings object
    // of its own on the same path.
    client.call([&](QDataStream &s) { s << command(P::CreateQSettings) << path; });
    client.call([](QDataStream &s) { s << command(P::SettingsSetValue) << QStringLiteral("after") << QVariant(2); });
    QCOMPARE(decode<qint32>(client.call([](QDataStream &s) { s << command(P::SettingsStatus); })), 0);
    QCOMPARE(decode<QVariant>(client.call([](QDataStream &s) {
        s << command(P::SettingsValue) << QStringLiteral("after") << QVariant();
    })), QVariant(2));
}

void tst_FSEngineServer::processFamily()
{
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    // The process object belongs to the connection, so the requests that follow need not say which
    // one they mean.
    client.call([](QDataStream &s) { s << command(P::CreateQProcess); });
    client.call([](QDataStream &s) {
        s << command(P::ProcessStart) << QStringLiteral("/bin/sh") << QStringList { "-c", "echo out; echo err >&2; exit 3" }
          << qint32(QIODevice::ReadWrite);
    });
    // Output and exit code are complete only after the process has ended, so the wait comes before
    // they are asked for.
    QCOMPARE(decode<bool>(client.call([](QDataStream &s) { s << command(P::ProcessWaitForFinished) << qint32(10000); })), true);
    QCOMPARE(decode<qint32>(client.call([](QDataStream &s) { s << command(P::ProcessExitCode); })), 3);
    QCOMPARE(decode<QByteArray>(client.call([](QDataStream &s) { s << command(P::ProcessReadAllStandardOutput); })),
        QByteArray("out\n"));
    QCOMPARE(decode<QByteArray>(client.call([](QDataStream &s) { s << command(P::ProcessReadAllStandardError); })),
        QByteArray("err\n"));

    const QVariantList recorded = decode<QVariantList>(client.call([](QDataStream &s) { s << command(P::GetQProcessSignals); }));
    QVERIFY(recorded.contains(QStringLiteral("started")));
    // The record is one flat list in which a signal's name is followed by its arguments:
    // "finished", the exit code 3 and the exit status 0. Other signals may stand around it, so its
    // place is looked up.
    const int finished = recorded.indexOf(QStringLiteral("finished"));
    QVERIFY(finished >= 0);
    QCOMPARE(recorded.mid(finished, 3), (QVariantList { QStringLiteral("finished"), 3, 0 }));
    // Asking for the signals also empties the record. Four zero bytes are the encoded count of an
    // empty list.
    QCOMPARE(client.call([](QDataStream &s) { s << command(P::GetQProcessSignals); }), QByteArray(4, '\0'));

    client.call([](QDataStream &s) { s << command(P::DestroyQProcess); });
    // The exit code was 3 before; 0 shows that the finished process went with the object.
    QCOMPARE(decode<qint32>(client.call([](QDataStream &s) { s << command(P::ProcessExitCode); })), 0);
    QCOMPARE(decode<qint32>(client.call([](QDataStream &s) { s << command(P::ProcessState); })), 0);
}

void tst_FSEngineServer::startDetached()
{
    const QString marker = m_dir.filePath(QStringLiteral("detached-marker"));
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));

    QByteArray block = client.call([&](QDataStream &s) {
        // The marker is the first argument after the script, so the shell sees it as $0. Writing
        // to a second name and renaming it makes the marker appear with its content complete. The
        // exec lets sleep take over the shell's process id, so the id in the reply stays valid for
        // the checks.
        s << command(P::ProcessStartDetached) << QStringLiteral("/bin/sh")
          << QStringList { "-c", "pwd > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 30", marker } << m_dir.path();
    });
    QDataStream reply(block);
    P::prepareStream(reply);
    bool started = false;
    qint64 pid = 0;
    reply >> started >> pid;
    QVERIFY(started);
    QVERIFY(pid > 0);
    QTRY_VERIFY(QFile::exists(marker));
    QFile file(marker);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The process prints its working folder, which is compared with the canonical path because the
    // temporary folder may be reached through a link.
    QCOMPARE(QString::fromLocal8Bit(file.readAll().trimmed()), QDir(m_dir.path()).canonicalPath());

    // It runs in a session of its own with its standard channels on /dev/null.
    for (int fd = 0; fd < 3; ++fd)
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)), QStringLiteral("/dev/null"));
    // The server runs in the test's session, so a session other than this process's own shows that
    // the program was detached. The process is killed afterwards, as nothing else waits for it.
    QVERIFY(::getsid(pid_t(pid)) != ::getsid(0));
    ::kill(pid_t(pid), SIGKILL);

    block = client.call([](QDataStream &s) {
        s << command(P::ProcessStartDetached) << QStringLiteral("/nonexistent/program") << QStringList() << QString();
    });
    // The first byte is the false and the other eight the process id 0, so a failed start gives a
    // complete reply as well.
    QCOMPARE(block, QByteArray::fromHex("00 0000000000000000"));
    block = client.call([](QDataStream &s) {
        s << command(P::ProcessStartDetached) << QStringLiteral("/bin/true") << QStringList() << QStringLiteral("relative");
    });
    // The program exists here, so it is the relative working folder that is refused.
    QCOMPARE(block, QByteArray::fromHex("00 0000000000000000"));
}

void tst_FSEngineServer::oversizedRequestClosesTheConnection()
{
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    // A string of more than the limit: refused before anything is allocated.
    client.send(encode([](QDataStream &s) { s << command(P::CreateQSettings) << quint32(P::MaxStringBytes + 2); }));
    // The claimed length is two bytes, one UTF-16 unit, above the limit and no text follows. A
    // close within this time shows that the server judged the length without waiting for the text.
    QVERIFY(closedByPeer(client.socket, 3000));
    QCOMPARE(client.socket.readAll(), QByteArray());
}

namespace {

// Counts the entries for sockets, pipes and the like too; QDir leaves those out unless System is
// given.
int openDescriptorCount(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

// This test program, run as "nobody": opens connections to the port, holds
// them, and prints the most bytes the server sent on any of them.
QStringList holdConnectionsAsNobody(quint16 port, int count, int holdMs)
{
    // The list is meant for setpriv: the new user first, then this program and the words that
    // holdConnections() reads as arguments 2 to 4.
    return { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
        QStringLiteral("--"), QCoreApplication::applicationFilePath(), QStringLiteral("--hold-connections"),
        QString::number(port), QString::number(count), QString::number(holdMs) };
}

// Runs in the helper process. The exit code is 1 when a connection cannot be made and 0 otherwise.
int holdConnections(const QStringList &arguments)
{
    const auto port = quint16(arguments.value(2).toUInt());
    const int count = arguments.value(3).toInt();
    const int holdMs = arguments.value(4).toInt();
    // Sockets cannot be copied or moved, so the vector holds pointers; they stay connected until
    // the function returns.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < count; ++i) {
        held.emplace_back(new QTcpSocket);
        held.back()->connectToHost(QHostAddress::LocalHost, port);
        if (!held.back()->waitForConnected(5000))
            return 1;
    }
    std::printf("holding\n");
    // Output to a pipe is buffered, and the flood test waits for this line as the sign that the
    // connections are open.
    std::fflush(stdout);
    QThread::msleep(ulong(holdMs));
    qint64 most = 0;
    for (const auto &socket : held) {
        // Nothing was read during the sleep. This wait lets the socket fetch what has arrived, or
        // bytesAvailable() would stay 0 whatever the server sent.
        socket->waitForReadyRead(10);
        most = qMax(most, socket->bytesAvailable());
    }
    std::printf("%lld\n", static_cast<long long>(most));
    return 0;
}

// Taking on another user's id needs root, and the tests do it through the setpriv program.
bool canRunAsNobody()
{
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

} // namespace

void tst_FSEngineServer::reopeningLeaksNoDescriptor()
{
    const QString name = m_dir.filePath(QStringLiteral("reopened.txt"));
    // Starts without a file from earlier, so the first open has to create it.
    QFile::remove(name);
    Client client;
    QVERIFY(client.connectTo(m_server->port(), m_server->key()));
    client.call([&](QDataStream &s) { s << command(P::EngineSetFileName) << name; });
    QCOMPARE(client.call([](QDataStream &s) { s << command(P::EngineOpen) << qint32(QIODevice::WriteOnly); }),
        QByteArray(1, '\1'));
    const qint64 pid = m_server->process().processId();
    // Taken with the file already open, so the count includes its one descriptor.
    const int before = openDescriptorCount(pid);
    for (int i = 0; i < 20; ++i)
        client.call([](QDataStream &s) { s << command(P::EngineOpen) << qint32(QIODevice::ReadOnly); });
    // Each open has to replace the one before. The comparison is exact, so a single descriptor
    // left behind fails the test.
    QCOMPARE(openDescriptorCount(pid), before);
}

void tst_FSEngineServer::authorisedConnectionsAreNeverRefused()
{
    // More connections at once than any fixed limit a server might set, each one authorised and answering.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 300; ++i) {
        clients.emplace_back(new Client);
        // The index in the message tells at which number of open connections the server gave up.
        QVERIFY2(clients.back()->connectTo(m_server->port(), m_server->key()), qPrintable(QString::number(i)));
    }
    // Runs after the last connection was made, so the earliest clients must still be served while
    // the whole crowd is connected.
    for (const auto &client : clients) {
        QCOMPARE(client->call([](QDataStream &s) { s << command(P::SettingsSync); }), QByteArray());
    }
}

void tst_FSEngineServer::pendingHandshakesHaveTheirOwnBudget()
{
    Client working;
    // Authorised before the budget is filled, so the check further down tells whether an existing
    // client is affected.
    QVERIFY(working.connectTo(m_server->port(), m_server->key()));

    // Silent connections of the same user fill the handshakes' budget...
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < FSEngineServer::MaxPendingHandshakes; ++i) {
        silent.emplace_back(new QTcpSocket);
        silent.back()->connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(silent.back()->waitForConnected(5000));
        // Bytes from the server show that it has accepted this connection and begun its handshake,
        // so it counts before the next one is opened.
        QVERIFY(P::waitForBytes(silent.back().get(), 36, 5000));
    }
    // ... so one more is closed at once, not after a handshake's time.
    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(extra.waitForConnected(5000));
    QElapsedTimer timer;
    timer.start();
    // The limit is below the 4000 ms that a silent connection gets at least, so a close by timeout
    // would be too late to pass.
    QVERIFY(closedByPeer(extra, 3000));
    QVERIFY(timer.elapsed() < 3000);
    // The authorised connection was never part of the budget.
    QCOMPARE(working.call([](QDataStream &s) { s << command(P::SettingsSync); }), QByteArray());
    // Destroying the sockets closes them. The server notices this in its own time, so the check
    // that follows is repeated for up to ten seconds.
    silent.clear();
    // Once the silent ones are gone, new clients get in again.
    QTRY_VERIFY_WITH_TIMEOUT(Client().connectTo(m_server->port(), m_server->key()), 10000);
}

void tst_FSEngineServer::otherUsersAreClosedAtOnce()
{
    if (!canRunAsNobody())
        QSKIP("Needs root and setpriv to connect as another user.");
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral("setpriv"), holdConnectionsAsNobody(m_server->port(), 3, 1000));
    QVERIFY(other.waitForFinished(20000));
    // Exit code 0 means that the connections themselves were made: the system completes them
    // before the server can look at who is calling.
    QCOMPARE(other.exitCode(), 0);
    // Not even the handshake's nonce reached the other user.
    const QList<QByteArray> lines = other.readAllStandardOutput().trimmed().split('\n');
    // The output is "holding" and then the largest number of bytes received, so the last line has
    // to be 0.
    QCOMPARE(lines.last(), QByteArray("0"));
}

void tst_FSEngineServer::floodFromAnotherUserLeavesTheClientServed()
{
    if (!canRunAsNobody())
        QSKIP("Needs root and setpriv to connect as another user.");
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper holds its connections for four seconds, the time in which the loop below has to
    // do its work.
    flood.start(QStringLiteral("setpriv"), holdConnectionsAsNobody(m_server->port(), 300, 4000));
    // The first output is "holding", printed once the last of the 300 connections is made, so the
    // loop does not start too early.
    QVERIFY(flood.waitForReadyRead(20000));
    // While the other user's connections are open, the real client makes new ones and works.
    for (int i = 0; i < 30; ++i) {
        Client client;
        QVERIFY2(client.connectTo(m_server->port(), m_server->key()), qPrintable(QString::number(i)));
        QCOMPARE(client.call([](QDataStream &s) { s << command(P::SettingsSync); }), QByteArray());
    }
    QVERIFY(flood.waitForFinished(20000));
}

void tst_FSEngineServer::shutdownEndsTheServer()
{
    // Uses a server of its own, because the shared one is still needed by later tests.
    ServerProcess server(m_hiveFolder);
    QVERIFY(server.waitUntilListening());
    Client idle; // a connection that stays open must not hold the shutdown
    QVERIFY(idle.connectTo(server.port(), server.key()));
    Client client;
    QVERIFY(client.connectTo(server.port(), server.key()));
    // Uses send() and not call(), as the server may end without a reply.
    client.send(encode([](QDataStream &s) { s << command(P::Shutdown); }));
    QVERIFY(server.process().waitForFinished(10000));
    QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process().exitCode(), 0);
}

// The environment of a server that falls idle after 1.5 seconds.
static QProcessEnvironment shortIdleEnvironment()
{
    // Keeps the rest of the environment, so the setting for the registry's root made in
    // initTestCase reaches this server as well.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORLO_ELEVATED_SERVER_IDLE_MS"), QStringLiteral("1500"));
    return environment;
}

void tst_FSEngineServer::idleServerEnds()
{
    // Unprivileged, as a root server ignores the setting.
    ServerProcess server(m_hiveFolder, shortIdleEnvironment(), ServerProcess::User::Unprivileged);
    QVERIFY(server.waitUntilListening());
    QElapsedTimer timer;
    timer.start();
    // Authorised connections keep it alive.
    while (timer.elapsed() < 3000) {
        Client client;
        QVERIFY(client.connectTo(server.port(), server.key()));
        // The client stays connected during the pause and a new one follows at once, so the server
        // is not without an authorised connection for anything near 1500 ms.
        QTest::qWait(300);
    }
    // Still running after 3000 ms, twice the idle time, so the connections must have kept it
    // alive. Without further clients it then has to end by itself.
    QCOMPARE(server.process().state(), QProcess::Running);
    QVERIFY(server.process().waitForFinished(5000));
    QCOMPARE(server.process().exitCode(), 0);
}

void tst_FSEngineServer::idleSettingLeavesRootAlone()
{
    if (::geteuid() != 0)
        QSKIP("Needs a root server.");
    // Started with the same short time as in idleServerEnds, but as the current user, which is
    // root here.
    ServerProcess server(m_hiveFolder, shortIdleEnvironment());
    QVERIFY(server.waitUntilListening());
    {
        // The block ends this connection, so the wait that follows sees a server without clients.
        Client client;
        QVERIFY(client.connectTo(server.port(), server.key()));
    }
    // 3000 ms is twice the time that was set, so a server that obeyed the setting would have ended
    // by now.
    QVERIFY(!server.process().waitForFinished(3000));
    QCOMPARE(server.process().state(), QProcess::Running);
}

void tst_FSEngineServer::unauthorisedConnectionsDoNotKeepItAlive()
{
    ServerProcess server(m_hiveFolder, shortIdleEnvironment(), ServerProcess::User::Unprivileged);
    QVERIFY(server.waitUntilListening());
    QElapsedTimer timer;
    timer.start();
    QList<QTcpSocket *> sockets;
    // Opens a silent connection about every 200 ms, far more often than the idle time of 1500 ms.
    // If these counted as use, the server would still run when the 8000 ms are over.
    while (server.process().state() == QProcess::Running && timer.elapsed() < 8000) {
        auto *socket = new QTcpSocket(this);
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        // The result is not checked, because the server may end between the loop's condition and
        // this connection.
        socket->waitForConnected(500);
        sockets.append(socket);
        QTest::qWait(200);
    }
    qDeleteAll(sockets);
    QCOMPARE(server.process().state(), QProcess::NotRunning);
    QVERIFY2(timer.elapsed() < 8000, "silent connections held the server");
}

void tst_FSEngineServer::serverRefusesToStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A null string means that no key file is made, while an empty one asks for a file without
    // content; serverRefusesToStart() tells them apart with isNull().
    QTest::addColumn<QString>("fileContent");
    QTest::addColumn<QString>("message");

    const QString keyFile = QStringLiteral("%KEYFILE%");
    QTest::newRow("no key file") << QStringList { "--startserver", "0" } << QString() << "expected a port";
    QTest::newRow("missing key file") << QStringList { "--startserver", "0", "/nonexistent/key", m_hiveFolder } << QString()
                                      << "Could not open";
    QTest::newRow("empty key") << QStringList { "--startserver", "0", keyFile, m_hiveFolder } << "" << "holds no key";
    QTest::newRow("not a key") << QStringList { "--startserver", "0", keyFile, m_hiveFolder } << "secret words" << "holds no key";
    // Valid hex digits, but they stand for just four bytes, so the message is another than for
    // text that is no key.
    QTest::newRow("short key") << QStringList { "--startserver", "0", keyFile, m_hiveFolder } << "00ff00ff" << "too short";
    QTest::newRow("relative key file") << QStringList { "--startserver", "0", "key", m_hiveFolder } << QString() << "absolute";
    // The key "00ff" is too short as well, yet the message is about the port: the port is checked
    // before the key's length.
    QTest::newRow("bad port") << QStringList { "--startserver", "port", keyFile, m_hiveFolder } << "00ff" << "expected 0";
    // A port chosen by the client could be read from this command line and taken first.
    QTest::newRow("port chosen by the client") << QStringList { "--startserver", "30001", keyFile, m_hiveFolder } << "00ff"
                                               << "expected 0";
    // Again the short key is not what is reported, so the hive folder's path is checked before the
    // key's length too.
    QTest::newRow("relative hive") << QStringList { "--startserver", "0", keyFile, "hive" } << "00ff" << "absolute";
}

void tst_FSEngineServer::serverRefusesToStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, fileContent);
    QFETCH(QString, message);

    QString keyFile;
    if (!fileContent.isNull()) {
        // KeyFile::write makes the file and its folder the way a client does; the one-byte key is
        // only there to get the file, and the row's content replaces it.
        keyFile = Platform::KeyFile::write(QByteArray::fromHex("00"));
        QFile file(keyFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(fileContent.toUtf8());
        file.close();
        // Changes the row's local copy of the arguments. The rows cannot name the file themselves,
        // as it is made here.
        arguments.replaceInStrings(QStringLiteral("%KEYFILE%"), keyFile);
    }
    QProcess process;
    process.start(serverProgram(), arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    // The exit code is the same for these rows, so the message is what shows that the server
    // refused for the expected reason.
    QVERIFY2(QString::fromLocal8Bit(process.readAllStandardError()).contains(message), qPrintable(message));
    // A file that holds no key is not the server's to remove.
    if (!keyFile.isEmpty() && message == QLatin1String("holds no key"))
        QVERIFY(QFile::exists(keyFile));
    Platform::KeyFile::remove(keyFile);
}

// In a network of its own where every port the system hands out is reserved,
// no port can be had.
void tst_FSEngineServer::cannotListenIsAnError()
{
    // unshare -n gives the command its own network, so these settings do not touch the host's;
    // without root, -r is needed to be allowed to. The range holds two ports and both are
    // reserved, which leaves none for port 0. The words after the script arrive as $0 and "$@",
    // and exec puts that program in the shell's place, so its exit code is the one seen.
    const QStringList noFreePort { ::geteuid() == 0 ? QStringLiteral("-n") : QStringLiteral("-rn"), QStringLiteral("sh"),
        QStringLiteral("-c"),
        QStringLiteral("echo '40000 40001' > /proc/sys/net/ipv4/ip_local_port_range"
                       " && echo 40000-40001 > /proc/sys/net/ipv4/ip_local_reserved_ports && exec \"$0\" \"$@\"") };
    QProcess probe;
    // Tries the same set-up with a program that does nothing, so a system that forbids it skips
    // the test and does not fail it.
    probe.start(QStringLiteral("unshare"), noFreePort + QStringList { QStringLiteral("true") });
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("No network namespace of its own can be made here.");
    const QByteArray key = Handshake::randomBytes(Handshake::KeySize);
    const QString keyFile = Platform::KeyFile::write(key);
    QProcess process;
    process.start(QStringLiteral("unshare"), noFreePort + QStringList { serverProgram(), QStringLiteral("--startserver"),
        QStringLiteral("0"), keyFile, m_hiveFolder });
    QVERIFY(process.waitForFinished(10000));
    // This failure has an exit code of its own, so the caller can tell it from refused arguments,
    // which end with 1.
    QCOMPARE(process.exitCode(), Vireo::ServerCannotListenExitCode);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(QLatin1String("cannot listen")), qPrintable(errors));
    QVERIFY(!errors.contains(QString::fromLatin1(key.toHex())));
    // No port was obtained, so no port file may be left for a client to read.
    QVERIFY(!QFileInfo::exists(QFileInfo(keyFile).absolutePath() + QStringLiteral("/port")));
    Platform::KeyFile::remove(keyFile);
}

// Whatever is found where the port file goes (a file planted there, a link to
// another file) is never opened or followed: the server ends with an error.
void tst_FSEngineServer::plantedPortFileIsAnError_data()
{
    QTest::addColumn<bool>("asLink");
    QTest::newRow("file") << false;
    QTest::newRow("link") << true;
}

void tst_FSEngineServer::plantedPortFileIsAnError()
{
    QFETCH(bool, asLink);
    const QByteArray key = Handshake::randomBytes(Handshake::KeySize);
    const QString keyFile = Platform::KeyFile::write(key);
    // The server writes its port under this name in the key file's folder, so something placed
    // here before the start is in its way.
    const QString portFile = QFileInfo(keyFile).absolutePath() + QStringLiteral("/port");
    // The flag goes into the name as 0 or 1. The target lies outside the key file's folder, so
    // following the link would change a file elsewhere.
    const QString elsewhere = m_dir.filePath(QStringLiteral("port-elsewhere-%1").arg(asLink));
    QVERIFY(TestSupport::writeFileContent(asLink ? elsewhere : portFile, "1234\n"));
    if (asLink)
        QVERIFY(QFile::link(elsewhere, portFile));
    QProcess process;
    process.start(serverProgram(), { QStringLiteral("--startserver"), QStringLiteral("0"), keyFile, m_hiveFolder });
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(QLatin1String("port file")), qPrintable(errors));
    QVERIFY(!errors.contains(QString::fromLatin1(key.toHex())));
    // In both rows the file must keep its content; for the link this is the file it points to.
    QCOMPARE(TestSupport::fileContent(asLink ? elsewhere : portFile), QByteArray("1234\n"));
    Platform::KeyFile::remove(keyFile);
}

int main(int argc, char *argv[])
{
    // Needed first in both modes: the helper's arguments and the sockets depend on the application
    // object.
    QCoreApplication app(argc, argv);
    // Handled before qExec(), which would reject the option as unknown. The tests start this mode
    // themselves through setpriv.
    if (argc >= 2 && qstrcmp(argv[1], "--hold-connections") == 0)
        return holdConnections(app.arguments());
    tst_FSEngineServer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fsengineserver.moc"

/*
 * Proves to both ends of a connection that the other knows the shared key. The server sends a
 * nonce, the client answers with its own nonce and a proof over both, and the server replies with
 * a proof of its own. authorizeWithServer() and authorizeClient() are the two halves and must keep
 * the same message order and encoding. Each half has a single deadline covering all its steps, so
 * a slow peer cannot gain time by splitting its bytes.
 */
#include "handshake.h"

#include "error.h"
#include "protocol.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace Vireo {
namespace Handshake {

namespace {

// The role is part of the authenticated message, so a client proof can never be handed back as a
// server proof. Role and nonces are joined without separators, which stays unambiguous because
// both nonces have a fixed size: "client" gives 6 + 32 + 32 = 70 bytes.
QByteArray proof(const char *role, const QByteArray &key, const QByteArray &serverNonce,
    const QByteArray &clientNonce)
{
    const QByteArray message = QByteArray(role) + serverNonce + clientNonce;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!HMAC(EVP_sha256(), key.constData(), key.size(), reinterpret_cast<const unsigned char *>(message.constData()),
            size_t(message.size()), digest, &digestLength)) {
        throw Error(QCoreApplication::translate("Handshake", "Could not compute the authorization code."));
    }
    return QByteArray(reinterpret_cast<const char *>(digest), int(digestLength));
}

// Reads one complete message through a stream transaction, waiting for missing bytes until the deadline.
template<typename ReadFunction>
bool readWhole(QTcpSocket *socket, QDataStream &stream, const QDeadlineTimer &deadline, ReadFunction read)
{
    for (;;) {
        // Each pass reads the message from its start: when bytes are missing, commitTransaction()
        // rolls the socket back, so read must be repeatable and overwrite what it stored before.
        stream.startTransaction();
        read();
        if (stream.commitTransaction())
            return true;
        // Only missing bytes are worth waiting for; a status of ReadCorruptData means that more
        // data cannot repair the message.
        if (stream.status() != QDataStream::ReadPastEnd)
            return false;
        if (deadline.hasExpired() || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        // A failed wait alone does not end the loop. The next pass still reads what has arrived,
        // and the state check above then notices a closed connection.
        if (!socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) && deadline.hasExpired())
            return false;
    }
}

// Reads a byte array that must hold exactly size bytes. Another announced size is refused before its bytes
// are awaited: a peer can neither make the reader wait for bytes no valid message has, nor fill the read
// buffer, on which waiting for more would spin.
QByteArray readExactly(QDataStream &stream, int size)
{
    // The length prefix of a serialised QByteArray: 32 bytes of content take 36 on the wire. A
    // null array is sent as 0xFFFFFFFF and is refused like any other wrong size.
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return QByteArray();
    if (count != quint32(size)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return QByteArray();
    }
    QByteArray bytes(size, Qt::Uninitialized);
    if (stream.readRawData(bytes.data(), size) != size) {
        // Marks the message as incomplete rather than wrong, which makes readWhole() roll back and
        // wait.
        stream.setStatus(QDataStream::ReadPastEnd);
        return QByteArray();
    }
    return bytes;
}

bool waitUntilWritten(QTcpSocket *socket, const QDeadlineTimer &deadline)
{
    // One successful wait may have sent only part of the buffer, hence the loop.
    while (socket->bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return true;
}

bool writeAll(QTcpSocket *socket, const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    return socket->write(bytes) == bytes.size() && waitUntilWritten(socket, deadline);
}

QByteArray encodeString(const QString &text)
{
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    Protocol::prepareStream(stream);
    stream << text;
    return encoded;
}

QByteArray encodeByteArray(const QByteArray &bytes)
{
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    Protocol::prepareStream(stream);
    stream << bytes;
    return encoded;
}

} // namespace

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // RAND_bytes() returns 1 only on success; on any other result the uninitialised buffer must
    // not be used.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw Error(QCoreApplication::translate("Handshake", "Could not get random bytes from the system."));
    return bytes;
}

QByteArray clientProof(const QByteArray &key, const QByteArray &serverNonce, const QByteArray &clientNonce)
{
    return proof("client", key, serverNonce, clientNonce);
}

QByteArray serverProof(const QByteArray &key, const QByteArray &serverNonce, const QByteArray &clientNonce)
{
    return proof("server", key, serverNonce, clientNonce);
}

bool proofsEqual(const QByteArray &expected, const QByteArray &actual)
{
    // Two empty arrays do not count as equal, so a missing proof never matches. The sizes must
    // agree before the comparison, which reads expected.size() bytes from both.
    if (expected.isEmpty() || expected.size() != actual.size())
        return false;
    return CRYPTO_memcmp(expected.constData(), actual.constData(), size_t(expected.size())) == 0;
}

bool authorizeWithServer(QTcpSocket *socket, const QByteArray &key, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QDataStream stream(socket);
    Protocol::prepareStream(stream);

    QByteArray serverNonce;
    if (!readWhole(socket, stream, deadline, [&] { serverNonce = readExactly(stream, NonceSize); }))
        return false;

    // The client's own random part makes the server's proof specific to this connection; a reply
    // recorded earlier does not match.
    const QByteArray clientNonce = randomBytes(NonceSize);
    QByteArray answer;
    {
        QDataStream out(&answer, QIODevice::WriteOnly);
        Protocol::prepareStream(out);
        out << QString::fromLatin1(Protocol::Authorize) << clientNonce << clientProof(key, serverNonce, clientNonce);
    }
    if (!writeAll(socket, answer, deadline))
        return false;

    QByteArray reply;
    // Gets only the time left: if the nonce took 2000 of 5000 ms, about 3000 remain. The minimum
    // of 1 keeps a spent deadline from becoming a wait of 0.
    if (!Protocol::readReply(socket, &reply, int(qMax<qint64>(1, deadline.remainingTime()))))
        return false;
    QDataStream replyStream(reply);
    Protocol::prepareStream(replyStream);
    const QByteArray proofFromServer = Protocol::readByteArray(replyStream);
    // Bytes left over after the proof make the reply invalid too.
    return replyStream.status() == QDataStream::Ok && replyStream.atEnd()
        && proofsEqual(serverProof(key, serverNonce, clientNonce), proofFromServer);
}

bool authorizeClient(QTcpSocket *socket, const QByteArray &key, int timeoutMs)
{
    // Refused before anything is sent, so the client sees no nonce.
    if (key.size() < MinimumKeySize)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray serverNonce = randomBytes(NonceSize);
    if (!writeAll(socket, encodeByteArray(serverNonce), deadline))
        return false;

    QDataStream stream(socket);
    Protocol::prepareStream(stream);
    // The name is compared as raw bytes before anything else is read: an unauthorised peer gets no buffers
    // of the sizes it announces, and a wrong first message closes the connection at once.
    const QString expectedName = QString::fromLatin1(Protocol::Authorize);
    QByteArray clientNonce;
    QByteArray answer;
    const bool complete = readWhole(socket, stream, deadline, [&] {
        quint32 nameBytes = 0;
        stream >> nameBytes;
        if (stream.status() != QDataStream::Ok)
            return;
        // A QString travels as UTF-16 with its length in bytes, so the 9 characters of "authorize"
        // are announced as 18.
        if (nameBytes != quint32(expectedName.size() * 2)) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        QByteArray name(int(nameBytes), Qt::Uninitialized);
        if (stream.readRawData(name.data(), int(nameBytes)) != int(nameBytes)) {
            stream.setStatus(QDataStream::ReadPastEnd);
            return;
        }
        // Skips the 4-byte length in front of the encoded text, as that was read and checked
        // separately.
        if (name != encodeString(expectedName).mid(4)) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        clientNonce = readExactly(stream, NonceSize);
        // Without this check, a nonce that is incomplete or has the wrong size would be followed
        // by a read at the wrong position.
        if (stream.status() == QDataStream::Ok)
            answer = readExactly(stream, ProofSize);
    });
    if (!complete)
        return false;
    if (!proofsEqual(clientProof(key, serverNonce, clientNonce), answer))
        return false;

    // Sent only after the client's proof has matched, so a peer without the key gets no proof
    // computed with it.
    Protocol::writeReply(socket, encodeByteArray(serverProof(key, serverNonce, clientNonce)));
    return waitUntilWritten(socket, deadline);
}

} // namespace Handshake
} // namespace Vireo

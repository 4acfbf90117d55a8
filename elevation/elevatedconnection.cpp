#include "elevatedconnection.h"

#include "fsengineclienthandler.h"
#include "socketstream.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>
#include <QVector>
#include <QtEndian>

#include <vector>

namespace Vireo {

ElevatedConnection::ElevatedConnection()
    : m_socket(new QTcpSocket)
{
}

ElevatedConnection::~ElevatedConnection()
{
    // A socket must die in the thread it belongs to.
    if (m_socket->thread() != QThread::currentThread()) {
        m_socket.release()->deleteLater();
        return;
    }
    // A closing message (a release) was written whole: end the connection
    // after it rather than reset it.
    m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}

bool ElevatedConnection::open()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    m_serverGeneration = handler.serverGeneration();
    m_lost = !handler.connect(m_socket.get());
    return !m_lost;
}

bool ElevatedConnection::isConnected() const
{
    return !m_lost && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool ElevatedConnection::isAlive()
{
    if (!isConnected())
        return false;
    // Replies that arrive meanwhile stay buffered for their readers.
    m_socket->waitForReadyRead(0);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        markLost();
        return false;
    }
    return true;
}

void ElevatedConnection::post(const char *command)
{
    if (isConnected())
        writePieces(m_queued, request(command), QByteArray());
    m_queued.clear();
    m_queuedReplies = 0;
}

void ElevatedConnection::queue(const QByteArray &request)
{
    m_queued += request;
    ++m_queuedReplies;
}

// Writes what is queued, the request and its payload in one write: a request
// split over two writes waits for the peer's delayed acknowledgement.
bool ElevatedConnection::sendMessage(const QByteArray &request, const QByteArray &payload)
{
    QByteArray queued;
    queued.swap(m_queued);
    m_replies.insert(m_replies.size(), m_queuedReplies, false);
    m_queuedReplies = 0;
    if (!isConnected())
        return false;
    if (!writePieces(queued, request, payload)) {
        markLost();
        return false;
    }
    return true;
}

// Takes size bytes: first what the socket has buffered, then straight from
// the kernel. No event loop runs in between, so the socket buffers nothing
// behind this reader's back.
bool ElevatedConnection::receive(char *data, qint64 size, int timeoutMs)
{
    const qint64 buffered = m_socket->read(data, qMin(size, m_socket->bytesAvailable()));
    if (buffered < 0)
        return false;
    return buffered == size
        || Platform::SocketStream::receiveExactly(int(m_socket->socketDescriptor()), data + buffered, size - buffered,
            timeoutMs);
}

bool ElevatedConnection::receiveLength(qint32 *length, int timeoutMs)
{
    uchar bytes[4];
    if (!receive(reinterpret_cast<char *>(bytes), 4, timeoutMs))
        return false;
    *length = qFromBigEndian<qint32>(bytes);
    return *length >= 0 && *length <= Protocol::MaxMessageBytes;
}

bool ElevatedConnection::receiveBlock(QByteArray *block, int timeoutMs)
{
    qint32 length = 0;
    if (!receiveLength(&length, timeoutMs))
        return false;
    block->resize(length);
    return receive(block->data(), length, timeoutMs);
}

// Reads replies in order up to the first one to hand out.
bool ElevatedConnection::readReplies(QByteArray *reply, int timeoutMs)
{
    while (!m_replies.isEmpty()) {
        const bool wanted = m_replies.takeFirst();
        if (!receiveBlock(reply, timeoutMs)) {
            reply->clear();
            markLost();
            return false;
        }
        if (wanted)
            return true;
    }
    reply->clear();
    return false;
}

bool ElevatedConnection::readInto(const char *command, qint64 maxlen, char *data, qint64 *count)
{
    return requestRead(command, maxlen) && takeRead(data, maxlen, count);
}

bool ElevatedConnection::requestRead(const char *command, qint64 maxlen)
{
    m_replies.fill(false);
    m_awaited = 0;
    if (!sendMessage(request(command, maxlen), QByteArray()))
        return false;
    m_replies.append(true);
    m_awaited = 1;
    return true;
}

bool ElevatedConnection::takeRead(char *data, qint64 maxlen, qint64 *count)
{
    *count = -1;
    if (m_awaited == 0)
        return false;
    --m_awaited;
    // The replies nobody took come first.
    QByteArray dropped;
    while (!m_replies.isEmpty() && !m_replies.first()) {
        m_replies.removeFirst();
        if (!receiveBlock(&dropped, ReplyTimeoutMs)) {
            markLost();
            return false;
        }
    }
    if (m_replies.isEmpty())
        return false;
    m_replies.removeFirst();
    qint32 length = 0;
    uchar counted[8];
    if (!receiveLength(&length, ReplyTimeoutMs) || length < 8
        || !receive(reinterpret_cast<char *>(counted), 8, ReplyTimeoutMs)) {
        markLost();
        return false;
    }
    const qint64 announced = qFromBigEndian<qint64>(counted);
    const qint64 raw = length - 8;
    // Never more than the caller's buffer, whatever the server claims.
    const qint64 stored = qBound<qint64>(0, qMin(announced, raw), maxlen);
    if (!receive(data, stored, ReplyTimeoutMs)) {
        markLost();
        return false;
    }
    if (raw > stored) {
        QByteArray rest(int(raw - stored), Qt::Uninitialized);
        if (!receive(rest.data(), rest.size(), ReplyTimeoutMs)) {
            markLost();
            return false;
        }
    }
    *count = announced <= 0 ? announced : stored;
    return true;
}

bool ElevatedConnection::send(const QByteArray &request, const QByteArray &payload)
{
    if (!sendMessage(request, payload))
        return false;
    m_replies.append(true);
    ++m_awaited;
    return true;
}

bool ElevatedConnection::takeReply(QByteArray *reply)
{
    if (m_awaited == 0)
        return false;
    --m_awaited;
    return readReplies(reply, ReplyTimeoutMs);
}

bool ElevatedConnection::exchange(const QByteArray &request, const QByteArray &payload, QByteArray *reply,
    int extraWaitMs)
{
    reply->clear();
    // Replies nobody took are read past.
    m_replies.fill(false);
    m_awaited = 0;
    if (!sendMessage(request, payload))
        return false;
    m_replies.append(true);
    const int timeout = ReplyTimeoutMs + qBound(0, extraWaitMs, INT_MAX - ReplyTimeoutMs);
    return readReplies(reply, timeout);
}

// Straight to the kernel when the socket holds nothing unwritten, without a
// copy into its buffer.
bool ElevatedConnection::writePieces(const QByteArray &first, const QByteArray &second, const QByteArray &third)
{
    if (m_socket->bytesToWrite() == 0) {
        const int fd = int(m_socket->socketDescriptor());
        // The server closes only when it ends.
        if (Platform::SocketStream::peerHasClosed(fd))
            return false;
        return Platform::SocketStream::sendAll(fd,
            { { first.constData(), first.size() }, { second.constData(), second.size() },
                { third.constData(), third.size() } },
            ReplyTimeoutMs);
    }
    return writeAll(first + second + third);
}

bool ElevatedConnection::writeAll(const QByteArray &bytes)
{
    if (m_socket->write(bytes) != bytes.size())
        return false;
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(ReplyTimeoutMs))
            return false;
    }
    return true;
}

void ElevatedConnection::markLost()
{
    m_lost = true;
    m_replies.clear();
    m_awaited = 0;
    m_socket->abort();
}

ReplyReader::ReplyReader(const QByteArray &block)
    : m_block(block)
    , m_stream(&m_block, QIODevice::ReadOnly)
{
    Protocol::prepareStream(m_stream);
}

namespace ConnectionPool {

namespace {

struct IdleConnections
{
    std::vector<std::unique_ptr<ElevatedConnection>> connections;
};

IdleConnections &idleConnections()
{
    thread_local IdleConnections idle;
    return idle;
}

bool isReusable(const ElevatedConnection &connection)
{
    if (!connection.isConnected() || connection.socket()->thread() != QThread::currentThread()
        || connection.serverGeneration() != FSEngineClientHandler::instance().serverGeneration()) {
        return false;
    }
    // A server that ended has closed the connection; nothing else is sent
    // unasked, so any byte waiting here means the connection is out of step.
    QTcpSocket *socket = connection.socket();
    if (socket->bytesAvailable() > 0)
        return false;
    socket->waitForReadyRead(0);
    return socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0;
}

} // namespace

std::unique_ptr<ElevatedConnection> take()
{
    auto &idle = idleConnections().connections;
    while (!idle.empty()) {
        std::unique_ptr<ElevatedConnection> connection = std::move(idle.back());
        idle.pop_back();
        if (isReusable(*connection))
            return connection;
    }
    std::unique_ptr<ElevatedConnection> connection(new ElevatedConnection);
    connection->open();
    return connection;
}

void giveBack(std::unique_ptr<ElevatedConnection> connection)
{
    if (!connection || !connection->isConnected() || connection->socket()->thread() != QThread::currentThread())
        return;
    auto &idle = idleConnections().connections;
    if (int(idle.size()) < MaxIdlePerThread)
        idle.push_back(std::move(connection));
}

void clear()
{
    idleConnections().connections.clear();
}

} // namespace ConnectionPool

QString lostServerConnectionText()
{
    return QCoreApplication::translate("FSEngineClientHandler",
        "The connection to the elevated server is lost: the server ended or does not answer.");
}

} // namespace Vireo

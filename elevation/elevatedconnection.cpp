#include "elevatedconnection.h"

#include "fsengineclienthandler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>
#include <QVector>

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
        writeAll(m_queued + request(command));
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
    QByteArray message;
    message.swap(m_queued);
    m_replies.insert(m_replies.size(), m_queuedReplies, false);
    m_queuedReplies = 0;
    if (!isConnected())
        return false;
    message.reserve(message.size() + request.size() + payload.size());
    message += request;
    message += payload;
    if (!writeAll(message)) {
        markLost();
        return false;
    }
    return true;
}

// Reads replies in order up to the first one to hand out.
bool ElevatedConnection::readReplies(QByteArray *reply, int timeoutMs)
{
    while (!m_replies.isEmpty()) {
        const bool wanted = m_replies.takeFirst();
        if (!Protocol::readReply(m_socket.get(), reply, timeoutMs)) {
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

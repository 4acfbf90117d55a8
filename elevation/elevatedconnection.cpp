#include "elevatedconnection.h"

#include "fsengineclienthandler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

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
    m_lost = !FSEngineClientHandler::instance().connect(m_socket.get());
    return !m_lost;
}

bool ElevatedConnection::isConnected() const
{
    return !m_lost && m_socket->state() == QAbstractSocket::ConnectedState;
}

void ElevatedConnection::post(const char *command)
{
    if (isConnected())
        writeAll(request(command));
}

bool ElevatedConnection::exchange(const QByteArray &request, const QByteArray &payload, QByteArray *reply,
    int extraWaitMs)
{
    reply->clear();
    if (!isConnected())
        return false;
    if (!writeAll(request) || (!payload.isEmpty() && !writeAll(payload))) {
        markLost();
        return false;
    }
    const int timeout = ReplyTimeoutMs + qBound(0, extraWaitMs, INT_MAX - ReplyTimeoutMs);
    if (!Protocol::readReply(m_socket.get(), reply, timeout)) {
        reply->clear();
        markLost();
        return false;
    }
    return true;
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
    m_socket->abort();
}

ReplyReader::ReplyReader(const QByteArray &block)
    : m_block(block)
    , m_stream(&m_block, QIODevice::ReadOnly)
{
    Protocol::prepareStream(m_stream);
}

QString lostServerConnectionText()
{
    return QCoreApplication::translate("FSEngineClientHandler",
        "The connection to the elevated server is lost: the server ended or does not answer.");
}

} // namespace Vireo

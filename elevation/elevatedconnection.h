#ifndef VIREO_ELEVATEDCONNECTION_H
#define VIREO_ELEVATEDCONNECTION_H

#include "protocol.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace Vireo {

// One authorised connection of the unelevated process to the elevated server,
// with requests sent one at a time. Every wait is bounded: once the server is
// gone or stays silent for ReplyTimeoutMs the connection counts as lost, and
// every later call fails at once instead of waiting again. A call never runs
// an event loop: file-engine calls are made inside Qt's own file code.
class ElevatedConnection
{
public:
    static constexpr int ReplyTimeoutMs = 30000;

    ElevatedConnection();
    ~ElevatedConnection();

    // Connects and authorises through the elevation client.
    bool open();
    bool isConnected() const;
    // Looks without waiting whether the server has closed the connection.
    bool isAlive();
    bool isLost() const { return m_lost; }

    // Sends a request and reads its reply block. The extra wait is added to the
    // reply time-out for commands that block on the server (a process wait).
    template<typename... Args>
    bool call(const char *command, QByteArray *reply, const Args &...arguments)
    {
        return exchange(request(command, arguments...), QByteArray(), reply, 0);
    }
    template<typename... Args>
    bool callWithExtraWait(int extraWaitMs, const char *command, QByteArray *reply, const Args &...arguments)
    {
        return exchange(request(command, arguments...), QByteArray(), reply, extraWaitMs);
    }
    // The one result of a request, or the fallback when the connection is lost
    // or the reply is malformed.
    template<typename Result, typename... Args>
    Result fetch(Result fallback, const char *command, const Args &...arguments);
    // A request followed by raw payload bytes ("QFSFileEngine::write").
    bool callWithPayload(const QByteArray &request, const QByteArray &payload, QByteArray *reply)
    {
        return exchange(request, payload, reply, 0);
    }
    // Sends a request (and payload) without waiting for its reply, which
    // takeReply reads later; replies come in the order of the requests. A
    // call made meanwhile drops the replies nobody took.
    bool send(const QByteArray &request, const QByteArray &payload);
    bool takeReply(QByteArray *reply);
    // "QFSFileEngine::read" or "QFSFileEngine::readLine" of at most maxlen
    // bytes, which land in data straight from the socket; *count is the
    // server's count (-1 on its error), never more than maxlen. False when
    // the connection is lost.
    bool readInto(const char *command, qint64 maxlen, char *data, qint64 *count);
    // The same in two steps: the request goes out now, and its bytes are
    // taken later (a read ahead of the caller). A call made in between drops
    // the reply.
    bool requestRead(const char *command, qint64 maxlen);
    bool takeRead(char *data, qint64 maxlen, qint64 *count);
    int awaitedReplies() const { return m_awaited; }
    // Sends a message that gets no reply worth waiting for (a release at the end).
    void post(const char *command);
    // A request whose reply nobody needs: it goes out in the same write as the
    // next call, and its reply is read and dropped before that call's.
    void queue(const QByteArray &request);

    // The client engine whose name the server-side file engine of this
    // connection bears (0: none); a new name also clears what the server's
    // engine keeps of the file, as a new local engine would start afresh.
    quint64 engineUser() const { return m_engineUser; }
    void setEngineUser(quint64 user) { m_engineUser = user; }
    // The server this connection was made to; a restarted server makes
    // connections to the earlier one worthless.
    quint64 serverGeneration() const { return m_serverGeneration; }

    template<typename... Args>
    static QByteArray request(const char *command, const Args &...arguments)
    {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        Protocol::prepareStream(stream);
        stream << QString::fromLatin1(command);
        ((stream << arguments), ...);
        return bytes;
    }

    QTcpSocket *socket() const { return m_socket.get(); }

private:
    bool exchange(const QByteArray &request, const QByteArray &payload, QByteArray *reply, int extraWaitMs);
    bool sendMessage(const QByteArray &request, const QByteArray &payload);
    bool readReplies(QByteArray *reply, int timeoutMs);
    bool receive(char *data, qint64 size, int timeoutMs);
    bool receiveLength(qint32 *length, int timeoutMs);
    bool receiveBlock(QByteArray *block, int timeoutMs);
    bool writePieces(const QByteArray &first, const QByteArray &second, const QByteArray &third);
    bool writeAll(const QByteArray &bytes);
    void markLost();

    std::unique_ptr<QTcpSocket> m_socket;
    bool m_lost = false;
    QByteArray m_queued;
    int m_queuedReplies = 0;
    // Replies on the way, in order: dropped ones (false) and the ones takeReply hands out (true).
    QVector<bool> m_replies;
    int m_awaited = 0;
    quint64 m_engineUser = 0;
    quint64 m_serverGeneration = 0;
};

// The idle connections of the calling thread, so that the calls of a thread
// share a few connections instead of making one for every file object.
namespace ConnectionPool {

// The most idle connections a thread keeps.
constexpr int MaxIdlePerThread = 4;

// An idle connection of this thread to the running server, or a new one; a
// connection that could not be made comes back lost, so that its calls fail
// at once.
std::unique_ptr<ElevatedConnection> take();
// Keeps a connection for the next call of this thread, unless it is lost, was
// made in another thread or to an earlier server, or enough are idle.
void giveBack(std::unique_ptr<ElevatedConnection> connection);
// Closes the idle connections of this thread.
void clear();

} // namespace ConnectionPool

// Reads the results of a reply block in order; false when the block is short
// or malformed, so that the caller keeps its defaults.
class ReplyReader
{
public:
    explicit ReplyReader(const QByteArray &block);

    template<typename... Results>
    bool read(Results *...results)
    {
        (take(results), ...);
        return m_stream.status() == QDataStream::Ok;
    }

private:
    void take(QString *value) { *value = Protocol::readString(m_stream); }
    void take(QStringList *value) { *value = Protocol::readStringList(m_stream); }
    void take(QByteArray *value) { *value = Protocol::readByteArray(m_stream); }
    void take(QVariant *value) { *value = Protocol::readVariant(m_stream); }
    void take(QVariantList *value) { *value = Protocol::readVariantList(m_stream); }
    template<typename T>
    void take(T *value) { m_stream >> *value; }

    QByteArray m_block;
    QDataStream m_stream;
};

template<typename Result, typename... Args>
Result ElevatedConnection::fetch(Result fallback, const char *command, const Args &...arguments)
{
    QByteArray reply;
    Result result = fallback;
    if (!call(command, &reply, arguments...) || !ReplyReader(reply).read(&result))
        return fallback;
    return result;
}

// Where a call of a process or settings wrapper goes: the local object, the
// server, or nowhere when elevation is on but the server cannot be reached
// (working locally would do without the rights the caller asked for).
enum class CallRoute { Local, Remote, Unavailable };

// Opens a connection and makes the server-side object of a wrapper; null
// when the server does not answer.
template<typename... Args>
std::unique_ptr<ElevatedConnection> openWrapperConnection(const char *createCommand, const Args &...arguments)
{
    std::unique_ptr<ElevatedConnection> connection(new ElevatedConnection);
    QByteArray reply;
    if (!connection->open() || !connection->call(createCommand, &reply, arguments...))
        return nullptr;
    return connection;
}

// The connection is passed by reference: finding the route may make it.
template<typename Result, typename Local, typename... Args>
Result routedQuery(CallRoute route, const std::unique_ptr<ElevatedConnection> &connection, const char *command,
    Result fallback,
    Local local, const Args &...arguments)
{
    switch (route) {
    case CallRoute::Local:
        return local();
    case CallRoute::Unavailable:
        return fallback;
    case CallRoute::Remote:
        break;
    }
    return connection->fetch(fallback, command, arguments...);
}

template<typename Local, typename... Args>
void routedPerform(CallRoute route, const std::unique_ptr<ElevatedConnection> &connection, const char *command,
    Local local, const Args &...arguments)
{
    switch (route) {
    case CallRoute::Local:
        local();
        return;
    case CallRoute::Unavailable:
        return;
    case CallRoute::Remote:
        break;
    }
    QByteArray reply;
    connection->call(command, &reply, arguments...);
}

QString lostServerConnectionText();

} // namespace Vireo

#endif // VIREO_ELEVATEDCONNECTION_H

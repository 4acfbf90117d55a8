/*
 * Answers HTTP requests, plain or over TLS, from registered routes or a folder.
 * incomingConnection() sets up the socket, readRequests() cuts its bytes into requests and records
 * them, and answer() tries logins, then routes, then the document root, and ends with 404.
 * m_buffers keeps the unprocessed bytes of each socket until it disconnects. All of it is driven
 * by signals, so the server's thread must run its event loop while a client waits.
 */
#include "testhttpserver.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSharedPointer>
#include <QSslSocket>
#include <QTimer>

namespace {

// Other statuses can be sent too; clients go by the number, not the phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// At most 4096 bytes every 5 ms, about 800 KiB a second: a body of 1 MiB takes 256 ticks, or some
// 1.3 seconds.
constexpr int SlowChunkSize = 4096;
constexpr int SlowChunkIntervalMs = 5;

} // namespace

TestHttpServer::TestHttpServer(QObject *parent)
    : QTcpServer(parent)
{
}

TestHttpServer::~TestHttpServer()
{
    close();
}

// Port 0 lets the system pick a free port, which serverPort() then reports.
bool TestHttpServer::start()
{
    m_tls = false;
    return listen(QHostAddress::LocalHost, 0);
}

// Certificate, key and mode are stored before listening, because incomingConnection() reads them
// for every new socket.
bool TestHttpServer::startTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
    m_tls = true;
    return listen(QHostAddress::LocalHost, 0);
}

// Needs a listening server, as serverPort() is 0 otherwise. "a" and "/a" give the same address,
// and an empty path gives "/".
QUrl TestHttpServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(serverPort());
    url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    return url;
}

void TestHttpServer::setDocumentRoot(const QString &folder)
{
    m_documentRoot = folder;
}

// The path is compared with the decoded request path without its query, so it needs its leading
// slash, unlike in url(): a request for "/a%20b?x=1" finds the route "/a b".
void TestHttpServer::addFile(const QString &path, const QByteArray &content)
{
    Route route;
    route.kind = Route::File;
    route.content = content;
    m_routes.insert(path.toUtf8(), route);
}

// The location is sent as given, so it can be relative or point to another server.
void TestHttpServer::addRedirect(const QString &path, const QString &location, int status)
{
    Route route;
    route.kind = Route::Redirect;
    route.location = location.toUtf8();
    route.status = status;
    route.content = "<html>moved to " + route.location + "</html>";
    m_routes.insert(path.toUtf8(), route);
}

void TestHttpServer::addLogin(const QString &pathPrefix, const QString &realm, const QString &user,
                              const QString &password)
{
    Login login;
    login.realm = realm;
    // Stored as the complete header value, so answer() can compare it directly: user "a" with
    // password "b" gives "Basic YTpi".
    login.expected = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    m_logins.append(qMakePair(pathPrefix.toUtf8(), login));
}

void TestHttpServer::addSilent(const QString &path)
{
    Route route;
    route.kind = Route::Silent;
    m_routes.insert(path.toUtf8(), route);
}

void TestHttpServer::addSlowBody(const QString &path, qint64 size)
{
    Route route;
    route.kind = Route::SlowBody;
    route.size = size;
    m_routes.insert(path.toUtf8(), route);
}

void TestHttpServer::addStatus(const QString &path, int status)
{
    Route route;
    route.kind = Route::Status;
    route.status = status;
    m_routes.insert(path.toUtf8(), route);
}

// Requests are listed in order of arrival, including those refused for lack of a login or left
// unanswered.
QList<TestHttpServer::Request> TestHttpServer::requestsFor(const QString &path) const
{
    QList<Request> result;
    for (const Request &request : m_requests) {
        if (request.path == path.toUtf8())
            result.append(request);
    }
    return result;
}

// Takes over the descriptor itself and queues no pending connection, so newConnection handling
// plays no part here.
void TestHttpServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket *socket = nullptr;
    if (m_tls) {
        auto sslSocket = new QSslSocket(this);
        if (!sslSocket->setSocketDescriptor(socketDescriptor)) {
            delete sslSocket;
            return;
        }
        sslSocket->setLocalCertificate(m_certificate);
        sslSocket->setPrivateKey(m_key);
        sslSocket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // A client that refuses the certificate just goes away.
        connect(sslSocket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), sslSocket,
                [sslSocket] { sslSocket->ignoreSslErrors(); });
        // The handshake goes on in the event loop. The socket then delivers decrypted bytes, so
        // the reading code below is the same for both kinds.
        sslSocket->startServerEncryption();
        socket = sslSocket;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(socketDescriptor)) {
            delete socket;
            return;
        }
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
    // Removing the buffer also tells a running readRequests() that the socket is gone. Deletion is
    // deferred because the signal comes from the socket itself.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    });
}

void TestHttpServer::readRequests(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        // A head is complete at its blank line. A partial one waits in the buffer for the next
        // read, and several that arrive together are answered in turn. Bodies are not expected:
        // their bytes would be taken for the next head.
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);

        // value() gives an empty array for a missing part, so a malformed line leads to an empty
        // method or path, not an index out of range. trimmed() drops the '\r' that splitting at
        // '\n' leaves.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const int question = target.indexOf('?');
        // Cut at the '?' before decoding, so an encoded "%3F" stays part of the path. The query is
        // kept encoded.
        request.path = QByteArray::fromPercentEncoding(question < 0 ? target : target.left(question));
        request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        // Recorded before answering, so that silent routes count too.
        m_requests.append(request);
        answer(socket, request);
        // Writing may have led to a disconnect, whose handler removes the buffer; the reference
        // would then dangle.
        if (!m_buffers.contains(socket))
            return;
    }
}

// The first matching prefix in the order added wins, so a narrower one must be added earlier. It
// is a plain text match: "/a" covers "/ab" too.
const TestHttpServer::Login *TestHttpServer::loginFor(const QByteArray &path) const
{
    for (const auto &entry : m_logins) {
        if (path.startsWith(entry.first))
            return &entry.second;
    }
    return nullptr;
}

void TestHttpServer::answer(QTcpSocket *socket, const Request &request)
{
    // Comes before the routes and the folder, so a login covers both.
    if (const Login *login = loginFor(request.path)) {
        if (request.headers.value("authorization") != login->expected) {
            sendResponse(socket, 401, "<html>login required</html>",
                         { "WWW-Authenticate: Basic realm=\"" + login->realm.toUtf8() + "\"" });
            return;
        }
    }

    const auto route = m_routes.constFind(request.path);
    if (route != m_routes.constEnd()) {
        switch (route->kind) {
        case Route::File:
            sendResponse(socket, 200, route->content);
            return;
        case Route::Redirect:
            sendResponse(socket, route->status, route->content, { "Location: " + route->location });
            return;
        case Route::Silent:
            return;
        case Route::SlowBody:
            sendSlowBody(socket, route->size);
            return;
        case Route::Status:
            sendResponse(socket, route->status, "<html>" + reasonPhrase(route->status) + "</html>");
            return;
        }
    }

    // The path is already decoded, so "%2e%2e" is caught as well. Any ".." ends in the 404, even
    // in a name such as "/a..b".
    if (!m_documentRoot.isEmpty() && !request.path.contains("..")) {
        QFile file(m_documentRoot + QString::fromUtf8(request.path));
        if (QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly)) {
            sendResponse(socket, 200, file.readAll());
            return;
        }
    }
    sendResponse(socket, 404, "<html>Not Found</html>");
}

// The connection stays open; the length tells the client where the body ends and the next response
// may begin.
void TestHttpServer::sendResponse(QTcpSocket *socket, int status, const QByteArray &body,
                                  const QList<QByteArray> &extraHeaders)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    for (const QByteArray &header : extraHeaders)
        head += header + "\r\n";
    head += "\r\n";
    socket->write(head);
    socket->write(body);
}

void TestHttpServer::sendSlowBody(QTcpSocket *socket, qint64 size)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size)
                  + "\r\nContent-Type: application/octet-stream\r\n\r\n");
    // As a child of the socket, the timer is deleted with it.
    auto timer = new QTimer(socket);
    // The count must outlive this function and be shared by all ticks, hence on the heap.
    auto sent = QSharedPointer<qint64>::create(0);
    QPointer<QTcpSocket> guarded(socket);
    connect(timer, &QTimer::timeout, socket, [guarded, timer, sent, size] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // The last chunk is what remains: 10000 bytes go out as 4096, 4096 and 1808. A size of 0
        // writes nothing and stops at the first tick.
        const qint64 chunk = qMin<qint64>(SlowChunkSize, size - *sent);
        guarded->write(QByteArray(int(chunk), 'x'));
        *sent += chunk;
        if (*sent >= size)
            timer->stop();
    });
    timer->start(SlowChunkIntervalMs);
}

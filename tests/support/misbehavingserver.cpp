/*
 * Runs an HTTP server on its own thread that serves files normally or answers chosen paths badly:
 * not at all, in drips, or with huge or unending bodies. The caller's thread stores files, routes
 * and settings in the worker under its mutex. In the server thread each request is cut from its
 * socket's buffer, counted, looked up and answered. The worker is also made to listen and is
 * deleted in that thread, where its sockets and timers live. The last three functions build
 * awkward documents to serve.
 */
#include "misbehavingserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// Serves both as the largest single write and as the mark of unsent bytes below which stream()
// writes more.
constexpr qint64 StreamChunk = 64 * 1024;

// The size matters to Huge and Unannounced only; the other behaviours ignore it.
struct Route {
    MisbehavingServer::Behaviour behaviour = MisbehavingServer::Silent;
    qint64 size = 0;
};

} // namespace

class MisbehavingServerWorker : public QTcpServer
{
public:
    // Guards the public fields below, which the caller's thread writes and the server thread
    // reads. m_buffers needs no lock because only the server thread uses it.
    mutable QMutex mutex;
    QString documentRoot;
    QHash<QString, QByteArray> files;
    QHash<QString, Route> routes;
    QHash<QString, int> requestCounts;
    int dripInterval = 200;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The worker is the parent, so sockets still open are deleted along with it.
        auto socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readRequests(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Drops unread bytes with the socket; otherwise a later socket at the same address would
        // begin with them.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
    }

private:
    void readRequests(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        int end;
        // A request counts as complete at the blank line after its headers. An incomplete one
        // stays in the buffer until more arrives, and several that came together are answered in
        // turn. Request bodies are not handled: their bytes would be taken for the next request.
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            // "GET /a%20b.xml?x=1 HTTP/1.1" gives the target "/a%20b.xml?x=1", then "/a%20b.xml"
            // without the query, and "/a b.xml" once decoded. value(1) is empty for a line without
            // a second word.
            const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
            QByteArray target = words.value(1);
            const int query = target.indexOf('?');
            if (query >= 0)
                target.truncate(query);
            answer(socket, QString::fromUtf8(QByteArray::fromPercentEncoding(target)));
        }
    }

    // Looks for a route first, then an added file, then a file below the document root, so a
    // behaviour hides a file of the same path. Every request is counted, also one that ends in a
    // 404.
    void answer(QTcpSocket *socket, const QString &path)
    {
        QMutexLocker locker(&mutex);
        ++requestCounts[path];
        const auto route = routes.constFind(path);
        if (route != routes.constEnd()) {
            // Copies what is needed and unlocks before writing, so the caller's thread is not held
            // up by the answer and the hash may change meanwhile.
            const Route what = route.value();
            const int interval = dripInterval;
            locker.unlock();
            misbehave(socket, what, interval);
            return;
        }
        QByteArray content;
        bool found = false;
        if (files.contains(path)) {
            content = files.value(path);
            found = true;
        } else if (!documentRoot.isEmpty() && !path.contains(QLatin1String(".."))) {
            QFile file(documentRoot + path);
            if (QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly)) {
                content = file.readAll();
                found = true;
            }
        }
        locker.unlock();
        if (!found) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                      + QByteArray::number(content.size()) + "\r\n\r\n");
        socket->write(content);
    }

    void misbehave(QTcpSocket *socket, const Route &route, int dripInterval)
    {
        switch (route.behaviour) {
        case MisbehavingServer::Silent:
            // Nothing is sent and the connection stays open, so the client waits until its own
            // timeout.
            return;
        case MisbehavingServer::Drip: {
            // Announces 100000 bytes but sends one per interval: at 200 ms the body would take
            // 20000 seconds, over five hours.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            // The socket owns the timer, so the dripping stops when the connection is gone.
            auto timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(dripInterval);
            return;
        }
        // Without a Content-Length the body lasts until the connection closes, and the size -1
        // never counts down to zero.
        case MisbehavingServer::Endless:
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            stream(socket, -1);
            return;
        case MisbehavingServer::Huge:
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(route.size) + "\r\n\r\n");
            stream(socket, route.size);
            return;
        // Sends as many bytes as Huge would, but the client learns the length only when the
        // connection closes.
        case MisbehavingServer::Unannounced:
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            stream(socket, route.size);
            return;
        }
    }

    // Writes as fast as the client reads, never more than a chunk ahead, so
    // the server's memory stays small however long the body is.
    void stream(QTcpSocket *socket, qint64 size)
    {
        // Shared because connect() stores a copy of the lambda: that copy and the direct call
        // below must count down the same number.
        auto left = std::make_shared<qint64>(size);
        const QByteArray chunk(StreamChunk, '<');
        auto topUp = [socket, left, chunk] {
            while (socket->bytesToWrite() < StreamChunk && *left != 0) {
                // A size of 100000 goes out as 65536 and then 34464 bytes, which leaves 0. A
                // negative size sends full chunks and is never reduced.
                const qint64 count = *left < 0 ? chunk.size() : qMin<qint64>(*left, chunk.size());
                socket->write(chunk.constData(), count);
                if (*left > 0)
                    *left -= count;
            }
            // Closes only once the last byte has left the buffer; for a body without a length this
            // is what marks its end.
            if (*left == 0 && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        topUp();
    }

    QHash<QTcpSocket *, QByteArray> m_buffers;
};

MisbehavingServer::MisbehavingServer()
{
    // Made without a parent, because Qt does not move an object that has one to another thread.
    m_worker = new MisbehavingServerWorker;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

MisbehavingServer::~MisbehavingServer()
{
    MisbehavingServerWorker *worker = m_worker;
    // The worker is deleted in its own thread, as its sockets and timers require. The call blocks
    // until that is done, and needs the event loop still running, so quit() comes after it.
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool MisbehavingServer::start()
{
    MisbehavingServerWorker *worker = m_worker;
    bool listening = false;
    // Listening has to start in the worker's thread for connections to be handled there. Port 0
    // lets the system pick a free one. The blocking call makes it safe to capture the local by
    // reference and to read the port afterwards.
    QMetaObject::invokeMethod(worker, [worker, &listening] {
        listening = worker->listen(QHostAddress::LocalHost, 0);
    }, Qt::BlockingQueuedConnection);
    if (listening)
        m_port = m_worker->serverPort();
    return listening;
}

QUrl MisbehavingServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void MisbehavingServer::setDocumentRoot(const QString &folder)
{
    QMutexLocker locker(&m_worker->mutex);
    m_worker->documentRoot = QDir::cleanPath(folder);
}

// The path must be written as answer() sees it: decoded, without a query and with its leading
// slash. Adding the same path again replaces the content.
void MisbehavingServer::addFile(const QString &path, const QByteArray &content)
{
    QMutexLocker locker(&m_worker->mutex);
    m_worker->files.insert(path, content);
}

void MisbehavingServer::addBehaviour(const QString &path, Behaviour behaviour, qint64 size)
{
    QMutexLocker locker(&m_worker->mutex);
    m_worker->routes.insert(path, Route { behaviour, size });
}

// Affects later requests only; a drip already running keeps the interval it started with.
void MisbehavingServer::setDripInterval(int milliseconds)
{
    QMutexLocker locker(&m_worker->mutex);
    m_worker->dripInterval = milliseconds;
}

// A path that was never requested gives 0.
int MisbehavingServer::requestCount(const QString &path) const
{
    QMutexLocker locker(&m_worker->mutex);
    return m_worker->requestCounts.value(path);
}

QByteArray MisbehavingServer::deepXml(int depth)
{
    QByteArray document = "<?xml version=\"1.0\"?>\n<Updates><ApplicationName>{AnyApplication}</ApplicationName>"
                          "<ApplicationVersion>1.0</ApplicationVersion>";
    // Each level takes 7 bytes: 3 for "<a>" and 4 for "</a>".
    document.reserve(document.size() + depth * 7);
    for (int i = 0; i < depth; ++i)
        document += "<a>";
    for (int i = 0; i < depth; ++i)
        document += "</a>";
    return document + "</Updates>\n";
}

// The document stays small while its expanded text grows as the product of both numbers: a length
// of 1000 used 1000 times takes about 6000 bytes but expands to 1000000 characters. Each "&big;"
// takes the 5 bytes reserved below.
QByteArray MisbehavingServer::entityBlowUp(int entityLength, int uses)
{
    QByteArray document = "<?xml version=\"1.0\"?>\n<!DOCTYPE Updates [\n<!ENTITY big \""
        + QByteArray(entityLength, 'a') + "\">\n]>\n<Updates><ApplicationName>{AnyApplication}</ApplicationName>"
                                          "<ApplicationVersion>1.0</ApplicationVersion><PackageUpdate><Name>";
    document.reserve(document.size() + uses * 5);
    for (int i = 0; i < uses; ++i)
        document += "&big;";
    return document + "</Name></PackageUpdate></Updates>\n";
}

QByteArray MisbehavingServer::truncated(const QByteArray &content)
{
    // Keeps the first half, rounded down: 101 bytes become 50, and empty content stays empty.
    return content.left(content.size() / 2);
}

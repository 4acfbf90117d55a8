#ifndef ORLO_TESTS_TESTHTTPSERVER_H
#define ORLO_TESTS_TESTHTTPSERVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for the download tests, plain or over
// TLS. It serves files from a folder and routes set up by the test: redirects,
// a realm that wants a login, paths that never answer, slow bodies and plain
// status codes. Everything it is asked is recorded, headers included, so a
// test can see what a client sent where.
class TestHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path;  // without the query
        QByteArray query;
        QHash<QByteArray, QByteArray> headers;  // names in lower case
    };

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1 on a free port; with a certificate and key every
    // connection speaks TLS.
    bool start();
    bool startTls(const QSslCertificate &certificate, const QSslKey &key);

    QUrl url(const QString &path = QString()) const;

    void setDocumentRoot(const QString &folder);
    void addFile(const QString &path, const QByteArray &content);
    void addRedirect(const QString &path, const QString &location, int status = 302);
    // Paths below the prefix want Basic credentials of that user.
    void addLogin(const QString &pathPrefix, const QString &realm, const QString &user, const QString &password);
    // The connection is accepted and the request read, but nothing is ever answered.
    void addSilent(const QString &path);
    // A body of that many bytes, sent 4 KiB at a time every few milliseconds.
    void addSlowBody(const QString &path, qint64 size);
    void addStatus(const QString &path, int status);

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsFor(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Login {
        QString realm;
        QByteArray expected;  // "Basic " + base64(user:password)
    };
    struct Route {
        enum Kind { File, Redirect, Silent, SlowBody, Status } kind = File;
        QByteArray content;
        QByteArray location;
        int status = 200;
        qint64 size = 0;
    };

    void readRequests(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    void sendResponse(QTcpSocket *socket, int status, const QByteArray &body,
                      const QList<QByteArray> &extraHeaders = QList<QByteArray>());
    void sendSlowBody(QTcpSocket *socket, qint64 size);
    const Login *loginFor(const QByteArray &path) const;

    QHash<QByteArray, Route> m_routes;
    QList<QPair<QByteArray, Login>> m_logins;
    QString m_documentRoot;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSslCertificate m_certificate;
    QSslKey m_key;
    bool m_tls = false;
};

#endif // ORLO_TESTS_TESTHTTPSERVER_H

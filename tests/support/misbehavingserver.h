#ifndef ORLO_TESTS_MISBEHAVINGSERVER_H
#define ORLO_TESTS_MISBEHAVINGSERVER_H

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QUrl>

class MisbehavingServerWorker;

// An HTTP server on 127.0.0.1 that misbehaves the way real ones do, on a
// thread of its own, so that it also serves while the test waits for another
// process. Paths are served from a folder or from contents given by the test,
// unless a misbehaviour is set up for them:
//   Silent    accepts and reads the request, never answers;
//   Drip      announces a body, then sends one byte per drip interval;
//   Endless   sends a body without a length that never ends;
//   Huge      sends a body of the given size, announced;
//   Unannounced  the same without announcing its length.
// Hostile contents (deep XML, entity blow-up, a truncated archive) are made
// by the static helpers and served as files.
class MisbehavingServer
{
public:
    enum Behaviour { Silent, Drip, Endless, Huge, Unannounced };

    MisbehavingServer();
    ~MisbehavingServer();

    bool start();
    QUrl url(const QString &path = QString()) const;

    void setDocumentRoot(const QString &folder);
    void addFile(const QString &path, const QByteArray &content);
    void addBehaviour(const QString &path, Behaviour behaviour, qint64 size = 0);
    void setDripInterval(int milliseconds);
    // Requests for the path so far, the query left out.
    int requestCount(const QString &path) const;

    // Updates.xml-shaped documents that a reader must refuse.
    static QByteArray deepXml(int depth);
    static QByteArray entityBlowUp(int entityLength, int uses);
    // The first half of the content.
    static QByteArray truncated(const QByteArray &content);

private:
    QThread m_thread;
    MisbehavingServerWorker *m_worker = nullptr;
    quint16 m_port = 0;
};

#endif // ORLO_TESTS_MISBEHAVINGSERVER_H

#ifndef FSENGINESERVER_H
#define FSENGINESERVER_H

#include <QByteArray>
#include <QTcpServer>
#include <QTimer>

class FSEngineConnectionThread;

// The elevated server: listens on 127.0.0.1, serves every connection on a thread of its own
// (FSEngineConnectionThread), and quits the application when no client authorised a connection for the idle
// interval. An authorised "shutdown" destroys it. Runs as root, so it trusts nothing a peer sends before the
// handshake, and bounds every wait so that it always ends.
class FSEngineServer : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr int DefaultIdleTimeoutMs = 30000;
    // How long shutdown waits for connection threads before it gives up on them (longer than a handshake).
    static constexpr int ShutdownWaitMs = 8000;
    // Connections served at once; more are closed when they arrive.
    static constexpr int MaxConnections = 256;

    explicit FSEngineServer(quint16 port, QObject *parent = nullptr);
    ~FSEngineServer() override;

    void setAuthorizationKey(const QByteArray &key);
    QByteArray authorizationKey() const;

    void setIdleTimeout(int milliseconds);

    // Asks every connection thread to end and waits up to timeoutMs for them; false when some still run.
    bool stopConnections(int timeoutMs);

    // Connection threads of any server that are still running (they end with the process).
    static int runningConnectionCount();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    friend class FSEngineConnectionThread;
    void connectionAuthorized();
    void shutdownRequested();
    static void connectionStarted();
    static void connectionEnded();

    QByteArray m_key;
    QTimer m_idleTimer;
};

#endif // FSENGINESERVER_H

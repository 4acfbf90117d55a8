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
    // Connections still in their handshake at once; more are closed when they arrive. Authorised connections
    // are not counted: once a connection has proved the key, its work is never refused.
    static constexpr int MaxPendingHandshakes = 16;

    explicit FSEngineServer(quint16 port, QObject *parent = nullptr);
    ~FSEngineServer() override;

    void setAuthorizationKey(const QByteArray &key);
    QByteArray authorizationKey() const;

    void setIdleTimeout(int milliseconds);

    // Serves only connections from sockets of this user (and of root, who may do anything anyway); others are
    // closed at once, before they can take a place among the handshakes.
    void setPeerUserId(uint userId);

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
    static void handshakeEnded();
    bool isAllowedPeer(qintptr socketDescriptor) const;

    QByteArray m_key;
    bool m_checksPeerUser = false;
    uint m_peerUserId = 0;
    QTimer m_idleTimer;
};

#endif // FSENGINESERVER_H

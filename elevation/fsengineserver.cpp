/*
 * Accepts connections on the loopback address, screens each one by key, handshake count and peer
 * user, and hands those that pass to a thread each. An idle timer runs from construction and quits
 * the application unless connectionAuthorized() restarts it in time. Destruction stops listening
 * first, then asks the threads to end and waits for them.
 */
#include "fsengineserver.h"

#include "fsengineconnectionthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include "socketowner.h"

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::atomic<int> runningConnections { 0 };
// Raised in incomingConnection() and lowered by handshakeEnded(), which must run once per started
// connection, whether its handshake succeeded or not, or the place stays taken.
std::atomic<int> pendingHandshakes { 0 };
}

FSEngineServer::FSEngineServer(quint16 port, QObject *parent)
    : QTcpServer(parent)
{
    setMaxPendingConnections(MaxPendingHandshakes);
    listen(QHostAddress::LocalHost, port);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(DefaultIdleTimeoutMs);
    connect(&m_idleTimer, &QTimer::timeout, QCoreApplication::instance(), &QCoreApplication::quit);
    m_idleTimer.start();
}

FSEngineServer::~FSEngineServer()
{
    // Closed first, so that no new thread can start after stopConnections() has collected its
    // list.
    close();
    stopConnections(ShutdownWaitMs);
}

void FSEngineServer::setAuthorizationKey(const QByteArray &key)
{
    m_key = key;
}

QByteArray FSEngineServer::authorizationKey() const
{
    return m_key;
}

void FSEngineServer::setIdleTimeout(int milliseconds)
{
    m_idleTimer.setInterval(milliseconds);
    m_idleTimer.start();
}

void FSEngineServer::setPeerUserId(uint userId)
{
    m_checksPeerUser = true;
    m_peerUserId = userId;
}

int FSEngineServer::runningConnectionCount()
{
    return runningConnections;
}

void FSEngineServer::connectionStarted()
{
    ++runningConnections;
}

void FSEngineServer::connectionEnded()
{
    --runningConnections;
}

void FSEngineServer::handshakeEnded()
{
    --pendingHandshakes;
}

bool FSEngineServer::isAllowedPeer(qintptr socketDescriptor) const
{
    if (!m_checksPeerUser)
        return true;
    sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    if (::getpeername(int(socketDescriptor), reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    // Stays 0 for any other address family, which the check below refuses.
    quint16 peerPort = 0;
    if (peer.ss_family == AF_INET)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
    else if (peer.ss_family == AF_INET6)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
    uint userId = 0;
    if (peerPort == 0 || !Platform::SocketOwner::loopbackPeerUserId(serverPort(), peerPort, &userId))
        return false;
    return userId == m_peerUserId || userId == 0;
}

bool FSEngineServer::stopConnections(int timeoutMs)
{
    const QList<FSEngineConnectionThread *> threads = findChildren<FSEngineConnectionThread *>();
    for (FSEngineConnectionThread *thread : threads)
        thread->requestStop();
    // One deadline for all threads: with 8000 ms and ten threads the whole wait is 8 seconds, not
    // 80. All were asked to stop beforehand, so they wind down side by side.
    const QDeadlineTimer deadline(timeoutMs);
    bool allEnded = true;
    for (FSEngineConnectionThread *thread : threads) {
        if (!thread->wait(deadline)) {
            // A thread stuck in a system call cannot be destroyed; leave it to the end of the process.
            thread->setParent(nullptr);
            allEnded = false;
        }
    }
    return allEnded;
}

void FSEngineServer::incomingConnection(qintptr socketDescriptor)
{
    // An empty key refuses every connection. The peer lookup comes last, so it is skipped when a
    // cheaper check already refuses.
    if (m_key.isEmpty() || pendingHandshakes >= MaxPendingHandshakes || !isAllowedPeer(socketDescriptor)) {
        ::close(int(socketDescriptor));
        return;
    }
    auto *thread = new FSEngineConnectionThread(m_key, socketDescriptor, this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Counted before start(), so the thread cannot lower a counter that has not been raised yet.
    connectionStarted();
    ++pendingHandshakes;
    thread->start();
}

void FSEngineServer::connectionAuthorized()
{
    m_idleTimer.start();
}

void FSEngineServer::shutdownRequested()
{
    // Deferred to the event loop, so the destructor, which waits for connection threads, does not
    // run inside this call.
    deleteLater();
}

#include "fsengineserver.h"

#include "fsengineconnectionthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <atomic>

namespace {
std::atomic<int> runningConnections { 0 };
}

FSEngineServer::FSEngineServer(quint16 port, QObject *parent)
    : QTcpServer(parent)
{
    setMaxPendingConnections(MaxConnections);
    listen(QHostAddress::LocalHost, port);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(DefaultIdleTimeoutMs);
    connect(&m_idleTimer, &QTimer::timeout, QCoreApplication::instance(), &QCoreApplication::quit);
    m_idleTimer.start();
}

FSEngineServer::~FSEngineServer()
{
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

bool FSEngineServer::stopConnections(int timeoutMs)
{
    const QList<FSEngineConnectionThread *> threads = findChildren<FSEngineConnectionThread *>();
    for (FSEngineConnectionThread *thread : threads)
        thread->requestStop();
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
    if (runningConnections >= MaxConnections || m_key.isEmpty()) {
        QTcpSocket refused;
        refused.setSocketDescriptor(socketDescriptor);
        refused.abort();
        return;
    }
    auto *thread = new FSEngineConnectionThread(m_key, socketDescriptor, this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connectionStarted();
    thread->start();
}

void FSEngineServer::connectionAuthorized()
{
    m_idleTimer.start();
}

void FSEngineServer::shutdownRequested()
{
    deleteLater();
}

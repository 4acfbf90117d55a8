/*
 * A timer made inside run() ticks in this thread's event loop, and a tick connects briefly if the
 * server is started.
 */
#include "stillalivethread.h"

#include "fsengineclienthandler.h"

#include <QTcpSocket>
#include <QTimer>

StillAliveThread::StillAliveThread(QObject *parent)
    : QThread(parent)
{
    // Queued calls to this object then run here, not on the creating thread.
    moveToThread(this);
}

void StillAliveThread::stillAlive()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    if (!handler.isServerStarted())
        return;
    QTcpSocket socket;
    handler.connect(&socket);
}

void StillAliveThread::run()
{
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, this, &StillAliveThread::stillAlive, Qt::DirectConnection);
    timer.start(IntervalMs);
    exec();
}

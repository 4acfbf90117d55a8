#ifndef FSENGINECONNECTIONTHREAD_H
#define FSENGINECONNECTIONTHREAD_H

#include "protocol.h"

#include <QByteArray>
#include <QThread>

#include <private/qabstractfileengine_p.h>

#include <atomic>
#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QFSFileEngine;
class QProcess;

namespace Platform {
class GroupedProcess;
}
class QTcpSocket;
QT_END_NAMESPACE

namespace Platform {
class RegistrySettings;
}
class FSEngineServer;
class QProcessSignalReceiver;

// One connection of the elevated server, served on its own thread: the handshake first, then one request at a
// time on the connection's own file engine, registry settings object and process.
class FSEngineConnectionThread : public QThread
{
    Q_OBJECT

public:
    FSEngineConnectionThread(const QByteArray &key, qintptr socketDescriptor, FSEngineServer *server);
    ~FSEngineConnectionThread() override;

    // Makes run() end at its next check (at most a poll interval later).
    void requestStop() { m_stopRequested = true; }

protected:
    void run() override;

private:
    // Sent: the command sent its reply itself; Failed: that failed, and the connection ends.
    enum class Outcome { Reply, NoReply, Sent, Failed, Close };

    bool readRequest(QTcpSocket *socket, QDataStream &stream, Vireo::Protocol::Request *request);
    Outcome handleRequest(QTcpSocket *socket, const Vireo::Protocol::Request &request, QByteArray *block);
    bool handleSettingsCommand(const Vireo::Protocol::Request &request, QDataStream &out);
    bool handleProcessCommand(const Vireo::Protocol::Request &request, QDataStream &out);
    bool handleEngineCommand(const Vireo::Protocol::Request &request, QDataStream &out);
    QAbstractFileEngine::FileFlags fileFlags(QAbstractFileEngine::FileFlags mask);
    bool receiveWritePayload(QTcpSocket *socket, qint64 length, qint64 *written);
    bool writeReply(QTcpSocket *socket, const QByteArray &block);
    bool sendReply(QTcpSocket *socket, const char *block, qint64 size, const char *raw = nullptr, qint64 rawSize = 0);
    bool waitForProcess(bool untilFinished, int msecs);
    void releaseProcess();

    const QByteArray m_key;
    const qintptr m_socketDescriptor;
    FSEngineServer *const m_server;
    std::atomic<bool> m_stopRequested { false };

    std::unique_ptr<QFSFileEngine> m_engine;
    // The bytes of a read or a write on their way, kept between commands.
    QByteArray m_transferBuffer;
    std::unique_ptr<Platform::RegistrySettings> m_settings;
    // In a process group of its own: a kill reaches what the program started.
    std::unique_ptr<Platform::GroupedProcess> m_process;
    std::unique_ptr<QProcessSignalReceiver> m_signalReceiver;
    // Why the last start was refused, for "QProcess::errorString".
    QString m_startRefusal;
    // Processes the client let go of; still running ones are killed when the connection ends.
    std::vector<std::unique_ptr<Platform::GroupedProcess>> m_releasedProcesses;
};

#endif // FSENGINECONNECTIONTHREAD_H

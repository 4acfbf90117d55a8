#ifndef VIREO_FSENGINECLIENTHANDLER_H
#define VIREO_FSENGINECLIENTHANDLER_H

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <private/qabstractfileengine_p.h>

#include <memory>

QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace Vireo {
class ServerStartPrompt;
}

// The unelevated process's side of elevation: starts the elevated server, keeps
// it alive and stops it, hands out authorised connections to it, and while
// elevation is active gives every file name of the process a forwarding file
// engine, so that QFile, QDir and QFileInfo work with the server's rights.
class FSEngineClientHandler : public QAbstractFileEngineHandler
{
public:
    static constexpr int ConnectTimeoutMs = 10000;
    // How long a server started without a launcher to watch (or by hand) may take to answer.
    static constexpr int StartTimeoutMs = 30000;
    // How long a launcher may keep asking for a password before the start is given up.
    static constexpr int LauncherTimeoutMs = 300000;
    // Starts of a server that could not listen.
    static constexpr int StartAttempts = 3;

    static FSEngineClientHandler &instance();

    // The server listens on a port the system gives it and tells it through
    // the port file beside its key file: there is no port to choose here.
    void init(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

    // The key file and the folder of the user's registry hive are added to the
    // arguments at every start: the server takes its key file once. The word
    // after "--startserver" is always 0: the system chooses the port.
    void setStartServerCommand(const QString &command, const QStringList &arguments, bool startAsAdmin = false);
    // As the user would type it to start the server by hand: with the key
    // file's path once a start has written it, never with the key.
    QString serverCommandLine() const;

    // Files below these folders belong to the user and never go to the server.
    void setLocalFolders(const QStringList &folders);

    QByteArray authorizationKey() const;

    bool isActive() const;
    // Active only once the server has answered on a new authorised connection:
    // a server that died meanwhile is started again.
    void setActive(bool active);
    bool isServerStarted() const;
    // Changes with every start and stop of the server, so that connections to
    // an earlier one are not used again.
    quint64 serverGeneration() const;
    // The port of the running server, as its port file told; 0 before.
    quint16 port() const;

    // Connects the socket to the server and runs the handshake. Runs no event
    // loop and waits a bounded time: it is called inside Qt's file code.
    bool connect(QTcpSocket *socket);

    // Asks the user to start the server by hand when it cannot be started; not owned.
    void setServerStartPrompt(Vireo::ServerStartPrompt *prompt);

    void maybeStartServer();
    void maybeStopServer();

    QAbstractFileEngine *create(const QString &fileName) const override;

private:
    FSEngineClientHandler();
    ~FSEngineClientHandler() override;
    Q_DISABLE_COPY(FSEngineClientHandler)
    static void atExit();

    class Private;
    std::unique_ptr<Private> d;
};

namespace Vireo {

// Sets the process-wide handler up once: the loopback address, this
// executable as the server started with raised rights.
FSEngineClientHandler &setupFSEngineClientHandler();

} // namespace Vireo

#endif // VIREO_FSENGINECLIENTHANDLER_H

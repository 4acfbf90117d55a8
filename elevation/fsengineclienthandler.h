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

    static FSEngineClientHandler &instance();

    void init(quint16 port, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

    // The key file and the folder of the user's registry hive are added to the
    // arguments at every start: the server takes its key file once.
    void setStartServerCommand(const QString &command, const QStringList &arguments, bool startAsAdmin = false);
    // As the user would type it to start the server by hand: with the key
    // file's path once a start has written it, never with the key.
    QString serverCommandLine() const;

    // Files below these folders belong to the user and never go to the server.
    void setLocalFolders(const QStringList &folders);

    QByteArray authorizationKey() const;

    bool isActive() const;
    // Active only once the server has answered on an authorised connection.
    void setActive(bool active);
    bool isServerStarted() const;

    // Connects the socket to the server and runs the handshake.
    bool connect(QTcpSocket *socket);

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

// Sets the process-wide handler up once: a port in the server's range, the
// loopback address, this executable as the server started with raised rights.
FSEngineClientHandler &setupFSEngineClientHandler();

} // namespace Vireo

#endif // VIREO_FSENGINECLIENTHANDLER_H

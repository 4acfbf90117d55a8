#include "fsengineclienthandler.h"

#include "adminauthorization.h"
#include "detachedstart.h"
#include "error.h"
#include "fsengineclient.h"
#include "handshake.h"
#include "keyfile.h"
#include "messageboxhandler.h"
#include "protocol.h"
#include "registrystore.h"
#include "secretkeyfile.h"
#include "stillalivethread.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QMetaObject>
#include <QMutex>
#include <QNetworkProxy>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

namespace {

constexpr int CountedConnectFailures = 3;
// Failures Qt cannot name are not counted, but they get a bound of their own.
constexpr int UncountedConnectFailures = 10;
constexpr int RetryPauseMs = 100;
constexpr int StopWaitMs = 5000;

QString translated(const char *text)
{
    return QCoreApplication::translate("FSEngineClientHandler", text);
}

} // namespace

class FSEngineClientHandler::Private
{
public:
    bool startServer(const QStringList &arguments);
    bool waitForServer(int timeoutMs, QProcess *launcher = nullptr);
    void stopLauncher();
    bool isInLocalFolder(const QString &absoluteName) const;

    QRecursiveMutex mutex;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;
    bool startAsAdmin = false;
    std::atomic<bool> serverStarted { false };
    std::atomic<bool> serverStarting { false };
    std::atomic<bool> active { false };
    QString serverCommand;
    QStringList serverArguments;
    QStringList startedArguments;
    QString keyFile;
    const QByteArray key = Vireo::Handshake::randomBytes(Vireo::Handshake::KeySize);
    StillAliveThread *keepAlive = nullptr;

    mutable QReadWriteLock localFoldersLock;
    QStringList localFolders;
};

FSEngineClientHandler &FSEngineClientHandler::instance()
{
    static FSEngineClientHandler handler;
    return handler;
}

FSEngineClientHandler::FSEngineClientHandler()
    : d(new Private)
{
    d->keepAlive = new StillAliveThread;
}

FSEngineClientHandler::~FSEngineClientHandler()
{
    // The thread may be inside a connection attempt: ask it to end, but
    // neither wait for it nor delete it this late in the process.
    QMetaObject::invokeMethod(d->keepAlive, "quit", Qt::QueuedConnection);
}

void FSEngineClientHandler::init(quint16 port, const QHostAddress &address)
{
    {
        QMutexLocker locker(&d->mutex);
        d->port = port;
        d->address = address;
    }
    if (!d->keepAlive->isRunning()) {
        d->keepAlive->start();
        qAddPostRoutine(atExit);
    }
}

void FSEngineClientHandler::setStartServerCommand(const QString &command, const QStringList &arguments,
    bool startAsAdmin)
{
    QMutexLocker locker(&d->mutex);
    maybeStopServer();
    d->serverCommand = command;
    d->serverArguments = arguments;
    d->startedArguments.clear();
    d->startAsAdmin = startAsAdmin;
}

QString FSEngineClientHandler::serverCommandLine() const
{
    QMutexLocker locker(&d->mutex);
    const QStringList &arguments = d->startedArguments.isEmpty() ? d->serverArguments : d->startedArguments;
    return (QStringList(d->serverCommand) + arguments).join(QLatin1Char(' '));
}

void FSEngineClientHandler::setLocalFolders(const QStringList &folders)
{
    QStringList cleaned;
    for (const QString &folder : folders) {
        if (!folder.isEmpty())
            cleaned.append(QDir::cleanPath(folder));
    }
    QWriteLocker locker(&d->localFoldersLock);
    d->localFolders = cleaned;
}

QByteArray FSEngineClientHandler::authorizationKey() const
{
    return d->key;
}

bool FSEngineClientHandler::isActive() const
{
    return d->active;
}

void FSEngineClientHandler::setActive(bool active)
{
    if (active)
        maybeStartServer();
    d->active = active && d->serverStarted;
}

bool FSEngineClientHandler::isServerStarted() const
{
    return d->serverStarted;
}

bool FSEngineClientHandler::connect(QTcpSocket *socket)
{
    // The server is always on the loopback interface: no proxy may see the traffic.
    socket->setProxy(QNetworkProxy::NoProxy);
    int countedLeft = CountedConnectFailures;
    int uncountedLeft = UncountedConnectFailures;
    for (;;) {
        socket->connectToHost(d->address, d->port, QIODevice::ReadWrite);
        if (socket->waitForConnected(ConnectTimeoutMs))
            break;
        const QAbstractSocket::SocketError error = socket->error();
        socket->abort();
        QCoreApplication::processEvents();
        if (error == QAbstractSocket::UnknownSocketError ? --uncountedLeft == 0 : --countedLeft == 0)
            return false;
    }
    if (Vireo::Handshake::authorizeWithServer(socket, d->key))
        return true;
    socket->abort();
    return false;
}

void FSEngineClientHandler::maybeStartServer()
{
    if (d->serverStarted || d->serverCommand.isEmpty())
        return;

    QMutexLocker locker(&d->mutex);
    // Also refuses a start from inside our own wait, which processes events.
    if (d->serverStarted || d->serverStarting)
        return;
    d->serverStarting = true;

    try {
        d->keyFile = Platform::KeyFile::write(d->key);
    } catch (const Vireo::Error &error) {
        qWarning().noquote() << "Cannot start the elevated server:" << error.message();
        d->serverStarting = false;
        return;
    }
    d->startedArguments = d->serverArguments;
    d->startedArguments << d->keyFile << Platform::RegistryStore::userHiveFolder();

    bool answered = d->startServer(d->startedArguments);
    if (!answered) {
        d->stopLauncher();
        const QMessageBox::StandardButton button = Vireo::MessageBoxHandler::critical(
            Vireo::MessageBoxHandler::bestParentWidget(), translated("Authorization Error"),
            translated("Could not get authorization."),
            translated("Could not get authorization that is needed for continuing the installation.\n"
                       "Either abort the installation or use the fallback solution by running\n%1\n"
                       "as root and then clicking ok.")
                .arg(serverCommandLine()),
            QMessageBox::Ok | QMessageBox::Abort, QMessageBox::Ok);
        // Ok: the user has started the server by hand.
        if (button == QMessageBox::Ok)
            answered = d->waitForServer(StartTimeoutMs);
    }
    d->serverStarted = answered;
    if (!answered) {
        d->stopLauncher();
        Platform::KeyFile::remove(d->keyFile);
    }
    d->serverStarting = false;
}

void FSEngineClientHandler::maybeStopServer()
{
    if (!d->serverStarted)
        return;

    QMutexLocker locker(&d->mutex);
    if (!d->serverStarted)
        return;
    QTcpSocket socket;
    if (connect(&socket)) {
        QDataStream stream(&socket);
        Vireo::Protocol::prepareStream(stream);
        stream << QString::fromLatin1(Vireo::Protocol::Shutdown);
        socket.waitForBytesWritten(ConnectTimeoutMs);
    }
    d->serverStarted = false;
    // Without a server nothing can serve the files any more.
    d->active = false;
    d->stopLauncher();
}

QAbstractFileEngine *FSEngineClientHandler::create(const QString &fileName) const
{
    if (d->serverStarting || !d->active)
        return nullptr;

    static const QRegularExpression scheme(QStringLiteral("^[a-z0-9]*://.*$"));
    // Compiled-in resources and the binary content ("installer://", which Qt
    // may also hand over cleaned to "installer:/") are served in this process.
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char(':'))
        || fileName.startsWith(QLatin1String("installer:")) || scheme.match(fileName).hasMatch()) {
        return nullptr;
    }

    const QString absoluteName = FSEngineClient::absoluteName(fileName);
    if (d->isInLocalFolder(absoluteName))
        return nullptr;
    return new FSEngineClient(absoluteName);
}

bool FSEngineClientHandler::Private::startServer(const QStringList &arguments)
{
    if (!startAsAdmin) {
        return Vireo::startDetachedHidden(serverCommand, arguments, QString())
            && waitForServer(StartTimeoutMs);
    }
    AdminAuthorization authorization;
    if (!authorization.authorize() || !authorization.execute(nullptr, serverCommand, arguments))
        return false;
    // A password prompt can take its time: wait as long as the launcher runs.
    const bool mayPrompt = AdminAuthorization::launcherProgram() != QLatin1String("none");
    return waitForServer(mayPrompt ? LauncherTimeoutMs : StartTimeoutMs, AdminAuthorization::launcherProcess());
}

// True once the server answered an authorised connection. A launcher that
// ended before that has failed.
bool FSEngineClientHandler::Private::waitForServer(int timeoutMs, QProcess *launcher)
{
    const QDeadlineTimer deadline(timeoutMs);
    const QPointer<QProcess> watched = launcher;
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        if (handler.connect(&socket))
            return true;
        if (watched) {
            if (watched->state() == QProcess::NotRunning || watched->waitForFinished(RetryPauseMs))
                return false;
        } else if (launcher) {
            return false;
        } else {
            QThread::msleep(RetryPauseMs);
        }
    }
    return false;
}

void FSEngineClientHandler::Private::stopLauncher()
{
    QProcess *launcher = AdminAuthorization::launcherProcess();
    if (!launcher || launcher->state() == QProcess::NotRunning)
        return;
    if (launcher->waitForFinished(StopWaitMs))
        return;
    launcher->kill();
    // A launcher running as root cannot be killed by us; it ends with the
    // server. Let it go rather than wait in QProcess's destructor at exit.
    if (!launcher->waitForFinished(StopWaitMs))
        launcher->setParent(nullptr);
}

bool FSEngineClientHandler::Private::isInLocalFolder(const QString &absoluteName) const
{
    QReadLocker locker(&localFoldersLock);
    if (localFolders.isEmpty())
        return false;
    const QString name = QDir::cleanPath(absoluteName);
    for (const QString &folder : localFolders) {
        if (name == folder || name.startsWith(folder + QLatin1Char('/')))
            return true;
    }
    return false;
}

// Runs while the application object still exists: a server we started is
// told to end now instead of idling for half a minute.
void FSEngineClientHandler::atExit()
{
    FSEngineClientHandler &handler = instance();
    handler.d->active = false;
    handler.maybeStopServer();
    handler.d->keepAlive->quit();
    handler.d->keepAlive->wait(StopWaitMs);
}

namespace Vireo {

FSEngineClientHandler &setupFSEngineClientHandler()
{
    static FSEngineClientHandler *handler = [] {
        FSEngineClientHandler &instance = FSEngineClientHandler::instance();
        const quint16 port = quint16(30000 + QRandomGenerator::system()->bounded(1000));
        instance.init(port);
        instance.setStartServerCommand(QCoreApplication::applicationFilePath(),
            QStringList { QStringLiteral("--startserver"), QString::number(port) }, true);
        // What platform/ keeps in the user's own folders: the registry hive, the
        // key of protected secrets, the run-once lock.
        const QString secretKey = Platform::SecretKeyFile::defaultPath();
        instance.setLocalFolders({ Platform::RegistryStore::userHiveFolder(), secretKey.left(secretKey.lastIndexOf(QLatin1Char('/'))),
            qEnvironmentVariable("XDG_RUNTIME_DIR") });
        return &instance;
    }();
    return *handler;
}

} // namespace Vireo

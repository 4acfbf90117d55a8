#include "fsengineclienthandler.h"

#include "adminauthorization.h"
#include "detachedstart.h"
#include "elevatedconnection.h"
#include "elevatedserver.h"
#include "error.h"
#include "fsengineclient.h"
#include "handshake.h"
#include "keyfile.h"
#include "protocol.h"
#include "registrystore.h"
#include "secretkeyfile.h"
#include "serverstartprompt.h"
#include "stillalivethread.h"
#include "xdgfolders.h"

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
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

namespace {

constexpr int ConnectAttempts = 3;
constexpr int RetryPauseMs = 100;
constexpr int StopWaitMs = 5000;

// The server's port argument: the word after "--startserver".
int portArgumentIndex(const QStringList &arguments)
{
    const int option = arguments.indexOf(QStringLiteral("--startserver"));
    return option >= 0 && option + 1 < arguments.size() ? option + 1 : -1;
}

} // namespace

class FSEngineClientHandler::Private
{
public:
    enum class StartOutcome { Answered, CannotListen, Failed };

    StartOutcome startServer(const QStringList &arguments);
    bool waitForServer(int timeoutMs, QProcess *launcher = nullptr);
    bool prepareStart();
    void stopLauncher();
    void forgetServer();
    bool isInLocalFolder(const QString &absoluteName) const;

    QRecursiveMutex mutex;
    // Guards address and port alone: connections are made while a start holds the mutex.
    mutable QMutex endpointLock;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;
    bool startAsAdmin = false;
    std::atomic<bool> serverStarted { false };
    std::atomic<bool> serverStarting { false };
    std::atomic<bool> active { false };
    QString serverCommand;
    QStringList serverArguments;
    QStringList startedArguments;
    // The key file of the start in progress or of the running server; its
    // folder brings the server's port back.
    QString keyFile;
    const QByteArray key = Vireo::Handshake::randomBytes(Vireo::Handshake::KeySize);
    StillAliveThread *keepAlive = nullptr;
    std::atomic<quint64> generation { 0 };
    // The server whose port answered without the handshake: a program that is
    // no server holds it, and every further call would wait for it again.
    std::atomic<quint64> impostorGeneration { ~quint64(0) };
    Vireo::ServerStartPrompt *prompt = nullptr;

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

void FSEngineClientHandler::init(const QHostAddress &address)
{
    {
        QMutexLocker locker(&d->endpointLock);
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
    if (active && d->serverStarted) {
        QMutexLocker locker(&d->mutex);
        QTcpSocket probe;
        // A server that ended since it was started cannot serve this activation.
        if (d->serverStarted && !d->serverStarting && !connect(&probe))
            d->forgetServer();
    }
    if (active)
        maybeStartServer();
    d->active = active && d->serverStarted;
}

bool FSEngineClientHandler::isServerStarted() const
{
    return d->serverStarted;
}

quint64 FSEngineClientHandler::serverGeneration() const
{
    return d->generation;
}

quint16 FSEngineClientHandler::port() const
{
    QMutexLocker locker(&d->endpointLock);
    return d->port;
}

void FSEngineClientHandler::setServerStartPrompt(Vireo::ServerStartPrompt *prompt)
{
    QMutexLocker locker(&d->mutex);
    d->prompt = prompt;
}

bool FSEngineClientHandler::connect(QTcpSocket *socket)
{
    // The server is always on the loopback interface: no proxy may see the traffic.
    socket->setProxy(QNetworkProxy::NoProxy);
    QHostAddress address;
    quint16 port = 0;
    {
        QMutexLocker locker(&d->endpointLock);
        address = d->address;
        port = d->port;
    }
    // No port yet: the server has not written its port file.
    if (port == 0)
        return false;
    const quint64 generation = d->generation;
    if (!d->serverStarting && d->impostorGeneration == generation)
        return false;
    for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
        socket->connectToHost(address, port, QIODevice::ReadWrite);
        if (socket->waitForConnected(ConnectTimeoutMs)) {
            // Small requests and replies go out at once.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            if (Vireo::Handshake::authorizeWithServer(socket, d->key))
                return true;
            const bool closedByServer = socket->state() != QAbstractSocket::ConnectedState;
            socket->abort();
            // A server busy with many new connections at once closes some of
            // them at once: a moment later there is room again.
            if (closedByServer) {
                QThread::msleep(ulong(RetryPauseMs * (attempt + 1)));
                continue;
            }
            // Connected but silent: that is no server of ours.
            if (!d->serverStarting)
                d->impostorGeneration = generation;
            return false;
        }
        const QAbstractSocket::SocketError error = socket->error();
        socket->abort();
        // Nothing listens there: trying again at once changes nothing.
        if (error == QAbstractSocket::ConnectionRefusedError)
            return false;
    }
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

    bool answered = false;
    for (int attempt = 0; attempt < StartAttempts && !answered; ++attempt) {
        if (!d->prepareStart())
            break;
        const Private::StartOutcome outcome = d->startServer(d->startedArguments);
        answered = outcome == Private::StartOutcome::Answered;
        if (!answered) {
            d->stopLauncher();
            Platform::KeyFile::remove(d->keyFile);
        }
        if (outcome != Private::StartOutcome::CannotListen)
            break;
    }
    // The user may start the server by hand, with a key file of its own.
    if (!answered && d->prompt && d->prepareStart()) {
        answered = d->prompt->askToStartByHand(serverCommandLine()) && d->waitForServer(StartTimeoutMs);
        if (!answered)
            Platform::KeyFile::remove(d->keyFile);
    }
    if (answered)
        ++d->generation;
    d->serverStarted = answered;
    d->serverStarting = false;
}

void FSEngineClientHandler::maybeStopServer()
{
    if (!d->serverStarted)
        return;

    QMutexLocker locker(&d->mutex);
    if (!d->serverStarted)
        return;
    Vireo::ConnectionPool::clear();
    QTcpSocket socket;
    if (connect(&socket)) {
        QDataStream stream(&socket);
        Vireo::Protocol::prepareStream(stream);
        stream << QString::fromLatin1(Vireo::Protocol::Shutdown);
        socket.waitForBytesWritten(ConnectTimeoutMs);
    }
    d->forgetServer();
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
    // This process's own entries in /proc: the server would answer with its own.
    static const QRegularExpression ownProcessEntry(QStringLiteral("^/+proc/+(self|thread-self)(/.*)?$"));
    if (ownProcessEntry.match(absoluteName).hasMatch())
        return nullptr;
    return new FSEngineClient(fileName);
}

// A fresh key file in the arguments of the start, and no port until the
// server tells it; false when no key file could be made.
bool FSEngineClientHandler::Private::prepareStart()
{
    startedArguments = serverArguments;
    const int portIndex = portArgumentIndex(startedArguments);
    if (portIndex >= 0)
        startedArguments[portIndex] = QStringLiteral("0");
    {
        QMutexLocker locker(&endpointLock);
        port = 0;
    }
    try {
        keyFile = Platform::KeyFile::write(key);
    } catch (const Vireo::Error &error) {
        qWarning().noquote() << "Cannot start the elevated server:" << error.message();
        return false;
    }
    startedArguments << keyFile << Platform::RegistryStore::userHiveFolder();
    return true;
}

FSEngineClientHandler::Private::StartOutcome FSEngineClientHandler::Private::startServer(const QStringList &arguments)
{
    if (!startAsAdmin) {
        return Vireo::startDetachedHidden(serverCommand, arguments, QString()) && waitForServer(StartTimeoutMs)
            ? StartOutcome::Answered : StartOutcome::Failed;
    }
    AdminAuthorization authorization;
    if (!authorization.authorize() || !authorization.execute(nullptr, serverCommand, arguments))
        return StartOutcome::Failed;
    // A password prompt can take its time: wait as long as the launcher runs.
    const bool mayPrompt = AdminAuthorization::launcherProgram() != QLatin1String("none");
    QProcess *launcher = AdminAuthorization::launcherProcess();
    if (waitForServer(mayPrompt ? LauncherTimeoutMs : StartTimeoutMs, launcher))
        return StartOutcome::Answered;
    const bool cannotListen = launcher && launcher->state() == QProcess::NotRunning
        && launcher->exitStatus() == QProcess::NormalExit && launcher->exitCode() == Vireo::ServerCannotListenExitCode;
    return cannotListen ? StartOutcome::CannotListen : StartOutcome::Failed;
}

// True once the server told its port through the port file and answered an
// authorised connection there. A launcher that ended before that has failed.
// Events are processed in between, so that the window stays alive during a
// long start; a start is never made from inside a file call, where that would
// re-enter Qt.
bool FSEngineClientHandler::Private::waitForServer(int timeoutMs, QProcess *launcher)
{
    const QDeadlineTimer deadline(timeoutMs);
    const QPointer<QProcess> watched = launcher;
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    const bool onMainThread = QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!deadline.hasExpired()) {
        if (handler.port() == 0) {
            const quint16 told = Platform::KeyFile::takePort(keyFile);
            QMutexLocker locker(&endpointLock);
            port = told;
        }
        QTcpSocket socket;
        if (handler.connect(&socket))
            return true;
        if (onMainThread)
            QCoreApplication::processEvents();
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

// The server is gone or told to go: nothing may be sent to it any more.
void FSEngineClientHandler::Private::forgetServer()
{
    serverStarted = false;
    active = false;
    ++generation;
    Vireo::ConnectionPool::clear();
    stopLauncher();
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
    Vireo::ConnectionPool::clear();
    handler.d->keepAlive->quit();
    handler.d->keepAlive->wait(StopWaitMs);
}

namespace Vireo {

FSEngineClientHandler &setupFSEngineClientHandler()
{
    static FSEngineClientHandler *handler = [] {
        FSEngineClientHandler &instance = FSEngineClientHandler::instance();
        instance.init();
        instance.setStartServerCommand(QCoreApplication::applicationFilePath(),
            QStringList { QStringLiteral("--startserver"), QStringLiteral("0") }, true);
        // What platform/ keeps in the user's own folders: the registry hive, the
        // key of protected secrets, the run-once lock; and the user's own
        // desktop settings, which written by the server would become root's.
        const QString secretKey = Platform::SecretKeyFile::defaultPath();
        instance.setLocalFolders({ Platform::RegistryStore::userHiveFolder(), secretKey.left(secretKey.lastIndexOf(QLatin1Char('/'))),
            qEnvironmentVariable("XDG_RUNTIME_DIR"), Platform::userConfigFolder(), Platform::userDataFolder() });
        return &instance;
    }();
    return *handler;
}

} // namespace Vireo

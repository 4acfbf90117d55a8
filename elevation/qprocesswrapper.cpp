#include "qprocesswrapper.h"


#include "detachedstart.h"
#include "elevatedconnection.h"
#include "fsengineclient.h"
#include "fsengineclienthandler.h"
#include "groupedprocess.h"
#include "protocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTimerEvent>

using namespace Vireo;

namespace {

// A wait without limit is done in slices, so that a server that stops
// answering is noticed.
constexpr int WaitSliceMs = 5000;

// The folder a program starts in, as this process names it: the given one,
// or this process's own when none is given.
QString startFolder(const QString &workingDirectory)
{
    return workingDirectory.isEmpty() ? QDir::currentPath() : FSEngineClient::absoluteName(workingDirectory);
}

// The server works in a folder of its own and starts no program given by a
// relative path: such a program is named as QProcess finds it here, from the
// folder it starts in. A bare name is left to the search path.
QString programForServer(const QString &program, const QString &folder)
{
    if (!program.contains(QLatin1Char('/')) || program.startsWith(QLatin1Char('/')))
        return program;
    return folder + QLatin1Char('/') + program;
}

} // namespace

class QProcessWrapper::Private
{
public:
    using Route = CallRoute;

    explicit Private(QProcessWrapper *wrapper)
        : q(wrapper)
    {
    }

    // Where this call goes: the local process, the server, or nowhere when
    // elevation is on but the server cannot be reached (running the program
    // without the rights it was meant to have would hide that).
    Route ensureServerConnection();

    template<typename Result, typename Local, typename... Args>
    Result query(const char *command, Result fallback, Local local, const Args &...arguments);
    template<typename Local, typename... Args>
    void perform(const char *command, Local local, const Args &...arguments);
    bool wait(const char *command, int msecs, bool (QProcess::*localWait)(int));
    bool remoteWait(const char *command, int msecs);
    void pollSignals();
    void emitRecordedSignals(const QVariantList &recorded);
    void reportUnavailable();
    QByteArray readRemote(const char *command, QByteArray (QProcess::*localRead)());

    QProcessWrapper *const q;
    bool callInProgress = false;
    // In a process group of its own: terminate and kill reach what the program started.
    Platform::GroupedProcess process;
    std::unique_ptr<ElevatedConnection> connection;
    int pollTimer = 0;
    bool lostReported = false;
    // What the server needs to run the program where the caller would.
    QString workingDirectory;
    // A remote program was started and its end not reported yet.
    bool remoteRunning = false;
};

// Marks a call in progress for its whole length, so that the signal poll
// does not interleave with it when the call lets events run.
class CallGuard
{
public:
    explicit CallGuard(bool *flag)
        : m_flag(flag)
    {
        *m_flag = true;
    }
    ~CallGuard() { *m_flag = false; }

private:
    bool *m_flag;
};

QProcessWrapper::Private::Route QProcessWrapper::Private::ensureServerConnection()
{
    if (!FSEngineClientHandler::instance().isActive())
        return Route::Local;
    if (connection && connection->isConnected())
        return Route::Remote;

    connection = openWrapperConnection(Protocol::CreateQProcess);
    if (!connection)
        return Route::Unavailable;
    lostReported = false;
    if (!pollTimer)
        pollTimer = q->startTimer(SignalPollMs);
    return Route::Remote;
}

template<typename Result, typename Local, typename... Args>
Result QProcessWrapper::Private::query(const char *command, Result fallback, Local local, const Args &...arguments)
{
    const CallGuard guard(&callInProgress);
    return routedQuery(ensureServerConnection(), connection, command, fallback, local, arguments...);
}

template<typename Local, typename... Args>
void QProcessWrapper::Private::perform(const char *command, Local local, const Args &...arguments)
{
    const CallGuard guard(&callInProgress);
    routedPerform(ensureServerConnection(), connection, command, local, arguments...);
}

// Runs a wait locally or on the server.
bool QProcessWrapper::Private::wait(const char *command, int msecs, bool (QProcess::*localWait)(int))
{
    const CallGuard guard(&callInProgress);
    switch (ensureServerConnection()) {
    case Route::Local:
        return (process.*localWait)(msecs);
    case Route::Unavailable:
        return false;
    case Route::Remote:
        break;
    }
    return remoteWait(command, msecs);
}

// The server blocks for msecs; the reply may take that long on top of the
// usual time-out. A wait without limit goes in slices while the process runs.
bool QProcessWrapper::Private::remoteWait(const char *command, int msecs)
{
    auto waitOnce = [this, command](int slice, bool *result) {
        QByteArray reply;
        *result = false;
        return connection->callWithExtraWait(slice, command, &reply, qint32(slice))
            && ReplyReader(reply).read(result);
    };
    bool result = false;
    if (msecs >= 0) {
        if (waitOnce(msecs, &result))
            return result;
        reportUnavailable();
        return false;
    }

    auto remoteState = [this] {
        QByteArray reply;
        qint32 state = QProcess::NotRunning;
        if (!connection->call(Protocol::ProcessState, &reply) || !ReplyReader(reply).read(&state))
            return qint32(QProcess::NotRunning);
        return state;
    };
    const bool waitsForEnd = qstrcmp(command, Protocol::ProcessWaitForFinished) == 0;
    const bool wasRunning = remoteState() != QProcess::NotRunning;
    for (;;) {
        if (!waitOnce(WaitSliceMs, &result)) {
            reportUnavailable();
            return false;
        }
        if (result)
            return true;
        // The change may have come between two slices.
        const qint32 state = remoteState();
        if (state == QProcess::NotRunning)
            return waitsForEnd && wasRunning;
        if (!waitsForEnd && state == QProcess::Running)
            return true;
    }
}

void QProcessWrapper::Private::pollSignals()
{
    if (callInProgress || !connection)
        return;
    if (connection->isLost()) {
        reportUnavailable();
        return;
    }
    QVariantList recorded;
    {
        const CallGuard guard(&callInProgress);
        QByteArray reply;
        if (!connection->call(Protocol::GetQProcessSignals, &reply) || !ReplyReader(reply).read(&recorded)) {
            reportUnavailable();
            return;
        }
    }
    emitRecordedSignals(recorded);
}

void QProcessWrapper::Private::emitRecordedSignals(const QVariantList &recorded)
{
    auto argument = [&recorded](int index) { return index < recorded.size() ? recorded.at(index).toInt() : 0; };
    for (int i = 0; i < recorded.size(); ++i) {
        if (recorded.at(i).userType() != QMetaType::QString)
            continue;
        const QString name = recorded.at(i).toString();
        if (name == QLatin1String("started")) {
            emit q->started();
        } else if (name == QLatin1String("readyRead")) {
            emit q->readyRead();
        } else if (name == QLatin1String("stateChanged")) {
            emit q->stateChanged(QProcess::ProcessState(argument(++i)));
        } else if (name == QLatin1String("finished")) {
            const int code = argument(++i);
            const auto status = QProcess::ExitStatus(argument(++i));
            remoteRunning = false;
            emit q->finished(code);
            emit q->finished(code, status);
        } else if (name == QLatin1String("error")) {
            // Also a program that failed to start: it never sends "finished".
            const auto error = QProcess::ProcessError(argument(++i));
            if (error == QProcess::FailedToStart)
                remoteRunning = false;
            emit q->error(error);
        }
    }
}

// A remote process whose server went away: whoever waits for its end learns
// of it once.
void QProcessWrapper::Private::reportUnavailable()
{
    if (lostReported)
        return;
    lostReported = true;
    // A program whose server ended is gone as a crashed one is: whoever waits
    // for "finished" gets it.
    const bool wasRunning = remoteRunning;
    remoteRunning = false;
    emit q->error(wasRunning ? QProcess::Crashed : QProcess::UnknownError);
    if (wasRunning) {
        emit q->finished(-1);
        emit q->finished(-1, QProcess::CrashExit);
    }
}

// Output beyond one reply's worth is fetched with more requests.
QByteArray QProcessWrapper::Private::readRemote(const char *command, QByteArray (QProcess::*localRead)())
{
    const CallGuard guard(&callInProgress);
    switch (ensureServerConnection()) {
    case Route::Local:
        return (process.*localRead)();
    case Route::Unavailable:
        return QByteArray();
    case Route::Remote:
        break;
    }
    QByteArray data;
    for (;;) {
        QByteArray reply;
        QByteArray chunk;
        if (!connection->call(command, &reply) || !ReplyReader(reply).read(&chunk))
            break;
        data += chunk;
        if (chunk.size() < Protocol::MaxProcessReadBytes)
            break;
    }
    return data;
}

QProcessWrapper::QProcessWrapper(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    QProcess *process = &d->process;
    connect(process, &QProcess::bytesWritten, this, &QProcessWrapper::bytesWritten);
    connect(process, &QProcess::aboutToClose, this, &QProcessWrapper::aboutToClose);
    connect(process, &QProcess::readChannelFinished, this, &QProcessWrapper::readChannelFinished);
    connect(process, &QProcess::errorOccurred, this, &QProcessWrapper::error);
    connect(process, &QProcess::readyReadStandardOutput, this, &QProcessWrapper::readyReadStandardOutput);
    connect(process, &QProcess::readyReadStandardError, this, &QProcessWrapper::readyReadStandardError);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int exitCode, QProcess::ExitStatus exitStatus) {
            emit finished(exitCode);
            emit finished(exitCode, exitStatus);
        });
    connect(process, &QProcess::readyRead, this, &QProcessWrapper::readyRead);
    connect(process, &QProcess::started, this, &QProcessWrapper::started);
    connect(process, &QProcess::stateChanged, this, &QProcessWrapper::stateChanged);
}

QProcessWrapper::~QProcessWrapper()
{
    if (d->connection)
        d->connection->post(Protocol::DestroyQProcess);
}

void QProcessWrapper::setProcessChannelMode(QProcess::ProcessChannelMode mode)
{
    d->perform(Protocol::ProcessSetProcessChannelMode, [&] { d->process.setProcessChannelMode(mode); },
        qint32(mode));
}

bool QProcessWrapper::waitForFinished(int msecs)
{
    return d->wait(Protocol::ProcessWaitForFinished, msecs, &QProcess::waitForFinished);
}

bool QProcessWrapper::waitForStarted(int msecs)
{
    return d->wait(Protocol::ProcessWaitForStarted, msecs, &QProcess::waitForStarted);
}

qint64 QProcessWrapper::write(const QByteArray &data)
{
    if (data.size() <= Protocol::MaxProcessWriteBytes)
        return d->query<qint64>(Protocol::ProcessWrite, -1, [&] { return d->process.write(data); }, data);
    // Larger data goes in pieces that each fit one request.
    qint64 total = 0;
    for (qint64 offset = 0; offset < data.size(); offset += Protocol::MaxProcessWriteBytes) {
        const QByteArray piece = data.mid(int(offset), int(Protocol::MaxProcessWriteBytes));
        const qint64 written = d->query<qint64>(Protocol::ProcessWrite, -1,
            [&] { return d->process.write(piece); }, piece);
        if (written < 0)
            return total > 0 ? total : -1;
        total += written;
        if (written < piece.size())
            break;
    }
    return total;
}

void QProcessWrapper::closeWriteChannel()
{
    d->perform(Protocol::ProcessCloseWriteChannel, [&] { d->process.closeWriteChannel(); });
}

int QProcessWrapper::exitCode() const
{
    // Never 0 for a process whose end nobody saw: 0 reads as success.
    return d->query<qint32>(Protocol::ProcessExitCode, -1, [&] { return d->process.exitCode(); });
}

void QProcessWrapper::kill()
{
    d->perform(Protocol::ProcessKill, [&] { d->process.kill(); });
}

QByteArray QProcessWrapper::readAll()
{
    return d->readRemote(Protocol::ProcessReadAll, &QProcess::readAll);
}

QByteArray QProcessWrapper::readAllStandardOutput()
{
    return d->readRemote(Protocol::ProcessReadAllStandardOutput, &QProcess::readAllStandardOutput);
}

QByteArray QProcessWrapper::readAllStandardError()
{
    return d->readRemote(Protocol::ProcessReadAllStandardError, &QProcess::readAllStandardError);
}

void QProcessWrapper::terminate()
{
    d->perform(Protocol::ProcessTerminate, [&] { d->process.terminate(); });
}

QString QProcessWrapper::errorString() const
{
    return d->query<QString>(Protocol::ProcessErrorString, lostServerConnectionText(),
        [&] { return d->process.errorString(); });
}

void QProcessWrapper::setNativeArguments(const QString &arguments)
{
    d->perform(Protocol::ProcessSetNativeArguments, [] {}, arguments);
}

void QProcessWrapper::setWorkingDirectory(const QString &dir)
{
    d->workingDirectory = dir;
    d->perform(Protocol::ProcessSetWorkingDirectory, [&] { d->process.setWorkingDirectory(dir); },
        FSEngineClient::absoluteName(dir));
}

QProcess::ExitStatus QProcessWrapper::exitStatus() const
{
    return QProcess::ExitStatus(d->query<qint32>(Protocol::ProcessExitStatus, qint32(QProcess::CrashExit),
        [&] { return qint32(d->process.exitStatus()); }));
}

QProcess::ProcessState QProcessWrapper::state() const
{
    return QProcess::ProcessState(d->query<qint32>(Protocol::ProcessState, qint32(QProcess::NotRunning),
        [&] { return qint32(d->process.state()); }));
}

void QProcessWrapper::start(const QString &program, const QStringList &arguments, QIODevice::OpenMode mode)
{
    const CallGuard guard(&d->callInProgress);
    switch (d->ensureServerConnection()) {
    case Private::Route::Local:
        d->process.start(program, arguments, mode);
        return;
    case Private::Route::Unavailable:
        emit error(QProcess::FailedToStart);
        return;
    case Private::Route::Remote:
        break;
    }
    // The program runs where it would run here: a relative path and the
    // working folder are this process's, not the server's.
    const QString folder = startFolder(d->workingDirectory);
    d->connection->queue(ElevatedConnection::request(Protocol::ProcessSetWorkingDirectory, folder));
    QByteArray reply;
    if (!d->connection->call(Protocol::ProcessStart, &reply, programForServer(program, folder), arguments,
            qint32(mode))) {
        emit error(QProcess::FailedToStart);
        return;
    }
    d->remoteRunning = true;
    d->lostReported = false;
}

void QProcessWrapper::setEnvironment(const QStringList &environment)
{
    d->perform(Protocol::ProcessSetEnvironment, [&] { d->process.setEnvironment(environment); }, environment);
}

bool QProcessWrapper::startDetached(const QString &program, const QStringList &arguments,
    const QString &workingDirectory, qint64 *pid)
{
    QProcessWrapper wrapper;
    switch (wrapper.d->ensureServerConnection()) {
    case Private::Route::Local:
        return Vireo::startDetachedHidden(program, arguments, workingDirectory, pid);
    case Private::Route::Unavailable:
        return false;
    case Private::Route::Remote:
        break;
    }
    QByteArray reply;
    bool started = false;
    qint64 processId = 0;
    const QString folder = startFolder(workingDirectory);
    if (!wrapper.d->connection->call(Protocol::ProcessStartDetached, &reply, programForServer(program, folder),
            arguments, folder)
        || !ReplyReader(reply).read(&started, &processId)) {
        return false;
    }
    if (started && pid)
        *pid = processId;
    return started;
}

bool QProcessWrapper::startDetached(const QString &program, const QStringList &arguments)
{
    return startDetached(program, arguments, QDir::currentPath());
}

void QProcessWrapper::cancel()
{
    if (state() == QProcess::Running)
        terminate();
    waitForFinished(10000);
    // Also what the program started and left behind, which ignored the request.
    kill();
}

void QProcessWrapper::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != d->pollTimer) {
        QObject::timerEvent(event);
        return;
    }
    d->pollSignals();
}

#include "elevatedexecuteoperation.h"

#include "environmentoverrides.h"
#include "executecommand.h"
#include "qprocesswrapper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QProcessEnvironment>
#include <QThread>

#include <atomic>

namespace Vireo {

namespace {

// A run off the main thread waits in slices of this length, so that a
// cancel request is seen while the program runs.
constexpr int WaitSliceMs = 100;
constexpr int StartTimeoutMs = 30000;
// How much of a program's output the log keeps: its start and its end.
constexpr int ExcerptBytes = 64 * 1024;

bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// The programs see the installer's environment with the overrides on top;
// without overrides they simply inherit it.
QStringList childEnvironment()
{
    const QHash<QString, QString> overrides = EnvironmentOverrides::instance().entries();
    if (overrides.isEmpty())
        return QStringList();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    return environment.toStringList();
}

// The start of a program's output goes to the log as it comes, its end
// once the program is over: memory and log stay bounded whatever it prints.
class OutputExcerpt
{
public:
    // The part of the chunk that belongs to the start; the rest is kept as the end.
    QByteArray take(const QByteArray &chunk)
    {
        const qint64 room = qMax<qint64>(0, ExcerptBytes - m_seen);
        m_seen += chunk.size();
        const QByteArray start = chunk.left(int(qMin<qint64>(room, chunk.size())));
        keepEnd(&m_end, chunk.mid(start.size()));
        return start;
    }

    QByteArray end() const { return m_end; }
    qint64 leftOut() const { return qMax<qint64>(0, m_seen - ExcerptBytes - m_end.size()); }

    // Keeps the last ExcerptBytes of what arrives.
    static void keepEnd(QByteArray *end, const QByteArray &chunk)
    {
        if (chunk.isEmpty())
            return;
        if (chunk.size() >= ExcerptBytes) {
            *end = chunk.right(ExcerptBytes);
            return;
        }
        *end += chunk;
        if (end->size() > ExcerptBytes)
            end->remove(0, end->size() - ExcerptBytes);
    }

private:
    qint64 m_seen = 0;
    QByteArray m_end;
};

} // namespace

class ElevatedExecuteOperation::Private
{
public:
    explicit Private(ElevatedExecuteOperation *operation)
        : q(operation)
    {
    }

    bool runCommand(const QStringList &arguments);
    void readProcessOutput();
    void readStandardError();
    void logOutput(const QByteArray &output);

    ElevatedExecuteOperation *const q;
    QProcessWrapper *process = nullptr;
    // Once set by a run, it holds for the later runs of the same object.
    bool showStandardError = false;
    std::atomic<bool> canceled { false };
    // Of the run in progress.
    OutputExcerpt excerpt;
    QByteArray standardErrorEnd;

private:
    bool waitInEventLoop(QEventLoop *loop);
    bool waitInSlices();
};

bool ElevatedExecuteOperation::Private::runCommand(const QStringList &arguments)
{
    canceled = false;
    const ExecuteCommand command = ExecuteCommand::parse(arguments);
    if (command.showStandardError)
        showStandardError = true;

    if (command.program.isEmpty()) {
        q->setError(UserDefinedError, tr("Execution failed: No program to start: \"%1\"").arg(command.text));
        return false;
    }
    // Dropped, such a number would leave a list that even 0 does not pass.
    if (!command.invalidExitCodes.isEmpty()) {
        q->setError(UserDefinedError, tr("Execution failed: The exit codes %1 hold a number out of range: \"%2\"")
            .arg(command.invalidExitCodes, command.text));
        return false;
    }

    if (command.detached) {
        const bool started = QProcessWrapper::startDetached(command.program, command.arguments);
        if (!started)
            q->setError(UserDefinedError, tr("Execution failed: Could not start detached: \"%1\"").arg(command.text));
        return started;
    }

    process = new QProcessWrapper;
    if (!command.workingDirectory.isEmpty()) {
        process->setWorkingDirectory(command.workingDirectory);
        qDebug() << "ElevatedExecuteOperation setWorkingDirectory:" << command.workingDirectory;
    }
    const QStringList environment = childEnvironment();
    if (!environment.isEmpty())
        process->setEnvironment(environment);
    if (showStandardError)
        process->setProcessChannelMode(QProcess::MergedChannels);

    QObject::connect(q, &ElevatedExecuteOperation::cancelProcess, process, &QProcessWrapper::cancel);
    QEventLoop loop;
    const bool mainThread = onMainThread();
    if (mainThread) {
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcessWrapper::finished), &loop,
            &QEventLoop::quit);
        // A lost server never reports the end: its error does.
        QObject::connect(process, &QProcessWrapper::error, &loop, [this, &loop] {
            if (process->state() == QProcess::NotRunning)
                loop.quit();
        });
    }
    QObject::connect(process, &QProcessWrapper::readyRead, q, &ElevatedExecuteOperation::readProcessOutput,
        Qt::DirectConnection);
    // Read as it comes, or the process would hold all of it; its end is kept for the log.
    excerpt = OutputExcerpt();
    standardErrorEnd.clear();
    if (!showStandardError) {
        QObject::connect(process, &QProcessWrapper::readyReadStandardError, q, [this] { readStandardError(); },
            Qt::DirectConnection);
    }

    if (command.fromCommandLine)
        qDebug() << "ElevatedExecuteOperation split the command line to start:" << arguments.join(QLatin1Char(' '));
    process->start(command.program, command.arguments, QIODevice::ReadWrite);
    qDebug() << command.program << "started, arguments:" << command.arguments.join(QLatin1Char(' '));

    const bool started = mainThread ? waitInEventLoop(&loop) : waitInSlices();
    bool success = started;
    if (!started) {
        q->setError(UserDefinedError, tr("Execution failed: Could not start: \"%1\"(%2)")
            .arg(command.text, process->errorString()));
    }
    readProcessOutput();
    if (excerpt.leftOut() > 0 || !excerpt.end().isEmpty()) {
        qDebug().noquote() << QStringLiteral("[... %1 bytes of the output are left out of the log ...]")
            .arg(excerpt.leftOut());
        logOutput(excerpt.end());
    }

    const int exitCode = process->exitCode();
    q->setValue(QStringLiteral("ExitCode"), exitCode);
    // A program that never ran has no exit to judge; here a failed start
    // even reports a code of its own, which would hide the real cause.
    if (started && process->exitStatus() == QProcess::CrashExit) {
        q->setError(UserDefinedError, tr("Execution failed(Crash): \"%1\"").arg(command.text));
        success = false;
    }
    if (started && !command.acceptedExitCodes.contains(exitCode)) {
        q->setError(UserDefinedError, command.errorMessage.isEmpty()
                ? tr("Execution failed(Unexpected exit code: %1): \"%2\"").arg(exitCode).arg(command.text)
                : command.errorMessage);
        readStandardError();
        if (!standardErrorEnd.isEmpty())
            qWarning() << standardErrorEnd;
        success = false;
    }
    if (canceled) {
        q->setError(UserDefinedError, tr("Execution canceled: \"%1\"").arg(command.text));
        success = false;
    }

    QObject::disconnect(q, nullptr, process, nullptr);
    // Queued signals may still be on their way on the main thread; elsewhere
    // no event loop would ever run the deferred delete.
    if (mainThread)
        process->deleteLater();
    else
        delete process;
    process = nullptr;
    return success;
}

// The main thread keeps the user interface alive while the program runs.
bool ElevatedExecuteOperation::Private::waitInEventLoop(QEventLoop *loop)
{
    const bool started = process->waitForStarted(StartTimeoutMs);
    // A request that came before the program was connected to it.
    if (canceled)
        process->cancel();
    if (process->state() != QProcess::NotRunning)
        loop->exec();
    return started;
}

bool ElevatedExecuteOperation::Private::waitInSlices()
{
    for (;;) {
        if (process->waitForFinished(WaitSliceMs))
            return true;
        // Only a program that never started is not running after a wait
        // that did not see it end.
        if (process->state() == QProcess::NotRunning)
            return false;
        if (canceled) {
            process->cancel();
            return true;
        }
    }
}

void ElevatedExecuteOperation::Private::readProcessOutput()
{
    if (!process)
        return;
    if (QThread::currentThread() != process->thread())
        qDebug() << Q_FUNC_INFO << "can only be called from the same thread as the process is.";
    const QByteArray output = process->readAll();
    if (output.isEmpty())
        return;
    logOutput(excerpt.take(output));
    const int end = output.indexOf('\0');
    emit q->outputTextChanged(QString::fromLocal8Bit(end < 0 ? output : output.left(end)));
}

void ElevatedExecuteOperation::Private::logOutput(const QByteArray &output)
{
    if (output.isEmpty())
        return;
    if (q->error() == UserDefinedError)
        qWarning() << output;
    else
        qDebug() << output;
}

void ElevatedExecuteOperation::Private::readStandardError()
{
    if (process)
        OutputExcerpt::keepEnd(&standardErrorEnd, process->readAllStandardError());
}

ElevatedExecuteOperation::ElevatedExecuteOperation()
    : d(new Private(this))
{
    setName(QStringLiteral("Execute"));
}

ElevatedExecuteOperation::~ElevatedExecuteOperation() = default;

bool ElevatedExecuteOperation::performOperation()
{
    if (arguments().isEmpty()) {
        setInvalidArgumentsError(tr("at least 1"));
        return false;
    }
    return d->runCommand(ExecuteCommand::performPart(arguments()));
}

bool ElevatedExecuteOperation::undoOperation()
{
    if (!ExecuteCommand::hasUndoPart(arguments()))
        return true;
    return d->runCommand(ExecuteCommand::undoPart(arguments()));
}

void ElevatedExecuteOperation::cancelOperation()
{
    d->canceled = true;
    emit cancelProcess();
}

void ElevatedExecuteOperation::readProcessOutput()
{
    d->readProcessOutput();
}

} // namespace Vireo

/*
 * Runs a program in this process, collects its standard output and stores it in the core under the
 * key given as first argument. performOperation() checks the arguments and resolves the
 * executable, then starts a fresh process for an attempt until one yields output.
 * readUntilFinished() does the waiting and reading, and hands output over only when the program
 * ended in time. Bad arguments, a missing core or a crash fail the operation, while a program that
 * stays silent does not.
 */
#include "consumeoutputoperation.h"

#include "executablesuffix.h"
#include "groupedprocess.h"
#include "packagemanagercore.h"
#include "processutils.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace Vireo {

namespace {

constexpr int Attempts = 3;
// Limits one attempt, start included, and is used again as the longest wait after a kill.
constexpr int FinishTimeoutMs = 10000;
constexpr int PauseMs = 500;
// The value goes whole into the core: more is read and dropped.
constexpr int MaximumOutput = 64 * 1024 * 1024;
constexpr int MaximumLoggedOutput = 4096;

// Takes the program's output as it comes, so that QProcess holds none of it
// on top of the buffer; true when the program ended in time, and only then
// does the output count.
bool readUntilFinished(QProcess *process, QByteArray *output)
{
    // One deadline covers both starting and running: a start that takes 4 s leaves 6 s for the
    // output.
    const QDeadlineTimer deadline(FinishTimeoutMs);
    QByteArray received;
    bool dropped = false;
    auto take = [&] {
        const QByteArray chunk = process->readAllStandardOutput();
        if (received.size() + chunk.size() <= MaximumOutput)
            received += chunk;
        else if (!chunk.isEmpty())
            dropped = true;
    };
    // A program that cannot be started is in state NotRunning, so the loop is skipped and the
    // caller sees empty output, which it retries.
    process->waitForStarted(int(deadline.remainingTime()));
    while (process->state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            return false;
        // Waits in slices of 1 to 100 ms: with 5000 ms left it waits 100, with 40 left it waits
        // 40. The short slices let the loop check state and deadline even while the program prints
        // nothing.
        process->waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 100)));
        take();
    }
    // Bytes that arrived together with the exit are still unread when the loop ends.
    take();
    if (dropped)
        qWarning().noquote() << process->program() << "printed more than" << MaximumOutput << "bytes: the rest is dropped.";
    *output += received;
    return true;
}

} // namespace

ConsumeOutputOperation::ConsumeOutputOperation()
{
    setName(QStringLiteral("ConsumeOutput"));
}

bool ConsumeOutputOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() < 2) {
        setInvalidArgumentsError(tr("at least 2"),
            QStringLiteral("(<to be saved installer key name>, <executable>, [argument1], [argument2], ...)"));
        return false;
    }
    // The core is not an argument: it has to be stored as the value "installer" before the
    // operation runs.
    PackageManagerCore *core = value(QStringLiteral("installer")).value<PackageManagerCore *>();
    if (!core) {
        setError(UserDefinedError, tr("Needed installer object in %1 operation is empty.").arg(name()));
        return false;
    }
    const QString key = args.at(0);
    if (key.isEmpty()) {
        setError(UserDefinedError, tr("Can not save the output of %1 to an empty installer key value.")
            .arg(args.at(1)));
        return false;
    }

    // The path is tried as given first, and the platform's suffix is added only when nothing
    // exists there.
    QString executablePath = args.at(1);
    if (!QFileInfo::exists(executablePath))
        executablePath += Platform::executableSuffix();
    const QFileInfo executable(executablePath);
    if (!executable.exists() || !executable.isFile() || !executable.isExecutable()) {
        setError(UserDefinedError, tr("File '%1' does not exist or is not an executable binary.")
            .arg(QDir::toNativeSeparators(executable.absoluteFilePath())));
        return false;
    }
    // An absolute path makes QProcess run the very file checked above; a bare name could be looked
    // up in PATH instead.
    const QString program = executable.absoluteFilePath();
    const QStringList programArguments = args.mid(2);

    QByteArray output;
    for (int attempt = 0; output.isEmpty() && attempt < Attempts; ++attempt) {
        // Always this process: the elevated server is not asked to run it. In
        // a group of its own, so that a kill also ends what it started.
        Platform::GroupedProcess process;
        // Nobody reads it: buffered, it would grow without bound.
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, programArguments, QIODevice::ReadOnly);
        // After a timeout output stays empty, even if something was read, so the attempt counts as
        // silent and the loop goes on.
        if (readUntilFinished(&process, &output)) {
            // A crash ends the operation at once, without another attempt and whatever was
            // printed. The exit code of a normal end is not examined.
            if (process.exitStatus() == QProcess::CrashExit) {
                qWarning().noquote() << program << programArguments << "crashed with exit code"
                    << process.exitCode() << "standard output: "
                    << QLatin1Char('"') + QString::fromLocal8Bit(output.left(MaximumLoggedOutput)) + QLatin1Char('"')
                    << "error output: \"\"";
                setError(UserDefinedError, tr("Running '%1' resulted in a crash.")
                    .arg(QDir::toNativeSeparators(program)));
                return false;
            }
        }
        if (output.isEmpty())
            sleepProcessingEvents(PauseMs);
        // Reached with a running process only after a timeout. It is ended here because the
        // process object is destroyed at the end of this pass.
        if (process.state() != QProcess::NotRunning) {
            qWarning().noquote() << program << "process is still running, need to kill it.";
            process.kill();
            process.waitForFinished(FinishTimeoutMs);
        }
    }
    // Only a warning: the key is then set to an empty string and the operation succeeds.
    if (output.isEmpty())
        qWarning().noquote() << QString::fromLatin1("Cannot get any query output from executable: '%1'").arg(program);

    // The value ends before the first NUL byte, so "ab", NUL, "cd" is stored as "ab". Latin-1
    // turns one byte into one character.
    const int zero = output.indexOf('\0');
    core->setValue(key, QString::fromLatin1(zero < 0 ? output : output.left(zero)));
    return true;
}

} // namespace Vireo

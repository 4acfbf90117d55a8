#include "consumeoutputoperation.h"

#include "executablesuffix.h"
#include "packagemanagercore.h"
#include "processutils.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace Vireo {

namespace {

constexpr int Attempts = 3;
constexpr int FinishTimeoutMs = 10000;
constexpr int PauseMs = 500;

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

    QString executablePath = args.at(1);
    if (!QFileInfo::exists(executablePath))
        executablePath += Platform::executableSuffix();
    const QFileInfo executable(executablePath);
    if (!executable.exists() || !executable.isFile() || !executable.isExecutable()) {
        setError(UserDefinedError, tr("File '%1' does not exist or is not an executable binary.")
            .arg(QDir::toNativeSeparators(executable.absoluteFilePath())));
        return false;
    }
    const QString program = executable.absoluteFilePath();
    const QStringList programArguments = args.mid(2);

    QByteArray output;
    for (int attempt = 0; output.isEmpty() && attempt < Attempts; ++attempt) {
        // Always this process: the elevated server is not asked to run it.
        QProcess process;
        process.start(program, programArguments, QIODevice::ReadOnly);
        if (process.waitForFinished(FinishTimeoutMs)) {
            if (process.exitStatus() == QProcess::CrashExit) {
                qWarning().noquote() << program << programArguments << "crashed with exit code"
                    << process.exitCode() << "standard output: "
                    << QLatin1Char('"') + QString::fromLocal8Bit(process.readAllStandardOutput()) + QLatin1Char('"')
                    << "error output: "
                    << QLatin1Char('"') + QString::fromLocal8Bit(process.readAllStandardError()) + QLatin1Char('"');
                setError(UserDefinedError, tr("Running '%1' resulted in a crash.")
                    .arg(QDir::toNativeSeparators(program)));
                return false;
            }
            output += process.readAllStandardOutput();
        }
        if (output.isEmpty())
            sleepProcessingEvents(PauseMs);
        if (process.state() != QProcess::NotRunning) {
            qWarning().noquote() << program << "process is still running, need to kill it.";
            process.kill();
            process.waitForFinished(FinishTimeoutMs);
        }
    }
    if (output.isEmpty())
        qWarning().noquote() << QString::fromLatin1("Cannot get any query output from executable: '%1'").arg(program);

    const int zero = output.indexOf('\0');
    core->setValue(key, QString::fromLatin1(zero < 0 ? output : output.left(zero)));
    return true;
}

} // namespace Vireo

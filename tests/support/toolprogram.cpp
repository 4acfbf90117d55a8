/*
 * Starts a program in a given folder, waits for it to end and reports success only for a normal
 * exit with code 0.
 */
#include "toolprogram.h"

#include <QDebug>
#include <QProcess>

namespace TestSupport {

bool runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory, QByteArray *output)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False when the program could not start and also when it still runs after 60 seconds; *output
    // stays untouched then.
    if (!process.waitForFinished(60000)) {
        qWarning() << program << arguments << "did not run:" << process.errorString();
        return false;
    }
    // Read before the exit check, so the caller also gets the text of a failed run.
    const QByteArray text = process.readAll();
    if (output)
        *output = text;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' ')) << "failed:" << text;
        return false;
    }
    return true;
}

} // namespace TestSupport

/*
 * Starts programs with administrator rights, usually through a launcher run as a child process.
 * execute() chooses the launcher, builds its arguments, waits until it has started and keeps it in
 * one static pointer, which launcherProcess() gives to callers. authorize() only sets a flag and
 * emits a signal, so its true result does not show that rights were granted.
 */
#include "adminauthorization.h"

#include "systemerror.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// QPointer becomes null when the process object is deleted, so launcherProcess() cannot return a
// dangling pointer.
QPointer<QProcess> &heldLauncher()
{
    static QPointer<QProcess> process;
    return process;
}

bool hasGraphicalSession()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

AdminAuthorization::AdminAuthorization() = default;

bool AdminAuthorization::authorize()
{
    // The real consent is asked when the elevated program starts.
    setAuthorized();
    emit authorized();
    return true;
}

bool AdminAuthorization::hasAdminRights()
{
    return ::geteuid() == 0;
}

QString AdminAuthorization::launcherProgram()
{
    const QString configured = qEnvironmentVariable("ORLO_ELEVATION_LAUNCHER");
    if (!configured.isEmpty())
        return configured;
    if (hasGraphicalSession() && !QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty())
        return QStringLiteral("pkexec");
    return QStringLiteral("sudo");
}

// With -n, sudo fails instead of asking for a password. For program /bin/x with argument a the
// list is -n /bin/x a; for pkexec it is /bin/x a, and for none just a.
QStringList AdminAuthorization::launcherArguments(const QString &launcher, const QString &program,
    const QStringList &arguments)
{
    if (launcher == QLatin1String("none"))
        return arguments;
    QStringList result;
    if (launcher == QLatin1String("sudo"))
        result << QStringLiteral("-n");
    result << program << arguments;
    return result;
}

bool AdminAuthorization::execute(QWidget *parent, const QString &program, const QStringList &arguments)
{
    Q_UNUSED(parent)
    const QString launcher = launcherProgram();
    const QString launched = launcher == QLatin1String("none") ? program : launcher;
    qDebug() << QStringLiteral("Starting elevated process %1 with arguments: %2.")
                    .arg(program, arguments.join(QLatin1Char(' ')));

    QProcess *process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setProgram(launched);
    process->setArguments(launcherArguments(launcher, program, arguments));
    process->start(QIODevice::NotOpen);
    // Only the launcher's start is awaited; consent may still be pending when this returns true.
    if (!process->waitForStarted()) {
        qWarning() << QStringLiteral("Error while starting elevated process: %1, Error: %2")
                                    .arg(program, process->errorString());
        delete process;
        return false;
    }
    // Only a finished predecessor is deleted, because destroying a running QProcess kills its
    // process; a running one stays with the application object.
    if (QProcess *previous = heldLauncher()) {
        if (previous->state() == QProcess::NotRunning)
            delete previous;
    }
    heldLauncher() = process;
    qDebug() << "Finished starting elevated process.";
    return true;
}

QProcess *AdminAuthorization::launcherProcess()
{
    return heldLauncher();
}

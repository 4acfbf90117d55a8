/*
 * Flattens the signals of one QProcess into a single list, in the order they arrive, until
 * takeSignals hands it over and starts afresh. A reader must go by the name to know how many
 * integers follow: two after "finished", one after "error" and "stateChanged", none after
 * "started" and "readyRead".
 */
#include "qprocesssignalreceiver.h"

// Create it before the process starts, or the first signals are missed; the process is not owned.
QProcessSignalReceiver::QProcessSignalReceiver(QProcess *process)
{
    connect(process, &QProcess::errorOccurred, this, &QProcessSignalReceiver::processError);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &QProcessSignalReceiver::processFinished);
    connect(process, &QProcess::readyRead, this, &QProcessSignalReceiver::processReadyRead);
    connect(process, &QProcess::started, this, &QProcessSignalReceiver::processStarted);
    connect(process, &QProcess::stateChanged, this, &QProcessSignalReceiver::processStateChanged);
}

QVariantList QProcessSignalReceiver::takeSignals()
{
    QVariantList taken;
    taken.swap(m_signals);
    return taken;
}

void QProcessSignalReceiver::processError(QProcess::ProcessError error)
{
    m_signals << QStringLiteral("error") << int(error);
}

void QProcessSignalReceiver::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    m_signals << QStringLiteral("finished") << exitCode << int(exitStatus);
}

// Only the last entry is compared, so a readyRead after another signal is still recorded.
void QProcessSignalReceiver::processReadyRead()
{
    // One pending readyRead says all there is to say; a chatty process must not grow the record without end.
    if (!m_signals.isEmpty() && m_signals.last() == QStringLiteral("readyRead"))
        return;
    m_signals << QStringLiteral("readyRead");
}

void QProcessSignalReceiver::processStarted()
{
    m_signals << QStringLiteral("started");
}

void QProcessSignalReceiver::processStateChanged(QProcess::ProcessState state)
{
    m_signals << QStringLiteral("stateChanged") << int(state);
}

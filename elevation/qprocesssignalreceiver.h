#ifndef QPROCESSSIGNALRECEIVER_H
#define QPROCESSSIGNALRECEIVER_H

#include <QObject>
#include <QProcess>
#include <QVariantList>

// Records the signals of a process that the elevated server runs for a client, in the flat form that
// "getQProcessSignals" sends: each signal's name as a string, then its arguments as integers.
class QProcessSignalReceiver : public QObject
{
    Q_OBJECT

public:
    explicit QProcessSignalReceiver(QProcess *process);

    // The signals recorded since the last call; the record is emptied.
    QVariantList takeSignals();
    void clear() { m_signals.clear(); }
    // A start the server refused: the client sees it as a program that failed to start.
    void recordFailedStart()
    {
        m_signals << QVariant(QStringLiteral("error")) << QVariant(int(QProcess::FailedToStart));
    }

private slots:
    void processError(QProcess::ProcessError error);
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processReadyRead();
    void processStarted();
    void processStateChanged(QProcess::ProcessState state);

private:
    QVariantList m_signals;
};

#endif // QPROCESSSIGNALRECEIVER_H

#ifndef HELPERPROCESS_H
#define HELPERPROCESS_H

#include <QProcess>
#include <QStringList>

// Drives the test helper program (tests/support/processhelper) as a second
// process: starts it in a mode, reads its answers line by line and ends it.
class HelperProcess
{
public:
#ifdef ORLO_PROCESS_HELPER_PATH
    // The tests know where the build put the helper; the support library does not.
    HelperProcess() : HelperProcess(QString::fromLocal8Bit(ORLO_PROCESS_HELPER_PATH)) {}
#endif
    explicit HelperProcess(const QString &program);
    ~HelperProcess();

    // Starts the helper and returns its first line ("ready", "locked", ...);
    // empty when it did not start or said nothing within the time allowed.
    QString start(const QStringList &arguments, const QString &workingDirectory = QString());
    // Sends one line and returns the helper's answer.
    QString ask(const QString &question);

    quint32 processId() const;
    QString program() const { return m_program; }
    QProcess &process() { return m_process; }

    // Ends the helper with SIGKILL and waits until it is gone.
    void killHard();

private:
    QString readLine();

    QString m_program;
    QProcess m_process;
};

#endif // HELPERPROCESS_H

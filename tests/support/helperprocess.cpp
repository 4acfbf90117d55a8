/*
 * Drives a helper program by lines of text: start() launches it and returns its first line, ask()
 * sends a line and returns the next one. Both block in readLine() and return a null string on
 * failure. The helper has to answer each question with exactly one line, or later answers no
 * longer match their questions.
 */
#include "helperprocess.h"

namespace {

const int answerTimeoutMsecs = 10000;

} // namespace

HelperProcess::HelperProcess(const QString &program)
    : m_program(program)
{
    // Errors of the helper show up in the test's own error output and stay out of the answers.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

HelperProcess::~HelperProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing its input ends every waiting mode; SIGKILL covers the rest.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000))
        killHard();
}

QString HelperProcess::start(const QStringList &arguments, const QString &workingDirectory)
{
    if (!workingDirectory.isEmpty())
        m_process.setWorkingDirectory(workingDirectory);
    m_process.start(m_program, arguments);
    if (!m_process.waitForStarted(answerTimeoutMsecs))
        return QString();
    return readLine();
}

QString HelperProcess::ask(const QString &question)
{
    m_process.write(question.toUtf8() + '\n');
    return readLine();
}

quint32 HelperProcess::processId() const
{
    return quint32(m_process.processId());
}

void HelperProcess::killHard()
{
    m_process.kill();
    // Waits so that the process has normally ended when the caller goes on.
    m_process.waitForFinished(answerTimeoutMsecs);
}

QString HelperProcess::readLine()
{
    // Output can arrive in parts, such as "rea" and then "dy\n", so one wait may not be enough;
    // the timeout applies to each wait. A full line already buffered is still returned after the
    // helper has exited.
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(answerTimeoutMsecs))
            return QString();
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

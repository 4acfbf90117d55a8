/*
 * Runs a Python FTP server as a child process. start() passes the script, the folder and the login
 * as arguments and waits for the one line in which the script prints its port; url() builds
 * addresses from that port, so it needs a successful start(). stop() ends the child, and also runs
 * after a failed port report and in the destructor.
 */
#include "testftpserver.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace {

const char PythonPath[] = "/usr/bin/python3";

// Binds port 0 on the loopback address and prints the port it got.
const char ServerScript[] = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
if user:
    authorizer.add_user(user, password, root, perm="elr")
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = None
server = FTPServer(("127.0.0.1", 0), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever(timeout=0.2)
)";

} // namespace

TestFtpServer::~TestFtpServer()
{
    stop();
}

// Lets the interpreter try the import, which exits with a code other than 0 when the module is
// missing. No answer within ten seconds counts as unavailable.
bool TestFtpServer::isAvailable()
{
    if (!QFileInfo(QString::fromLatin1(PythonPath)).isExecutable())
        return false;
    QProcess probe;
    probe.start(QString::fromLatin1(PythonPath), { QStringLiteral("-c"), QStringLiteral("import pyftpdlib") });
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

bool TestFtpServer::start(const QString &folder, const QString &user, const QString &password)
{
    // Keeps error output out of the line parsed as the port, and readable on its own for m_error.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // After "-c" the further arguments are sys.argv[1] to [3]. An empty user makes the script
    // leave out the second account.
    m_process.start(QString::fromLatin1(PythonPath),
                    { QStringLiteral("-c"), QString::fromLatin1(ServerScript), folder, user, password });
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(15000);
    // Waits for a whole line, since output may arrive in pieces: "40" out of "40123" would pass as
    // a port.
    while (!m_process.canReadLine() && !deadline.hasExpired()) {
        // Also returns false when the child ends, so a script that fails at once does not use up
        // the 15 seconds.
        if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    bool ok = false;
    // Without a line the text is empty and ok becomes false.
    m_port = quint16(m_process.readLine().trimmed().toUInt(&ok));
    if (!ok || m_port == 0) {
        m_error = QString::fromLocal8Bit(m_process.readAllStandardError());
        stop();
        return false;
    }
    return true;
}

void TestFtpServer::stop()
{
    // Makes a second stop(), or one before start(), do nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl TestFtpServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    return url;
}

#ifndef ORLO_TESTS_TESTFTPSERVER_H
#define ORLO_TESTS_TESTFTPSERVER_H

#include <QProcess>
#include <QString>
#include <QUrl>

// An FTP server on 127.0.0.1 (Debian's python3-pyftpdlib) serving a folder
// read-only to anonymous users, and to one user with a password when given.
// It runs as a child process and ends with this object.
class TestFtpServer
{
public:
    TestFtpServer() = default;
    ~TestFtpServer();

    TestFtpServer(const TestFtpServer &) = delete;
    TestFtpServer &operator=(const TestFtpServer &) = delete;

    static bool isAvailable();

    // Waits a bounded time for the server to say which port it took.
    bool start(const QString &folder, const QString &user = QString(), const QString &password = QString());
    void stop();

    QUrl url(const QString &path = QString()) const;
    QString errorString() const { return m_error; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

#endif // ORLO_TESTS_TESTFTPSERVER_H

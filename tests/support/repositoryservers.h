#ifndef ORLO_TESTS_REPOSITORYSERVERS_H
#define ORLO_TESTS_REPOSITORYSERVERS_H

#include "testftpserver.h"
#include "testhttpserver.h"

#include <QString>
#include <QUrl>

// One folder served at once over http, https (a certificate made for the
// test) and ftp on 127.0.0.1, and reachable as file URLs: the same
// repository under every scheme a downloader serves.
class RepositoryServers
{
public:
    // The certificate is made in the work folder.
    bool start(const QString &folder, const QString &workFolder);
    void stop();
    QString errorString() const { return m_error; }

    // The folder's address under the scheme, without a trailing slash.
    QUrl baseUrl(const QString &scheme) const;

    TestHttpServer &http() { return m_http; }
    TestHttpServer &https() { return m_https; }

private:
    QString m_folder;
    QString m_error;
    TestHttpServer m_http;
    TestHttpServer m_https;
    TestFtpServer m_ftp;
};

#endif // ORLO_TESTS_REPOSITORYSERVERS_H

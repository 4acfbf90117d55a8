/*
 * Starts an HTTP, an HTTPS and an FTP server over one folder and gives the address for each
 * scheme. start() stops at the first failure with the reason in m_error; servers already started
 * keep running until stop(). Ports are known only once the servers run, so baseUrl() is asked
 * after start(), except for "file".
 */
#include "repositoryservers.h"

#include "testcertificate.h"

bool RepositoryServers::start(const QString &folder, const QString &workFolder)
{
    m_folder = folder;
    m_http.setDocumentRoot(folder);
    m_https.setDocumentRoot(folder);
    if (!m_http.start()) {
        m_error = m_http.errorString();
        return false;
    }
    const TestCertificate certificate = TestCertificate::create(workFolder);
    if (!certificate.isValid()) {
        m_error = QStringLiteral("openssl could not make a certificate");
        return false;
    }
    if (!m_https.startTls(certificate.certificate, certificate.key)) {
        m_error = m_https.errorString();
        return false;
    }
    // Asked before starting, so that a missing module gives a message naming the remedy.
    if (!TestFtpServer::isAvailable()) {
        m_error = QStringLiteral("python3-pyftpdlib is missing: scripts/setup-deps.sh installs it");
        return false;
    }
    if (!m_ftp.start(folder)) {
        m_error = m_ftp.errorString();
        return false;
    }
    return true;
}

void RepositoryServers::stop()
{
    m_ftp.stop();
    m_http.close();
    m_https.close();
}

// Any scheme other than file, https and ftp gets the http address.
QUrl RepositoryServers::baseUrl(const QString &scheme) const
{
    if (scheme == QLatin1String("file"))
        return QUrl::fromLocalFile(m_folder);
    if (scheme == QLatin1String("https"))
        return m_https.url(QString()).adjusted(QUrl::StripTrailingSlash);
    if (scheme == QLatin1String("ftp"))
        return m_ftp.url(QString()).adjusted(QUrl::StripTrailingSlash);
    return m_http.url(QString()).adjusted(QUrl::StripTrailingSlash);
}

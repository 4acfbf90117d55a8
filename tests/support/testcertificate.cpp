/*
 * Has openssl write a key and a self-signed certificate, then loads both from their PEM files.
 * When openssl fails, both members stay null and isValid() is false.
 */
#include "testcertificate.h"

#include "testfilecontent.h"
#include "toolprogram.h"

#include <QFile>

TestCertificate TestCertificate::create(const QString &folder)
{
    TestCertificate result;
    // The output names are relative, so the tool has to run in the folder they are read from
    // below. The address is also given as subjectAltName, where clients look for an IP address,
    // and -nodes leaves the key without a passphrase.
    const bool made = TestSupport::runTool(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
          QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
          QStringLiteral("certificate.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
          QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1") },
        folder);
    if (!made)
        return result;
    result.certificate = QSslCertificate(TestSupport::fileContent(folder + QLatin1String("/certificate.pem")), QSsl::Pem);
    result.key = QSslKey(TestSupport::fileContent(folder + QLatin1String("/key.pem")), QSsl::Rsa, QSsl::Pem);
    return result;
}

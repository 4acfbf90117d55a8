#ifndef ORLO_TESTS_TESTCERTIFICATE_H
#define ORLO_TESTS_TESTCERTIFICATE_H

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A self-signed certificate for 127.0.0.1, made by "openssl req -x509" in the
// folder when the test runs; no client trusts it, which is the point.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;

    bool isValid() const { return !certificate.isNull() && !key.isNull(); }
    static TestCertificate create(const QString &folder);
};

#endif // ORLO_TESTS_TESTCERTIFICATE_H

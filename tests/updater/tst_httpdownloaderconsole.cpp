/*
 * Checks that HttpDownloader gives up by itself when a login or a certificate decision would be
 * needed and there is no GUI application. Two local servers are started once and shared by the
 * tests: a plain one that guards /private/ with a login, and a TLS one with a certificate made on
 * the spot. A test sets the URL, attaches a DownloadWaiter, calls download() and then judges the
 * outcome and the abort text.
 */
#include "downloadwaiter.h"
#include "httpdownloader.h"
#include "testcertificate.h"
#include "testhttpserver.h"

#include <QTemporaryDir>
#include <QtTest>

using WrenUpdater::HttpDownloader;

// Without a graphical interface nothing may wait for a dialog nobody sees:
// what would ask the user fails at once, saying why.
class tst_HttpDownloaderConsole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_http.addLogin(QStringLiteral("/private/"), QStringLiteral("Private Area"), QStringLiteral("anna"),
                        QStringLiteral("s3cret"));
        m_http.addFile(QStringLiteral("/private/file.bin"), "data");
        QVERIFY(m_http.start());
        const TestCertificate certificate = TestCertificate::create(m_dir.path());
        QVERIFY(certificate.isValid());
        m_https.addFile(QStringLiteral("/file.bin"), "data");
        QVERIFY(m_https.startTls(certificate.certificate, certificate.key));
    }

    void loginRequestFails_data()
    {
        // The server knows anna with the password s3cret, so neither row gets in: the first offers
        // no name at all, the second a password that is refused.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("nothing stored") << QString() << QString();
        QTest::newRow("stored login refused") << QStringLiteral("anna") << QStringLiteral("wrong");
    }

    void loginRequestFails()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        HttpDownloader downloader;
        downloader.setUrl(m_http.url(QStringLiteral("/private/file.bin")));
        QAuthenticator stored;
        stored.setUser(user);
        stored.setPassword(password);
        downloader.setAuthenticator(stored);
        DownloadWaiter waiter(&downloader);
        downloader.download();
        QCOMPARE(waiter.wait(), DownloadWaiter::Aborted);
        QVERIFY2(waiter.abortText().contains(QLatin1String("without a graphical interface")),
                 qPrintable(waiter.abortText()));
        // The refused password must not be repeated in the message. Only the second row can catch
        // that, as the first has no password.
        QVERIFY(!waiter.abortText().contains(QLatin1String("wrong")));
    }

    void certificateErrorFails()
    {
        HttpDownloader downloader;
        downloader.setUrl(m_https.url(QStringLiteral("/file.bin")));
        DownloadWaiter waiter(&downloader);
        downloader.download();
        QCOMPARE(waiter.wait(), DownloadWaiter::Aborted);
        QVERIFY2(waiter.abortText().contains(QLatin1String("The secure connection failed")),
                 qPrintable(waiter.abortText()));
        QVERIFY(downloader.downloadedFileName().isEmpty());
    }

private:
    // Declared before the servers, so the folder handed to the certificate goes away only after
    // both are destroyed.
    QTemporaryDir m_dir;
    TestHttpServer m_http;
    TestHttpServer m_https;
};

QTEST_GUILESS_MAIN(tst_HttpDownloaderConsole)

#include "tst_httpdownloaderconsole.moc"

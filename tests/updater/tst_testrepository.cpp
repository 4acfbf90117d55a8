#include "dialoganswerer.h"
#include "testhttpserver.h"
#include "testrepository.h"

#include <QtTest>

using Vireo::Repository;
using Vireo::TestRepository;

class tst_TestRepository : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_http.addFile(QStringLiteral("/good/Updates.xml"), "<Updates><ApplicationName>x</ApplicationName></Updates>");
        m_http.addFile(QStringLiteral("/packages/Updates.xml"), "<Packages/>");
        m_http.addFile(QStringLiteral("/broken/Updates.xml"), "<Updates><PackageUpdate>");
        m_http.addSilent(QStringLiteral("/silent/Updates.xml"));
        m_http.addLogin(QStringLiteral("/private/"), QStringLiteral("Repository"), QStringLiteral("anna"),
                        QStringLiteral("s3cret"));
        m_http.addFile(QStringLiteral("/private/Updates.xml"), "<Updates/>");
        QVERIFY(m_http.start());
    }

    void results_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("well-formed") << "/good" << 0 << QString();
        QTest::newRow("other root element") << "/packages" << 0 << QString();
        QTest::newRow("not well-formed") << "/broken" << int(Vireo::InvalidUpdatesXmlError)
                                         << "Could not parse Updates.xml! Error: ";
        QTest::newRow("missing") << "/missing" << int(Vireo::DownloadFailedError) << "";
    }

    void results()
    {
        QFETCH(QString, path);
        QFETCH(int, error);
        QFETCH(QString, text);
        TestRepository job;
        job.setRepository(Repository(m_http.url(path), false));
        job.start();
        job.waitForFinished();
        QCOMPARE(job.error(), error);
        QVERIFY2(job.errorString().startsWith(text), qPrintable(job.errorString()));
        if (error == int(Vireo::DownloadFailedError))
            QVERIFY(!job.errorString().isEmpty());
    }

    void badUrls_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QUrl() << QStringLiteral("Empty repository URL.");
        QTest::newRow("unknown scheme") << QUrl(QStringLiteral("gopher://127.0.0.1/repo"))
                                        << QStringLiteral("URL scheme not supported: gopher (gopher://127.0.0.1/repo).");
    }

    void badUrls()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, text);
        TestRepository job;
        job.setRepository(Repository(url, false));
        job.start();
        job.waitForFinished();
        QCOMPARE(job.error(), int(Vireo::InvalidUrlError));
        QCOMPARE(job.errorString(), text);
    }

    void timeoutNamesTheRepository()
    {
        TestRepository job;
        Repository repository(m_http.url(QStringLiteral("/silent")), false);
        repository.setDisplayName(QStringLiteral("Silent one"));
        job.setRepository(repository);
        job.setTimeout(300);
        job.start();
        job.waitForFinished();
        QCOMPARE(job.error(), 1);
        QCOMPARE(job.errorString(), QStringLiteral("Got a timeout while testing: 'Silent one'"));

        // A new repository forgets the old result.
        job.setRepository(Repository(m_http.url(QStringLiteral("/good")), false));
        QCOMPARE(job.error(), 0);
        QCOMPARE(job.errorString(), QString());
        job.start();
        job.waitForFinished();
        QCOMPARE(job.error(), 0);
    }

    void addressIsNotNormalised()
    {
        m_http.clearRequests();
        TestRepository job;
        job.setRepository(Repository(m_http.url(QStringLiteral("/good/")), false));
        job.start();
        job.waitForFinished();
        QCOMPARE(m_http.requests().value(0).path, QByteArray("/good//Updates.xml"));
    }

    void typedCredentialsStay()
    {
        TestRepository job;
        job.setRepository(Repository(m_http.url(QStringLiteral("/private")), false));
        DialogAnswerer dialogs;
        dialogs.addAction(DialogAnswerer::fillLogin(QStringLiteral("anna"), QStringLiteral("s3cret")));
        job.start();
        job.waitForFinished();
        QCOMPARE(job.error(), 0);
        QCOMPARE(job.repository().username(), QStringLiteral("anna"));
        QCOMPARE(job.repository().password(), QStringLiteral("s3cret"));
    }

private:
    TestHttpServer m_http;
};

QTEST_MAIN(tst_TestRepository)

#include "tst_testrepository.moc"

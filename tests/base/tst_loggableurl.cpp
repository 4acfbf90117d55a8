#include "loggableurl.h"

#include <QtTest>

// Addresses as the log, messages and files may show them.
class tst_LoggableUrl : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void invalidUrl();
};

void tst_LoggableUrl::text_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");

    QTest::newRow("valid") << "https://jo:TopSecret42@example.com/ok" << "https://example.com/ok";
    QTest::newRow("port out of range") << "https://jo:TopSecret42@example.com:99999/repo"
                                       << "https://example.com:99999/repo";
    QTest::newRow("mistyped into a path") << "http://https//jo:TopSecret42@example.com:99999/repo"
                                          << "http://https//example.com:99999/repo";
    QTest::newRow("no scheme") << "jo:TopSecret42@example.com/ok" << "example.com/ok";
    QTest::newRow("one slash") << "http:/jo:TopSecret42@example.com/ok" << "http:/example.com/ok";
    QTest::newRow("at sign in the password") << "ftp://jo:Top@Secret42@example.com/" << "ftp://example.com/";
    QTest::newRow("list") << "http://a/,ftp://jo:TopSecret42@b/" << "http://a/,ftp://b/";
    QTest::newRow("key and value") << "Url=https://jo:TopSecret42@host/" << "Url=https://host/";
    QTest::newRow("user name only") << "https://jo@example.com/" << "https://example.com/";
    QTest::newRow("plain text") << "TargetDir=/opt/app" << "TargetDir=/opt/app";
    QTest::newRow("mail address") << "jo@example.com" << "jo@example.com";
}

void tst_LoggableUrl::text()
{
    QFETCH(QString, input);
    QFETCH(QString, shown);
    QCOMPARE(Vireo::loggableText(input), shown);
    QCOMPARE(Vireo::loggableUrl(input), shown);
}

void tst_LoggableUrl::invalidUrl()
{
    const QUrl url(QStringLiteral("https://jo:TopSecret42@example.com:99999/repo"));
    QVERIFY(!url.isValid());
    QVERIFY2(!Vireo::loggableUrl(url).contains(QLatin1String("Secret42")), qPrintable(Vireo::loggableUrl(url)));
}

QTEST_GUILESS_MAIN(tst_LoggableUrl)
#include "tst_loggableurl.moc"

#include "versionbanner.h"

#include <QtTest>

class tst_VersionBanner : public QObject
{
    Q_OBJECT

private slots:
    void creationTimeLine_data();
    void creationTimeLine();
};

void tst_VersionBanner::creationTimeLine_data()
{
    QTest::addColumn<QString>("creationTime");
    QTest::addColumn<QString>("firstLine");

    QTest::newRow("parses") << "2014-02-12 - 13:45:10" << "Installer creation time: 2014-02-12 - 13:45:10";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("other form") << "2014-02-12 13:45:10" << "";
    QTest::newRow("no such day") << "2014-02-30 - 13:45:10" << "";
}

void tst_VersionBanner::creationTimeLine()
{
    QFETCH(QString, creationTime);
    QFETCH(QString, firstLine);
    const QString expected = firstLine.isEmpty() ? versionBanner() : firstLine + QLatin1Char('\n') + versionBanner();
    QCOMPARE(versionText(creationTime), expected);
    QVERIFY(versionBanner().startsWith(QLatin1String("Orlo Version: \"1.5.1\", Keelson SHA1: \"")));
}

QTEST_GUILESS_MAIN(tst_VersionBanner)
#include "tst_versionbanner.moc"

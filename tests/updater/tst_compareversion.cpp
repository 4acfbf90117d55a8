/*
 * Checks the version comparison against a table of pairs, each one in both directions.
 */
#include "compareversion.h"

#include <QtTest>

using WrenUpdater::compareVersion;

class tst_CompareVersion : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
};

void tst_CompareVersion::order_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // -1 when a is older, 0 when both rank the same, 1 when a is newer.
    QTest::addColumn<int>("expected"); // the sign

    QTest::newRow("equal") << "1.0" << "1.0" << 0;
    QTest::newRow("equal empty") << "" << "" << 0;
    // The further part decides although it is 0, so 1.0 and 1 are not equal.
    QTest::newRow("more parts is newer") << "1.0" << "1" << 1;
    QTest::newRow("numeric, not textual") << "1.2" << "1.10" << -1;
    QTest::newRow("dash is a separator") << "1-2" << "1.2" << 0;
    // The wildcard ends the comparison: 5 and also the 3 behind it are covered by x.
    QTest::newRow("wildcard in a") << "1.x" << "1.5.3" << 0;
    QTest::newRow("wildcard in b") << "1.5.3" << "1.x" << 0;
    // 2 against 1 has decided before the wildcard is reached.
    QTest::newRow("wildcard after a difference") << "2.0" << "1.x" << 1;
    // Against a number a word has the value 0, so rc is below 1 here and equal to 0 in the next
    // row.
    QTest::newRow("word counts as 0") << "1.0.rc" << "1.0.1" << -1;
    QTest::newRow("word against zero") << "1.0.rc" << "1.0.0" << 0;
    QTest::newRow("words as text") << "1.0.a" << "1.0.b" << -1;
    // By character code B (66) comes before a (97); ignoring case would turn the result round.
    QTest::newRow("words are case-sensitive") << "1.0.B" << "1.0.a" << -1;
    QTest::newRow("parts after an equal word") << "1.0-beta.2" << "1.0-beta.3" << -1;
    QTest::newRow("word then shorter") << "1.0-beta" << "1.0-beta.1" << -1;
    QTest::newRow("alpha before beta") << "1.0-alpha.9" << "1.0-beta.1" << -1;
    QTest::newRow("empty parts") << "1..2" << "1..3" << -1;
    // 99999999999 is above the int maximum of 2147483647, so 0 is compared with 5.
    QTest::newRow("beyond int range counts as 0") << "1.99999999999" << "1.5" << -1;
    QTest::newRow("no negative parts") << "1.-1" << "1.0" << 1; // 1, "", 1 against 1, 0
    QTest::newRow("leading zeros") << "1.01" << "1.1" << 0;
    QTest::newRow("empty against number") << "" << "1" << -1;
}

void tst_CompareVersion::order()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);

    // Only the sign of the result is compared, so compareVersion() may return any size of number.
    const auto sign = [](int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); };
    QCOMPARE(sign(compareVersion(a, b)), expected);
    // The order is the same read from either side.
    QCOMPARE(sign(compareVersion(b, a)), -expected);
}

QTEST_GUILESS_MAIN(tst_CompareVersion)

#include "tst_compareversion.moc"

/*
 * Checks which commas separate the entries of a list. The pattern wants a word boundary on both
 * sides of a comma or of a comma with one blank; other commas stay in the text.
 */
#include "commaregexp.h"

#include <QtTest>

class tst_CommaRegExp : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void copiesAreIndependent();
};

void tst_CommaRegExp::split_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("parts");

    QTest::newRow("comma") << "x,y" << QStringList{ "x", "y" };
    QTest::newRow("comma and blank") << "x,y, z" << QStringList{ "x", "y", "z" };
    // The comma stands between a blank and a letter, so there is no word boundary before it.
    QTest::newRow("blank before the comma") << "x ,y" << QStringList{ "x ,y" };
    QTest::newRow("two blanks after the comma") << "x,  y" << QStringList{ "x,  y" };
    QTest::newRow("two commas") << "x,,y" << QStringList{ "x,,y" };
    QTest::newRow("versioned entries") << "a.b->=1.0, c.d-2.1" << QStringList{ "a.b->=1.0", "c.d-2.1" };
    QTest::newRow("underscore and digits") << "_a,9" << QStringList{ "_a", "9" };
    // These split only if the pattern counts letters beyond ASCII as word characters; otherwise no
    // boundary lies between the comma and the next letter.
    QTest::newRow("letters beyond ASCII") << "\u00e4rger,\u00f6l, \u4e2d\u6587"
                                          << QStringList{ "\u00e4rger", "\u00f6l", "\u4e2d\u6587" };
    QTest::newRow("trailing comma") << "x," << QStringList{ "x," };
    QTest::newRow("one name") << "x" << QStringList{ "x" };
}

void tst_CommaRegExp::split()
{
    QFETCH(QString, list);
    QFETCH(QStringList, parts);
    QCOMPARE(list.split(Vireo::commaRegExp(), Qt::SkipEmptyParts), parts);
}

void tst_CommaRegExp::copiesAreIndependent()
{
    QRegularExpression copy = Vireo::commaRegExp();
    // Changing the copy must not reach the expression that later callers get.
    copy.setPattern(QStringLiteral(";"));
    QCOMPARE(Vireo::commaRegExp().pattern(), QStringLiteral("\\b(,|, )\\b"));
    QVERIFY(Vireo::commaRegExp().isValid());
}

QTEST_GUILESS_MAIN(tst_CommaRegExp)
#include "tst_commaregexp.moc"

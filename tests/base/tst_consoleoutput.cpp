#include "consoleoutput.h"

#include <QtTest>

#include <iostream>
#include <sstream>

class tst_ConsoleOutput : public QObject
{
    Q_OBJECT

private slots:
    void streamWritesLocalEncodingAndChains();
    void printInConsoleEndsWithALineEnd_data();
    void printInConsoleEndsWithALineEnd();
};

void tst_ConsoleOutput::streamWritesLocalEncodingAndChains()
{
    std::ostringstream stream;
    stream << QString::fromUtf8("Unknown option: \u00fc") << QString() << 7 << QString(QStringLiteral("a\0b"));
    // The tests run under C.UTF-8, so the local encoding is UTF-8.
    QCOMPARE(QByteArray::fromStdString(stream.str()), QByteArray("Unknown option: \xc3\xbc" "7a\0b", 22));
}

void tst_ConsoleOutput::printInConsoleEndsWithALineEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("empty") << QString() << QByteArray("\n");
    QTest::newRow("two lines") << "one\ntwo" << QByteArray("one\ntwo\n");
}

void tst_ConsoleOutput::printInConsoleEndsWithALineEnd()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, output);
    std::ostringstream captured;
    std::streambuf *previous = std::cout.rdbuf(captured.rdbuf());
    printInConsole(text);
    std::cout.rdbuf(previous);
    QCOMPARE(QByteArray::fromStdString(captured.str()), output);
}

QTEST_GUILESS_MAIN(tst_ConsoleOutput)
#include "tst_consoleoutput.moc"

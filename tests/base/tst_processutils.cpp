#include "processutils.h"

#include <QtTest>

class tst_ProcessUtils : public QObject
{
    Q_OBJECT

private slots:
    void argumentsKeepTheirText();
    void replaceEnvironmentVariables_data();
    void replaceEnvironmentVariables();
    void commandLine_data();
    void commandLine();
    void hash_data();
    void hash();
    void hashStartsAtTheCurrentPosition();
    void sleepWaitsAndHandlesEvents();
};

void tst_ProcessUtils::argumentsKeepTheirText()
{
    QByteArray program("/opt/app/keelson");
    QByteArray withBlank("a b");
    QByteArray quoted("\"q\"");
    QByteArray umlaut("\xc3\xbc");
    char *argv[] = {program.data(), withBlank.data(), quoted.data(), umlaut.data()};
    QCOMPARE(argumentsFromCommandLine(4, argv),
             QStringList({"/opt/app/keelson", "a b", "\"q\"", QString::fromUtf8("\u00fc")}));
}

void tst_ProcessUtils::replaceEnvironmentVariables_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no percent") << "C:/Program Files" << "C:/Program Files";
    QTest::newRow("one name") << "%ORLO_TEST_HOME%/bin" << "/home/u/bin";
    QTest::newRow("two names") << "%ORLO_TEST_HOME%:%ORLO_TEST_OTHER%" << "/home/u:x";
    QTest::newRow("unset name vanishes") << "a%ORLO_TEST_UNSET%b" << "ab";
    QTest::newRow("double percent vanishes") << "50%%" << "50";
    QTest::newRow("lone percent stays") << "100% sure" << "100% sure";
    QTest::newRow("trailing percent stays") << "%ORLO_TEST_OTHER%%" << "x%";
    QTest::newRow("names are case-sensitive") << "%orlo_test_other%" << "";
}

void tst_ProcessUtils::replaceEnvironmentVariables()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    qputenv("ORLO_TEST_HOME", "/home/u");
    qputenv("ORLO_TEST_OTHER", "x");
    qunsetenv("ORLO_TEST_UNSET");
    QCOMPARE(Vireo::replaceWindowsEnvironmentVariables(text), expected);
}

void tst_ProcessUtils::commandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "C:/bin/tool.exe" << QStringList{"a", "b"} << "C:\\bin\\tool.exe  a b";
    QTest::newRow("program with blank quoted") << "C:/My Apps/t.exe" << QStringList{"x"}
                                               << "\"C:\\My Apps\\t.exe\"  x";
    QTest::newRow("already quoted program") << "\"C:/My Apps/t.exe\"" << QStringList{}
                                            << "\"C:\\My Apps\\t.exe\" ";
    QTest::newRow("empty argument") << "" << QStringList{""} << " \"\"";
    QTest::newRow("blank and tab quote") << "" << QStringList{"a b", "c\td"} << " \"a b\" \"c\td\"";
    QTest::newRow("quote escaped") << "" << QStringList{"say\"hi"} << " say\\\"hi";
    QTest::newRow("backslash quote") << "" << QStringList{"a\\\"b"} << " a\\\\\\\"b";
    QTest::newRow("final backslash after closing quote") << "" << QStringList{"C:\\my dir\\"}
                                                         << " \"C:\\my dir\"\\";
    QTest::newRow("final backslash without blank") << "" << QStringList{"C:\\dir\\"} << " C:\\dir\\";
}

void tst_ProcessUtils::commandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(Vireo::createCommandLine(program, arguments), expected);
}

void tst_ProcessUtils::hash_data()
{
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short") << QByteArray("abc");
    QByteArray large(0x100000 * 2 + 17, 'x');
    for (int i = 0; i < large.size(); i += 4093)
        large[i] = char(i);
    QTest::newRow("more than two blocks") << large;
}

void tst_ProcessUtils::hash()
{
    QFETCH(QByteArray, data);
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(Vireo::calculateHash(&buffer, QCryptographicHash::Sha1),
             QCryptographicHash::hash(data, QCryptographicHash::Sha1));
}

void tst_ProcessUtils::hashStartsAtTheCurrentPosition()
{
    QByteArray data("header:payload");
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QVERIFY(buffer.seek(7));
    QCOMPARE(Vireo::calculateHash(&buffer, QCryptographicHash::Sha256),
             QCryptographicHash::hash("payload", QCryptographicHash::Sha256));
    QCOMPARE(Vireo::calculateHash(&buffer, QCryptographicHash::Sha256),
             QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256));
}

void tst_ProcessUtils::sleepWaitsAndHandlesEvents()
{
    bool fired = false;
    QTimer::singleShot(0, this, [&fired] { fired = true; });
    QElapsedTimer timer;
    timer.start();
    Vireo::sleepProcessingEvents(0);
    QVERIFY(timer.elapsed() >= 10);
    QVERIFY(fired);

    timer.restart();
    Vireo::sleepProcessingEvents(60);
    QVERIFY(timer.elapsed() >= 60);
}

QTEST_GUILESS_MAIN(tst_ProcessUtils)
#include "tst_processutils.moc"

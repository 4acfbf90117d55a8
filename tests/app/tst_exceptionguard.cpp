#include "error.h"
#include "exceptionguard.h"

#include <QtTest>

#include <iostream>
#include <sstream>
#include <stdexcept>

class tst_ExceptionGuard : public QObject
{
    Q_OBJECT

private slots:
    void guard_data();
    void guard();
};

void tst_ExceptionGuard::guard_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("standardError");

    QTest::newRow("result passes") << 0 << 3 << QByteArray();
    QTest::newRow("error shows its message") << 1 << 1 << QByteArray("Kaputt: \xe4\xb8\xad\n");
    QTest::newRow("std::exception shows what()") << 2 << 1 << QByteArray("bad thing\n");
    QTest::newRow("anything else") << 3 << 1 << QByteArray("Unknown error, aborting.\n");
}

void tst_ExceptionGuard::guard()
{
    QFETCH(int, kind);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, standardError);

    std::ostringstream captured;
    std::streambuf *previous = std::cerr.rdbuf(captured.rdbuf());
    const int result = runGuarded([kind]() -> int {
        switch (kind) {
        case 1:
            throw Vireo::Error(QString::fromUtf8("Kaputt: \u4e2d"));
        case 2:
            throw std::runtime_error("bad thing");
        case 3:
            throw 42;
        }
        return 3;
    });
    std::cerr.rdbuf(previous);

    QCOMPARE(result, exitCode);
    QCOMPARE(QByteArray::fromStdString(captured.str()), standardError);
}

QTEST_GUILESS_MAIN(tst_ExceptionGuard)
#include "tst_exceptionguard.moc"

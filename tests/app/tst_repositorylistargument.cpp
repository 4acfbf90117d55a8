#include "repositorylistargument.h"

#include <QtTest>

#include <iostream>
#include <sstream>

class tst_RepositoryListArgument : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();

private:
    static QStringList s_messages;
    static void collect(QtMsgType, const QMessageLogContext &, const QString &text) { s_messages << text; }
};

QStringList tst_RepositoryListArgument::s_messages;

void tst_RepositoryListArgument::split_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("repositories");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QByteArray>("standardError");

    const QStringList arguments{"keelson", "--addRepository", "file:///a,http://b", "--x", "", "a,,b",
                                "https://user:secret@host/repo,ftp://anon@host/r"};
    QTest::newRow("two") << 2 << arguments << QStringList{"file:///a", "http://b"}
                         << QStringList{"Adding custom repository: \"file:///a\"",
                                        "Adding custom repository: \"http://b\""}
                         << QByteArray();
    QTest::newRow("one") << 3 << arguments << QStringList{"--x"}
                         << QStringList{"Adding custom repository: \"--x\""} << QByteArray();
    QTest::newRow("empty argument gives one empty piece")
        << 4 << arguments << QStringList{""} << QStringList{"Adding custom repository: \"\""} << QByteArray();
    QTest::newRow("two commas in a row") << 5 << arguments << QStringList{"a", "", "b"}
                                         << QStringList{"Adding custom repository: \"a\"",
                                                        "Adding custom repository: \"\"",
                                                        "Adding custom repository: \"b\""}
                                         << QByteArray();
    QTest::newRow("no password in the log")
        << 6 << arguments << QStringList{"https://user:secret@host/repo", "ftp://anon@host/r"}
        << QStringList{"Adding custom repository: \"https://host/repo\"",
                       "Adding custom repository: \"ftp://host/r\""}
        << QByteArray();
    QTest::newRow("missing") << 7 << arguments << QStringList() << QStringList()
                             << QByteArray("No repository specified\n");
    QTest::newRow("far beyond") << 70 << arguments << QStringList() << QStringList()
                                << QByteArray("No repository specified\n");
}

void tst_RepositoryListArgument::split()
{
    QFETCH(int, index);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, repositories);
    QFETCH(QStringList, logged);
    QFETCH(QByteArray, standardError);

    s_messages.clear();
    std::ostringstream captured;
    std::streambuf *previousStream = std::cerr.rdbuf(captured.rdbuf());
    const QtMessageHandler previousHandler = qInstallMessageHandler(collect);
    const QStringList result = repositoryListArgument(index, arguments);
    qInstallMessageHandler(previousHandler);
    std::cerr.rdbuf(previousStream);

    QCOMPARE(result, repositories);
    QCOMPARE(s_messages, logged);
    QCOMPARE(QByteArray::fromStdString(captured.str()), standardError);
}

QTEST_GUILESS_MAIN(tst_RepositoryListArgument)
#include "tst_repositorylistargument.moc"

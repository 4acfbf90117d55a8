#include "replaceoperation.h"
#include "testfilecontent.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using TestSupport::fileContent;
using TestSupport::writeFileContent;

class tst_ReplaceOperations : public QObject
{
    Q_OBJECT

private slots:
    void replace_data();
    void replace();
    void lineReplace_data();
    void lineReplace();
    void failures_data();
    void failures();
    void undoLeavesTheFile();

private:
    QTemporaryDir m_dir;
};

void tst_ReplaceOperations::replace_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("every occurrence") << QByteArray("a=@P@\nb=@P@\n") << "@P@" << "/opt" << QByteArray("a=/opt\nb=/opt\n");
    QTest::newRow("absent text rewrites the same") << QByteArray("same\r\ntext") << "zzz" << "y"
                                                   << QByteArray("same\r\ntext");
    QTest::newRow("letter case counts") << QByteArray("Key key") << "key" << "x" << QByteArray("Key x");
    QTest::newRow("replaced text is not scanned again") << QByteArray("aa") << "a" << "aa" << QByteArray("aaaa");
    QTest::newRow("line ends stay") << QByteArray("x\r\ny\r\n") << "y" << "z" << QByteArray("x\r\nz\r\n");
    QTest::newRow("UTF-8 with its byte order mark") << QByteArray("\xef\xbb\xbf" "gr\xc3\xbc\xc3\x9f old")
                                                    << "old" << "neu" << QByteArray("\xef\xbb\xbf" "gr\xc3\xbc\xc3\x9f neu");
    QTest::newRow("UTF-16 keeps its encoding and mark") << QByteArray("\xff\xfe" "a\0b\0", 6) << "b" << "c"
                                               << QByteArray("\xff\xfe" "a\0c\0", 6);
}

void tst_ReplaceOperations::replace()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, expected);
    const QString file = m_dir.filePath(QStringLiteral("replace.txt"));
    QVERIFY(writeFileContent(file, content));

    Vireo::ReplaceOperation operation;
    operation.setArguments({ file, search, replacement });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(fileContent(file), expected);
}

void tst_ReplaceOperations::lineReplace_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("lines that start with the text, trimmed")
        << QByteArray("Key=old\n  Key=other\n#Key=old\nOther=1\n") << QByteArray("Key=new\nKey=new\n#Key=old\nOther=1\n");
    QTest::newRow("last line gets a line end") << QByteArray("a\nKey=1") << QByteArray("a\nKey=new\n");
    QTest::newRow("carriage returns are read as line ends") << QByteArray("Key=1\r\nb\r\n") << QByteArray("Key=new\nb\n");
    QTest::newRow("empty file stays empty") << QByteArray() << QByteArray();
}

void tst_ReplaceOperations::lineReplace()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    const QString file = m_dir.filePath(QStringLiteral("lines.txt"));
    QVERIFY(writeFileContent(file, content));

    Vireo::LineReplaceOperation operation;
    operation.setArguments({ file, QStringLiteral("Key="), QStringLiteral("Key=new") });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(fileContent(file), expected);
}

void tst_ReplaceOperations::failures_data()
{
    QTest::addColumn<bool>("lineReplace");
    QTest::addColumn<QString>("fileKind");
    QTest::addColumn<int>("argumentCount");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    QTest::newRow("Replace, two arguments") << false << "file" << 2 << 1
        << "Invalid arguments in Replace: 2 arguments given, exactly 3 expected.";
    QTest::newRow("LineReplace, four arguments") << true << "file" << 4 << 1
        << "Invalid arguments in LineReplace: 4 arguments given, exactly 3 expected.";
    QTest::newRow("Replace, missing file") << false << "missing" << 3 << 128 << "Failed to open %1 for reading";
    QTest::newRow("LineReplace, missing file") << true << "missing" << 3 << 128 << "Failed to open '%1' for reading.";
    // Opening a FIFO for reading would wait for a writer for ever.
    QTest::newRow("Replace, FIFO") << false << "fifo" << 3 << 128 << "Failed to open %1 for reading";
    QTest::newRow("LineReplace, folder") << true << "folder" << 3 << 128 << "Failed to open '%1' for reading.";
}

void tst_ReplaceOperations::failures()
{
    QFETCH(bool, lineReplace);
    QFETCH(QString, fileKind);
    QFETCH(int, argumentCount);
    QFETCH(int, error);
    QFETCH(QString, message);

    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    if (fileKind == QLatin1String("file"))
        QVERIFY(writeFileContent(path, "x"));
    else if (fileKind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (fileKind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));

    QScopedPointer<WrenUpdater::UpdateOperation> operation(lineReplace
        ? static_cast<WrenUpdater::UpdateOperation *>(new Vireo::LineReplaceOperation)
        : new Vireo::ReplaceOperation);
    QStringList arguments = { path, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z") };
    operation->setArguments(arguments.mid(0, argumentCount));
    QVERIFY(!operation->performOperation());
    QCOMPARE(operation->error(), error);
    QCOMPARE(operation->errorString(), message.contains(QLatin1String("%1")) ? message.arg(path) : message);
    if (fileKind == QLatin1String("file"))
        QCOMPARE(fileContent(path), QByteArray("x"));
}

void tst_ReplaceOperations::undoLeavesTheFile()
{
    const QString file = m_dir.filePath(QStringLiteral("undo.txt"));
    QVERIFY(writeFileContent(file, "Key=1\n"));
    Vireo::ReplaceOperation replace;
    replace.setArguments({ file, QStringLiteral("1"), QStringLiteral("2") });
    Vireo::LineReplaceOperation lineReplace;
    lineReplace.setArguments({ file, QStringLiteral("Key"), QStringLiteral("Key=3") });
    QVERIFY(replace.performOperation());
    QVERIFY(lineReplace.performOperation());
    QVERIFY(lineReplace.undoOperation());
    QVERIFY(replace.undoOperation());
    QCOMPARE(fileContent(file), QByteArray("Key=3\n"));
}

QTEST_GUILESS_MAIN(tst_ReplaceOperations)
#include "tst_replaceoperations.moc"

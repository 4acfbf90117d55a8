#include "testfilecontent.h"
#include "verbosewriter.h"

#include <QtTest>

#include <memory>

class tst_VerboseWriter : public QObject
{
    Q_OBJECT

private slots:
    void twoRunsAppendTwoBlocks();
    void onlyTheLastNameCounts();
    void missingFolderWritesNothing();
    void noNameWritesNothing();
    void hugeRunKeepsHeadAndTail_data();
    void hugeRunKeepsHeadAndTail();
};

namespace {

const QByteArray header("************************************* Invoked: ");

void runWriter(const QString &fileName, const QStringList &lines)
{
    Vireo::VerboseWriter writer;
    for (const QString &line : lines)
        writer.appendLine(line);
    writer.setOutputStream(fileName);
}

} // namespace

void tst_VerboseWriter::twoRunsAppendTwoBlocks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logFile = dir.filePath(QStringLiteral("InstallationLog.txt"));

    runWriter(logFile, {QStringLiteral("first run"), QStringLiteral("Warning: one")});
    runWriter(logFile, {QStringLiteral("second run")});

    const QList<QByteArray> lines = TestSupport::fileContent(logFile).split('\n');
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.at(0).startsWith(header));
    QVERIFY(!QDateTime::fromString(QString::fromLatin1(lines.at(0).mid(header.size())), Qt::TextDate).isNull());
    QCOMPARE(lines.at(1), QByteArray("first run"));
    QCOMPARE(lines.at(2), QByteArray("Warning: one"));
    QVERIFY(lines.at(3).startsWith(header));
    QCOMPARE(lines.at(4), QByteArray("second run"));
    QCOMPARE(lines.at(5), QByteArray());
}

void tst_VerboseWriter::onlyTheLastNameCounts()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.txt"));
    const QString last = dir.filePath(QStringLiteral("last.txt"));
    {
        Vireo::VerboseWriter writer;
        writer.appendLine(QStringLiteral("text"));
        writer.setOutputStream(first);
        writer.setOutputStream(last);
    }
    QVERIFY(!QFile::exists(first));
    QVERIFY(TestSupport::fileContent(last).endsWith("\ntext\n"));
}

void tst_VerboseWriter::missingFolderWritesNothing()
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("missing/InstallationLog.txt"));
    runWriter(logFile, {QStringLiteral("text")});
    QVERIFY(!QFileInfo::exists(logFile));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

void tst_VerboseWriter::noNameWritesNothing()
{
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    runWriter(QString(), {QStringLiteral("text")});
    QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void tst_VerboseWriter::hugeRunKeepsHeadAndTail_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<bool>("cut");
    QTest::newRow("fits") << 20 << 10 << false;
    QTest::newRow("many short lines") << 100000 << 10 << true;
    QTest::newRow("lines longer than the tail") << 50 << 5000 << true;
}

// Memory stays bounded whatever a run prints; the file shows where lines went.
void tst_VerboseWriter::hugeRunKeepsHeadAndTail()
{
    QFETCH(int, lines);
    QFETCH(int, lineLength);
    QFETCH(bool, cut);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("InstallationLog.txt"));
    {
        Vireo::VerboseWriter writer(1000, 2000);
        for (int i = 0; i < lines; ++i)
            writer.appendLine(QStringLiteral("line %1 ").arg(i) + QString(lineLength, QLatin1Char('x')));
        writer.setOutputStream(log);
        const QByteArray contents = writer.contents();
        QVERIFY2(contents.size() <= 1000 + 2 * 2000 + 200, QByteArray::number(contents.size()).constData());
        // A line longer than the head cannot open it.
        QVERIFY(contents.startsWith("line 0 ") || (lineLength > 1000 && contents.startsWith("[... ")));
        QVERIFY(contents.endsWith(QStringLiteral("line %1 ").arg(lines - 1).toLatin1() + QByteArray(lineLength, 'x') + '\n')
            || (lineLength > 2000 && contents.endsWith(QByteArray(100, 'x') + '\n')));
        QCOMPARE(contents.contains("of this run are left out of the log ...]\n"), cut);
    }
    const QByteArray file = TestSupport::fileContent(log);
    QVERIFY(file.startsWith(header));
    QCOMPARE(file.contains("are left out of the log"), cut);
}

QTEST_GUILESS_MAIN(tst_VerboseWriter)
#include "tst_verbosewriter.moc"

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

QTEST_GUILESS_MAIN(tst_VerboseWriter)
#include "tst_verbosewriter.moc"

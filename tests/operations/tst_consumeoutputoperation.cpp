/*
 * Runs the operation that stores a program's output in an installer value, using small shell
 * scripts as programs. script() writes them into a temporary folder, and each start adds a line to
 * a counter file, so a test can tell how many tries the operation made. An operation gets the
 * shared core through its "installer" value and writes the result there under the key given as
 * first argument. The core outlives the single tests, which is why they use separate keys or set
 * the old value first.
 */
#include "binaryformat.h"
#include "consumeoutputoperation.h"
#include "packagemanagercore.h"
#include "processgone.h"
#include "testfilecontent.h"

#include <QTemporaryDir>
#include <QtTest>

using Vireo::ConsumeOutputOperation;
using Vireo::PackageManagerCore;

class tst_ConsumeOutputOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storesOutput_data();
    void storesOutput();
    void failures_data();
    void failures();
    void undoKeepsTheValue();
    void killStopsWhatTheProgramStarted();

private:
    // A shell script in the test folder; its runs are counted in "<name>.runs".
    QString script(const QString &name, const QByteArray &body, bool executable = true);

    // Exists before the first data function runs, as failures_data() already builds paths from it.
    // The folder is removed together with the test object.
    QTemporaryDir m_dir;
    QScopedPointer<PackageManagerCore> m_core;
};

// Returns the full path of the script, or an empty string if it could not be written, which
// callers have to check. The counting line comes before the body, so a run is counted even when
// the body crashes or is killed.
QString tst_ConsumeOutputOperation::script(const QString &name, const QByteArray &body, bool executable)
{
    const QString path = m_dir.filePath(name);
    // Single quotes keep spaces in the path intact for the shell; a path with a single quote in it
    // would break the line.
    const QByteArray text = "#!/bin/sh\necho run >> '" + QFile::encodeName(path) + ".runs'\n" + body + "\n";
    if (!TestSupport::writeFileContent(path, text))
        return QString();
    // The permissions are set explicitly, so that a script made with executable = false surely
    // lacks the execute bit.
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    QFile::setPermissions(path, permissions);
    return path;
}

void tst_ConsumeOutputOperation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_core.reset(new PackageManagerCore(Vireo::MagicInstallerMarker, {}));
}

void tst_ConsumeOutputOperation::storesOutput_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("programArguments");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("runs");

    // The script prints the argument count and the first argument. The trailing newline is part of
    // the stored value; nothing is trimmed.
    QTest::newRow("no arguments") << QByteArray("echo \"$#:$1\"") << QStringList() << "0:\n" << 1;
    // printf repeats its format for each argument, so a bar closes each one. The empty third
    // argument shows as the second of the two bars at the end, which proves that it was passed on
    // and that "two words" was not split.
    QTest::newRow("arguments one by one") << QByteArray("printf '%s|' \"$@\"")
                                          << QStringList({ "-query", "two words", "" }) << "-query|two words||" << 1;
    // The shell's printf turns \000 into a real zero byte; "rest" after it must not reach the
    // value.
    QTest::newRow("up to the first zero byte") << QByteArray("printf 'QT_INSTALL_PREFIX:/q\\000rest'")
                                               << QStringList() << "QT_INSTALL_PREFIX:/q" << 1;
    // Octal 351 and 374 are the bytes 0xE9 and 0xFC, in Latin-1 é and ü. The expected text spells
    // the same two characters in UTF-8, so reading the output as UTF-8 would fail here.
    QTest::newRow("bytes are Latin-1") << QByteArray("printf '\\351\\374'") << QStringList()
                                       << QString::fromUtf8("\xc3\xa9\xc3\xbc") << 1;
    // Standard error does not count as output. After three silent tries the operation still
    // succeeds and stores an empty string.
    QTest::newRow("standard error only, three tries") << QByteArray("echo error >&2") << QStringList() << "" << 3;
    // The counter file has one line in the first run, so the test fails and nothing is printed; in
    // the second run 2 -ge 2 holds and "late" appears. The first run ends with a non-zero exit
    // code, which does not fail the operation.
    QTest::newRow("output at the second try")
        << QByteArray("[ $(wc -l < \"$0.runs\") -ge 2 ] && echo late") << QStringList() << "late\n" << 2;
}

void tst_ConsumeOutputOperation::storesOutput()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, programArguments);
    QFETCH(QString, expected);
    QFETCH(int, runs);

    // The row's name without its spaces becomes the file name, e.g. "programnoarguments". Each row
    // thus has a counter file of its own that starts from nothing.
    const QString name = QStringLiteral("program%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
    const QString program = script(name, body);
    QVERIFY(!program.isEmpty());
    const QString key = QStringLiteral("Output_") + name;
    // An old value makes the empty result of the silent program distinguishable from a value that
    // was never written.
    m_core->setValue(key, QStringLiteral("before"));

    ConsumeOutputOperation operation;
    operation.setArguments(QStringList({ key, program }) + programArguments);
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(m_core->value(key), expected);
    QCOMPARE(TestSupport::fileContent(program + QLatin1String(".runs")).count('\n'), runs);
}

// A wrong number of arguments gives error 1, the other failures give 128. The messages are
// compared in full.
void tst_ConsumeOutputOperation::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withCore");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    const QString folder = m_dir.path();
    QTest::newRow("one argument") << QStringList({ "Key" }) << true << 1
        << "Invalid arguments in ConsumeOutput: 1 arguments given, at least 2 expected"
           "(<to be saved installer key name>, <executable>, [argument1], [argument2], ...).";
    QTest::newRow("no core") << QStringList({ "Key", "/bin/true" }) << false << 128
        << "Needed installer object in ConsumeOutput operation is empty.";
    QTest::newRow("empty key") << QStringList({ "", "/bin/true" }) << true << 128
        << "Can not save the output of /bin/true to an empty installer key value.";
    QTest::newRow("missing program") << QStringList({ "Key", folder + "/missing" }) << true << 128
        << "File '" + folder + "/missing' does not exist or is not an executable binary.";
    QTest::newRow("not executable") << QStringList({ "Key", folder + "/plain" }) << true << 128
        << "File '" + folder + "/plain' does not exist or is not an executable binary.";
    // A folder usually carries the execute bit too, so checking permissions alone would let it
    // through.
    QTest::newRow("a folder") << QStringList({ "Key", folder }) << true << 128
        << "File '" + folder + "' does not exist or is not an executable binary.";
    QTest::newRow("crash") << QStringList({ "Key", folder + "/crash" }) << true << 128
        << "Running '" + folder + "/crash' resulted in a crash.";
}

void tst_ConsumeOutputOperation::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withCore);
    QFETCH(int, error);
    QFETCH(QString, message);

    // The rows merely name these two paths; the scripts themselves are created here, before the
    // operation looks for them.
    QVERIFY(!script(QStringLiteral("plain"), "echo never", false).isEmpty());
    // Prints something first and then ends itself with SIGSEGV, so the check of "Key" below also
    // shows that output from a crashed program is not stored.
    QVERIFY(!script(QStringLiteral("crash"), "echo partial; kill -SEGV $$").isEmpty());
    m_core->setValue(QStringLiteral("Key"), QStringLiteral("kept"));

    ConsumeOutputOperation operation;
    operation.setArguments(arguments);
    if (withCore)
        operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
    // Announced for this row alone, because an expected message that does not come fails the test.
    if (QByteArray(QTest::currentDataTag()) == "crash")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("crashed with exit code")));
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), error);
    QCOMPARE(operation.errorString(), message);
    QCOMPARE(m_core->value(QStringLiteral("Key")), QStringLiteral("kept"));
}

// Undo succeeds but leaves the stored output in the core.
void tst_ConsumeOutputOperation::undoKeepsTheValue()
{
    const QString program = script(QStringLiteral("undo"), "echo value");
    ConsumeOutputOperation operation;
    operation.setArguments({ QStringLiteral("UndoKey"), program });
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
    QVERIFY(operation.performOperation());
    QVERIFY(operation.undoOperation());
    QCOMPARE(m_core->value(QStringLiteral("UndoKey")), QStringLiteral("value\n"));
}

// Each try of a silent program that never ends is killed after ten seconds,
// and with it what the program started.
void tst_ConsumeOutputOperation::killStopsWhatTheProgramStarted()
{
    // Any value of CI other than exactly "true" skips the test.
    if (qEnvironmentVariable("CI") != QLatin1String("true"))
        QSKIP("Takes the three tries of ten seconds each; runs with CI=true.");
    // The script starts a sleep in the background, notes its process id and waits for it, printing
    // nothing. The 77 seconds outlast the three tries of about thirty seconds together, so a child
    // that is gone by then was killed and did not end by itself.
    const QString program = script(QStringLiteral("hangs"), "sleep 77 & echo $! >> \"$0.children\"; wait $!");
    QVERIFY(!program.isEmpty());
    ConsumeOutputOperation operation;
    operation.setArguments({ QStringLiteral("Hangs"), program });
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
    // One call covers one message, so the three kills need three calls. The fourth message comes
    // after the last try.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("process is still running, need to kill it")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("process is still running, need to kill it")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("process is still running, need to kill it")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot get any query output")));
    QVERIFY(operation.performOperation());
    const QList<qint64> children = TestSupport::processIdsIn(program + QLatin1String(".children"));
    // One process id per try; fewer would mean that a try was left out or never got to start its
    // child.
    QCOMPARE(children.count(), 3);
    for (const qint64 child : children)
        QVERIFY2(TestSupport::processEnds(child, 5000), "a child of the program still runs");
}

QTEST_GUILESS_MAIN(tst_ConsumeOutputOperation)
#include "tst_consumeoutputoperation.moc"

/*
 * Exercises the core's contact with the system: child processes, file search, environment,
 * registry and running programs. QtTest gives each test, and each row of a data-driven one, a new
 * core through init() and cleanup(), while the fixture's directory and the values written to the
 * registry or the process environment stay for the whole run. Tests therefore use names of their
 * own or write the same content again for each row. Child programs are plain Unix tools, started
 * directly or through /bin/sh, whose output and exit code are known in advance.
 */
#include "corefixture.h"
#include "packagemanagercore.h"
#include "registrysettings.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"
#include "scriptengine.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>

using Vireo::PackageManagerCore;

namespace {

// The two places where environmentVariable() is expected to look after the process environment,
// the user's key before the machine's.
const char userEnvironmentKey[] = "HKEY_CURRENT_USER\\Environment";
const char machineEnvironmentKey[] =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Builds the list that execute() returns for a program that ran: the output first, then the exit
// code. For example, outputAndCode("out", 3) stands for a program that printed out and exited with
// 3.
QList<QVariant> outputAndCode(const QString &output, int exitCode)
{
    return { output, exitCode };
}

// Counts how often the factory makes it.
class CountedOperation : public WrenUpdater::UpdateOperation
{
public:
    static int made;

    // Each construction counts, also one made through clone(), so the counter shows every instance
    // and not just those from the factory.
    CountedOperation() { ++made; }
    void backup() override {}
    bool performOperation() override { return true; }
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new CountedOperation; }
};

// The counter belongs to the class and is not reset between tests, so a second test that makes
// such operations would have to compare differences.
int CountedOperation::made = 0;

} // namespace

// What the core does for scripts outside its component lists: running
// programs, finding files, reading the environment and the registry, and
// ending processes.
class tst_CoreActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void execute_data();
    void execute();
    void executeFromScript();
    void executeProgramThatDoesNotStart();
    void executeEndsWhenTheRunIsCanceled_data();
    void executeEndsWhenTheRunIsCanceled();
    void executeDetached();

    void operationExists();
    void environmentVariable_data();
    void environmentVariable();
    void findPath_data();
    void findPath();
    void fileExists();
    void isFileExtensionRegistered();

    void processes();

private:
    // Returns the path of the started program, or a null string if the copy or the start failed;
    // the caller has to check it before using the process.
    QString startSleeper(QProcess *process);

    CoreFixture m_fixture;
    // Made by init() and destroyed by cleanup(), so values set in one row, such as Word or
    // WorkDir, cannot reach the next.
    std::unique_ptr<PackageManagerCore> m_core;
};

void tst_CoreActions::initTestCase()
{
    QVERIFY(m_fixture.isValid());
}

void tst_CoreActions::init()
{
    m_core.reset(m_fixture.newCore());
}

void tst_CoreActions::cleanup()
{
    m_core.reset();
}

void tst_CoreActions::execute_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("stdIn");
    QTest::addColumn<QList<QVariant>>("result");

    // The shell prints out without a newline and ends with 3, so a nonzero exit code still comes
    // back together with the output.
    QTest::newRow("exit code") << "/bin/sh" << QStringList{ "-c", "printf out; exit 3" } << QString()
                               << outputAndCode("out", 3);
    // The shell's printf turns the octal escapes into bytes: 303 274 is ü and 342 202 254 is € in
    // UTF-8. The core has to decode them as UTF-8.
    QTest::newRow("UTF-8 output") << "/bin/sh" << QStringList{ "-c", "printf 'gr\\303\\274n \\342\\202\\254'" }
                                  << QString() << outputAndCode(QStringLiteral("gr\u00fcn \u20ac"), 0);
    // The expected text has 12 characters, 6 before the zero and 5 after it. It is joined from
    // parts because a conversion from a plain C string would stop at the zero.
    QTest::newRow("zero byte kept") << "/bin/sh" << QStringList{ "-c", "printf 'before\\000after'" } << QString()
                                    << outputAndCode(QStringLiteral("before") + QChar(0) + QStringLiteral("after"), 0);
    // cat copies its input to its output, so the row checks both the encoding of the input and the
    // decoding of the output, line breaks included.
    QTest::newRow("standard input") << "/bin/cat" << QStringList() << QStringLiteral("gr\u00fcn\nzwei\n")
                                    << outputAndCode(QStringLiteral("gr\u00fcn\nzwei\n"), 0);
    QTest::newRow("empty standard input is closed") << "/bin/cat" << QStringList() << QStringLiteral("")
                                                    << outputAndCode(QString(), 0);
    // Without arguments cat runs until its input ends, so this row finishes only if the program
    // meets an end of input even when none was given.
    QTest::newRow("no standard input") << "/bin/cat" << QStringList() << QString() << outputAndCode(QString(), 0);
    // After -c the next argument becomes $0 and the one after it $1. With Word set to hello they
    // turn into hello and xhello, which shows that the program, a whole argument and a part of one
    // are all replaced.
    QTest::newRow("variables replaced") << "@Shell@" << QStringList{ "-c", "printf \"$0 $1\"", "@Word@", "x@Word@" }
                                        << QString() << outputAndCode(QStringLiteral("hello xhello"), 0);
    QTest::newRow("variables in standard input") << "/bin/cat" << QStringList() << QStringLiteral("@Word@ world")
                                                 << outputAndCode(QStringLiteral("hello world"), 0);
}

void tst_CoreActions::execute()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, stdIn);
    QFETCH(QList<QVariant>, result);

    m_core->setValue(QStringLiteral("Shell"), QStringLiteral("/bin/sh"));
    m_core->setValue(QStringLiteral("Word"), QStringLiteral("hello"));
    const QList<QVariant> actual = m_core->execute(program, arguments, stdIn);
    // QCOMPARE leaves the function on failure, so the accesses by index below are reached only
    // with two elements in the list.
    QCOMPARE(actual.size(), 2);
    QCOMPARE(actual.at(0).toString(), result.at(0).toString());
    QCOMPARE(actual.at(1).toInt(), result.at(1).toInt());
}

// Calls execute() through the script object with one, two and three arguments, which checks the
// shorter forms and the conversion of the result to a script array.
void tst_CoreActions::executeFromScript()
{
    Vireo::ScriptEngine *engine = new Vireo::ScriptEngine(m_core.get());
    // Joins the array length and the exit code into one string: two elements and exit code 0 give
    // 2:0.
    QCOMPARE(engine->evaluate(QStringLiteral("var r = installer.execute('/bin/true'); r.length + ':' + r[1]"))
                 .toString(), QStringLiteral("2:0"));
    QCOMPARE(engine->evaluate(QStringLiteral("installer.execute('/bin/sh', ['-c', 'printf \"$0\"', 'arg'])[0]"))
                 .toString(), QStringLiteral("arg"));
    QCOMPARE(engine->evaluate(QStringLiteral("installer.execute('/bin/cat', [], 'in')[0]")).toString(),
             QStringLiteral("in"));
    // A program that cannot start gives an empty array, so scripts can test the length before they
    // read the exit code.
    QCOMPARE(engine->evaluate(QStringLiteral("installer.execute('/nonexistent/program').length")).toInt32(), 0);
}

// An empty list means that nothing ran, as opposed to a silent program, which still gives two
// elements. The second call names a directory, which exists but cannot be executed, and passes
// input that has no reader.
void tst_CoreActions::executeProgramThatDoesNotStart()
{
    QCOMPARE(m_core->execute(m_fixture.filePath(QStringLiteral("missing-program"))), QList<QVariant>());
    QCOMPARE(m_core->execute(m_fixture.path(), QStringList(), QStringLiteral("input")), QList<QVariant>());
}

void tst_CoreActions::executeEndsWhenTheRunIsCanceled_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::newRow("interrupt") << true;
    QTest::newRow("cancel") << false;
}

// Both ways of ending a run have to stop a waiting execute(), give an empty list and leave the
// status at Canceled.
void tst_CoreActions::executeEndsWhenTheRunIsCanceled()
{
    QFETCH(bool, interrupt);

    // The timer belongs to the same thread as the wait, so it can fire only if execute() keeps
    // handling events. With the core as context object, the call is dropped should the core be
    // gone by then.
    QTimer::singleShot(200, m_core.get(), [this, interrupt] {
        if (interrupt)
            m_core->interrupt();
        else
            m_core->setCanceled();
    });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_core->execute(QStringLiteral("/bin/sleep"), QStringList{ "60" }), QList<QVariant>());
    // The program would sleep for 60 seconds. A limit of 30 leaves ample room for a slow machine
    // and still tells a stopped wait from one that ran its full time.
    QVERIFY2(timer.elapsed() < 30000, "the wait did not end with the run");
    QCOMPARE(m_core->status(), int(PackageManagerCore::Canceled));
}

void tst_CoreActions::executeDetached()
{
    // The child reports its working directory through this file, since a detached program returns
    // no output to the core.
    const QString written = m_fixture.filePath(QStringLiteral("detached.txt"));
    const QString workingDirectory = m_fixture.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(workingDirectory));
    m_core->setValue(QStringLiteral("WorkDir"), workingDirectory);

    // The name sh fills $0 and the file path $1, so the path needs no quoting in the shell text.
    // The working directory is given as a variable to check that it is replaced too.
    QVERIFY(m_core->executeDetached(QStringLiteral("/bin/sh"), QStringList{ "-c", "pwd > \"$1\"", "sh", written },
                                    QStringLiteral("@WorkDir@")));
    // The call returns without waiting for the program, so the file is polled. It is created empty
    // by the redirection before pwd writes, hence the check for its size and not for its
    // existence.
    QTRY_VERIFY(QFileInfo(written).size() > 0);
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // pwd ends its line with a newline, which trimmed() removes before the comparison.
    QCOMPARE(QString::fromLocal8Bit(file.readAll()).trimmed(), workingDirectory);

    QVERIFY(m_core->executeDetached(QStringLiteral("/bin/true")));
    QVERIFY(!m_core->executeDetached(m_fixture.filePath(QStringLiteral("missing-program"))));
}

void tst_CoreActions::operationExists()
{
    WrenUpdater::UpdateOperationFactory::instance().registerOperation<CountedOperation>(QStringLiteral("Counted"));
    QVERIFY(m_core->operationExists(QStringLiteral("Counted")));
    QVERIFY(m_core->operationExists(QStringLiteral("Counted")));
    // Registration and both lookups together may construct one instance, so the second lookup has
    // to manage without a new one.
    QCOMPARE(CountedOperation::made, 1);
    QVERIFY(!m_core->operationExists(QStringLiteral("NoSuchOperation")));
    // Operation names are case-sensitive.
    QVERIFY(!m_core->operationExists(QStringLiteral("counted")));
}

void tst_CoreActions::environmentVariable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    QTest::newRow("process environment") << "ORLO_TEST_PROCESS" << "from process";
    // This name is set in all three places with different texts, so the value returned shows which
    // place was asked first.
    QTest::newRow("process environment before the registry") << "ORLO_TEST_EVERYWHERE" << "from process";
    QTest::newRow("user registry") << "ORLO_TEST_USER" << "from user";
    QTest::newRow("user before machine") << "ORLO_TEST_USER_AND_MACHINE" << "from user";
    QTest::newRow("machine registry") << "ORLO_TEST_MACHINE" << "from machine";
    QTest::newRow("nowhere") << "ORLO_TEST_NOWHERE" << "";
}

void tst_CoreActions::environmentVariable()
{
    QFETCH(QString, name);
    QFETCH(QString, value);

    // Every row writes the full set again, so a row also works when it is run alone.
    qputenv("ORLO_TEST_PROCESS", "from process");
    qputenv("ORLO_TEST_EVERYWHERE", "from process");
    Platform::RegistrySettings user(QString::fromLatin1(userEnvironmentKey));
    user.setValue(QStringLiteral("ORLO_TEST_EVERYWHERE"), QStringLiteral("from user"));
    user.setValue(QStringLiteral("ORLO_TEST_USER"), QStringLiteral("from user"));
    user.setValue(QStringLiteral("ORLO_TEST_USER_AND_MACHINE"), QStringLiteral("from user"));
    Platform::RegistrySettings machine(QString::fromLatin1(machineEnvironmentKey));
    machine.setValue(QStringLiteral("ORLO_TEST_EVERYWHERE"), QStringLiteral("from machine"));
    machine.setValue(QStringLiteral("ORLO_TEST_USER_AND_MACHINE"), QStringLiteral("from machine"));
    machine.setValue(QStringLiteral("ORLO_TEST_MACHINE"), QStringLiteral("from machine"));

    QCOMPARE(m_core->environmentVariable(name), value);
    // A null name gives a null string and no error.
    QVERIFY(m_core->environmentVariable(QString()).isNull());
}

void tst_CoreActions::findPath_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("directories");
    QTest::addColumn<QString>("found");

    // The name tool has to be completed to tool.lib. The first directory holds a directory of that
    // name, which must be passed over for the file in the second.
    QTest::newRow("library in the second directory") << "findLibrary" << "tool" << QStringList{ "first", "second" }
                                                     << "second/tool.lib";
    QTest::newRow("a directory is no file") << "findPath" << "tool.lib" << QStringList{ "first" } << "";
    // The list order decides, not the alphabet: second comes first here, so its copy is found
    // although first has one as well.
    QTest::newRow("first directory wins") << "findPath" << "both.txt" << QStringList{ "second", "first" }
                                          << "second/both.txt";
    // A directory that does not exist is skipped without ending the search, and the pattern b*.txt
    // then matches both.txt in the next one.
    QTest::newRow("wildcards") << "findPath" << "b*.txt" << QStringList{ "missing", "first" } << "first/both.txt";
    QTest::newRow("hidden files") << "findPath" << ".hidden" << QStringList{ "second" } << "second/.hidden";
    QTest::newRow("no directories") << "findPath" << "both.txt" << QStringList() << "";
    QTest::newRow("library without directories") << "findLibrary" << "tool" << QStringList() << "";
    QTest::newRow("nowhere") << "findPath" << "none.txt" << QStringList{ "first", "second" } << "";
}

void tst_CoreActions::findPath()
{
    QFETCH(QString, function);
    QFETCH(QString, name);
    QFETCH(QStringList, directories);
    QFETCH(QString, found);

    const QDir root(m_fixture.filePath(QStringLiteral("find")));
    // Creates first and, inside it, a directory that carries a library's file name. mkpath() also
    // succeeds when the path is there already, which it is from the second row on.
    QVERIFY(root.mkpath(QStringLiteral("first/tool.lib")));
    QVERIFY(root.mkpath(QStringLiteral("second")));
    for (const char *file : { "first/both.txt", "second/both.txt", "second/tool.lib", "second/.hidden" }) {
        QFile touched(root.filePath(QLatin1String(file)));
        QVERIFY(touched.open(QIODevice::WriteOnly));
    }
    // The rows hold names relative to the search root; the functions get full paths, so the result
    // does not depend on the current directory.
    QStringList paths;
    for (const QString &directory : directories)
        paths.append(root.filePath(directory));

    const QString result = function == QLatin1String("findLibrary") ? PackageManagerCore::findLibrary(name, paths)
                                                                     : PackageManagerCore::findPath(name, paths);
    // A miss is expected as an empty string. It needs a case of its own because filePath() with an
    // empty name would give the root directory itself.
    QCOMPARE(result, found.isEmpty() ? QString() : root.filePath(found));
}

void tst_CoreActions::fileExists()
{
    const QString file = m_fixture.filePath(QStringLiteral("exists.txt"));
    QFile touched(file);
    QVERIFY(touched.open(QIODevice::WriteOnly));
    QVERIFY(m_core->fileExists(file));
    // A directory counts as existing too, unlike in findPath().
    QVERIFY(m_core->fileExists(m_fixture.path()));
    QVERIFY(!m_core->fileExists(m_fixture.filePath(QStringLiteral("missing.txt"))));
}

void tst_CoreActions::isFileExtensionRegistered()
{
    Platform::RegistrySettings classes(QStringLiteral("HKEY_CLASSES_ROOT"));
    // Only a default value under the dotted key makes an extension registered. The second key has
    // nothing but a named value and must not count.
    classes.setValue(QStringLiteral(".orlodoc/Default"), QStringLiteral("Orlo.Document"));
    classes.setValue(QStringLiteral(".orlonamed/Content Type"), QStringLiteral("text/plain"));

    QVERIFY(m_core->isFileExtensionRegistered(QStringLiteral("orlodoc")));
    QVERIFY(!m_core->isFileExtensionRegistered(QStringLiteral("orlonamed")));
    QVERIFY(!m_core->isFileExtensionRegistered(QStringLiteral("orlonone")));
    // Text that would lead out of the extension's own key has to give false.
    QVERIFY(!m_core->isFileExtensionRegistered(QStringLiteral("x/../../escape")));
}

// A copy of sleep under a name of its own, so that no other process on the
// machine matches it.
QString tst_CoreActions::startSleeper(QProcess *process)
{
    const QString path = m_fixture.filePath(QStringLiteral("orlo-sleeper.bin"));
    // The copy is made once and reused if it exists. QFile::copy() carries the permissions over,
    // so the new file can be executed.
    if (!QFile::exists(path) && !QFile::copy(QStringLiteral("/bin/sleep"), path))
        return QString();
    process->start(path, QStringList{ "60" });
    return process->waitForStarted() ? path : QString();
}

void tst_CoreActions::processes()
{
    // Should a check fail early, the destructor of QProcess kills the child, so no sleeper is left
    // behind.
    QProcess sleeper;
    const QString path = startSleeper(&sleeper);
    QVERIFY(!path.isEmpty());
    QTRY_VERIFY(m_core->isProcessRunning(path));

    // A process is found by full path, by file name in any case and by file name without its
    // extension. The last must match as a whole: orlo-sleep is only the beginning of orlo-sleeper
    // and finds nothing.
    QVERIFY(m_core->isProcessRunning(QStringLiteral("orlo-sleeper.bin")));
    QVERIFY(m_core->isProcessRunning(QStringLiteral("ORLO-Sleeper.BIN")));
    QVERIFY(m_core->isProcessRunning(QStringLiteral("orlo-sleeper")));
    QVERIFY(!m_core->isProcessRunning(QStringLiteral("orlo-sleep")));
    QVERIFY(!m_core->isProcessRunning(QString()));

    // Nothing matches: true, and the process goes on (the path compares case-sensitively).
    QVERIFY(m_core->killProcess(m_fixture.filePath(QStringLiteral("no-such-program"))));
    QVERIFY(m_core->killProcess(path.toUpper()));
    QCOMPARE(sleeper.state(), QProcess::Running);

    // Variables, backslashes and "." parts are normalised; a process that
    // quits when asked counts as ended.
    m_core->setValue(QStringLiteral("SleeperDir"), m_fixture.path());
    // With the variable replaced, the argument is the fixture's path followed by
    // \.\orlo-sleeper.bin, which has to come down to the same path that started the process.
    QVERIFY(m_core->killProcess(QStringLiteral("@SleeperDir@\\.\\orlo-sleeper.bin")));
    // waitForFinished() returns false for a process already known to have ended, so the state is
    // asked first.
    QVERIFY(sleeper.state() == QProcess::NotRunning || sleeper.waitForFinished(10000));
    QCOMPARE(sleeper.exitStatus(), QProcess::CrashExit); // ended by SIGTERM
    QVERIFY(!m_core->isProcessRunning(path));
}

QTEST_MAIN(tst_CoreActions)
#include "tst_coreactions.moc"

/*
 * Checks how ElevatedExecuteOperation runs programs for a step and for its undo: argument parsing,
 * exit codes, captured output, environment, canceling and detached starts. Tests that need the
 * output or a second thread go through runStep(), which runs a step on the main thread or on a
 * worker and returns its result, its output and whether it ended in time. One activated fixture
 * serves the whole run; init() goes back to local mode and then applies the mode of the row.
 * Cancel requests are sent from the main thread, by a callback that runStep() calls while the step
 * is under way.
 */
#include "elevatedexecuteoperation.h"
#include "elevationfixture.h"
#include "environmentoverrides.h"
#include "environmentvariableoperation.h"
#include "fsengineclienthandler.h"
#include "processgone.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using Vireo::ElevatedExecuteOperation;
using WrenUpdater::UpdateOperation;

namespace {

enum class Step { Perform, Undo };

// Runs one step of the operation on the main thread or on a thread of its
// own, as the engine does, and collects the output it reports.
struct StepRun
{
    // Stays false if the step does not come to its end.
    bool result = false;
    QString output;
    // Only a worker can run out of time. On the main thread runStep() gets control back once the
    // step has returned, so there it is set without a check.
    bool finishedInTime = false;
};

// The callback whileRunning acts in the middle of a step. With a worker it is called directly
// after the thread has started; on the main thread it is posted and depends on the operation
// processing events while it waits for the program.
StepRun runStep(ElevatedExecuteOperation *operation, Step step, bool onWorker,
    const std::function<void()> &whileRunning = {})
{
    StepRun run;
    // Lives in the calling thread, so text signaled by a worker is queued and appended here, and
    // run.output is written by one thread only. It is declared after run and therefore destroyed
    // first, which cuts the connection while run still exists.
    QObject receiver;
    QObject::connect(operation, &ElevatedExecuteOperation::outputTextChanged, &receiver,
        [&run](const QString &text) { run.output += text; });
    auto body = [operation, step] {
        return step == Step::Perform ? operation->performOperation() : operation->undoOperation();
    };
    if (!onWorker) {
        // The step keeps this thread busy until it returns, so a direct call would come before the
        // start or after the end. The zero timer fires in the event loop inside the step.
        if (whileRunning)
            QTimer::singleShot(0, &receiver, whileRunning);
        run.result = body();
        run.finishedInTime = true;
    } else {
        std::unique_ptr<QThread> thread(QThread::create([&run, body] { run.result = body(); }));
        thread->start();
        if (whileRunning)
            whileRunning();
        // qWaitFor() processes events while it polls, so queued output is delivered during the run
        // and not just at its end. The limit is 20 seconds.
        run.finishedInTime = QTest::qWaitFor([&] { return thread->isFinished(); }, 20000);
        if (!run.finishedInTime) {
            // The worker writes into the local run, so it is asked to stop and given another 20
            // seconds before the function returns.
            operation->cancelOperation();
            thread->wait(20000);
        }
    }
    // Output from a worker thread arrives queued.
    QCoreApplication::processEvents();
    return run;
}

} // namespace

class tst_ElevatedExecuteOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void emptyArgumentsAreInvalid();
    void runs_data();
    void runs();
    void commandLineNeverReachesAShell();
    void undoRunsTheUndoCommand();
    void environmentOverridesAddToTheProcessEnvironment_data();
    void environmentOverridesAddToTheProcessEnvironment();
    void cancelStopsTheProgram_data();
    void cancelStopsTheProgram();
    void cancelStopsWhatTheProgramStarted_data();
    void cancelStopsWhatTheProgramStarted();
    void detachedStartDoesNotWait();

private:
    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
    // A new folder for each row; it holds the marker and pid files and serves as a working
    // directory.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_ElevatedExecuteOperation::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.activate());
    FSEngineClientHandler::instance().setActive(false);
}

void tst_ElevatedExecuteOperation::cleanupTestCase()
{
    m_fixture.deactivate();
}

void tst_ElevatedExecuteOperation::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Tests without modes run locally.
    FSEngineClientHandler::instance().setActive(false);
    // Has to come after the reset above, which would otherwise undo the row's choice.
    QVERIFY(ElevationFixture::switchToRowMode());
}

void tst_ElevatedExecuteOperation::emptyArgumentsAreInvalid()
{
    ElevatedExecuteOperation operation;
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(),
        QStringLiteral("Invalid arguments in Execute: 0 arguments given, at least 1 expected."));
    // Without arguments there is no undo command either, and having nothing to run counts as a
    // successful undo, unlike the perform step.
    QVERIFY(operation.undoOperation());
}

// Sixty rows: fifteen cases, each local and elevated, on the main thread and on a worker. A case
// has one set of expectations, because the outcome must not depend on where the program is started
// from.
void tst_ElevatedExecuteOperation::runs_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<bool>("onWorker");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QVariant>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errorStart");

    struct Case
    {
        const char *name;
        QStringList arguments;
        bool success;
        // An invalid QVariant means that the exit code is not compared, as for a program that
        // cannot be started.
        QVariant exitCode;
        // Compared in full. The mark %1, here and in the arguments, stands for the test folder,
        // which is not known when the rows are made.
        QString output;
        // Only the beginning is compared, so a case can leave out the end of a message, such as
        // the reason for a failed start. Empty means that there must be no error text.
        QString errorStart;
    };
    const QString sh = QStringLiteral("/bin/sh");
    // A leading list in braces names the accepted exit codes; without one only 0 passes. The code
    // is checked before the crash: SIGSEGV is signal 11 and arrives as exit code 11, so without a
    // list the exit-code text wins, while with {11} the code passes and the crash is reported.
    // Codes have to fit a 32-bit int: 99999999999 is above 2147483647, and -2147483649 is one
    // below the minimum. One such number fails the step even if the list also holds the 0 the
    // program would return.
    const QList<Case> cases {
        { "output arrives", { sh, "-c", "printf hello" }, true, 0, "hello", "" },
        { "unexpected exit code", { sh, "-c", "exit 3" }, false, 3, "",
            "Execution failed(Unexpected exit code: 3): \"/bin/sh -c exit 3\"" },
        { "accepted exit code", { "{0,3}", sh, "-c", "exit 3" }, true, 3, "", "" },
        { "custom error message", { sh, "-c", "exit 2", "errormessage=Setup broke" }, false, 2, "",
            "Setup broke" },
        { "crash outside the list: exit-code text wins", { sh, "-c", "kill -SEGV $$" }, false, 11, "",
            "Execution failed(Unexpected exit code: 11)" },
        { "crash with an accepted code", { "{11}", sh, "-c", "kill -SEGV $$" }, false, 11, "",
            "Execution failed(Crash): \"/bin/sh -c kill -SEGV $$\"" },
        { "missing program", { "/nonexistent/program", "x" }, false, QVariant(), "",
            "Execution failed: Could not start: \"/nonexistent/program x\"(" },
        { "standard error stays apart", { sh, "-c", "printf out; printf err >&2" }, true, 0, "out", "" },
        { "merged output", { sh, "-c", "printf out; printf err >&2", "showStandardError" }, true, 0, "outerr", "" },
        { "working directory", { sh, "-c", "pwd", "WorkingDirectory=%1" }, true, 0, "%1\n", "" },
        { "single command line", { "/bin/echo one \"two words\"" }, true, 0, "one two words\n", "" },
        { "exit code out of range", { "{99999999999}", sh, "-c", "exit 0" }, false, QVariant(), "",
            "Execution failed: The exit codes {99999999999} hold a number out of range: \"/bin/sh -c exit 0\"" },
        { "one exit code of two out of range", { "{0,-2147483649}", sh, "-c", "exit 0" }, false, QVariant(), "",
            "Execution failed: The exit codes {0,-2147483649} hold a number out of range" },
        { "nothing to start", { "showStandardError" }, false, QVariant(), "", "Execution failed: No program" },
        { "perform part is empty", { "UNDOEXECUTE", sh }, false, QVariant(), "", "Execution failed: No program" },
    };
    for (const bool elevated : { false, true }) {
        for (const bool onWorker : { false, true }) {
            for (const Case &c : cases) {
                QTest::addRow("%s, %s: %s", elevated ? "elevated" : "local", onWorker ? "worker" : "main", c.name)
                    << elevated << onWorker << c.arguments << c.success << c.exitCode << c.output << c.errorStart;
            }
        }
    }
}

void tst_ElevatedExecuteOperation::runs()
{
    QFETCH(bool, onWorker);
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(QString, errorStart);
    // pwd may print the path with symbolic links resolved, and the temporary folder may lie behind
    // one. With the canonical path both sides agree.
    const QString folder = QFileInfo(m_dir->path()).canonicalFilePath();
    arguments.replaceInStrings(QStringLiteral("%1"), folder);
    output.replace(QStringLiteral("%1"), folder);

    ElevatedExecuteOperation operation;
    operation.setArguments(arguments);
    const StepRun run = runStep(&operation, Step::Perform, onWorker);
    QVERIFY(run.finishedInTime);
    // QTEST compares with the column of that name, so "success" needs no QFETCH.
    QTEST(run.result, "success");
    QCOMPARE(run.output, output);
    if (errorStart.isEmpty())
        QVERIFY2(operation.errorString().isEmpty(), qPrintable(operation.errorString()));
    else
        QVERIFY2(operation.errorString().startsWith(errorStart), qPrintable(operation.errorString()));
    QFETCH(QVariant, exitCode);
    if (exitCode.isValid())
        QCOMPARE(operation.value(QStringLiteral("ExitCode")), exitCode);
    // A step that has arguments but fails reports UserDefinedError, even if they name no program.
    // InvalidArguments is what the empty list gets, see emptyArgumentsAreInvalid().
    if (!run.result)
        QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
}

void tst_ElevatedExecuteOperation::commandLineNeverReachesAShell()
{
    const QString marker = m_dir->filePath(QStringLiteral("marker"));
    ElevatedExecuteOperation operation;
    // A single string is split into program and arguments by the operation itself. echo receives
    // "$HOME;touch" and the backquoted words as plain text and joins them with spaces, so the
    // output equals everything after /bin/echo. A shell would have expanded $HOME and run touch,
    // which would have made the marker.
    operation.setArguments({ QStringLiteral("/bin/echo $HOME;touch %1 `touch %1`").arg(marker) });
    const StepRun run = runStep(&operation, Step::Perform, true);
    QVERIFY(run.result);
    QCOMPARE(run.output, QStringLiteral("$HOME;touch %1 `touch %1`\n").arg(marker));
    QVERIFY(!QFileInfo::exists(marker));
}

void tst_ElevatedExecuteOperation::undoRunsTheUndoCommand()
{
    const QString sh = QStringLiteral("/bin/sh");
    ElevatedExecuteOperation operation;
    // The first UNDOEXECUTE divides the list, and the undo command after it has its own accepted
    // codes, 0 and 4. With sh -c, the words after the script become $0 and $1, so the script
    // prints the second UNDOEXECUTE and C before it ends with 4.
    operation.setArguments({ sh, QStringLiteral("-c"), QStringLiteral("printf done"), QStringLiteral("UNDOEXECUTE"),
        QStringLiteral("{0,4}"), sh, QStringLiteral("-c"), QStringLiteral("printf \"undone $0 $1\"; exit 4"),
        QStringLiteral("UNDOEXECUTE"), QStringLiteral("C") });
    StepRun run = runStep(&operation, Step::Perform, true);
    QVERIFY(run.result);
    QCOMPARE(run.output, QStringLiteral("done"));
    QCOMPARE(operation.value(QStringLiteral("ExitCode")).toInt(), 0);

    // The second separator is an argument of the undo command.
    run = runStep(&operation, Step::Undo, true);
    QVERIFY2(run.result, qPrintable(operation.errorString()));
    QCOMPARE(run.output, QStringLiteral("undone UNDOEXECUTE C"));
    // Both steps store their code under the same key, so the 0 of the perform step has been
    // replaced.
    QCOMPARE(operation.value(QStringLiteral("ExitCode")).toInt(), 4);

    // Here undo runs with no perform step before it. There is no list in braces, so 5 is not
    // accepted, and the message quotes the undo command without the perform part.
    ElevatedExecuteOperation failingUndo;
    failingUndo.setArguments({ sh, QStringLiteral("-c"), QStringLiteral("exit 0"), QStringLiteral("UNDOEXECUTE"),
        sh, QStringLiteral("-c"), QStringLiteral("exit 5") });
    QVERIFY(!runStep(&failingUndo, Step::Undo, false).result);
    QCOMPARE(failingUndo.errorString(),
        QStringLiteral("Execution failed(Unexpected exit code: 5): \"/bin/sh -c exit 5\""));
}

// These rows also serve cancelStopsTheProgram_data(), so a change here changes that test too.
void tst_ElevatedExecuteOperation::environmentOverridesAddToTheProcessEnvironment_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<bool>("onWorker");
    QTest::newRow("local, main") << false << false;
    QTest::newRow("local, worker") << false << true;
    QTest::newRow("elevated, main") << true << false;
    QTest::newRow("elevated, worker") << true << true;
}

void tst_ElevatedExecuteOperation::environmentOverridesAddToTheProcessEnvironment()
{
    QFETCH(bool, onWorker);
    // Set after the fixture was activated, so an elevated server already running does not have it.
    // If an elevated row prints it, the environment was taken from this process.
    qputenv("ORLO_TEST_INHERITED", "inherited");
    // The characters a variable name cannot hold become underscores: the row "local, main" gives
    // ORLO_TEST_OVERRIDE_local__main. A name for each row keeps one row's override out of the
    // next.
    const QString name = QStringLiteral("ORLO_TEST_OVERRIDE_%1").arg(QTest::currentDataTag()).replace(
        QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));

    // With "false" as the third argument the variable goes into the overrides of this process and
    // is not stored for later sessions.
    Vireo::EnvironmentVariableOperation setVariable;
    setVariable.setArguments({ name, QStringLiteral("from override"), QStringLiteral("false") });
    QVERIFY(setVariable.performOperation());

    ElevatedExecuteOperation operation;
    // The form ${NAME-unset} prints "unset" only for an undefined variable and nothing for an
    // empty one, whereas ${NAME:-unset} would treat both alike. The bars separate the three
    // fields.
    operation.setArguments({ QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("printf '%s|%s|%s' \"${%1-unset}\" \"$ORLO_TEST_INHERITED\" \"$PATH\"").arg(name) });
    StepRun run = runStep(&operation, Step::Perform, onWorker);
    QVERIFY2(run.result, qPrintable(operation.errorString()));
    QCOMPARE(run.output, QStringLiteral("from override|inherited|%1").arg(qEnvironmentVariable("PATH")));

    // Undone, a variable that was new is gone again, not defined as empty.
    // Without overrides the program inherits the environment of the side
    // that starts it, the elevated server's when elevated.
    QVERIFY(setVariable.undoOperation());
    run = runStep(&operation, Step::Perform, onWorker);
    QVERIFY(run.result);
    QFETCH(bool, elevated);
    // Of the three fields, this is the one that must come out the same in both modes.
    QCOMPARE(run.output.section(QLatin1Char('|'), 0, 0), QStringLiteral("unset"));
    if (!elevated)
        QCOMPARE(run.output, QStringLiteral("unset|inherited|%1").arg(qEnvironmentVariable("PATH")));
}

void tst_ElevatedExecuteOperation::cancelStopsTheProgram_data()
{
    environmentOverridesAddToTheProcessEnvironment_data();
}

void tst_ElevatedExecuteOperation::cancelStopsTheProgram()
{
    QFETCH(bool, onWorker);
    ElevatedExecuteOperation operation;
    // exec puts sleep in place of the shell, so there is a single process to stop. Left alone it
    // would run for 60 seconds.
    operation.setArguments({ QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("printf started; exec sleep 60") });
    bool sawOutput = false;
    connect(&operation, &ElevatedExecuteOperation::outputTextChanged, this, [&sawOutput] { sawOutput = true; });

    QElapsedTimer timer;
    timer.start();
    // The request comes from the main thread, as the engine's interruption does.
    const StepRun run = runStep(&operation, Step::Perform, onWorker, [&] {
        (void)QTest::qWaitFor([&] { return sawOutput; }, 10000);
        // Sent once output has arrived, so that it meets a running program and not one about to
        // start. If none comes within ten seconds it is sent all the same, and the check of
        // sawOutput below fails.
        operation.cancelOperation();
    });
    QVERIFY(run.finishedInTime);
    // Well below the 60 seconds of the sleep, so the program did not just run to its end, and
    // above the ten that the callback may wait.
    QVERIFY(timer.elapsed() < 15000);
    QVERIFY(sawOutput);
    QVERIFY(!run.result);
    QCOMPARE(operation.errorString(), QStringLiteral("Execution canceled: \"/bin/sh -c printf started; exec sleep 60\""));

    // A later run of the same object is not canceled by the old request.
    operation.setArguments({ QStringLiteral("/bin/true") });
    QVERIFY(runStep(&operation, Step::Perform, onWorker).result);
}

void tst_ElevatedExecuteOperation::cancelStopsWhatTheProgramStarted_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<bool>("onWorker");
    for (const bool elevated : { false, true }) {
        for (const bool onWorker : { false, true }) {
            QTest::addRow("%s, %s", elevated ? "elevated" : "local", onWorker ? "worker" : "main")
                << elevated << onWorker;
        }
    }
}

// A shell's child outlived the shell and ran on under PID 1.
void tst_ElevatedExecuteOperation::cancelStopsWhatTheProgramStarted()
{
    QFETCH(bool, onWorker);
    const QString pidFile = m_dir->filePath(QStringLiteral("children"));
    ElevatedExecuteOperation operation;
    // The shell starts sleep in the background and writes its process id to $0, which is pidFile.
    // It prints "started" only after that, so once the output is seen there is an id to check.
    operation.setArguments({ QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("sleep 77 & echo $! > \"$0\"; printf started; wait $!; echo x"), pidFile });
    bool sawOutput = false;
    connect(&operation, &ElevatedExecuteOperation::outputTextChanged, this, [&sawOutput] { sawOutput = true; });
    const StepRun run = runStep(&operation, Step::Perform, onWorker, [&] {
        (void)QTest::qWaitFor([&] { return sawOutput; }, 10000);
        operation.cancelOperation();
    });
    QVERIFY(run.finishedInTime);
    QVERIFY(!run.result);
    const QList<qint64> children = TestSupport::processIdsIn(pidFile);
    QCOMPARE(children.count(), 1);
    // The child may take a moment to go, hence the five seconds. Its own 77 seconds are far
    // longer, so it cannot have ended by itself.
    QVERIFY2(TestSupport::processEnds(children.first(), 5000), "the shell's child still runs");
}

void tst_ElevatedExecuteOperation::detachedStartDoesNotWait()
{
    const QString marker = m_dir->filePath(QStringLiteral("marker"));
    ElevatedExecuteOperation operation;
    // The closing & asks for a detached start. The script sleeps before it writes, and the marker
    // is its only trace.
    operation.setArguments({ QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("sleep 0.2; printf x > \"$0\""), marker, QStringLiteral("&") });
    QElapsedTimer timer;
    timer.start();
    QVERIFY(operation.performOperation());
    // The operation does not wait for the program to end, so it has no exit code to store.
    QVERIFY(!operation.hasValue(QStringLiteral("ExitCode")));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);

    // Detached or not, a program that cannot be started makes the step fail. The message quotes
    // the & along with the command.
    ElevatedExecuteOperation missing;
    missing.setArguments({ QStringLiteral("/nonexistent/program"), QStringLiteral("&") });
    QVERIFY(!missing.performOperation());
    QCOMPARE(missing.errorString(),
        QStringLiteral("Execution failed: Could not start detached: \"/nonexistent/program &\""));
}

QTEST_MAIN(tst_ElevatedExecuteOperation)

#include "tst_elevatedexecuteoperation.moc"

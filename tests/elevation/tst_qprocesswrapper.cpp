/*
 * Runs programs through QProcessWrapper and expects the same signals, output and exit codes
 * whether this process or the elevated server starts them. The fixture is activated once for the
 * whole class, and init() then selects the mode of the current row before a test body runs. Tests
 * without rows switch the mode themselves through FSEngineClientHandler::instance(), which is
 * state shared by the whole process. Test bodies that prepare or inspect files turn remote mode
 * off for that step and select the row's mode again if a program still has to run.
 */
#include "elevationfixture.h"
#include "fsengineclienthandler.h"
#include "qprocesswrapper.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

// The same process code, run locally and inside a real elevated server.
class tst_QProcessWrapper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void runsAProgram_data() { ElevationFixture::addModes(); }
    void runsAProgram();
    void missingProgramReportsAnError_data() { ElevationFixture::addModes(); }
    void missingProgramReportsAnError();
    void writesToTheProgram_data() { ElevationFixture::addModes(); }
    void writesToTheProgram();
    void environmentAndWorkingDirectory_data() { ElevationFixture::addModes(); }
    void environmentAndWorkingDirectory();
    void cancelEndsARunningProgram_data() { ElevationFixture::addModes(); }
    void cancelEndsARunningProgram();
    void cancelOfAProgramThatIsNotRunning();
    void startsDetached_data() { ElevationFixture::addModes(); }
    void startsDetached();
    void wrapperMadeBeforeElevationGoesRemote();
    void relativeProgramRunsInThisFolder_data() { ElevationFixture::addModes(); }
    void relativeProgramRunsInThisFolder();
    void relativeProgramIsFoundAsItIsHere_data();
    void relativeProgramIsFoundAsItIsHere();
    void largeOutputAndInput_data() { ElevationFixture::addModes(); }
    void largeOutputAndInput();
    void deadServerDuringARunStillFinishes();

private:
    // One fixture serves the whole class, so what a test does to the server lasts into the next
    // one. KEELSON_PATH has to be defined by the build as a string literal, because QStringLiteral
    // accepts nothing else.
    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
};

void tst_QProcessWrapper::initTestCase()
{
    // QSignalSpy keeps signal arguments as QVariants, which works only for types known to the
    // meta-type system. Without these two calls the later value<...>() checks would have nothing
    // to read.
    qRegisterMetaType<QProcess::ExitStatus>();
    qRegisterMetaType<QProcess::ProcessError>();
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.activate());
}

void tst_QProcessWrapper::cleanupTestCase()
{
    m_fixture.deactivate();
}

void tst_QProcessWrapper::init()
{
    // Qt Test calls this before each row as well as before each plain test, and a failed check
    // here keeps the test body from running in the wrong mode.
    QVERIFY(ElevationFixture::switchToRowMode());
}

void tst_QProcessWrapper::runsAProgram()
{
    QProcessWrapper process;
    QSignalSpy started(&process, &QProcessWrapper::started);
    // finished is overloaded, so the signature has to be spelled out for the compiler to pick a
    // signal.
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcessWrapper::finished));
    // After a sh -c script the next argument becomes $0, which this script never prints, so the
    // output stays exactly "out" and "err". Exit code 3 cannot be confused with a default of 0.
    process.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3"), QStringLiteral("ignored $1") });
    QVERIFY(process.waitForStarted(10000));
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(process.exitCode(), 3);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("out\n"));
    QCOMPARE(process.readAllStandardError(), QByteArray("err\n"));
    // State, exit code and output must be right as soon as waitForFinished() returns, but the
    // signals may need a turn of the event loop, hence the retrying compares. The counts also
    // catch a signal that is sent twice.
    QTRY_COMPARE(started.count(), 1);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toInt(), 3);
    QCOMPARE(finished.first().at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
}

void tst_QProcessWrapper::missingProgramReportsAnError()
{
    QProcessWrapper process;
    QSignalSpy errors(&process, &QProcessWrapper::error);
    QSignalSpy finished(&process, QOverload<int>::of(&QProcessWrapper::finished));
    process.start(QStringLiteral("/nonexistent/program"), QStringList());
    // A failed start has to end the wait with false and also arrive as an error signal; callers
    // may rely on either one.
    QVERIFY(!process.waitForStarted(10000));
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QCOMPARE(process.state(), QProcess::NotRunning);
    QVERIFY(!process.errorString().isEmpty());
    // What never started cannot finish: code that waits for finished() alone gets no signal in
    // this case.
    QCOMPARE(finished.count(), 0);
}

void tst_QProcessWrapper::writesToTheProgram()
{
    QProcessWrapper process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/cat"), QStringList());
    QVERIFY(process.waitForStarted(10000));
    // The text is 13 bytes long, and write() has to report them all as accepted.
    QCOMPARE(process.write("through stdin"), qint64(13));
    // cat reads until end of input. Without closing the channel it would go on waiting and
    // waitForFinished() would run into its ten seconds.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.readAll(), QByteArray("through stdin"));
}

void tst_QProcessWrapper::environmentAndWorkingDirectory()
{
    const QString folder = m_fixture.path(QStringLiteral("files"));
    QProcessWrapper process;
    process.setEnvironment({ QStringLiteral("ORLO_TEST_VALUE=seen"), QStringLiteral("PATH=/usr/bin:/bin") });
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("pwd; echo $ORLO_TEST_VALUE") });
    QVERIFY(process.waitForFinished(10000));
    // pwd gives the first line and the variable the second, so one compare covers both settings.
    // The environment passed above names no PWD, so the shell has to work out its folder itself.
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardOutput()), folder + QStringLiteral("\nseen\n"));
}

void tst_QProcessWrapper::cancelEndsARunningProgram()
{
    QProcessWrapper process;
    process.start(QStringLiteral("/bin/sleep"), { QStringLiteral("30") });
    QVERIFY(process.waitForStarted(10000));
    QCOMPARE(process.state(), QProcess::Running);
    QElapsedTimer timer;
    timer.start();
    process.cancel();
    // sleep would take 30 seconds, so returning in under 10 shows that cancel() ended the program
    // and did not wait for it. The state has to be NotRunning by the time cancel() returns, with
    // no event loop in between.
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(process.state(), QProcess::NotRunning);
}

void tst_QProcessWrapper::cancelOfAProgramThatIsNotRunning()
{
    FSEngineClientHandler::instance().setActive(false);
    QProcessWrapper process;
    QElapsedTimer timer;
    timer.start();
    process.cancel();
    // With nothing to stop, cancel() has to return at once and not sit out a timeout.
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(process.state(), QProcess::NotRunning);
}

void tst_QProcessWrapper::startsDetached()
{
    // The row's tag is part of the name, so the file written by one mode cannot satisfy the check
    // of the other.
    const QString marker = m_fixture.path(QStringLiteral("files/detached-%1").arg(QTest::currentDataTag()));
    qint64 pid = 0;
    // $$ is the shell's own process id, which is compared with the pid reported to the caller. The
    // marker travels as $1, after "sh" as $0, so its path needs no quoting inside the script.
    QVERIFY(QProcessWrapper::startDetached(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\""), QStringLiteral("sh"), marker },
        m_fixture.path(), &pid));
    QVERIFY(pid > 0);
    FSEngineClientHandler::instance().setActive(false);
    // The shell creates the file for the redirection before echo fills it, so existence alone is
    // not enough; the check waits for content too.
    QTRY_VERIFY(QFile::exists(marker) && QFileInfo(marker).size() > 0);
    QFile file(marker);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().trimmed().toLongLong(), pid);

    // 42 is a sentinel: a failed start has to return false and leave the caller's pid variable
    // alone.
    qint64 untouched = 42;
    QVERIFY(!QProcessWrapper::startDetached(QStringLiteral("/nonexistent/program"), QStringList(),
        m_fixture.path(), &untouched));
    QCOMPARE(untouched, qint64(42));
}

void tst_QProcessWrapper::wrapperMadeBeforeElevationGoesRemote()
{
    // The remote program is a child of the server, not of this process.
    auto parentOfChild = [](QProcessWrapper &process) {
        // $PPID is the process that started the shell, so the number printed tells which side ran
        // it.
        process.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("echo $PPID") });
        process.waitForFinished(10000);
        return process.readAllStandardOutput().trimmed().toLongLong();
    };
    FSEngineClientHandler::instance().setActive(false);
    // The same object is used before and after the switch. The side therefore has to be chosen at
    // start() and not once in the constructor.
    QProcessWrapper process;
    QCOMPARE(parentOfChild(process), QCoreApplication::applicationPid());
    FSEngineClientHandler::instance().setActive(true);
    const qint64 remoteParent = parentOfChild(process);
    // toLongLong() gives 0 for empty or unreadable output. Without this check, a remote run that
    // printed nothing would pass the next one as "a different parent".
    QVERIFY(remoteParent > 0);
    QVERIFY(remoteParent != QCoreApplication::applicationPid());
}


void tst_QProcessWrapper::relativeProgramRunsInThisFolder()
{
    const QString folder = m_fixture.path(QStringLiteral("files/programs"));
    // The script is prepared with remote mode off, and the row's mode comes back only once the
    // file is complete.
    FSEngineClientHandler::instance().setActive(false);
    QVERIFY(QDir().mkpath(folder));
    QFile script(folder + QStringLiteral("/where.sh"));
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\npwd\n");
    // Linux refuses to execute a file that is still open for writing, so the script has to be
    // closed before the run.
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // init() had already selected this mode, but the preparation above turned it off. Without a
    // second call the elevated row would run locally.
    QVERIFY(ElevationFixture::switchToRowMode());

    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder));
    QProcessWrapper process;
    QSignalSpy errors(&process, &QProcessWrapper::error);
    process.start(QStringLiteral("./where.sh"), QStringList());
    // The result is kept and checked later. A failing QVERIFY returns from the function at once,
    // and the current folder, which belongs to the whole process, would stay changed for the tests
    // that follow.
    const bool finished = process.waitForFinished(10000);
    QDir::setCurrent(previous);
    QVERIFY2(finished, qPrintable(process.errorString()));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput().trimmed(), QFile::encodeName(folder));
    QCOMPARE(errors.count(), 0);
}

// Two modes, started or detached, with or without a working directory: eight rows. expected is the
// name of the folder whose script has to run, so "local, detached, other folder" expects "other".
void tst_QProcessWrapper::relativeProgramIsFoundAsItIsHere_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<bool>("detached");
    QTest::addColumn<bool>("inOtherFolder");
    QTest::addColumn<QString>("expected");
    for (const bool elevated : { false, true }) {
        const char *mode = elevated ? "elevated" : "local";
        // In the folder it starts in: the working directory when one is
        // given, else this process's own.
        QTest::addRow("%s, started, other folder", mode) << elevated << false << true << QStringLiteral("other");
        QTest::addRow("%s, started, here", mode) << elevated << false << false << QStringLiteral("here");
        QTest::addRow("%s, detached, other folder", mode) << elevated << true << true << QStringLiteral("other");
        QTest::addRow("%s, detached, here", mode) << elevated << true << false << QStringLiteral("here");
    }
}

void tst_QProcessWrapper::relativeProgramIsFoundAsItIsHere()
{
    QFETCH(bool, detached);
    QFETCH(bool, inOtherFolder);
    QFETCH(QString, expected);
    const QString here = m_fixture.path(QStringLiteral("files/here"));
    const QString other = m_fixture.path(QStringLiteral("files/other"));
    // Row tags contain spaces, which are replaced here: "local, detached, here" gives
    // files/marker-local,_detached,_here.
    const QString marker = m_fixture.path(QStringLiteral("files/marker-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    FSEngineClientHandler::instance().setActive(false);
    for (const QString &folder : { here, other }) {
        QVERIFY(QDir().mkpath(folder));
        QFile script(folder + QStringLiteral("/rel.sh"));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Both folders hold a rel.sh, and each copy writes its own folder's name to the file given
        // as $1. The marker thus shows which of the two was found, not merely that one ran.
        script.write("#!/bin/sh\necho " + QFileInfo(folder).fileName().toLatin1() + " > \"$1\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // A marker left from before would end the wait below with old content.
    QFile::remove(marker);
    QVERIFY(ElevationFixture::switchToRowMode());

    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here));
    // Both variables outlive the branches so that the current folder can be restored before the
    // first check that may return. For detached rows reason stays empty.
    bool ran = false;
    QString reason;
    if (detached) {
        ran = inOtherFolder ? QProcessWrapper::startDetached(QStringLiteral("./rel.sh"), { marker }, other)
                            : QProcessWrapper::startDetached(QStringLiteral("./rel.sh"), { marker });
    } else {
        QProcessWrapper process;
        if (inOtherFolder)
            process.setWorkingDirectory(other);
        process.start(QStringLiteral("./rel.sh"), { marker });
        // A started program can be judged by its exit code. A detached one tells only that it was
        // launched, so its proof is the marker.
        ran = process.waitForFinished(10000) && process.exitCode() == 0;
        reason = process.errorString();
    }
    QDir::setCurrent(previous);
    QVERIFY2(ran, qPrintable(reason));
    FSEngineClientHandler::instance().setActive(false);
    // A detached script may still be running here. size() is 0 for a missing file as well as for
    // an empty one, and a new QFileInfo per try avoids a cached size.
    QTRY_VERIFY(QFileInfo(marker).size() > 0);
    QFile written(marker);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(written.readAll().trimmed()), expected);
}

void tst_QProcessWrapper::largeOutputAndInput()
{
    // 20,000,000 bytes are far more than a pipe holds, so neither direction works unless data is
    // moved along while the program runs.
    constexpr int size = 20 * 1000 * 1000;
    {
        QProcessWrapper process;
        process.start(QStringLiteral("/usr/bin/head"), { QStringLiteral("-c"), QString::number(size), QStringLiteral("/dev/zero") });
        // Nothing is read before the end. The wrapper has to collect output during this wait, or
        // head would block on a full pipe and never exit.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.readAllStandardOutput().size(), size);
    }
    {
        QProcessWrapper process;
        process.start(QStringLiteral("/usr/bin/wc"), { QStringLiteral("-c") });
        QVERIFY(process.waitForStarted(10000));
        // The whole block has to be accepted in one call, however slowly wc takes it. wc then
        // prints the number of bytes that really arrived.
        QCOMPARE(process.write(QByteArray(size, 'x')), qint64(size));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.readAllStandardOutput().trimmed(), QByteArray::number(size));
        QCOMPARE(process.exitCode(), 0);
    }
}

void tst_QProcessWrapper::deadServerDuringARunStillFinishes()
{
    QVERIFY(m_fixture.activate());
    FSEngineClientHandler::instance().setActive(true);
    QProcessWrapper process;
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcessWrapper::finished));
    QSignalSpy errors(&process, &QProcessWrapper::error);
    process.start(QStringLiteral("/bin/sleep"), { QStringLiteral("30") });
    QVERIFY(process.waitForStarted(10000));
    // sleep still has most of its 30 seconds left, so the end reported below must come from the
    // loss of the server and not from the program.
    m_fixture.killServer();
    // Whoever waits in an event loop for the end gets it.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // With the server gone no real exit code can be learned, so the run has to count as crashed
    // and not as a normal exit.
    QCOMPARE(finished.first().at(1).value<QProcess::ExitStatus>(), QProcess::CrashExit);
    // More than one error is accepted, but the first has to be Crashed.
    QVERIFY(errors.count() >= 1);
    QCOMPARE(errors.first().first().value<QProcess::ProcessError>(), QProcess::Crashed);
    FSEngineClientHandler::instance().setActive(false);
    // Brings a server up again, since the one started in initTestCase() was killed here.
    QVERIFY(m_fixture.activate());
}

QTEST_MAIN(tst_QProcessWrapper)
#include "tst_qprocesswrapper.moc"

/*
 * Tests listing the running processes with their executables and ending one of them, on real child
 * processes. A test starts a child, waits for its sign that it is ready, looks it up with
 * findProcess() and hands that entry to killProcess(). The result of killProcess() is true only
 * for the forced end; a process that ends politely and one that is refused both give false, so the
 * tests also look at the child itself.
 */
#include "helperprocess.h"
#include "processinfo.h"

#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class tst_ProcessInfo : public QObject
{
    Q_OBJECT

private slots:
    void listsProcessesWithTheirExecutables();
    void listsRemovedExecutableUnderItsPath();
    void politeEndIsNoForcedEnd();
    void forcedEndOfProcessIgnoringTerm();
    void zombieCountsAsEnded();
    void refusesGoneOrReplacedProcess();

private:
    static WrenUpdater::ProcessInfo findProcess(quint32 id);
};

// Takes a new list on each call. An id that is not listed gives a default ProcessInfo, which
// zombieCountsAsEnded() recognises by its id of 0.
WrenUpdater::ProcessInfo tst_ProcessInfo::findProcess(quint32 id)
{
    const QList<WrenUpdater::ProcessInfo> processes = WrenUpdater::runningProcesses();
    for (const WrenUpdater::ProcessInfo &process : processes) {
        if (process.id == id)
            return process;
    }
    return WrenUpdater::ProcessInfo();
}

void tst_ProcessInfo::listsProcessesWithTheirExecutables()
{
    HelperProcess helper;
    QCOMPARE(helper.start({ QStringLiteral("wait") }), QStringLiteral("ready"));

    QCOMPARE(findProcess(quint32(QCoreApplication::applicationPid())).name, QCoreApplication::applicationFilePath());
    QCOMPARE(findProcess(helper.processId()).name, QFileInfo(helper.program()).canonicalFilePath());

    // The list agrees with what ps sees a moment later: every listed process
    // is one that ps shows, unless it has ended meanwhile.
    const QList<WrenUpdater::ProcessInfo> listed = WrenUpdater::runningProcesses();
    QProcess ps;
    // The empty title after "pid=" suppresses the header line, leaving nothing but ids.
    ps.start(QStringLiteral("ps"), { QStringLiteral("-e"), QStringLiteral("-o"), QStringLiteral("pid=") });
    QVERIFY(ps.waitForFinished());
    QSet<quint32> psIds;
    const QList<QByteArray> lines = ps.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            psIds.insert(line.trimmed().toUInt());
    }
    QVERIFY(psIds.contains(helper.processId()));
    for (const WrenUpdater::ProcessInfo &process : listed) {
        if (!psIds.contains(process.id))
            QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(process.id)), qPrintable(process.name));
    }
}

void tst_ProcessInfo::listsRemovedExecutableUnderItsPath()
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("removed helper"));
    QVERIFY(QFile::copy(QString::fromLocal8Bit(ORLO_PROCESS_HELPER_PATH), copy));
    HelperProcess helper(copy);
    QCOMPARE(helper.start({ QStringLiteral("wait") }), QStringLiteral("ready"));
    // Linux appends " (deleted)" to the /proc exe link of a running program whose file is gone;
    // the expected name has no such suffix.
    QVERIFY(QFile::remove(copy));

    // A removed file has no canonical path, so the folder is resolved and the name appended.
    QCOMPARE(findProcess(helper.processId()).name, QFileInfo(folder.path()).canonicalFilePath()
        + QStringLiteral("/removed helper"));
}

void tst_ProcessInfo::politeEndIsNoForcedEnd()
{
    HelperProcess helper;
    QCOMPARE(helper.start({ QStringLiteral("wait") }), QStringLiteral("ready"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!WrenUpdater::killProcess(findProcess(helper.processId()), 20000));
    // Half the allowed time: killProcess() must return once the process has ended, not sit out the
    // 20 seconds.
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(helper.process().waitForFinished());
    // QProcess reports an end by signal as CrashExit, for SIGTERM and SIGKILL alike, so only the
    // result above tells the two apart.
    QCOMPARE(helper.process().exitStatus(), QProcess::CrashExit);
}

void tst_ProcessInfo::forcedEndOfProcessIgnoringTerm()
{
    HelperProcess helper;
    QCOMPARE(helper.start({ QStringLiteral("ignore-term") }), QStringLiteral("ready"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(WrenUpdater::killProcess(findProcess(helper.processId()), 300));
    // The process must get its full 300 ms before force is used.
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(helper.process().waitForFinished());
    QCOMPARE(helper.process().exitStatus(), QProcess::CrashExit);
}

void tst_ProcessInfo::zombieCountsAsEnded()
{
    // A child of ours that nobody reaps stays a zombie after SIGTERM. It drops
    // the test framework's signal handlers first and says when it has.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGTERM, SIG_DFL);
        const char done = 1;
        // _exit() skips the exit handlers that the forked copy inherited from the test.
        if (::write(ready[1], &done, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    QVERIFY(child > 0);
    char done = 0;
    // Blocks until the child's byte arrives, so SIGTERM cannot reach it while the old handlers are
    // in place.
    QCOMPARE(::read(ready[0], &done, 1), ssize_t(1));
    ::close(ready[0]);
    ::close(ready[1]);
    const WrenUpdater::ProcessInfo process = findProcess(quint32(child));
    QVERIFY(process.id != 0);

    QElapsedTimer clock;
    clock.start();
    // The zombie keeps its id until waitpid() below, so waiting for the id to vanish would use up
    // the whole timeout.
    QVERIFY(!WrenUpdater::killProcess(process, 20000));
    QVERIFY(clock.elapsed() < 10000);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGTERM);
}

void tst_ProcessInfo::refusesGoneOrReplacedProcess()
{
    HelperProcess helper;
    QCOMPARE(helper.start({ QStringLiteral("wait") }), QStringLiteral("ready"));
    WrenUpdater::ProcessInfo stale = findProcess(helper.processId());
    // A right id with a wrong name stands for an id that the system has given to another program.
    stale.name = QStringLiteral("/usr/bin/some-other-program");
    QVERIFY(!WrenUpdater::killProcess(stale, 100));
    // Running out of time is the wanted outcome: the helper is still alive.
    QVERIFY(!helper.process().waitForFinished(200));

    const WrenUpdater::ProcessInfo gone = findProcess(helper.processId());
    helper.killHard();
    QVERIFY(!WrenUpdater::killProcess(gone, 100));
}

QTEST_GUILESS_MAIN(tst_ProcessInfo)
#include "tst_processinfo.moc"

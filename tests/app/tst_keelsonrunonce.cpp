#include "isolatedhome.h"

#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

// keelson's run-once rules between real copies of one executable: the update
// check and the self-update leave the work to a copy that runs, a GUI start
// quits beside a copy that holds the lock and waits for one that is ending.
class tst_KeelsonRunOnce : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void aloneEveryModeRuns();
    void besideARunningCopy_data();
    void besideARunningCopy();
    void guiStartQuitsBesideHolderAndWaitsForEndingCopy();
    void otherUsersCopyIsNoCopy();

private:
    using Result = IsolatedHome::Result;
    Result run(const QStringList &arguments) const;
    // A copy that exists as a process of our keelson but does nothing: stopped
    // by the kernel at its start, as a debugger would hold it. Run as the
    // given user when one is named (only root can).
    bool startHeldCopy(const passwd *user = nullptr);
    void endHeldCopy();
    QString lockFile() const;

    QTemporaryDir m_home;
    QString m_keelson;
    pid_t m_heldCopy = -1;
};

void tst_KeelsonRunOnce::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(IsolatedHome::create(m_home.path()));
    m_keelson = IsolatedHome::privateCopy(QStringLiteral(KEELSON_PATH), m_home.filePath(QStringLiteral("bin")));
    QVERIFY(!m_keelson.isEmpty());
}

void tst_KeelsonRunOnce::cleanup()
{
    endHeldCopy();
}

tst_KeelsonRunOnce::Result tst_KeelsonRunOnce::run(const QStringList &arguments) const
{
    return IsolatedHome::run(m_keelson, arguments, m_home.path());
}

bool tst_KeelsonRunOnce::startHeldCopy(const passwd *user)
{
    QByteArray program = QFile::encodeName(m_keelson);
    QByteArray harmless("--version");
    char *argv[] = { program.data(), harmless.data(), nullptr };
    m_heldCopy = ::fork();
    if (m_heldCopy == 0) {
        if (user && (::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0))
            ::_exit(126);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    return m_heldCopy > 0 && ::waitpid(m_heldCopy, &status, 0) == m_heldCopy && WIFSTOPPED(status);
}

void tst_KeelsonRunOnce::endHeldCopy()
{
    if (m_heldCopy <= 0)
        return;
    ::kill(m_heldCopy, SIGKILL);
    ::waitpid(m_heldCopy, nullptr, 0);
    m_heldCopy = -1;
}

QString tst_KeelsonRunOnce::lockFile() const
{
    QDirIterator it(m_home.filePath(QStringLiteral("runtime")), { QStringLiteral("lockmyApp1234865.lock") },
        QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

void tst_KeelsonRunOnce::aloneEveryModeRuns()
{
    // Without binary content or a new base each of them fails, and says why;
    // the update check could not be made.
    Result result = run({ QStringLiteral("--checkupdates") });
    QCOMPARE(result.exitCode, 2);
    QVERIFY(!result.standardError.isEmpty());
    result = run({ QStringLiteral("--update-keelson"), QStringLiteral("new") });
    QCOMPARE(result.exitCode, 1);
    QVERIFY(!result.standardError.isEmpty());
    QVERIFY(lockFile().isEmpty());
}

void tst_KeelsonRunOnce::besideARunningCopy_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("reason"); // empty: no word of the other copy

    // Leaving the work to the other copy did nothing: a calling script learns
    // it from the exit code (the update check's "could not check") and why.
    QTest::newRow("update check leaves it to the copy")
        << QStringList{ "--checkupdates" } << 2 << QByteArray("is already running: the update check was not made.");
    QTest::newRow("self-update leaves it to the copy")
        << QStringList{ "--update-keelson", "new" } << 1
        << QByteArray("is already running: the maintenance tool was not replaced.");
    QTest::newRow("the runner makes no test") << QStringList{ "--runoperation", "Copy" } << 1 << QByteArray();
}

void tst_KeelsonRunOnce::besideARunningCopy()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, reason);
    QVERIFY(startHeldCopy());
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(!result.standardError.isEmpty());
    if (reason.isEmpty())
        QVERIFY2(!result.standardError.contains("Another copy"), result.standardError.constData());
    else
        QVERIFY2(result.standardError.contains("Another copy of " + QFile::encodeName(m_keelson) + ' ' + reason),
                 result.standardError.constData());
}

void tst_KeelsonRunOnce::guiStartQuitsBesideHolderAndWaitsForEndingCopy()
{
    QVERIFY(startHeldCopy());
    // The copy without the lock is taken for one that is ending: this start
    // takes the lock and waits for it.
    QProcess waiting;
    IsolatedHome::apply(waiting, m_home.path());
    waiting.start(m_keelson, QStringList());
    QVERIFY(waiting.waitForStarted());
    QTRY_VERIFY(!lockFile().isEmpty());
    QFile lock(lockFile());
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(lock.readAll(), QByteArray::number(waiting.processId()));
    QCOMPARE(waiting.state(), QProcess::Running);

    // Beside a copy that holds the lock a GUI start quits at once, having
    // done nothing, and says why.
    const Result second = run(QStringList());
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.standardError.contains("Another copy of " + QFile::encodeName(m_keelson)
                                           + " is already running; this one quits without doing anything."),
             second.standardError.constData());

    // Once the other copy is gone the start goes on (and fails for want of binary content).
    endHeldCopy();
    QVERIFY(waiting.waitForFinished(10000));
    QCOMPARE(waiting.exitCode(), 1);
    const QByteArray waited = waiting.readAllStandardError();
    QVERIFY2(waited.startsWith("Waiting for another copy of " + QFile::encodeName(m_keelson) + " to end..."),
             waited.constData());
    QVERIFY2(waited.count('\n') >= 2, waited.constData()); // and then why the start failed
    QVERIFY(lockFile().isEmpty());
}

// Another user's copy works on that user's files: it never holds this one up.
void tst_KeelsonRunOnce::otherUsersCopyIsNoCopy()
{
    if (::geteuid() != 0)
        QSKIP("Only root can start a copy as another user.");
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        QSKIP("There is no user \"nobody\".");
    // The other user must be able to reach the executable.
    const QStringList folders{ m_home.path(), m_home.filePath(QStringLiteral("bin")) };
    for (const QString &folder : folders)
        QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther | QFile::ReadOther));
    const bool held = startHeldCopy(nobody);
    for (const QString &folder : folders)
        QFile::setPermissions(folder, QFile::permissions(folder) & ~(QFile::ExeOther | QFile::ReadOther));
    QVERIFY(held);

    const Result result = run({ QStringLiteral("--checkupdates") });
    QVERIFY2(!result.standardError.contains("Another copy"), result.standardError.constData());
    QCOMPARE(result.exitCode, 2); // alone, it fails for want of binary content
}

QTEST_GUILESS_MAIN(tst_KeelsonRunOnce)
#include "tst_keelsonrunonce.moc"

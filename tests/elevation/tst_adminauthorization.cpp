/*
 * Tests how a launcher is chosen, how its command line is built and how the program is started
 * through it. The choice is steered by the environment variable ORLO_ELEVATION_LAUNCHER, which
 * belongs to the whole process, so tests set it before they call execute(). Scripts in temporary
 * folders and paths that do not exist take the place of real launchers; sudo and pkexec appear
 * only as names to compare.
 */
#include "adminauthorization.h"
#include "detachedstart.h"
#include "systemerror.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

class tst_AdminAuthorization : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void hasAdminRightsIsTheEffectiveUser();
    void authorizeAlwaysSucceeds();
    void launcherChoice_data();
    void launcherChoice();
    void launcherArguments_data();
    void launcherArguments();
    void executeHandsTheArgumentsToADirectChild();
    void executeWithoutLauncherStartsTheProgram();
    void executeFailsForAMissingLauncher();
    void startDetachedHiddenFailure();
    void errorString();
};

// Qt Test calls this after each test function and data row, so a launcher set by one does not
// reach the next, even if it failed halfway.
void tst_AdminAuthorization::cleanup()
{
    qputenv("ORLO_ELEVATION_LAUNCHER", "none");
}

void tst_AdminAuthorization::hasAdminRightsIsTheEffectiveUser()
{
    // Compared with the effective user instead of a fixed value, so the test passes for root and
    // for ordinary users.
    QCOMPARE(AdminAuthorization::hasAdminRights(), ::geteuid() == 0);
}

void tst_AdminAuthorization::authorizeAlwaysSucceeds()
{
    AdminAuthorization authorization;
    QVERIFY(!authorization.isAuthorized());
    QVERIFY(!authorization.property("authorized").toBool());
    QSignalSpy spy(&authorization, &AdminAuthorization::authorized);
    QVERIFY(authorization.authorize());
    QVERIFY(authorization.authorize());
    // The signal comes with each call, also when authorization is already held: two calls, two
    // signals.
    QCOMPARE(spy.count(), 2);
    QVERIFY(authorization.property("authorized").toBool());
    QVERIFY(authorization.parent() == nullptr);
}

void tst_AdminAuthorization::launcherChoice_data()
{
    QTest::addColumn<QByteArray>("configured");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QString>("expected");

    // The configured value wins even though a display is set.
    QTest::newRow("configured none") << QByteArray("none") << QByteArray(":0") << "none";
    QTest::newRow("configured program") << QByteArray("/usr/local/bin/doas") << QByteArray() << "/usr/local/bin/doas";
    // An empty configured value counts as no choice, and without a display the result is sudo.
    QTest::newRow("no session") << QByteArray() << QByteArray() << "sudo";
}

void tst_AdminAuthorization::launcherChoice()
{
    QFETCH(QByteArray, configured);
    QFETCH(QByteArray, display);
    QFETCH(QString, expected);
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    const QByteArray oldWayland = qgetenv("WAYLAND_DISPLAY");
    qputenv("ORLO_ELEVATION_LAUNCHER", configured);
    qputenv("DISPLAY", display);
    // A Wayland session on the test machine would otherwise affect the "no session" row.
    qunsetenv("WAYLAND_DISPLAY");
    const QString launcher = AdminAuthorization::launcherProgram();
    // The environment is written back before the comparison, because a failing QCOMPARE returns
    // from the function at once.
    qputenv("DISPLAY", oldDisplay);
    qputenv("WAYLAND_DISPLAY", oldWayland);
    QCOMPARE(launcher, expected);
}

void tst_AdminAuthorization::launcherArguments_data()
{
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<QStringList>("expected");

    const QStringList arguments { "--startserver", "30001", "/tmp/a b/key" };
    QTest::newRow("none") << "none" << arguments;
    // With -n sudo fails instead of prompting for a password.
    QTest::newRow("sudo") << "sudo" << (QStringList { "-n", "/opt/keelson" } + arguments);
    QTest::newRow("pkexec") << "pkexec" << (QStringList { "/opt/keelson" } + arguments);
    QTest::newRow("other") << "/usr/bin/doas" << (QStringList { "/opt/keelson" } + arguments);
}

void tst_AdminAuthorization::launcherArguments()
{
    QFETCH(QString, launcher);
    QFETCH(QStringList, expected);
    QCOMPARE(AdminAuthorization::launcherArguments(launcher, QStringLiteral("/opt/keelson"),
                 { "--startserver", "30001", "/tmp/a b/key" }),
        expected);
}

void tst_AdminAuthorization::executeHandsTheArgumentsToADirectChild()
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("record"));
    const QString launcher = dir.filePath(QStringLiteral("launcher"));
    QFile script(launcher);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes its parent's process ID, then one argument per line. It renames the
    // finished file at the end, so once the record exists it is complete.
    script.write("#!/bin/sh\necho \"$PPID\" > \"$ORLO_TEST_RECORD.tmp\"\nfor a; do echo \"$a\" >> \"$ORLO_TEST_RECORD.tmp\"; done\n"
                 "mv \"$ORLO_TEST_RECORD.tmp\" \"$ORLO_TEST_RECORD\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ORLO_ELEVATION_LAUNCHER", QFile::encodeName(launcher));
    qputenv("ORLO_TEST_RECORD", QFile::encodeName(record));

    AdminAuthorization authorization;
    // The last argument would create /tmp/orlo-injected if a shell evaluated it on the way; it
    // must arrive as plain text.
    const QStringList arguments { "--startserver", "30001", "two words", "$(touch /tmp/orlo-injected); `id`" };
    QVERIFY(authorization.execute(nullptr, QStringLiteral("/opt/keelson"), arguments));
    QVERIFY(AdminAuthorization::launcherProcess());
    QTRY_VERIFY(QFile::exists(record));
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The script's parent is this process, so nothing stands between the two.
    QCOMPARE(lines.value(0), QString::number(QCoreApplication::applicationPid()));
    QCOMPARE(lines.mid(1), QStringList { "/opt/keelson" } + arguments);
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/orlo-injected")));
    // The record appears before the shell has exited, so the end needs its own wait.
    QTRY_COMPARE(AdminAuthorization::launcherProcess()->state(), QProcess::NotRunning);
}

void tst_AdminAuthorization::executeWithoutLauncherStartsTheProgram()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    qputenv("ORLO_ELEVATION_LAUNCHER", "none");
    AdminAuthorization authorization;
    // After -c and the command text, sh takes the next argument as $0, here the marker's path.
    QVERIFY(authorization.execute(nullptr, QStringLiteral("/bin/sh"), { "-c", "touch \"$0\"", marker }));
    QTRY_VERIFY(QFile::exists(marker));
}

void tst_AdminAuthorization::executeFailsForAMissingLauncher()
{
    qputenv("ORLO_ELEVATION_LAUNCHER", "/nonexistent/launcher");
    AdminAuthorization authorization;
    // Must be registered before the call; Qt Test also fails the test if no such warning arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\"Error while starting elevated process: /opt/keelson, Error: ")));
    QVERIFY(!authorization.execute(nullptr, QStringLiteral("/opt/keelson"), { "--startserver" }));
}

void tst_AdminAuthorization::startDetachedHiddenFailure()
{
    // An arbitrary value that shows a failed start leaves the caller's variable untouched.
    qint64 pid = 4711;
    QVERIFY(!Vireo::startDetachedHidden(QStringLiteral("/nonexistent/program"), {}, QString(), &pid));
    QCOMPARE(pid, qint64(4711));
}

void tst_AdminAuthorization::errorString()
{
    // The error number follows the text as eight hexadecimal digits: ENOENT is 2, and EACCES is
    // 13, hence 0000000d.
    QCOMPARE(Platform::windowsErrorString(ENOENT), QStringLiteral("No such file or directory (0x00000002)"));
    QVERIFY(Platform::windowsErrorString(EACCES).endsWith(QLatin1String(" (0x0000000d)")));
}

QTEST_GUILESS_MAIN(tst_AdminAuthorization)
#include "tst_adminauthorization.moc"

/*
 * Tests the handler that decides which names go to the elevated server and that starts, watches
 * and stops this server. Launchers that fail, servers that are killed and programs that occupy a
 * port are staged with small scripts, environment variables and the fixture. The tests then look
 * at the handler's state, at the command line it reports and at what files, settings and processes
 * answer. Handler, environment and automatic box answers are shared by the process, and several
 * tests start from the state the one before has left. Order therefore matters: most tests first
 * activate or deactivate the fixture to reach a known state.
 */
#include "elevationfixture.h"
#include "fsengineclient.h"
#include "elevatedserver.h"
#include "fsengineclienthandler.h"
#include "handshake.h"
#include "messageboxhandler.h"
#include "qprocesswrapper.h"
#include "qsettingswrapper.h"
#include "asuserfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

using Vireo::MessageBoxHandler;

// The elevation client: which names go to the server, starting and stopping
// it, and what callers see when it is absent or dies.
class tst_FSEngineClientHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // The slots run in this order. The tests up to activatingTwiceStartsNothing use the server
    // started by initTestCase; failingLauncherIsAnError stops it, and the ones after it begin
    // without elevation. A test moved elsewhere may need its own activate() or deactivate().
    void routing_data();
    void routing();
    void activatingTwiceStartsNothing();
    void failingLauncherIsAnError();
    void boxShowsTheCommandLineButNeverTheKey();
    void serverStartedByHandAfterOk();
    void noCommandNoElevation();
    void keepAliveHoldsAnIdleServer();
    void deadServerIsReportedNotAwaited();
    void deadServerNeverHangsIniSettings();
    void reactivationAfterTheServerDiedStartsANewOne();
    void silentProgramOnTheServersPortIsWaitedForOnce();
    void portComesOnlyThroughThePortFile();
    void serverThatCannotListenIsStartedAgain();
    void writesAsRootThroughSudo();
    void setupPicksThisProgramAndLeavesThePortToTheSystem();

private:
    // Static because qInstallMessageHandler takes a plain function, which has no object to store
    // into. While collectLog is installed, messages are gathered here and not printed.
    static QStringList s_log;
    static void collectLog(QtMsgType, const QMessageLogContext &, const QString &text) { s_log << text; }

    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
};

QStringList tst_FSEngineClientHandler::s_log;

void tst_FSEngineClientHandler::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.activate());
}

void tst_FSEngineClientHandler::cleanupTestCase()
{
    m_fixture.deactivate();
}

void tst_FSEngineClientHandler::routing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("forwarded");

    const QString files = m_fixture.path(QStringLiteral("files"));
    const QString registry = m_fixture.path(QStringLiteral("registry"));
    // Names in the ordinary file tree are forwarded. The rows with false stay with this process:
    // empty names, names with a scheme, and what lies in the fixture's registry and runtime
    // folders.
    QTest::newRow("absolute") << files + QStringLiteral("/a.txt") << true;
    QTest::newRow("relative") << QStringLiteral("relative.txt") << true;
    QTest::newRow("empty") << QString() << false;
    // Resources are compiled into this program, so a server could not read them for it.
    QTest::newRow("resource") << QStringLiteral(":/config/config.xml") << false;
    QTest::newRow("installer url") << QStringLiteral("installer://component/1.0data.7z") << false;
    // Cleaning a path merges the two slashes after the scheme into one. The name has to be
    // recognised in this form as well.
    QTest::newRow("installer cleaned") << QStringLiteral("installer:/component/1.0data.7z") << false;
    QTest::newRow("lowercase scheme") << QStringLiteral("http://example.com/file") << false;
    // Only the lower-case scheme is taken for a URL. In capitals the same text counts as a
    // relative file name and is forwarded.
    QTest::newRow("uppercase scheme") << QStringLiteral("HTTP://example.com/file") << true;
    QTest::newRow("registry hive") << registry + QStringLiteral("/HKEY_CURRENT_USER.json") << false;
    QTest::newRow("registry folder") << registry << false;
    // Becomes registry/x once ".." is resolved. Comparing the text as given would miss that it
    // lies in the registry folder.
    QTest::newRow("registry uncleaned") << files + QStringLiteral("/../registry/x") << false;
    // The name starts with the same characters as the registry folder but is a different folder,
    // registry2. The comparison therefore has to end at a path separator.
    QTest::newRow("registry lookalike") << registry + QStringLiteral("2/x") << true;
    QTest::newRow("runtime folder") << m_fixture.path(QStringLiteral("runtime/lock")) << false;
}

void tst_FSEngineClientHandler::routing()
{
    QFETCH(QString, name);
    QFETCH(bool, forwarded);

    // A null result means that the handler leaves the name alone, and Qt then uses its own engine.
    // Otherwise the engine belongs to the caller.
    const std::unique_ptr<QAbstractFileEngine> engine(FSEngineClientHandler::instance().create(name));
    QCOMPARE(bool(engine), forwarded);
    // A forwarded name is made absolute in this process, so for the relative row the engine's name
    // differs from the text that was passed in.
    if (engine)
        QCOMPARE(engine->fileName(QAbstractFileEngine::DefaultName), FSEngineClient::absoluteName(name));
}

void tst_FSEngineClientHandler::activatingTwiceStartsNothing()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    // The command line is compared before and after as the sign that the second activation has not
    // prepared another start.
    const QString commandLine = handler.serverCommandLine();
    QVERIFY(commandLine.contains(QLatin1String("--startserver")));
    handler.setActive(true);
    QVERIFY(handler.isActive());
    QCOMPARE(handler.serverCommandLine(), commandLine);
}

void tst_FSEngineClientHandler::failingLauncherIsAnError()
{
    m_fixture.deactivate();
    // /bin/false ends at once with exit code 1 and starts nothing, like an authorization that was
    // refused.
    qputenv("ORLO_ELEVATION_LAUNCHER", "/bin/false");
    QElapsedTimer timer;
    timer.start();
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.setActive(true);
    QVERIFY(!handler.isActive());
    QVERIFY(!handler.isServerStarted());
    // The launcher's exit has to be noticed as such. An activation that merely waited for a server
    // to appear would use up the whole start timeout.
    QVERIFY(timer.elapsed() < FSEngineClientHandler::StartTimeoutMs);
    // Without elevation the files are the process's own again.
    const std::unique_ptr<QAbstractFileEngine> engine(handler.create(m_fixture.path(QStringLiteral("files/a"))));
    QVERIFY(!engine);
}

void tst_FSEngineClientHandler::boxShowsTheCommandLineButNeverTheKey()
{
    // A launcher that does not exist fails already when it is started, unlike /bin/false, which
    // runs and then reports a failure.
    qputenv("ORLO_ELEVATION_LAUNCHER", "/nonexistent/launcher");
    s_log.clear();
    // Installed just around the one call and removed before the first check, so that test output
    // is printed normally again.
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);
    FSEngineClientHandler::instance().setActive(true);
    qInstallMessageHandler(previous);
    QVERIFY(!FSEngineClientHandler::instance().isActive());

    const QStringList boxes = s_log.filter(QStringLiteral("message box Authorization Error"));
    // One failed activation shows one box, whose text also appears in the log and can be read
    // there.
    QCOMPARE(boxes.size(), 1);
    const QString box = boxes.first();
    QVERIFY2(box.contains(QLatin1String("Could not get authorization.")), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral(KEELSON_PATH " --startserver ")), qPrintable(box));
    const QByteArray key = FSEngineClientHandler::instance().authorizationKey();
    // Searches each collected line and not just the box. The key is looked for as hexadecimal
    // digits in either case and as Base64, the usual ways to print bytes.
    for (const QString &line : qAsConst(s_log)) {
        QVERIFY(!line.contains(QString::fromLatin1(key.toHex()), Qt::CaseInsensitive));
        QVERIFY(!line.contains(QString::fromLatin1(key.toBase64())));
    }
}

void tst_FSEngineClientHandler::serverStartedByHandAfterOk()
{
    qputenv("ORLO_ELEVATION_LAUNCHER", "/bin/false");
    // Ok tells the handler to go on waiting for a server although the launcher has failed.
    MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("Authorization Error"), QMessageBox::Ok);
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    // The user runs the shown command line while the client waits.
    QProcess byHand;
    // The timer belongs to this thread, which is inside setActive() by then. It can fire only
    // because the wait there runs the event loop. The captured variables live on until after that
    // call.
    QTimer::singleShot(100, [&handler, &byHand] {
        // The command line is taken apart at each blank, so this works for paths without blanks
        // only.
        QStringList command = handler.serverCommandLine().split(QLatin1Char(' '));
        byHand.setProcessChannelMode(QProcess::ForwardedChannels);
        byHand.start(command.takeFirst(), command);
    });
    handler.setActive(true);
    // Changed before the next check, which may return early. From here on a failing start is
    // answered with Abort and does not wait for a server that nobody starts.
    MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("Authorization Error"), QMessageBox::Abort);
    QVERIFY(handler.isActive());

    const QString name = m_fixture.path(QStringLiteral("files/by-hand.txt"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write("served"), qint64(6));
    file.close();

    // Stopping elevation must also end a server that was not started by the handler itself. It
    // then leaves by itself with exit code 0 within ten seconds.
    m_fixture.deactivate();
    QVERIFY(byHand.waitForFinished(10000));
    QCOMPARE(byHand.exitCode(), 0);
    QVERIFY(QFile::exists(name));
}

void tst_FSEngineClientHandler::noCommandNoElevation()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    // Without a program to start there is nothing to launch, and setActive(true) has to leave the
    // handler inactive.
    handler.setStartServerCommand(QString(), QStringList());
    handler.setActive(true);
    QVERIFY(!handler.isActive());
}

void tst_FSEngineClientHandler::keepAliveHoldsAnIdleServer()
{
    // A server that gives up after 1.5 s without a new connection. The setting
    // is for tests and a root server ignores it: as root, the test hands the
    // key file to "nobody" and starts the server as that user.
    m_fixture.deactivate();
    QStringList innerLauncher;
    const QString shared = m_fixture.path(QStringLiteral("files/shared"));
    QVERIFY(QDir().mkpath(shared));
    if (::geteuid() == 0) {
        const QString script = m_fixture.path(QStringLiteral("as-nobody.sh"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The launcher gets the server's command line as arguments, in which $4 is the key file.
        // The script gives that file and its folder to user 65534, since the server could not read
        // them otherwise, and then replaces itself with the server running as that user.
        file.write("#!/bin/sh\nchown 65534:65534 \"$4\" \"$(dirname \"$4\")\"\n"
                   "exec setpriv --reuid=65534 --regid=65534 --clear-groups -- \"$@\"\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        innerLauncher << script;
        // Qt's permission flags use one hexadecimal digit each for owner, current user, group and
        // others. 0x7755 therefore corresponds to mode 755 and lets the other user pass through
        // the folders; 0x7777 below lets it write as well.
        const QFileDevice::Permissions open = QFileDevice::Permissions(0x7755);
        QVERIFY(QFile::setPermissions(m_fixture.path(), open));
        QVERIFY(QFile::setPermissions(m_fixture.path(QStringLiteral("files")), open));
        QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
    }
    // The server inherits the variable when it is started. It is removed right after, so that
    // servers of later tests keep their normal waiting time.
    qputenv("ORLO_ELEVATED_SERVER_IDLE_MS", "1500");
    // The result is stored and checked only after the variable has been removed, because a failing
    // check would leave the function at once.
    const bool active = m_fixture.activate(innerLauncher);
    qunsetenv("ORLO_ELEVATED_SERVER_IDLE_MS");
    QVERIFY(active);
    // Elevation off leaves the server started and kept alive.
    FSEngineClientHandler::instance().setActive(false);
    // Four seconds are more than twice the 1.5 s after which an idle server gives up. qWait keeps
    // the event loop running meanwhile, which a plain sleep would not.
    QTest::qWait(4000);
    // Signal 0 sends nothing and just tells whether the process exists.
    QVERIFY(::kill(pid_t(m_fixture.serverPid()), 0) == 0);
    FSEngineClientHandler::instance().setActive(true);
    // The file goes into the shared folder because a server running as the unprivileged user may
    // write there. Writing it shows that the server still answers and does not merely exist.
    QFile file(shared + QStringLiteral("/kept-alive.txt"));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write("alive"), qint64(5));
    file.close();
    m_fixture.deactivate();
}

void tst_FSEngineClientHandler::deadServerIsReportedNotAwaited()
{
    QVERIFY(m_fixture.activate());
    QVERIFY(m_fixture.serverPid() > 0);
    const QString name = m_fixture.path(QStringLiteral("files/before.txt"));
    QFile before(name);
    // Unbuffered sends each write to the engine at once, so the failure after the kill is reported
    // by write() itself and not at some later flush.
    QVERIFY(before.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QVERIFY(before.write("x") == 1);

    // Process and settings are created while the server lives, and the settings are used once, to
    // cover objects that outlast their server.
    QProcessWrapper process;
    QSignalSpy errors(&process, &QProcessWrapper::error);
    QSettingsWrapper settings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\OrloTest"), QSettings::NativeFormat);
    settings.setValue(QStringLiteral("before"), 1);
    QCOMPARE(settings.status(), QSettings::NoError);

    m_fixture.killServer();
    // The death of the server does not switch elevation off. Otherwise the calls below would be
    // carried out by this process and succeed.
    QVERIFY(FSEngineClientHandler::instance().isActive());

    QElapsedTimer timer;
    timer.start();
    // The open file's connection is gone: the write fails instead of hanging.
    QCOMPARE(before.write("y"), qint64(-1));
    before.close();

    QFile after(m_fixture.path(QStringLiteral("files/after.txt")));
    QVERIFY(!after.open(QIODevice::WriteOnly));
    QVERIFY2(after.errorString().contains(QLatin1String("elevated server")), qPrintable(after.errorString()));
    // The file exists on the disk, but the server that could tell is gone. The answer must be
    // "absent" and must not come from the local disk. The listing below is empty for the same
    // reason, even without "." and "..".
    QVERIFY(!QFileInfo::exists(name));
    QVERIFY(QDir(m_fixture.path(QStringLiteral("files"))).entryList().isEmpty());

    process.start(QStringLiteral("/bin/true"), QStringList());
    // The error is there as soon as start() returns; the test runs no event loop in between.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().value<QProcess::ProcessError>(), QProcess::FailedToStart);
    // Waiting for a process that never started returns false. Its exit code is not 0, so a caller
    // that looks at the code alone sees the failure too.
    QVERIFY(!process.waitForFinished(1000));
    QVERIFY(process.exitCode() != 0);

    settings.setValue(QStringLiteral("after"), 2);
    QCOMPARE(settings.status(), QSettings::AccessError);
    // The limit covers all the failed calls together, so that no single one may have waited long
    // for the dead server.
    QVERIFY(timer.elapsed() < 10000);

    m_fixture.deactivate();
    QVERIFY(!FSEngineClientHandler::instance().isServerStarted());
}

// A call that never returns fails the test instead of holding it.
class Watchdog
{
public:
    // The thread waits for the destructor or the timeout, whichever comes first. On a timeout
    // qFatal ends the whole program, since a call that hangs cannot be broken off from another
    // thread.
    explicit Watchdog(int timeoutMs)
        : m_thread([this, timeoutMs] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The condition is tested before waiting and after each wake-up. A destructor that
            // runs before the wait begins is therefore noticed, and a wake-up without cause does
            // not end the wait.
            if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
                qFatal("A call did not return within %d ms.", timeoutMs);
        })
    {
    }
    ~Watchdog()
    {
        {
            // The lock is held in this inner block only. The thread needs the mutex to leave its
            // wait, so joining it with the lock still held would block both.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last because members are initialised in the order of declaration. The thread uses
    // the other three as soon as it runs, so they have to exist before it.
    std::thread m_thread;
};

void tst_FSEngineClientHandler::deadServerNeverHangsIniSettings()
{
    QVERIFY(m_fixture.activate());
    const QString fileName = m_fixture.path(QStringLiteral("files/dead.ini"));
    {
        // This first object is destroyed before the server is killed. It shows that the same steps
        // succeed as long as the server lives.
        QSettingsWrapper ini(fileName, QSettings::IniFormat);
        ini.setValue(QStringLiteral("before"), 1);
        ini.sync();
        QCOMPARE(ini.status(), QSettings::NoError);
    }
    m_fixture.killServer();
    QElapsedTimer timer;
    timer.start();
    {
        // Declared before the settings and so destroyed after them. The 20 seconds therefore also
        // cover the destructor of the settings, which tries to write once more.
        const Watchdog watchdog(20000);
        QSettingsWrapper ini(fileName, QSettings::IniFormat);
        ini.setValue(QStringLiteral("after"), 2);
        // The value is written by a deferred event: a wait that ran the event
        // loop inside the file calls below would re-enter the settings under
        // Qt's own lock.
        ini.sync();
        QCOMPARE(ini.status(), QSettings::AccessError);
        // Set without a sync, so that this value is still unwritten when the object is destroyed
        // and the destructor has to deal with the dead server.
        ini.setValue(QStringLiteral("at the end"), 3);
    }
    QVERIFY(timer.elapsed() < 10000);
    m_fixture.deactivate();
}

void tst_FSEngineClientHandler::reactivationAfterTheServerDiedStartsANewOne()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    QVERIFY(m_fixture.activate());
    // Remembered to tell the new server from the old one by its process number.
    const qint64 firstServer = m_fixture.serverPid();
    m_fixture.killServer();
    // Switching off and on again is what makes the handler look for its server anew; as long as it
    // stays on, calls keep failing.
    handler.setActive(false);
    handler.setActive(true);
    QVERIFY(handler.isActive());
    QVERIFY(m_fixture.serverPid() != firstServer);
    // Active means served.
    QFile file(m_fixture.path(QStringLiteral("files/after-restart.txt")));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write("served"), qint64(6));
    m_fixture.deactivate();
}

void tst_FSEngineClientHandler::silentProgramOnTheServersPortIsWaitedForOnce()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    QVERIFY(m_fixture.activate());
    m_fixture.killServer();
    // Another program takes the dead server's port and never answers.
    QTcpServer silent;
    // The port is free again because the server that had it is dead. Connections to it succeed
    // now, but no code here ever reads or answers them, so a client waits for the handshake.
    QVERIFY(silent.listen(QHostAddress::LocalHost, handler.port()));
    QElapsedTimer timer;
    timer.start();
    const QString name = m_fixture.path(QStringLiteral("files/never.txt"));
    // Twenty rounds with an open and a question each make at least 40 calls. If each waited for a
    // handshake of its own, the time would be far above the limit of two.
    for (int i = 0; i < 20; ++i) {
        QFile file(name);
        QVERIFY(!file.open(QIODevice::WriteOnly));
        QVERIFY(!QFileInfo::exists(name));
    }
    // One handshake's wait in all, not one for each call.
    QVERIFY2(timer.elapsed() < 2 * Vireo::Handshake::TimeoutMs, qPrintable(QString::number(timer.elapsed())));
    silent.close();
    // The failure that has been remembered must not outlive a restart: after off and on a new
    // server is started, and the same file can be opened.
    handler.setActive(false);
    handler.setActive(true);
    QVERIFY(handler.isActive());
    QFile file(name);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    m_fixture.deactivate();
}

void tst_FSEngineClientHandler::portComesOnlyThroughThePortFile()
{
    m_fixture.deactivate();
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    // Another program listens on a port, and a caller still names it: the
    // server is started with 0 all the same and the system gives it a port.
    QTcpServer occupant;
    // Without a port number the system picks a free one, which is then taken for the rest of the
    // test.
    QVERIFY(occupant.listen(QHostAddress::LocalHost));
    handler.setStartServerCommand(QStringLiteral(KEELSON_PATH),
        { QStringLiteral("--startserver"), QString::number(occupant.serverPort()) }, true);
    qputenv("ORLO_ELEVATION_LAUNCHER", "none");
    handler.setActive(true);
    QVERIFY(handler.isActive());
    QVERIFY(handler.port() != 0);
    QVERIFY(handler.port() != occupant.serverPort());
    // The parts are the program, --startserver, the port and the key file, so value(2) is the port
    // and value(3) the path of the key file.
    const QStringList command = handler.serverCommandLine().split(QLatin1Char(' '));
    QCOMPARE(command.value(2), QStringLiteral("0"));
    // The port really used must not appear on the command line, where other users could read it.
    QVERIFY(!command.contains(QString::number(handler.port())));
    QVERIFY(!occupant.hasPendingConnections());
    // Read once and removed with the key file's folder.
    QVERIFY(!QFileInfo::exists(QFileInfo(command.value(3)).absolutePath()));
    QFile file(m_fixture.path(QStringLiteral("files/other-port.txt")));
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    m_fixture.deactivate();
}

// A launcher that fails as a server does when its port is taken, for the
// first starts, and starts the server after that.
void tst_FSEngineClientHandler::serverThatCannotListenIsStartedAgain()
{
    m_fixture.deactivate();
    const QString counter = m_fixture.path(QStringLiteral("starts"));
    // A count left over from an earlier run would make the script start the server too soon.
    QFile::remove(counter);
    const QString script = m_fixture.path(QStringLiteral("busy-port-launcher.sh"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Each start adds a line to the counter. With fewer than three lines the script removes the
    // key file, as if it had been read, and exits with the code for a port in use. So starts 1 and
    // 2 fail, and start 3 becomes the server. Each try needs a key file of its own for that.
    file.write("#!/bin/sh\necho start >> \"" + QFile::encodeName(counter) + "\"\n"
               "if [ $(wc -l < \"" + QFile::encodeName(counter) + "\") -lt 3 ]; then rm -f \"$4\"; exit "
        + QByteArray::number(Vireo::ServerCannotListenExitCode) + "; fi\nexec \"$@\"\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("ORLO_ELEVATION_LAUNCHER", QFile::encodeName(script));

    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.setActive(true);
    QVERIFY(handler.isActive());
    QFile starts(counter);
    QVERIFY(starts.open(QIODevice::ReadOnly));
    // Three starts are counted, so this holds only while StartAttempts equals the 3 in the script.
    // Whoever changes one has to change the other.
    QCOMPARE(starts.readAll().count('\n'), FSEngineClientHandler::StartAttempts);
    m_fixture.deactivate();

    // When every try fails, the box offers a command line whose key file is still there.
    QFile::remove(counter);
    // Truncating keeps the file's permissions, so the script stays executable. It now fails at
    // every start.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\nrm -f \"$4\"\nexit " + QByteArray::number(Vireo::ServerCannotListenExitCode) + "\n");
    file.close();
    s_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);
    handler.setActive(true);
    qInstallMessageHandler(previous);
    QVERIFY(!handler.isActive());
    // The user is asked once after the last try, not once for each.
    QCOMPARE(s_log.filter(QStringLiteral("message box Authorization Error")).size(), 1);
    const QStringList command = handler.serverCommandLine().split(QLatin1Char(' '));
    QCOMPARE(command.value(1), QStringLiteral("--startserver"));
    QCOMPARE(command.value(2), QStringLiteral("0"));
    // Replaces the failing script for the tests that follow, since the environment outlives this
    // test.
    qputenv("ORLO_ELEVATION_LAUNCHER", "none");
}

namespace {

// Passes the path of the target file to the child process. A value in it also tells the test that
// it runs as that child.
const char ChildTargetVariable[] = "ORLO_TEST_ROOT_OWNED_TARGET";

} // namespace

// Run twice: as root in CI, where it makes an unprivileged user allowed to
// start keelson through "sudo -n", and then as that user, in a child process,
// where it elevates and writes into a folder only root may write.
void tst_FSEngineClientHandler::writesAsRootThroughSudo()
{
    const QString childTarget = qEnvironmentVariable(ChildTargetVariable);
    if (!childTarget.isEmpty()) {
        // initTestCase has already activated the fixture with its normal launcher. That server is
        // stopped first, so the next one is really started through sudo.
        m_fixture.deactivate();
        QVERIFY(m_fixture.activate({ QStringLiteral("sudo"), QStringLiteral("-n") }));
        QFile file(childTarget);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write("root's"), qint64(6));
        file.close();
        {
            // The settings live in a block of their own, so they are finished with their file
            // before the server is stopped.
            QSettingsWrapper ini(childTarget + QStringLiteral(".ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("written/by"), QStringLiteral("the server"));
            ini.sync();
            QCOMPARE(ini.status(), QSettings::NoError);
        }
        m_fixture.deactivate();
        return;
    }
    const QString unavailable = UnprivilegedUser::whyUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));

    // The folders and rights are prepared by this process directly, and the results below are read
    // from the disk without a server.
    FSEngineClientHandler::instance().setActive(false);
    AsUserFixture asUser;
    asUser.setUp(QStringLiteral(KEELSON_PATH));
    QVERIFY2(asUser.errorString().isEmpty(), qPrintable(asUser.errorString()));
    const QString rootOnly = asUser.makeRootOnlyFolder(QStringLiteral("root-only"));
    QVERIFY(!rootOnly.isEmpty());
    const QString target = rootOnly + QStringLiteral("/written-by-the-server.txt");

    QString output;
    // Starts this same test program as the other user, limited to this one function. The output of
    // the child is shown if it fails.
    QVERIFY2(asUser.user().run(QCoreApplication::applicationFilePath(), { QStringLiteral("writesAsRootThroughSudo") },
                 { QString::fromLatin1(ChildTargetVariable) + QLatin1Char('=') + target,
                     QStringLiteral("QT_QPA_PLATFORM=offscreen") },
                 &output),
        qPrintable(output));
    for (const QString &written : { target, target + QStringLiteral(".ini") }) {
        QVERIFY2(QFile::exists(written), qPrintable(written));
        // The child has no root rights, so a file owned by user 0 can only have been created by
        // the server it started.
        QCOMPARE(QFileInfo(written).ownerId(), uint(0));
    }
    QCOMPARE(QSettings(target + QStringLiteral(".ini"), QSettings::IniFormat).value(QStringLiteral("written/by")),
        QVariant(QStringLiteral("the server")));
}

void tst_FSEngineClientHandler::setupPicksThisProgramAndLeavesThePortToTheSystem()
{
    FSEngineClientHandler &handler = Vireo::setupFSEngineClientHandler();
    // The function returns the single instance, so its settings apply to code that reaches the
    // handler through instance().
    QCOMPARE(&handler, &FSEngineClientHandler::instance());
    const QStringList command = handler.serverCommandLine().split(QLatin1Char(' '));
    // Three parts, without a key file as the fourth, which is present in the command line of a
    // started server.
    QCOMPARE(command.size(), 3);
    // The program started as server is this very program, and no longer the one the fixture had
    // set.
    QCOMPARE(command.at(0), QCoreApplication::applicationFilePath());
    QCOMPARE(command.at(1), QStringLiteral("--startserver"));
    QCOMPARE(command.at(2), QStringLiteral("0"));
    // Once only.
    Vireo::setupFSEngineClientHandler();
    QCOMPARE(handler.serverCommandLine(), command.join(QLatin1Char(' ')));
}

QTEST_MAIN(tst_FSEngineClientHandler)
#include "tst_fsengineclienthandler.moc"

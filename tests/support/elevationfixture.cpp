/*
 * Moves the registry and XDG folders of the test process into a temporary folder and runs an
 * elevated server through a launcher script. The constructor prepares the environment and the
 * shared FSEngineClientHandler; activate() writes the script, and start() names it in an
 * environment variable before turning elevation on. The script leaves its process id in a file,
 * from which serverPid() and killServer() work. Environment and handler belong to the whole
 * process, so two fixtures alive at once would overwrite each other's settings.
 */
#include "elevationfixture.h"

#include "fsengineclienthandler.h"
#include "messageboxhandler.h"
#include "messageboxserverstartprompt.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

ElevationFixture::ElevationFixture(const QString &keelson)
    : m_keelson(keelson)
    , m_dir(QDir::tempPath() + QStringLiteral("/orlo-elevation-test-XXXXXX"))
    , m_previousLauncher(qEnvironmentVariable("ORLO_ELEVATION_LAUNCHER"))
{
    for (const char *folder : { "registry", "data", "config", "cache", "runtime", "files" })
        QDir().mkpath(path(QString::fromLatin1(folder)));
    // The XDG rules want the runtime folder open to its owner only, while mkpath() creates it with
    // the default permissions.
    QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ORLO_REGISTRY_ROOT", QFile::encodeName(path(QStringLiteral("registry"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(path(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("runtime"))));

    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    // Four of the six folders are handed over as local; "cache" and "files" are left out.
    handler.setLocalFolders({ path(QStringLiteral("registry")), path(QStringLiteral("runtime")),
        path(QStringLiteral("config")), path(QStringLiteral("data")) });
    Vireo::MessageBoxServerStartPrompt::install();
    // A server that cannot be started must not leave a test waiting at a box.
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("Authorization Error"),
        QMessageBox::Abort);
}

ElevationFixture::~ElevationFixture()
{
    // Has to come before the members are destroyed, because m_dir deletes the folder tree in its
    // own destructor.
    deactivate();
    qputenv("ORLO_ELEVATION_LAUNCHER", m_previousLauncher.toLocal8Bit());
}

QString ElevationFixture::path(const QString &relative) const
{
    // An empty argument gives the folder itself, without a trailing slash.
    return relative.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + relative;
}

bool ElevationFixture::activate(const QStringList &innerLauncher)
{
    const QString script = path(QStringLiteral("record-pid-launcher.sh"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The server (or the inner launcher) replaces the script, so the script's
    // own id is the server's.
    QByteArray inner;
    // The quotes keep a word with spaces in one piece for the shell. With the words sudo and -n
    // the script ends in: exec 'sudo' '-n' "$@", and with none in: exec "$@".
    for (const QString &word : innerLauncher)
        inner += '\'' + word.toLocal8Bit() + "' ";
    file.write("#!/bin/sh\necho $$ > \"$ORLO_TEST_SERVER_PID_FILE\"\nexec " + inner + "\"$@\"\n");
    file.close();
    // A file created by QFile has no execute permission, and the script is started as a program.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script reads this variable when it runs, so it is set before start().
    qputenv("ORLO_TEST_SERVER_PID_FILE", QFile::encodeName(path(QStringLiteral("server.pid"))));
    return start(script);
}

bool ElevationFixture::start(const QString &launcher)
{
    qputenv("ORLO_ELEVATION_LAUNCHER", launcher.toLocal8Bit());
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.init();
    handler.setStartServerCommand(m_keelson, { QStringLiteral("--startserver"), QStringLiteral("0") }, true);
    handler.setActive(true);
    return handler.isActive();
}

qint64 ElevationFixture::serverPid() const
{
    // Read past the file engines: with elevation on they would ask the server.
    const int fd = ::open(QFile::encodeName(path(QStringLiteral("server.pid"))).constData(), O_RDONLY | O_CLOEXEC);
    // Zero stands for "no id known", also when the file is empty; killServer() relies on that.
    if (fd < 0)
        return 0;
    char text[32] = {};
    // The newline written by echo is part of the count: "1234\n" gives 5 bytes, and trimmed()
    // leaves 1234.
    const ssize_t count = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return count > 0 ? QByteArray(text, int(count)).trimmed().toLongLong() : 0;
}

void ElevationFixture::deactivate()
{
    FSEngineClientHandler &handler = FSEngineClientHandler::instance();
    handler.setActive(false);
    handler.maybeStopServer();
}

void ElevationFixture::killServer()
{
    const qint64 pid = serverPid();
    // An id of zero would make kill() signal the test's own process group. The wait below takes
    // 100 rounds of 20 ms at most, about two seconds.
    if (pid > 0) {
        ::kill(pid_t(pid), SIGKILL);
        // Gone once the process is reaped by its launcher.
        for (int i = 0; i < 100 && ::kill(pid_t(pid), 0) == 0; ++i)
            QThread::msleep(20);
    }
}

void ElevationFixture::addModes()
{
    QTest::addColumn<bool>("elevated");
    QTest::newRow("local") << false;
    QTest::newRow("elevated") << true;
}

bool ElevationFixture::switchToRowMode()
{
    // A test function without data rows has no tag and no "elevated" column to fetch, so the
    // current mode stays as it is.
    if (!QTest::currentDataTag())
        return true;
    QFETCH(bool, elevated);
    FSEngineClientHandler::instance().setActive(elevated);
    // False when the handler did not take on the wanted mode, so that a test can verify the switch
    // before it goes on.
    return FSEngineClientHandler::instance().isActive() == elevated;
}

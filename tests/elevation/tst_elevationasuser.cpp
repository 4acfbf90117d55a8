// Root against user: only where CI=true and the test runs as root. The set-up makes an unprivileged user with
// a sudo rule for the built keelson; that user, running this test program as the client, then elevates
// keelson's server through sudo, as a real installation would.
#include "adminauthorization.h"
#include "asuserfixture.h"
#include "error.h"
#include "fileutils.h"
#include "handshake.h"
#include "fixturetools.h"
#include "keyfile.h"
#include "lib7z_facade.h"
#include "protocol.h"
#include "qprocesswrapper.h"
#include "registrysettings.h"
#include "sudoelevation.h"
#include "symboliclink.h"
#include "testfilecontent.h"
#include "toolprogram.h"
#include "treesnapshot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vireo;
namespace P = Vireo::Protocol;

namespace {

QString serverProgram()
{
    return QStringLiteral(KEELSON_PATH);
}

QByteArray call(QTcpSocket &socket, const std::function<void(QDataStream &)> &request)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    P::prepareStream(stream);
    request(stream);
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    QByteArray block;
    return P::readReply(&socket, &block, 10000) ? block : QByteArray();
}

QString command(const char *name)
{
    return QString::fromLatin1(name);
}

int clientFailure(int step, const char *what)
{
    std::fprintf(stderr, "as-user client, step %d: %s\n", step, what);
    return step;
}

// Runs as the unprivileged user: elevates through sudo and checks what the root server can do for it.
// Arguments: a folder only root may write, the user's registry hive folder.
int runClient(const QStringList &arguments)
{
    const QString rootOnly = arguments.value(2);
    const QString hiveFolder = arguments.value(3);

    if (AdminAuthorization::hasAdminRights())
        return clientFailure(1, "the user has administrator rights");
    QFile local(rootOnly + QLatin1String("/by-user"));
    if (local.open(QIODevice::WriteOnly))
        return clientFailure(2, "the user can write the root-only folder");

    const QByteArray key = Handshake::randomBytes(Handshake::KeySize);
    const QString keyFile = Platform::KeyFile::write(key);
    qputenv("ORLO_ELEVATION_LAUNCHER", "sudo");
    AdminAuthorization authorization;
    if (!authorization.execute(nullptr, serverProgram(), { "--startserver", "0", keyFile, hiveFolder }))
        return clientFailure(3, "the launcher did not start");

    // Wait until the root server has told its port and answers there, or the launcher gives up. The port
    // file is the user's own and private.
    const QString portFile = QFileInfo(keyFile).absolutePath() + QLatin1String("/port");
    QTcpSocket socket;
    const QDeadlineTimer deadline(30000);
    bool connected = false;
    quint16 port = 0;
    while (!connected && !deadline.hasExpired()) {
        struct stat status;
        if (port == 0 && ::lstat(QFile::encodeName(portFile).constData(), &status) == 0 && status.st_size > 0
            && (status.st_uid != ::getuid() || (status.st_mode & 07777) != 0600 || !S_ISREG(status.st_mode))) {
            return clientFailure(11, "the port file is not the user's private file");
        }
        if (port == 0)
            port = Platform::KeyFile::takePort(keyFile);
        socket.abort();
        if (port != 0) {
            socket.connectToHost(QHostAddress::LocalHost, port);
            connected = socket.waitForConnected(500) && Handshake::authorizeWithServer(&socket, key);
        }
        QProcess *launcher = AdminAuthorization::launcherProcess();
        if (!connected && launcher && launcher->state() == QProcess::NotRunning)
            return clientFailure(4, "the launcher ended before the server answered");
        if (!connected)
            QThread::msleep(100);
    }
    if (!connected)
        return clientFailure(5, "no authorised connection");
    if (QFile::exists(keyFile) || QFile::exists(portFile) || QFileInfo::exists(QFileInfo(keyFile).absolutePath()))
        return clientFailure(6, "the key file, the port file or their folder is still there");

    const QString created = rootOnly + QLatin1String("/by-server");
    call(socket, [&](QDataStream &s) { s << command(P::EngineSetFileName) << created; });
    QByteArray reply = call(socket, [](QDataStream &s) { s << command(P::EngineOpen) << qint32(QIODevice::WriteOnly); });
    if (reply != QByteArray(1, '\1'))
        return clientFailure(7, "the server could not open a file in the root-only folder");
    call(socket, [](QDataStream &s) {
        s << command(P::EngineWrite) << qint64(2);
        s.writeRawData("ok", 2);
    });
    call(socket, [](QDataStream &s) { s << command(P::EngineClose); });

    call(socket, [](QDataStream &s) { s << command(P::CreateQSettings) << QStringLiteral("HKEY_CURRENT_USER\\Software\\OrloCI"); });
    call(socket, [](QDataStream &s) { s << command(P::SettingsSetValue) << QStringLiteral("Key") << QVariant(QStringLiteral("from root")); });
    // The user reads back what the root server wrote into the user's own hive.
    if (Platform::RegistrySettings(QStringLiteral("HKCU\\Software\\OrloCI")).value(QStringLiteral("Key")).toString() != QLatin1String("from root"))
        return clientFailure(8, "the user cannot read the hive the server wrote");

    call(socket, [](QDataStream &s) { s << command(P::CreateQProcess); });
    call(socket, [](QDataStream &s) {
        s << command(P::ProcessStart) << QStringLiteral("/usr/bin/id") << QStringList { "-u" } << qint32(QIODevice::ReadOnly);
    });
    call(socket, [](QDataStream &s) { s << command(P::ProcessWaitForFinished) << qint32(10000); });
    reply = call(socket, [](QDataStream &s) { s << command(P::ProcessReadAllStandardOutput); });
    QDataStream output(reply);
    P::prepareStream(output);
    QByteArray uid;
    output >> uid;
    if (uid.trimmed() != "0")
        return clientFailure(9, "the server's process does not run as root");

    QByteArray shutdown;
    QDataStream stream(&shutdown, QIODevice::WriteOnly);
    P::prepareStream(stream);
    stream << command(P::Shutdown);
    socket.write(shutdown);
    socket.waitForBytesWritten(5000);
    QProcess *launcher = AdminAuthorization::launcherProcess();
    if (!launcher || !launcher->waitForFinished(10000) || launcher->exitCode() != 0)
        return clientFailure(10, "the server did not end on shutdown");
    return 0;
}

// Runs as the unprivileged user: extracts an archive into a folder only root may write, through the elevated
// server. Arguments: the archive, the target folder.
int runExtractionClient(const QStringList &arguments)
{
    if (!activateElevationThroughSudo(serverProgram()))
        return clientFailure(1, "elevation did not become active");
    try {
        QFile archive(arguments.value(2));
        if (!archive.open(QIODevice::ReadOnly))
            return clientFailure(2, "cannot open the archive");
        if (!QDir().mkpath(arguments.value(3)))
            return clientFailure(3, "cannot make the target folder");
        Lib7z::extractArchive(&archive, arguments.value(3));
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return clientFailure(4, "the extraction failed");
    }
    deactivateElevation();
    return 0;
}

// Runs as the unprivileged user: turns elevation on through the real client, as the installer does, and
// creates files in a folder only root may write with the installer's own helpers.
// Arguments: a folder only root may write.
int runInstallerFilesClient(const QStringList &arguments)
{
    const QString rootOnly = arguments.value(2);

    if (!activateElevationThroughSudo(serverProgram()))
        return clientFailure(1, "elevation did not become active");

    try {
        std::unique_ptr<QFile> file = createExclusiveFile(rootOnly, QStringLiteral("new-"), QIODevice::WriteOnly,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        if (file->write("made through the server") != 23)
            return clientFailure(2, "cannot write the new file");
        file->close();
        if (!QFile::rename(file->fileName(), rootOnly + QLatin1String("/exclusive.txt")))
            return clientFailure(3, "cannot rename the new file");
        // A name that is taken is never opened.
        QFile taken(rootOnly + QLatin1String("/exclusive.txt"));
        if (taken.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return clientFailure(4, "an existing file was opened as new");
        // The backup of an existing file: copied to a fresh name beside it.
        std::unique_ptr<QFile> backup = createExclusiveFile(rootOnly, QStringLiteral("backup-"));
        if (!taken.open(QIODevice::ReadOnly) || backup->write(taken.readAll()) != 23)
            return clientFailure(5, "cannot back the file up");
        backup->close();
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return clientFailure(6, "no file could be made in the root-only folder");
    }
    deactivateElevation();
    return 0;
}

// Runs as the unprivileged user: starts the root server through the real client count times, each time writing a
// file into a folder only root may write. Arguments: the folder, the count.
int runRepeatedStartsClient(const QStringList &arguments)
{
    const QString rootOnly = arguments.value(2);
    const int count = arguments.value(3).toInt();
    for (int start = 0; start < count; ++start) {
        if (!activateElevationThroughSudo(serverProgram()))
            return clientFailure(1 + 10 * start, "elevation did not become active");
        QFile file(rootOnly + QStringLiteral("/start-%1").arg(start));
        if (!file.open(QIODevice::WriteOnly) || file.write("served") != 6)
            return clientFailure(2 + 10 * start, "the server did not write the file");
        file.close();
        deactivateElevation();
    }
    return 0;
}

// Runs as the unprivileged user: relative names through the root server, as they are meant here.
// Arguments: a folder only root may write, a folder of the user's with a script "rel.sh".
int runRelativeNamesClient(const QStringList &arguments)
{
    const QString rootOnly = arguments.value(2);
    const QString scripts = arguments.value(3);
    if (!activateElevationThroughSudo(serverProgram()))
        return clientFailure(1, "elevation did not become active");
    // The user's working folder is elsewhere: a relative link text must not be read against it.
    QDir::setCurrent(scripts);
    if (!QFile::link(QStringLiteral("libfoo.so.1"), rootOnly + QStringLiteral("/libfoo.so")))
        return clientFailure(2, "the relative link was not made");
    if (!QProcessWrapper::startDetached(QStringLiteral("./rel.sh"), { rootOnly + QStringLiteral("/detached") }, scripts))
        return clientFailure(3, "the relative program did not start");
    const QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(rootOnly + QStringLiteral("/detached")) && !deadline.hasExpired())
        QThread::msleep(50);
    deactivateElevation();
    return 0;
}

// Runs as another user, who would keep the owner from the server: holds every port it can get in the range a
// client once drew from, until the stop file appears. Prints how many it holds.
int runPortSquatter(const QStringList &arguments)
{
    const QString stopFile = arguments.value(2);
    std::vector<std::unique_ptr<QTcpServer>> held;
    for (int port = 30000; port < 31000; ++port) {
        auto server = std::make_unique<QTcpServer>();
        if (server->listen(QHostAddress::LocalHost, quint16(port)))
            held.push_back(std::move(server));
    }
    std::printf("holding %d\n", int(held.size()));
    std::fflush(stdout);
    const QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(stopFile) && !deadline.hasExpired())
        QThread::msleep(20);
    return 0;
}

// Runs as another user: watches /proc for the command line of a server started for the owner (whose hive lies
// in the owner's home) and takes the port it names before the server can, until the stop file appears. Prints
// every such command line's port word and every port it took.
int runProcWatcher(const QStringList &arguments)
{
    const QString stopFile = arguments.value(2);
    const QByteArray ownersHome = QFile::encodeName(arguments.value(3)) + '/';
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    QSet<QByteArray> seen;
    std::vector<std::unique_ptr<QTcpServer>> taken;
    const QDeadlineTimer deadline(120000);
    while (!QFileInfo::exists(stopFile) && !deadline.hasExpired()) {
        const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &pid : processes) {
            if (pid.isEmpty() || !pid.at(0).isDigit() || pid.toLatin1() == self)
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> words = cmdline.readAll().split('\0');
            const int option = words.indexOf("--startserver");
            if (option < 0 || option + 3 >= words.size() || !words.at(option + 3).startsWith(ownersHome)
                || seen.contains(pid.toLatin1())) {
                continue;
            }
            seen.insert(pid.toLatin1());
            const QByteArray word = words.at(option + 1);
            std::printf("saw %s\n", word.constData());
            bool isNumber = false;
            const uint port = word.toUInt(&isNumber);
            if (isNumber && port > 0 && port < 65536) {
                auto server = std::make_unique<QTcpServer>();
                if (server->listen(QHostAddress::LocalHost, quint16(port))) {
                    std::printf("took %u\n", port);
                    taken.push_back(std::move(server));
                }
            }
            std::fflush(stdout);
        }
        QThread::msleep(2);
    }
    return 0;
}

} // namespace

class tst_ElevationAsUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void userElevatesThroughSudo();
    void installerCreatesFilesInRootOnlyFolder();
    void extractionIntoRootOnlyFolderGivesTheLocalTree();
    void relativeNamesThroughTheRootServer();
    void otherUsersCannotKeepTheOwnerFromTheServer_data();
    void otherUsersCannotKeepTheOwnerFromTheServer();

private:
    AsUserFixture m_fixture;
};

void tst_ElevationAsUser::initTestCase()
{
    m_fixture.setUp(serverProgram());
    if (!m_fixture.skipReason().isEmpty())
        QSKIP(qPrintable(m_fixture.skipReason()));
    QVERIFY2(m_fixture.errorString().isEmpty(), qPrintable(m_fixture.errorString()));
}

void tst_ElevationAsUser::cleanupTestCase()
{
    m_fixture.tearDown();
}

void tst_ElevationAsUser::userElevatesThroughSudo()
{
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only"));
    QVERIFY(!rootOnly.isEmpty());
    const UnprivilegedUser &user = m_fixture.user();
    const QString home = user.home();
    const QString hiveFolder = home + QLatin1String("/.local/share/orlo/registry");

    QString output;
    const bool passed = m_fixture.runThisProgram({ "--as-user-client", rootOnly, hiveFolder }, &output);
    QVERIFY2(passed, qPrintable(output));

    const QFileInfo created(rootOnly + QLatin1String("/by-server"));
    QVERIFY(created.exists());
    QCOMPARE(created.ownerId(), uint(0));
    const QFileInfo hive(hiveFolder + QLatin1String("/HKEY_CURRENT_USER.json"));
    QCOMPARE(hive.owner(), user.name());
    QCOMPARE(QFileInfo(home + QLatin1String("/.local")).owner(), user.name());
}

void tst_ElevationAsUser::installerCreatesFilesInRootOnlyFolder()
{
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only-files"));
    QVERIFY(!rootOnly.isEmpty());

    QString output;
    const bool passed = m_fixture.runThisProgram({ "--as-user-installer-files", rootOnly }, &output);
    QVERIFY2(passed, qPrintable(output));

    const QDir folder(rootOnly);
    const QStringList made = folder.entryList(QDir::Files, QDir::Name);
    QCOMPARE(made.size(), 2);
    QVERIFY(made.at(0).startsWith(QLatin1String("backup-")));
    QCOMPARE(made.at(1), QStringLiteral("exclusive.txt"));
    const QFileInfo created(folder.filePath(QStringLiteral("exclusive.txt")));
    QCOMPARE(created.ownerId(), uint(0));
    // The user flags depend on who asks; owner, group and others are the file's own.
    const int ownFlags = 0xf0ff;
    QCOMPARE(int(created.permissions()) & ownFlags,
        int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QFile content(created.filePath());
    QVERIFY(content.open(QIODevice::ReadOnly));
    QCOMPARE(content.readAll(), QByteArray("made through the server"));
}

void tst_ElevationAsUser::extractionIntoRootOnlyFolderGivesTheLocalTree()
{
    // A package as real ones are: a library's link chain and a bin/ link
    // into lib/, stored as links ("-snl"; without it 7zz stores the files
    // the links point to, and no link would reach the server).
    const QString source = m_fixture.filePath(QStringLiteral("source"));
    QVERIFY(FixtureTools::writeTree(source, {
        { QStringLiteral("readme.txt"), QByteArray("read me\n") },
        { QStringLiteral("lib/libfoo.so.1.2.3"), QByteArray("\x7f" "ELF library") },
        { QStringLiteral("lib/tool"), QByteArray("#!/bin/sh\necho tool\n") },
        { QStringLiteral("share/doc/large.bin"), QByteArray(3 * 1024 * 1024 + 17, 'L') },
        { QStringLiteral("share/doc/empty/"), QByteArray() },
    }));
    QVERIFY(QFile::setPermissions(source + QStringLiteral("/lib/tool"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/bin")));
    const QMap<QString, QString> links {
        { QStringLiteral("lib/libfoo.so.1"), QStringLiteral("libfoo.so.1.2.3") },
        { QStringLiteral("lib/libfoo.so"), QStringLiteral("libfoo.so.1") },
        { QStringLiteral("bin/tool"), QStringLiteral("../lib/tool") },
        { QStringLiteral("readme-link"), QStringLiteral("./readme.txt") },
    };
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        QVERIFY(QFile::link(it.value(), source + QLatin1Char('/') + it.key()));
    const QString archivePath = m_fixture.filePath(QStringLiteral("tree.7z"));
    QVERIFY(TestSupport::runTool(QStringLiteral("7zz"),
        { QStringLiteral("a"), QStringLiteral("-snl"), QStringLiteral("-bd"), archivePath, QStringLiteral(".") }, source));
    ::chmod(QFile::encodeName(archivePath).constData(), 0644);

    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only-tree"));
    QVERIFY(!rootOnly.isEmpty());
    QString output;
    const bool passed = m_fixture.runThisProgram(
        { "--as-user-extract", archivePath, rootOnly + QStringLiteral("/tree") }, &output);
    QVERIFY2(passed, qPrintable(output));

    const QString local = m_fixture.filePath(QStringLiteral("local-tree"));
    QVERIFY(QDir().mkpath(local));
    QFile archive(archivePath);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    Lib7z::extractArchive(&archive, local);
    // File times reach the server through Qt's file-engine interface, which
    // carries milliseconds: finer digits are not compared.
    auto toMilliseconds = [](QMap<QString, QString> snapshot) {
        static const QRegularExpression finer(QStringLiteral("(\\.\\d{3})\\d+$"));
        for (QString &entry : snapshot)
            entry.replace(finer, QStringLiteral("\\1"));
        return snapshot;
    };
    const QMap<QString, QString> expected = toMilliseconds(TestSupport::treeSnapshot(local));
    QVERIFY(expected.contains(QStringLiteral("share/doc/large.bin")));
    const QString tree = rootOnly + QStringLiteral("/tree");
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        // Byte for byte what the package holds, on both roads.
        QCOMPARE(Platform::symbolicLinkTarget(local + QLatin1Char('/') + it.key()), it.value());
        QCOMPARE(Platform::symbolicLinkTarget(tree + QLatin1Char('/') + it.key()), it.value());
        struct stat status;
        QCOMPARE(::lstat(QFile::encodeName(tree + QLatin1Char('/') + it.key()).constData(), &status), 0);
        QCOMPARE(uint(status.st_uid), uint(0));
    }
    QCOMPARE(toMilliseconds(TestSupport::treeSnapshot(tree)), expected);
    QCOMPARE(QFileInfo(tree + QStringLiteral("/readme.txt")).ownerId(), uint(0));
    QCOMPARE(TestSupport::fileContent(tree + QStringLiteral("/bin/tool")), QByteArray("#!/bin/sh\necho tool\n"));
}

void tst_ElevationAsUser::relativeNamesThroughTheRootServer()
{
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only-relative"));
    QVERIFY(!rootOnly.isEmpty());
    const QString scripts = m_fixture.filePath(QStringLiteral("scripts"));
    QVERIFY(FixtureTools::writeTree(scripts, { { QStringLiteral("rel.sh"), "#!/bin/sh\nid -u > \"$1\"\n" } }));
    QVERIFY(QFile::setPermissions(scripts + QStringLiteral("/rel.sh"), QFileDevice::Permissions(0x7555)));
    ::chmod(QFile::encodeName(scripts).constData(), 0755);

    QString output;
    const bool passed = m_fixture.runThisProgram({ "--as-user-relative", rootOnly, scripts }, &output);
    QVERIFY2(passed, qPrintable(output));
    QCOMPARE(Platform::symbolicLinkTarget(rootOnly + QStringLiteral("/libfoo.so")), QStringLiteral("libfoo.so.1"));
    QCOMPARE(TestSupport::fileContent(rootOnly + QStringLiteral("/detached")), QByteArray("0\n"));
}

void tst_ElevationAsUser::otherUsersCannotKeepTheOwnerFromTheServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("squatting the ports") << QStringLiteral("--squat-ports");
    QTest::newRow("watching /proc for the port") << QStringLiteral("--watch-server-port");
}

// Another local user ("nobody") does what it can while the owner's client starts the root server: the owner is
// served at every start.
void tst_ElevationAsUser::otherUsersCannotKeepTheOwnerFromTheServer()
{
    QFETCH(QString, mode);
    const QString rootOnly = m_fixture.makeRootOnlyFolder(QStringLiteral("root-only-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char('/')));
    QVERIFY(!rootOnly.isEmpty());
    const QString stopFile = rootOnly + QStringLiteral("/stop");

    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral("setpriv"), { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
        QStringLiteral("--clear-groups"), QStringLiteral("--"), QCoreApplication::applicationFilePath(), mode, stopFile,
        m_fixture.user().home() });
    QVERIFY(other.waitForStarted(10000));
    struct Stopper
    {
        QProcess &process;
        QString stopFile;
        ~Stopper()
        {
            TestSupport::writeFileContent(stopFile, "stop");
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(5000);
        }
    } stopper { other, stopFile };
    QByteArray said;
    if (mode == QLatin1String("--squat-ports")) {
        QVERIFY(other.waitForReadyRead(30000));
        said = other.readLine();
        QVERIFY2(said.startsWith("holding ") && said.mid(8).trimmed().toInt() >= 900, said.constData());
    }

    constexpr int Starts = 3;
    QString output;
    const bool served = m_fixture.runThisProgram({ "--as-user-starts", rootOnly, QString::number(Starts) }, &output);
    QVERIFY2(served, qPrintable(output));
    for (int start = 0; start < Starts; ++start) {
        const QString written = rootOnly + QStringLiteral("/start-%1").arg(start);
        QCOMPARE(TestSupport::fileContent(written), QByteArray("served"));
        QCOMPARE(QFileInfo(written).ownerId(), uint(0));
    }
    if (mode == QLatin1String("--watch-server-port")) {
        TestSupport::writeFileContent(stopFile, "stop");
        QVERIFY(other.waitForFinished(10000));
        said = other.readAllStandardOutput();
        // It saw the server's command lines, and they named no port it could take.
        QVERIFY2(said.contains("saw "), said.constData());
        QVERIFY2(!said.contains("took "), said.constData());
        for (const QByteArray &line : said.split('\n')) {
            if (line.startsWith("saw "))
                QCOMPARE(line, QByteArray("saw 0"));
        }
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-client") == 0)
        return runClient(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-extract") == 0)
        return runExtractionClient(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-installer-files") == 0)
        return runInstallerFilesClient(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-starts") == 0)
        return runRepeatedStartsClient(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-relative") == 0)
        return runRelativeNamesClient(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--squat-ports") == 0)
        return runPortSquatter(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--watch-server-port") == 0)
        return runProcWatcher(app.arguments());
    tst_ElevationAsUser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_elevationasuser.moc"

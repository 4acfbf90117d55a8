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
#include <QTcpSocket>
#include <QtTest>

#include <cstdio>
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
// Arguments: port, a folder only root may write, the user's registry hive folder.
int runClient(const QStringList &arguments)
{
    const QString port = arguments.value(2);
    const QString rootOnly = arguments.value(3);
    const QString hiveFolder = arguments.value(4);

    if (AdminAuthorization::hasAdminRights())
        return clientFailure(1, "the user has administrator rights");
    QFile local(rootOnly + QLatin1String("/by-user"));
    if (local.open(QIODevice::WriteOnly))
        return clientFailure(2, "the user can write the root-only folder");

    const QByteArray key = Handshake::randomBytes(Handshake::KeySize);
    const QString keyFile = Platform::KeyFile::write(key);
    qputenv("ORLO_ELEVATION_LAUNCHER", "sudo");
    AdminAuthorization authorization;
    if (!authorization.execute(nullptr, serverProgram(), { "--startserver", port, keyFile, hiveFolder }))
        return clientFailure(3, "the launcher did not start");

    // Wait until the server answers or the launcher gives up.
    QTcpSocket socket;
    const QDeadlineTimer deadline(30000);
    bool connected = false;
    while (!connected && !deadline.hasExpired()) {
        socket.abort();
        socket.connectToHost(QHostAddress::LocalHost, port.toUShort());
        connected = socket.waitForConnected(500) && Handshake::authorizeWithServer(&socket, key);
        QProcess *launcher = AdminAuthorization::launcherProcess();
        if (!connected && launcher && launcher->state() == QProcess::NotRunning)
            return clientFailure(4, "the launcher ended before the server answered");
        if (!connected)
            QThread::msleep(100);
    }
    if (!connected)
        return clientFailure(5, "no authorised connection");
    if (QFile::exists(keyFile))
        return clientFailure(6, "the key file is still there");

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
// server. Arguments: port, the archive, the target folder.
int runExtractionClient(const QStringList &arguments)
{
    if (!activateElevationThroughSudo(serverProgram(), arguments.value(2)))
        return clientFailure(1, "elevation did not become active");
    try {
        QFile archive(arguments.value(3));
        if (!archive.open(QIODevice::ReadOnly))
            return clientFailure(2, "cannot open the archive");
        if (!QDir().mkpath(arguments.value(4)))
            return clientFailure(3, "cannot make the target folder");
        Lib7z::extractArchive(&archive, arguments.value(4));
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return clientFailure(4, "the extraction failed");
    }
    deactivateElevation();
    return 0;
}

// Runs as the unprivileged user: turns elevation on through the real client, as the installer does, and
// creates files in a folder only root may write with the installer's own helpers.
// Arguments: port, a folder only root may write.
int runInstallerFilesClient(const QStringList &arguments)
{
    const QString port = arguments.value(2);
    const QString rootOnly = arguments.value(3);

    if (!activateElevationThroughSudo(serverProgram(), port))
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

    const QString port = AsUserFixture::freePort();
    QVERIFY(!port.isEmpty());

    QString output;
    const bool passed = m_fixture.runThisProgram({ "--as-user-client", port, rootOnly, hiveFolder }, &output);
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

    const QString port = AsUserFixture::freePort();
    QVERIFY(!port.isEmpty());

    QString output;
    const bool passed = m_fixture.runThisProgram({ "--as-user-installer-files", port, rootOnly }, &output);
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
    const QString port = AsUserFixture::freePort();
    QVERIFY(!port.isEmpty());
    QString output;
    const bool passed = m_fixture.runThisProgram(
        { "--as-user-extract", port, archivePath, rootOnly + QStringLiteral("/tree") }, &output);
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

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-client") == 0)
        return runClient(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-extract") == 0)
        return runExtractionClient(app.arguments());
    if (argc >= 2 && qstrcmp(argv[1], "--as-user-installer-files") == 0)
        return runInstallerFilesClient(app.arguments());
    tst_ElevationAsUser test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_elevationasuser.moc"

// The example's own build, run as its README tells an author to run it: the
// offline installer with no option at all, the online installer on the
// repository beside it, both under the example's control script.
#include "isolatedhome.h"
#include "testhttpserver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The build passes the folder in as a macro that expands to a string literal, since QStringLiteral
// takes nothing else. Both installers and the repository folder are looked up below it.
const QString DemoBuild = QStringLiteral(ORLO_DEMO_BUILD_DIR);
const QString ControlScript = QStringLiteral(ORLO_SOURCE_DIR "/examples/orlo-demo/headless.qs");

// A file that cannot be opened gives the same empty array as an empty file. A check that some text
// is absent therefore needs proof first that the file is there.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the slots in the order declared here, with initTestCase first. The server and the
// temporary folder live as long as the object, so the tests share them and keep apart by taking
// different folders inside m_dir.
class tst_ExampleInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installsUnattended_data();
    void installsUnattended();
    void installersCarryAStrippedBase();
    void failedRunSaysWhyOnStandardError();
    void authorPublishesAnUpdateAndRemovesIt();

private:
    // Deleted with all its content when the test object goes, which clears away the homes and what
    // was installed in them.
    QTemporaryDir m_dir;
    TestHttpServer m_server;
    // Raised before use, so the first home is home1. In a full run the five rows of
    // installsUnattended take home1 to home5 and failedRunSaysWhyOnStandardError takes home6; no
    // run finds what another one left.
    int m_round = 0;
};

// A failed check here makes Qt Test skip the other tests, so a demo that was not built shows up as
// one clear failure.
void tst_ExampleInstaller::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo(DemoBuild + QLatin1String("/OrloDemoInstaller")).isExecutable());
    m_server.setDocumentRoot(DemoBuild + QLatin1String("/repository"));
    QVERIFY(m_server.start());
}

// Besides the installer and its extra options, a row says whether the server must see a request,
// whether the target is blocked beforehand, and which exit code and closing line are expected.
void tst_ExampleInstaller::installsUnattended_data()
{
    QTest::addColumn<QString>("installer");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("fetches");
    QTest::addColumn<bool>("blockInstall");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");

    // Stands for the server's address until installsUnattended replaces it. The text there must be
    // spelled the same, or the installer is handed the marker itself.
    const QString served = QStringLiteral("@served@");
    QTest::newRow("offline, no option") << "OrloDemoInstaller" << QStringList() << false << false << 0
                                        << "Installation succeeded";
    // An offline-only installer fetches none, not even one it is handed.
    QTest::newRow("offline, temporary repository") << "OrloDemoInstaller"
                                                   << QStringList{ "--setTempRepository", served } << false << false
                                                   << 0 << "Installation succeeded";
    QTest::newRow("offline, added repository") << "OrloDemoInstaller" << QStringList{ "--addRepository", served }
                                               << false << false << 0 << "Installation succeeded";
    QTest::newRow("online, temporary repository") << "OrloDemoOnlineInstaller"
                                                  << QStringList{ "--setTempRepository", served } << true << false
                                                  << 0 << "Installation succeeded";
    // A folder where the program goes: the error question is answered
    // Cancel by the script's default, which ends the retries, and the run
    // fails; the script says so.
    QTest::newRow("offline, blocked") << "OrloDemoInstaller" << QStringList() << false << true << 1
                                      << "Installation failed: the installer reported an error";
}

void tst_ExampleInstaller::installsUnattended()
{
    QFETCH(QString, installer);
    QFETCH(QStringList, options);
    QFETCH(bool, fetches);
    QFETCH(bool, blockInstall);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);

    const QString home = m_dir.filePath(QStringLiteral("home%1").arg(++m_round));
    QVERIFY(IsolatedHome::create(home));
    const QString target = home + QLatin1String("/OrloDemo");
    // Makes bin/orlo-demo a folder that is not empty, at the very path where the installer has to
    // write the program file.
    if (blockInstall)
        QVERIFY(QDir().mkpath(target + QLatin1String("/bin/orlo-demo/in-the-way")));
    // QFETCH made a local copy of the list, so the change stays within this row. An option without
    // the marker, such as --addRepository, is left as it is.
    for (QString &option : options)
        option.replace(QLatin1String("@served@"), m_server.url().toString());
    // The server outlives the row. Without this, the requests of the online row would still be
    // counted in the blocked row after it, which expects none.
    m_server.clearRequests();

    QProcess process;
    IsolatedHome::apply(process, home);
    // One stream for both channels, so the searches in the log below hold wherever a line was
    // printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The plus binds tighter than the stream operator, so TargetDir= and the path form a single
    // last argument, after the options of the row.
    process.start(DemoBuild + QLatin1Char('/') + installer,
                  QStringList{ QStringLiteral("--verbose"), QStringLiteral("--script"), ControlScript }
                      << options << QStringLiteral("TargetDir=") + target);
    // The server answers while the run goes on.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000);
    const QByteArray log = process.readAll();
    // Comes before the exit code, which means nothing after a crash. On failure the last 3000
    // bytes of the log are shown, where the reason is likely to be.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, log.right(3000).constData());
    QVERIFY2(process.exitCode() == exitCode, log.right(3000).constData());
    QVERIFY2(log.contains("[demo] " + outcome.toUtf8()), log.right(3000).constData());
    // Works in both directions: the online row must have reached the server, and the offline rows
    // must not have, even when given its address.
    QCOMPARE(!m_server.requests().isEmpty(), fetches);
    // The checks below look at a finished installation, which a blocked run does not leave.
    if (blockInstall)
        return;

    QCOMPARE(readAll(target + QLatin1String("/doc/guide.txt")),
             readAll(QStringLiteral(ORLO_SOURCE_DIR "/examples/orlo-demo/packages/org.orlo.demo.docs/data/doc/guide.txt")));
    QVERIFY(QFileInfo(target + QLatin1String("/bin/orlo-demo")).isExecutable());
    // The author's text, as written: it has no place for the product name.
    QVERIFY2(log.contains("[demo] Offered: Start the Orlo demo now.\n"), log.right(3000).constData());
    // Qt begins its warning with this text when arg() is called on a string without a place
    // marker.
    QVERIFY2(!log.contains("QString::arg"), log.constData());

    // The maintenance tool is moved into place once the installer has ended.
    const QString tool = target + QLatin1String("/uninstall");
    // Both conditions are needed: the tool must be there and its .new file gone. Before that, a
    // reader could meet the tool in the middle of the exchange.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(tool) && !QFileInfo::exists(tool + QLatin1String(".new")), 10000);
    QVERIFY(!readAll(tool).contains(".debug_info"));
}

// Debug information is most of keelson; neither the installers nor the
// maintenance tool an installation keeps carry it.
void tst_ExampleInstaller::installersCarryAStrippedBase()
{
    const QByteArray keelson = readAll(QStringLiteral(KEELSON_PATH));
    // Guards the test itself: if keelson had no such section, its absence from the installers
    // would prove nothing.
    QVERIFY(keelson.contains(".debug_info"));
    for (const char *name : { "OrloDemoInstaller", "OrloDemoOnlineInstaller" }) {
        const QByteArray installer = readAll(DemoBuild + QLatin1Char('/') + QLatin1String(name));
        // An unreadable installer would come back empty and pass both checks below.
        QVERIFY2(!installer.isEmpty(), name);
        QVERIFY2(!installer.contains(".debug_info"), name);
        QVERIFY2(installer.size() < keelson.size() / 4, name);
    }
}

// Without --verbose the log stays quiet: a caller learns why the run failed
// from standard error alone.
void tst_ExampleInstaller::failedRunSaysWhyOnStandardError()
{
    const QString home = m_dir.filePath(QStringLiteral("home%1").arg(++m_round));
    QVERIFY(IsolatedHome::create(home));
    const QString target = home + QLatin1String("/OrloDemo");
    // The same obstacle as in the blocked row of installsUnattended.
    QVERIFY(QDir().mkpath(target + QLatin1String("/bin/orlo-demo/in-the-way")));

    QProcess process;
    IsolatedHome::apply(process, home);
    // The channels stay separate here, so what is read from standard error below cannot come from
    // standard output.
    process.start(DemoBuild + QLatin1String("/OrloDemoInstaller"),
                  { QStringLiteral("--script"), ControlScript, QStringLiteral("TargetDir=") + target });
    // This blocks the event loop, so the server could not answer meanwhile. The offline installer
    // does not ask it anything.
    QVERIFY(process.waitForFinished(60000));
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    // The message must name the blocked path, compared in the byte encoding used for file names.
    QVERIFY2(errors.contains(QFile::encodeName(target + QLatin1String("/bin/orlo-demo"))), errors.constData());
}

namespace {

// Visits files alone, so empty folders are not copied. QFile::copy does not overwrite, so a file
// already at the target ends the copy with false.
bool copyTree(const QString &source, const QString &target)
{
    QDirIterator it(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString copy = target + QLatin1Char('/') + QDir(source).relativeFilePath(path);
        if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(path, copy))
            return false;
        QFile::setPermissions(copy, QFileInfo(path).permissions());
    }
    return true;
}

// Changes all occurrences. It gives false when the text is not found, so an edit that no longer
// fits the example fails the test instead of passing unnoticed.
bool replaceIn(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray text = readAll(path);
    if (!text.contains(from))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.replace(from, to)) == text.size();
}

struct Ended {
    // Stays -1 when the program did not start, crashed or ran out of time, so such a run matches
    // none of the exit codes the tests expect.
    int exitCode = -1;
    QByteArray output;
};

// Runs a program to its end in the folder, with the home given.
Ended runIn(const QString &folder, const QString &home, const QString &program, const QStringList &arguments)
{
    QProcess process;
    IsolatedHome::apply(process, home);
    // Relative arguments such as myproduct/config are resolved from here.
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Ended ended;
    // After a minute the program is killed and waited for again, so that it has ended before its
    // output is read and the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        ended.exitCode = process.exitCode();
    }
    ended.output = process.readAll();
    return ended;
}

} // namespace

// The README's road for an author, with its own commands: a product that
// names its repository, made with relative folders into an offline-only
// installer and a repository; installed unattended; an update published and
// installed by the maintenance tool under the example's update script; then
// everything removed under the example's uninstall script.
void tst_ExampleInstaller::authorPublishesAnUpdateAndRemovesIt()
{
    const QString road = m_dir.filePath(QStringLiteral("road"));
    const QString home = road + QLatin1String("/home");
    QVERIFY(IsolatedHome::create(home));
    // A copy, because the steps below edit the configuration, a version and the program.
    QVERIFY(copyTree(QStringLiteral(ORLO_SOURCE_DIR "/examples/orlo-demo"), road + QLatin1String("/myproduct")));
    const QByteArray repositoryUrl = QUrl::fromLocalFile(road + QLatin1String("/out/repository")).toEncoded();
    // Slipped in before the closing tag. The address points at a folder that the packager run
    // below has yet to fill.
    QVERIFY(replaceIn(road + QLatin1String("/myproduct/config/config.xml"), "</Installer>",
                      "<RemoteRepositories><Repository><Url>" + repositoryUrl + "</Url></Repository></RemoteRepositories>\n"
                      "</Installer>"));

    const QStringList product{ QStringLiteral("--config"), QStringLiteral("myproduct/config"),
                               QStringLiteral("--packages"), QStringLiteral("myproduct/packages") };
    // A product that names a repository is not offline-only by default, hence the explicit option.
    Ended ended = runIn(road, home, QStringLiteral(ORLO_PACKAGER_PATH),
                        product + QStringList{ "--base", KEELSON_PATH, "--rcc", ORLO_RCC_PATH, "--offline-only",
                                               "--offline", "out/MyInstaller", "--repository", "out/repository" });
    QVERIFY2(ended.exitCode == 0, ended.output.constData());

    const QString target = home + QLatin1String("/MyProduct");
    ended = runIn(road, home, road + QLatin1String("/out/MyInstaller"),
                  { QStringLiteral("--script"), QStringLiteral("myproduct/headless.qs"), QStringLiteral("TargetDir=") + target });
    QVERIFY2(ended.exitCode == 0, ended.output.constData());
    const QString tool = target + QLatin1String("/uninstall");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(tool) && !QFileInfo::exists(tool + QLatin1String(".new")), 10000);
    // The tool answers 1 while the repository holds nothing newer, and 0 once it does, as the
    // check after publishing shows.
    QCOMPARE(runIn(road, home, tool, { QStringLiteral("--checkupdates") }).exitCode, 1);

    const QString core = road + QLatin1String("/myproduct/packages/org.orlo.demo.core");
    QVERIFY(replaceIn(core + QLatin1String("/meta/package.xml"), "<Version>1.0.0</Version>", "<Version>1.1.0</Version>"));
    // Gives the new version a text by which the updated program can be told from the old one.
    QVERIFY(replaceIn(core + QLatin1String("/data/bin/orlo-demo"), "Hello", "Hello again"));
    // No installer is asked for this time; the run goes over the existing repository folder.
    ended = runIn(road, home, QStringLiteral(ORLO_PACKAGER_PATH), product + QStringList{ "--repository", "out/repository" });
    QVERIFY2(ended.exitCode == 0, ended.output.constData());
    ended = runIn(road, home, tool, { QStringLiteral("--checkupdates") });
    QCOMPARE(ended.exitCode, 0);
    QVERIFY2(ended.output.contains("version=\"1.1.0\""), ended.output.constData());

    ended = runIn(road, home, tool, { QStringLiteral("--verbose"), QStringLiteral("--updater"), QStringLiteral("--script"),
                                      QStringLiteral("myproduct/update.qs") });
    QVERIFY2(ended.exitCode == 0, ended.output.right(3000).constData());
    QVERIFY2(ended.output.contains("[demo] Update succeeded"), ended.output.right(3000).constData());
    QVERIFY(readAll(target + QLatin1String("/bin/orlo-demo")).contains("Hello again"));
    // The tool is started again right below, so it must have settled after the update too.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(tool) && !QFileInfo::exists(tool + QLatin1String(".new")), 10000);
    QCOMPARE(runIn(road, home, tool, { QStringLiteral("--checkupdates") }).exitCode, 1);

    ended = runIn(road, home, tool, { QStringLiteral("--script"), QStringLiteral("myproduct/uninstall.qs") });
    QVERIFY2(ended.exitCode == 0, ended.output.right(3000).constData());
    // The folder goes once the tool has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(target), 10000);
}

// Runs on QCoreApplication, so the test needs no display of its own, yet has the event loop the
// server depends on.
QTEST_GUILESS_MAIN(tst_ExampleInstaller)

#include "tst_exampleinstaller.moc"

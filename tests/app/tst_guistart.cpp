#include "binaryformat.h"
#include "fixtureinstaller.h"
#include "fixturerepository.h"
#include "fixturetools.h"
#include "isolatedhome.h"

#include <QtEndian>
#include <QtTest>

static QString keelson()
{
    return QStringLiteral(KEELSON_PATH);
}

// The GUI start of a fixture installer, run as a real program up to the point
// where the wizard takes over.
class tst_GuiStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void verboseListsTheBundle();
    void binaryDataFileOfAnotherInstaller();
    void damagedBundleEndsTheStart();
    void defaultResourceReplacement();
    void keyValueArguments_data();
    void keyValueArguments();
    void optionsThatEndTheStart_data();
    void optionsThatEndTheStart();
    void unknownOptions_data();
    void unknownOptions();
    void verboseRunHidesPasswords_data();
    void verboseRunHidesPasswords();

private:
    QString makeFixture(const QString &name, qint64 marker);

    QTemporaryDir m_dir;
    // Every start that reaches the wizard meets a control script that leaves
    // a marker and closes it.
    // Canceled unless the ending says otherwise.
    IsolatedHome::Result run(const QString &program, const QStringList &arguments,
                             const QString &ending = QStringLiteral("gui.rejectWithoutPrompt()")) const;
    IsolatedHome::Result run(const QStringList &arguments) const { return run(m_keelson, arguments); }

    QString m_home;
    QString m_keelson; // a private copy, unseen by other tests' runs of keelson
    QString m_installer;
    QString m_maintenanceTool;
    QString m_repository; // one package, so that the first page lets the wizard close
};

namespace {

QString g_wizardMarker;

bool wizardMarkerLeft()
{
    return QFile::remove(g_wizardMarker);
}

// The script closes the wizard without installing: the run ends canceled.
bool reachedWizard(const IsolatedHome::Result &result)
{
    return wizardMarkerLeft() && result.exitCode == 3;
}

// The resource listing of a verbose run that follows the heading. Messages
// before the run-time initialisation reach standard error, those after it go
// through the message handler to standard output.
QByteArray listingAfter(const IsolatedHome::Result &result, const QByteArray &heading)
{
    for (const QByteArray &channel : {result.standardOutput, result.standardError}) {
        const int start = channel.indexOf(heading);
        if (start < 0)
            continue;
        QByteArray listing;
        const QList<QByteArray> lines = channel.mid(start + heading.size()).split('\n');
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            if (!line.startsWith("    :"))
                break;
            listing += line + '\n';
        }
        return listing;
    }
    return QByteArray();
}

const QByteArray scBefore = "Resource tree before loading the in-binary resource:";
const QByteArray scAfter = "Resource tree after loading the in-binary resource:";

} // namespace

IsolatedHome::Result tst_GuiStart::run(const QString &program, const QStringList &arguments,
                                       const QString &ending) const
{
    const QString script = m_home + QStringLiteral("/close.qs");
    g_wizardMarker = m_home + QStringLiteral("/wizard-reached");
    QFile file(script);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral("function Controller() {}\n"
                                  "Controller.prototype.IntroductionPageCallback = function() {\n"
                                  "    installer.execute(\"/usr/bin/touch\", [\"%1\"]);\n"
                                  "    %2;\n"
                                  "}\n").arg(g_wizardMarker, ending).toUtf8());
        file.close();
    }
    return IsolatedHome::run(program, QStringList{ QStringLiteral("--script"), script } + arguments, m_home);
}

void tst_GuiStart::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(IsolatedHome::create(m_home));
    m_keelson = IsolatedHome::privateCopy(keelson(), m_dir.filePath(QStringLiteral("bin")));
    QVERIFY(!m_keelson.isEmpty());
    m_installer = makeFixture(QStringLiteral("fixtureinstaller"), Vireo::MagicInstallerMarker);
    m_maintenanceTool = makeFixture(QStringLiteral("fixturetool"), Vireo::MagicUninstallerMarker);
    QVERIFY(!m_installer.isEmpty());
    QVERIFY(!m_maintenanceTool.isEmpty());
    FixtureRepository repository;
    QVERIFY(repository.build(m_dir.filePath(QStringLiteral("repository")), { FixtureRepository::package("fixture.core") }));
    m_repository = QUrl::fromLocalFile(repository.folder()).toString();
}

QString tst_GuiStart::makeFixture(const QString &name, qint64 marker)
{
    const QString path = m_dir.filePath(name);
    const BinaryContentBuilder builder = FixtureInstaller::content(m_dir.path(), marker);
    return builder.writeExecutable(keelson(), path) ? path : QString();
}

void tst_GuiStart::verboseListsTheBundle()
{
    const IsolatedHome::Result result = run(m_installer, {QStringLiteral("-v")});
    QVERIFY2(reachedWizard(result), result.standardError.constData());

    QVERIFY(!listingAfter(result, scBefore).contains(":/metadata/"));
    const QByteArray after = listingAfter(result, scAfter);
    QVERIFY2(after.contains("    :/metadata/installer-config/config.xml\n"), result.standardOutput.constData());
}

void tst_GuiStart::binaryDataFileOfAnotherInstaller()
{
    const IsolatedHome::Result result =
        run({QStringLiteral("--binarydatafile"), m_installer, QStringLiteral("--verbose")});
    QVERIFY2(reachedWizard(result), result.standardError.constData());
    QVERIFY(listingAfter(result, scAfter).contains("    :/metadata/installer-config/config.xml\n"));
}

void tst_GuiStart::damagedBundleEndsTheStart()
{
    // A folder of the bundle whose name has length 0 lists itself: the
    // verbose listing of the resource tree would never end.
    QByteArray bundle = FixtureTools::compileResourceBundle(m_dir.path(), { { "metadata/a.txt", "a" } });
    QVERIFY(bundle.startsWith("qres"));
    const quint32 names = qFromBigEndian<quint32>(bundle.constData() + 16);
    qToBigEndian(quint16(0), bundle.data() + names);
    BinaryContentBuilder builder;
    builder.addResource(bundle);
    const QString installer = m_dir.filePath(QStringLiteral("damagedbundle"));
    QVERIFY(builder.writeExecutable(keelson(), installer));

    const IsolatedHome::Result result = run(installer, {QStringLiteral("-v")});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.standardError.contains("Could not register in-binary resource."),
             result.standardError.constData());
}

void tst_GuiStart::defaultResourceReplacement()
{
    const QString bundle = m_dir.filePath(QStringLiteral("replacement.rcc"));
    QFile file(bundle);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(FixtureTools::compileResourceBundle(m_dir.path(), {{"branding/logo.txt", "replaced"}}));
    file.close();

    const IsolatedHome::Result result =
        run(m_installer, {QStringLiteral("-v"), QStringLiteral("DefaultResourceReplacement=") + bundle});
    QVERIFY2(reachedWizard(result), result.standardError.constData());
    const QByteArray after = listingAfter(result, scAfter);
    QVERIFY2(after.contains("    :/metadata/branding/logo.txt\n"), result.standardOutput.constData());
    QVERIFY(!after.contains(":/metadata/installer-config/config.xml"));
}

void tst_GuiStart::keyValueArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("logFile"); // below the target folder; empty: none

    QTest::newRow("default log name") << QStringList() << "InstallationLog.txt";
    QTest::newRow("own log name") << QStringList{"LogFileName=setup.log"} << "setup.log";
    QTest::newRow("value ends at the second =") << QStringList{"LogFileName=setup.log=ignored"} << "setup.log";
    QTest::newRow("later pair wins") << QStringList{"LogFileName=first.log", "LogFileName=second.log"}
                                     << "second.log";
    QTest::newRow("empty key") << QStringList{"=setup.log"} << "InstallationLog.txt";
    // Storing the empty text over an unset value changes nothing.
    QTest::newRow("empty value") << QStringList{"LogFileName="} << "InstallationLog.txt";
    QTest::newRow("no file name") << QStringList{"LogFileName=setup.log", "LogFileName="} << QString();
    QTest::newRow("empty argument skipped") << QStringList{"", "LogFileName=setup.log"} << "setup.log";
}

// A run that is not canceled appends its log to the target folder under the
// name the pairs set, which makes them visible from outside.
void tst_GuiStart::keyValueArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, logFile);

    static int round = 0;
    QDir target(m_dir.filePath(QStringLiteral("target%1").arg(++round)));
    QVERIFY(target.mkpath(QStringLiteral(".")));

    const IsolatedHome::Result result =
        run(m_installer, QStringList{ QStringLiteral("--setTempRepository"), m_repository,
                                      QStringLiteral("TargetDir=") + target.path() } + arguments,
            QStringLiteral("gui.accept()"));
    QVERIFY2(wizardMarkerLeft(), result.standardError.constData());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.standardError.contains("Unknown option"), result.standardError.constData());

    const QStringList written = target.entryList(QDir::Files);
    QCOMPARE(written, logFile.isEmpty() ? QStringList() : QStringList{logFile});
    if (!logFile.isEmpty())
        QVERIFY(QFileInfo(target.filePath(logFile)).size() > 0);
}

void tst_GuiStart::optionsThatEndTheStart_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("--addRepository last") << QStringList{"--addRepository"} << QByteArray("No repository specified\n");
    QTest::newRow("--addTempRepository last") << QStringList{"-v", "--addTempRepository"}
                                              << QByteArray("No repository specified\n");
    QTest::newRow("--setTempRepository last") << QStringList{"--setTempRepository"}
                                              << QByteArray("No repository specified\n");
    QTest::newRow("--script naming no file") << QStringList{"--script", "missing.qs"} << QByteArray();
    QTest::newRow("Script last") << QStringList{"Script"} << QByteArray();
    QTest::newRow("--script naming a folder") << QStringList{"--script", "."} << QByteArray();
}

void tst_GuiStart::optionsThatEndTheStart()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);

    const IsolatedHome::Result result = run(m_installer, arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(!wizardMarkerLeft(), result.standardError.constData());
    QVERIFY2(!result.standardError.contains("Unknown option"), result.standardError.constData());
    if (!message.isEmpty())
        QVERIFY2(result.standardError.contains(message), result.standardError.constData());
}

void tst_GuiStart::verboseRunHidesPasswords_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QString option = QStringLiteral("--addRepository");
    QTest::newRow("valid address") << QStringList{option, "https://jo:TopSecret42@example.com/ok"};
    QTest::newRow("port out of range") << QStringList{option, "https://jo:TopSecret42@example.com:99999/repo"};
    QTest::newRow("no scheme") << QStringList{option, "jo:TopSecret42@example.com/ok"};
    QTest::newRow("one slash") << QStringList{option, "http:/jo:TopSecret42@example.com/ok"};
    QTest::newRow("at sign in the password") << QStringList{option, "https://jo:Top@TopSecret42@example.com/"};
    QTest::newRow("second of a list") << QStringList{option, "http://a/,ftp://jo:TopSecret42@example.org/"};
    QTest::newRow("temporary") << QStringList{"--setTempRepository", "https://jo:TopSecret42@example.com/ok"};
    QTest::newRow("mistyped option") << QStringList{"--addRepositry", "https://jo:TopSecret42@example.com/ok"};
    QTest::newRow("key and value") << QStringList{"Url=https://jo:TopSecret42@example.com/ok"};
}

void tst_GuiStart::verboseRunHidesPasswords()
{
    QFETCH(QStringList, arguments);
    const IsolatedHome::Result result = run(m_installer, QStringList{QStringLiteral("--verbose")} + arguments);
    QVERIFY2(reachedWizard(result), result.standardError.constData());
    const QByteArray all = result.standardOutput + result.standardError;
    QVERIFY2(all.contains("Arguments:") && all.contains("example") , all.constData());
    for (const QByteArray &channel : {result.standardOutput, result.standardError})
        QVERIFY2(!channel.contains("Secret42"), channel.constData());
}

void tst_GuiStart::unknownOptions_data()
{
    QTest::addColumn<bool>("maintenanceTool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("unknown");

    QTest::newRow("--updater to an installer") << false << QStringList{"--updater"} << QStringList{"--updater"};
    QTest::newRow("ManagePackages to an installer")
        << false << QStringList{"ManagePackages", "--manage-packages"}
        << QStringList{"ManagePackages", "--manage-packages"};
    QTest::newRow("--updater to a maintenance tool") << true << QStringList{"--updater"} << QStringList();
    QTest::newRow("Updater to a maintenance tool") << true << QStringList{"Updater"} << QStringList();
    // The first switch leaves uninstaller mode: the second finds an updater.
    QTest::newRow("two mode switches") << true << QStringList{"--updater", "ManagePackages"}
                                       << QStringList{"ManagePackages"};
    QTest::newRow("--manage-packages to a maintenance tool") << true << QStringList{"--manage-packages"}
                                                             << QStringList();
    QTest::newRow("--startserver not first") << false << QStringList{"-v", "--startserver", "1234"}
                                             << QStringList{"--startserver", "1234"};
    QTest::newRow("known switches") << false
                                    << QStringList{"--proxy", "--show-virtual-components", "ShowVirtualComponents",
                                                   "--no-force-installations", "--create-offline-repository",
                                                   "--addRepository", "http://a/,,http://b/"}
                                    << QStringList();
    QTest::newRow("repository value is consumed")
        << false << QStringList{"--setTempRepository", "--updater"} << QStringList();
}

void tst_GuiStart::unknownOptions()
{
    QFETCH(bool, maintenanceTool);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, unknown);

    const IsolatedHome::Result result = run(maintenanceTool ? m_maintenanceTool : m_installer,
                                                         arguments);
    QVERIFY2(reachedWizard(result), result.standardError.constData());
    QByteArray expected;
    for (const QString &option : unknown)
        expected += "Unknown option: " + option.toUtf8() + '\n';
    QByteArray reported;
    for (const QByteArray &line : result.standardError.split('\n')) {
        if (line.startsWith("Unknown option: "))
            reported += line + '\n';
    }
    QCOMPARE(reported, expected);
}

QTEST_GUILESS_MAIN(tst_GuiStart)

#include "tst_guistart.moc"

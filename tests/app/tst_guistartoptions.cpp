#include "binaryformat.h"
#include "guistartoptions.h"
#include "packagemanagercore.h"
#include "repository.h"
#include "settings.h"

#include <QtTest>

using Vireo::PackageManagerCore;
using Vireo::Repository;

namespace {

QStringList withProgram(const QStringList &arguments)
{
    return QStringList{QStringLiteral("keelson")} + arguments;
}

QStringList urlsOf(const QSet<Repository> &repositories)
{
    QStringList urls;
    for (const Repository &repository : repositories)
        urls << repository.url().toString();
    urls.sort();
    return urls;
}

} // namespace

// What each option of the GUI start does to the core (the subprocess runs in
// tst_guistart show what reaches the console).
class tst_GuiStartOptions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyValuePairs();
    void controlScript();
    void repositories();
    void temporaryRepositoriesReplace();
    void switches();
    void modeSwitchesOnlyForMaintenanceTools();

private:
    QScopedPointer<PackageManagerCore> m_core;
    QTemporaryDir m_dir;
};

void tst_GuiStartOptions::init()
{
    // The core's store of the updater library stays out of the user's settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    m_core.reset(new PackageManagerCore(Vireo::MagicInstallerMarker, {}));
}

void tst_GuiStartOptions::cleanup()
{
    m_core.reset();
    PackageManagerCore::setNoForceInstallation(false);
    PackageManagerCore::setVirtualComponentsVisible(false);
    PackageManagerCore::setCreateLocalRepositoryFromBinary(false);
}

void tst_GuiStartOptions::keyValuePairs()
{
    m_core->setValue(QStringLiteral("Base"), QStringLiteral("/opt"));
    GuiStartOptions options;
    QCOMPARE(options.apply(*m_core, withProgram({"A=1=2", "=empty key", "B=", "C=@Base@/c", "A=3"})), std::nullopt);

    const QHash<QString, QString> expected{
        {"A", "3"}, {"", "empty key"}, {"B", ""}, {"C", "@Base@/c"}};
    QCOMPARE(options.managerParams(), expected);
    QCOMPARE(m_core->value(QStringLiteral("A")), QStringLiteral("3"));
    QCOMPARE(m_core->value(QStringLiteral("C")), QStringLiteral("/opt/c"));
}

void tst_GuiStartOptions::controlScript()
{
    const QString script = m_dir.filePath(QStringLiteral("control.qs"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    GuiStartOptions options;
    QCOMPARE(options.apply(*m_core, withProgram({"--script", script})), std::nullopt);
    QCOMPARE(options.controlScript(), script);

    GuiStartOptions missing;
    QCOMPARE(missing.apply(*m_core, withProgram({"Script", script + QLatin1String(".gone"), "X=1"})),
             std::optional<int>(1));
    QVERIFY(!m_core->containsValue(QStringLiteral("X")));
}

void tst_GuiStartOptions::repositories()
{
    GuiStartOptions options;
    QCOMPARE(options.apply(*m_core, withProgram({"--addRepository", "http://a/,,ftp://b/", "--addTempRepository",
                                                 "http://t/"})),
             std::nullopt);
    const QSet<Repository> users = m_core->settings().userRepositories();
    QCOMPARE(users.size(), 3);
    QVERIFY(users.contains(Repository::fromUserInput(QString())));
    QVERIFY(urlsOf(users).contains(QStringLiteral("http://a/")));
    QVERIFY(urlsOf(users).contains(QStringLiteral("ftp://b/")));
    QCOMPARE(urlsOf(m_core->settings().temporaryRepositories()), QStringList{"http://t/"});
    QVERIFY(!m_core->settings().useTemporaryRepositoriesOnly());
}

void tst_GuiStartOptions::temporaryRepositoriesReplace()
{
    m_core->addUserRepositories({QStringLiteral("http://user/")});
    GuiStartOptions options;
    QCOMPARE(options.apply(*m_core, withProgram({"--setTempRepository", "http://only/"})), std::nullopt);
    QVERIFY(m_core->settings().useTemporaryRepositoriesOnly());
    QCOMPARE(urlsOf(m_core->settings().repositories()), QStringList{"http://only/"});
}

void tst_GuiStartOptions::switches()
{
    GuiStartOptions options;
    QCOMPARE(options.apply(*m_core, withProgram({"--proxy", "ShowVirtualComponents", "--no-force-installations",
                                                 "--create-offline-repository"})),
             std::nullopt);
    QCOMPARE(m_core->settings().proxyType(), Vireo::Settings::SystemProxy);
    QVERIFY(PackageManagerCore::virtualComponentsVisible());
    QVERIFY(PackageManagerCore::virtualComponentsFont().italic());
    QVERIFY(PackageManagerCore::noForceInstallation());
    QVERIFY(PackageManagerCore::createLocalRepositoryFromBinary());
}

void tst_GuiStartOptions::modeSwitchesOnlyForMaintenanceTools()
{
    GuiStartOptions options;
    options.apply(*m_core, withProgram({"--updater"}));
    QVERIFY(m_core->isInstaller());

    PackageManagerCore tool(Vireo::MagicUninstallerMarker, {});
    options.apply(tool, withProgram({"ManagePackages"}));
    QVERIFY(tool.isPackageManager());
}

QTEST_GUILESS_MAIN(tst_GuiStartOptions)

#include "tst_guistartoptions.moc"

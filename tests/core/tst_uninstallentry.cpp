/*
 * Checks how the engine behind PackageManagerCore files, fills and deletes a product's uninstall
 * entry. The tests set installer variables on a core, call the engine's registerUninstaller and
 * unregisterUninstaller directly, and read the outcome back through separate RegistrySettings
 * objects, so what counts is the stored state. ProductName ties the steps together: the key is
 * derived from it, and both calls throw without it.
 */
#include "corefixture.h"
#include "error.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"
#include "registrysettings.h"

#include <QtTest>

#include <memory>

using Vireo::PackageManagerCore;
using Vireo::PackageManagerCorePrivate;

// The entry in the list of installed programs, kept in the registry store.
class tst_UninstallEntry : public QObject
{
    Q_OBJECT

private slots:
    void keyFollowsAllUsers_data();
    void keyFollowsAllUsers();
    void entryIsWrittenAndRemoved_data();
    void entryIsWrittenAndRemoved();
    void productNameIsRequired();
};

void tst_UninstallEntry::keyFollowsAllUsers_data()
{
    QTest::addColumn<QString>("allUsers");
    QTest::addColumn<QString>("root");
    QTest::newRow("true") << "true" << "HKEY_LOCAL_MACHINE";
    // The match is exact: "True" with a capital and "1" both leave the entry under the current
    // user.
    QTest::newRow("True") << "True" << "HKEY_CURRENT_USER";
    QTest::newRow("1") << "1" << "HKEY_CURRENT_USER";
    QTest::newRow("unset") << QString() << "HKEY_CURRENT_USER";
}

void tst_UninstallEntry::keyFollowsAllUsers()
{
    QFETCH(QString, allUsers);
    QFETCH(QString, root);
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    core.setValue(QStringLiteral("ProductName"), QStringLiteral("Orlo Demo"));
    // A null allUsers stands for the unset row, where AllUsers must not be touched at all; setting
    // it to an empty string would test another case.
    if (!allUsers.isNull())
        core.setValue(QStringLiteral("AllUsers"), allUsers);
    QCOMPARE(PackageManagerCorePrivate::get(&core)->uninstallerRegistryKey(),
             root + QLatin1String("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orlo Demo"));
}

void tst_UninstallEntry::entryIsWrittenAndRemoved_data()
{
    QTest::addColumn<QString>("productName");
    QTest::addColumn<QString>("keyName");
    QTest::newRow("plain") << "Orlo Demo" << "Orlo Demo";
    // Separators in a name never make a key of two levels.
    QTest::newRow("slash") << "Orlo/Demo" << "Orlo_Demo";
    QTest::newRow("backslash") << "Orlo\\Demo" << "Orlo_Demo";
}

void tst_UninstallEntry::entryIsWrittenAndRemoved()
{
    QFETCH(QString, productName);
    QFETCH(QString, keyName);
    CoreFixture fixture;
    QVERIFY(fixture.isValid());
    const std::unique_ptr<PackageManagerCore> core(fixture.newCore());
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(core.get());
    core->setValue(QStringLiteral("ProductName"), productName);
    core->setValue(QStringLiteral("ProductVersion"), QStringLiteral("2.1"));
    core->setValue(QStringLiteral("TargetDir"), QStringLiteral("/opt/orlo demo"));
    engine->coreData.setValue(QStringLiteral("Publisher"), QString());
    engine->registerUninstaller();

    const QString key = engine->uninstallerRegistryKey();
    {
        // The block ends this settings object before unregisterUninstaller deletes the key it was
        // opened on.
        const Platform::RegistrySettings entry(key);
        const QString tool = engine->uninstallerPath();
        QCOMPARE(entry.value(QStringLiteral("DisplayName")).toString(), productName);
        QCOMPARE(entry.value(QStringLiteral("DisplayVersion")).toString(), QStringLiteral("2.1"));
        QCOMPARE(entry.value(QStringLiteral("DisplayIcon")).toString(), tool);
        QCOMPARE(entry.value(QStringLiteral("UninstallString")).toString(), tool);
        QCOMPARE(entry.value(QStringLiteral("ModifyPath")).toString(), tool + QLatin1String(" --manage-packages"));
        QCOMPARE(entry.value(QStringLiteral("InstallLocation")).toString(), QStringLiteral("/opt/orlo demo"));
        // Only the format is checked, since the moment of writing differs from run to run.
        QVERIFY(QDateTime::fromString(entry.value(QStringLiteral("InstallDate")).toString(), Qt::TextDate).isValid());
        // The size is the plain byte count of the running program, which here is the test
        // executable itself.
        QCOMPARE(entry.value(QStringLiteral("EstimatedSize")).toLongLong(),
                 QFileInfo(QCoreApplication::applicationFilePath()).size());
        QCOMPARE(entry.value(QStringLiteral("NoModify")).toInt(), 0);
        QCOMPARE(entry.value(QStringLiteral("NoRepair")).toInt(), 1);
        QCOMPARE(entry.value(QStringLiteral("Comments")).toString(),
                 core->value(QStringLiteral("Title")));
    }
    // The parent key is spelled out under HKEY_CURRENT_USER because this test does not set
    // AllUsers. Its children must be exactly one name: a product called Orlo/Demo has to show as
    // Orlo_Demo, whereas a nested key would show as Orlo. Leftover entries in the store would fail
    // this too.
    const QString list = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
    QCOMPARE(Platform::RegistrySettings(list).childGroups(), QStringList{ keyName });
    engine->unregisterUninstaller();
    // The key itself is gone, not only what it held.
    QVERIFY(Platform::RegistrySettings(key).allKeys().isEmpty());
    QCOMPARE(Platform::RegistrySettings(list).childGroups(), QStringList());
    // Removing what is gone changes nothing.
    engine->unregisterUninstaller();
    QVERIFY(Platform::RegistrySettings(key).allKeys().isEmpty());
    QCOMPARE(Platform::RegistrySettings(list).childGroups(), QStringList());
}

void tst_UninstallEntry::productNameIsRequired()
{
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    core.setValue(QStringLiteral("ProductName"), QString());
    PackageManagerCorePrivate *engine = PackageManagerCorePrivate::get(&core);
    // Both lambdas are wrapped in std::function because an initializer list needs one element
    // type.
    for (const auto &call : { std::function<void()>([engine] { engine->registerUninstaller(); }),
                              std::function<void()>([engine] { engine->unregisterUninstaller(); }) }) {
        try {
            call();
            // Reached only when the call did not throw; QFAIL then ends the test at once.
            QFAIL("no error");
        } catch (const Vireo::Error &error) {
            QCOMPARE(error.message(), QStringLiteral("ProductName should be set"));
        }
    }
}

// A core application is enough, and it is needed: applicationFilePath has no answer without one.
QTEST_GUILESS_MAIN(tst_UninstallEntry)

#include "tst_uninstallentry.moc"

/*
 * Runs three kinds of operation, file type registration, a plain settings file and an Ironloom
 * settings file, through perform and undo, checking the result after each step. The rows come from
 * the elevation fixture's modes, and init() switches to the row's mode before the test body
 * starts. The fixture is activated once for the whole run and deactivated at the end. One package
 * manager core is shared by the tests and reaches the operations that need it as their "installer"
 * value.
 */
#include "binaryformat.h"
#include "elevationfixture.h"
#include "fsengineclienthandler.h"
#include "ironloomsettingsoperations.h"
#include "packagemanagercore.h"
#include "qsettingswrapper.h"
#include "registerfiletypeoperation.h"
#include "settingsoperation.h"
#include "testfilecontent.h"

#include <QtTest>

using Vireo::PackageManagerCore;

// The registry and settings operations run unchanged locally and through a
// real elevated server.
class tst_SettingsOperationsElevated : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void registerFileTypeForAllUsers_data() { ElevationFixture::addModes(); }
    void registerFileTypeForAllUsers();
    void settingsFile_data() { ElevationFixture::addModes(); }
    void settingsFile();
    void ironloomSettings_data() { ElevationFixture::addModes(); }
    void ironloomSettings();

private:
    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
    QScopedPointer<PackageManagerCore> m_core;
};

void tst_SettingsOperationsElevated::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    // Operations receive a plain pointer to this core, so it has to outlive them. It is not
    // rebuilt between rows: a value set by one test is still there for the next.
    m_core.reset(new PackageManagerCore(Vireo::MagicInstallerMarker, {}));
    // The desktop's folders for all users, which a registration writes too.
    qputenv("ORLO_SYSTEM_ROOT", QFile::encodeName(m_fixture.path(QStringLiteral("system"))));
    QVERIFY(m_fixture.activate());
}

void tst_SettingsOperationsElevated::cleanupTestCase()
{
    m_fixture.deactivate();
}

void tst_SettingsOperationsElevated::init()
{
    // QtTest calls init() before every data row, with the row's tag already set.
    QVERIFY(ElevationFixture::switchToRowMode());
}

void tst_SettingsOperationsElevated::registerFileTypeForAllUsers()
{
    // The tag is part of the extension, so a row cannot pass on keys left by another one.
    const QString extension = QStringLiteral("orlo%1").arg(QTest::currentDataTag());
    const QString key = QStringLiteral("Software/Classes/.%1/Default").arg(extension);
    m_core->setValue(QStringLiteral("AllUsers"), QStringLiteral("true"));
    Vireo::RegisterFileTypeOperation operation;
    // This "%1" is not filled in by the test; it reaches the operation as part of the command.
    operation.setArguments({ extension, QStringLiteral("/opt/orlo/view %1") });
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));

    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    // The extension's default value names the file type, the extension followed by "_auto_file".
    QCOMPARE(QSettingsWrapper(QStringLiteral("HKEY_LOCAL_MACHINE"), QSettings::NativeFormat).value(key).toString(),
        extension + QLatin1String("_auto_file"));
    // With AllUsers set to "true" the entry belongs in the machine's branch only; one in the
    // user's branch would mean the setting was ignored.
    QVERIFY(!QSettingsWrapper(QStringLiteral("HKEY_CURRENT_USER"), QSettings::NativeFormat).contains(key));
    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    QVERIFY(!QSettingsWrapper(QStringLiteral("HKEY_LOCAL_MACHINE"), QSettings::NativeFormat).contains(key));
}

void tst_SettingsOperationsElevated::settingsFile()
{
    // Neither the row's folder nor "new" exists yet, so the operation has to create the path.
    const QString path = m_fixture.path(QStringLiteral("files/%1/new/settings.ini").arg(QTest::currentDataTag()));
    Vireo::SettingsOperation operation;
    operation.setArguments({ QStringLiteral("path=") + path, QStringLiteral("method=set"), QStringLiteral("key=a/b"),
                             QStringLiteral("value=1") });
    operation.backup();
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    // The part of the key before the slash becomes the section: "a/b" with value 1 gives b=1 under
    // [a].
    QCOMPARE(TestSupport::fileContent(path), QByteArray("[a]\nb=1\n"));
    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    // Looks at the parent folder, not just the file: undo must remove the folder "new" too.
    QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
}

void tst_SettingsOperationsElevated::ironloomSettings()
{
    const QString path = m_fixture.path(QStringLiteral("files/Ironloom-%1.ini").arg(QTest::currentDataTag()));
    QVERIFY(TestSupport::writeFileContent(path, "[Tools]\nkey=old\n"));
    // The file's path is not among the arguments; it is set on the core, which the operation gets
    // below.
    m_core->setValue(QStringLiteral("IronloomInstallerSettingsFile"), path);
    Vireo::SetIronloomValueOperation operation;
    operation.setArguments({ QString(), QStringLiteral("Tools"), QStringLiteral("key"), QStringLiteral("new") });
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(TestSupport::fileContent(path), QByteArray("[Tools]\nkey=new\n"));
    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    // The key existed before, so undo must put "old" back rather than drop the entry.
    QCOMPARE(TestSupport::fileContent(path), QByteArray("[Tools]\nkey=old\n"));
}

QTEST_GUILESS_MAIN(tst_SettingsOperationsElevated)
#include "tst_settingsoperationselevated.moc"

/*
 * Performs and undoes GlobalSettingsOperation on registry keys, on an INI file named by its path
 * and on the Orlo/Test.conf of one user or of all users, then checks values, errors and what undo
 * leaves behind. One core and one elevation fixture serve the whole run, while init() gives each
 * row a new temporary folder, a cleared store and no Orlo config folder. An "elevated" column sets
 * the mode of a row; init() does the switching, so the test bodies don't fetch that column. Where
 * a test seeds a value and compares snapshots, the first snapshot follows the seeding, so undo is
 * measured against the seeded state.
 */
#include "elevationfixture.h"
#include "fsengineclienthandler.h"
#include "globalsettingsoperation.h"
#include "registrysettings.h"
#include "registrysnapshot.h"
#include "packagemanagercore.h"
#include "binaryformat.h"
#include "testfilecontent.h"
#include "treesnapshot.h"
#include "xdgfolders.h"

#include <QDomDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::registrySnapshot;
using Vireo::GlobalSettingsOperation;
using WrenUpdater::UpdateOperation;

// QtTest runs the slots in the order declared here. The last one kills the server and doesn't
// start it again, so a slot added after it can't count on a running server.
class tst_GlobalSettingsOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void performAndUndo_data();
    void performAndUndo();
    // The rows come from the fixture alone. The test fetches no column; the mode takes effect in
    // init().
    void organizationFormForAllUsers_data() { ElevationFixture::addModes(); }
    void organizationFormForAllUsers();
    void undoOfAValueOnlyInTheStore();
    void filesThatWouldLoseLines_data();
    void filesThatWouldLoseLines();
    void hostileNames_data();
    void hostileNames();
    void iniFileInNativeFormat();
    void undoLeavesAValueChangedSince();
    void restoredOperationUndoes();
    void storeThatCannotBeWritten();
    void wrongArgumentCounts_data();
    void wrongArgumentCounts();
    void usersFileIsWrittenByTheClient();

private:
    // Built with the test object, before any slot runs; initTestCase() checks that it is valid
    // before it activates it.
    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
    // Replaced in init() for each row, which also deletes the folder of the row before.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Made once, before the server starts: a core's end stops the server.
    std::unique_ptr<Vireo::PackageManagerCore> m_core;
};

// A failed check here keeps QtTest from running any test function, so the tests can rely on a
// valid fixture and on m_core being set.
void tst_GlobalSettingsOperation::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    // First: a core sets up the server's start its own way.
    m_core.reset(new Vireo::PackageManagerCore(Vireo::MagicInstallerMarker, {}));
    QVERIFY(m_fixture.activate());
}

void tst_GlobalSettingsOperation::cleanupTestCase()
{
    m_fixture.deactivate();
}

// Runs before each row, not just once for each function. The client is made inactive before the
// clearing, so this process does that work itself, and the mode of the row is switched on last,
// when the state is already clean.
void tst_GlobalSettingsOperation::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    FSEngineClientHandler::instance().setActive(false);
    TestSupport::clearRegistry();
    QDir(Platform::userConfigFolder() + QLatin1String("/Orlo")).removeRecursively();
    QVERIFY(ElevationFixture::switchToRowMode());
}

void tst_GlobalSettingsOperation::performAndUndo_data()
{
    // Not fetched by performAndUndo(): the column matters to the mode switch in init().
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("registryKey");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<QVariant>("before");

    // The arguments are what the operation gets; registryKey and valueName say where the test
    // looks for the result. An invalid "before" means that the value doesn't exist yet, so undo
    // has to remove it instead of writing an old one.
    struct Case
    {
        const char *name;
        QStringList arguments;
        QString registryKey;
        QString valueName;
        QVariant before;
    };
    const QString userPath = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo\\Test");
    const QString machinePath = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Orlo\\Test");
    // A slash in the key is treated differently by the two forms. With a registry path,
    // "Paths/Target" ends up as the value Target in the subkey Paths; with organization and
    // application it stays one key, "Paths/Target", in the file.
    const QList<Case> cases {
        { "path, new key", { userPath, "Version", "2.0" }, userPath, "Version", QVariant() },
        { "path, existing key", { userPath, "Version", "2.0" }, userPath, "Version", "1.0" },
        { "path, key in a group", { userPath, "Paths/Target", "/opt/orlo" }, userPath + "\\Paths", "Target",
            QVariant() },
        { "machine path, existing key", { machinePath, "Version", "2.0" }, machinePath, "Version", "1.0" },
        // The file QSettings("Orlo", "Test") reads on Linux; the store stays as it was.
        { "organization and application, new key", { "Orlo", "Test", "Version", "2.0" }, "<conf>", "Version",
            QVariant() },
        { "organization and application, existing key", { "Orlo", "Test", "Version", "2.0" }, "<conf>", "Version",
            7 },
        { "organization and application, key in a group", { "Orlo", "Test", "Paths/Target", "/opt/orlo" }, "<conf>",
            "Paths/Target", "/usr" },
    };
    // Seven cases in two modes make 14 rows. The mode is part of the row name, so that a failure
    // tells which one broke.
    for (const bool elevated : { false, true }) {
        for (const Case &c : cases) {
            QTest::addRow("%s: %s", elevated ? "elevated" : "local", c.name)
                << elevated << c.arguments << c.registryKey << c.valueName << c.before;
        }
    }
}

void tst_GlobalSettingsOperation::performAndUndo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, registryKey);
    QFETCH(QString, valueName);
    QFETCH(QVariant, before);
    // "<conf>" is only a marker from the rows: the value is expected in Test.conf and not in the
    // store. It also decides where the old value is seeded. The QSettings used for that is a
    // temporary, so its destructor has written the file before the operation runs.
    const bool conf = registryKey == QLatin1String("<conf>");
    const QString confFile = Platform::userConfigFolder() + QLatin1String("/Orlo/Test.conf");
    if (before.isValid() && conf)
        QSettings(confFile, QSettings::IniFormat).setValue(valueName, before);
    else if (before.isValid())
        Platform::RegistrySettings(registryKey).setValue(valueName, before);
    // Taken after the seeding: undo has to bring back "1.0" where the row had it, not an empty
    // store.
    const QMap<QString, QString> original = registrySnapshot();
    const QMap<QString, QString> originalConfig
        = TestSupport::treeSnapshot(Platform::userConfigFolder(), { QStringLiteral("Orlo/Test.conf") });

    GlobalSettingsOperation operation;
    operation.setArguments(arguments);
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    if (conf) {
        // A new QSettings reads the result, so the value has to be in the file and not just in the
        // operation. The second check opens it by organization and application, as a program
        // would, and proves that this lookup reaches the same file.
        QCOMPARE(QSettings(confFile, QSettings::IniFormat).value(valueName), QVariant(arguments.last()));
        QCOMPARE(QSettings(QStringLiteral("Orlo"), QStringLiteral("Test")).value(valueName).toString(), arguments.last());
        QCOMPARE(registrySnapshot(), original);
    } else {
        QCOMPARE(Platform::RegistrySettings(registryKey).value(valueName), QVariant(arguments.last()));
    }
    // Compared as text because an INI file gives back strings: the seeded number 7 returns as "7".
    // For a new key both sides are empty strings.
    QCOMPARE(operation.value(QStringLiteral("oldvalue")).toString(), before.toString());

    // Undo works on what perform recorded in the same object; restoredOperationUndoes() covers the
    // way through XML.
    QVERIFY(operation.undoOperation());
    QCOMPARE(registrySnapshot(), original);
    if (conf)
        QCOMPARE(TestSupport::treeSnapshot(Platform::userConfigFolder(), { QStringLiteral("Orlo/Test.conf") }),
            originalConfig);
    else
        QCOMPARE(Platform::RegistrySettings(registryKey).value(valueName), before);
}

// With AllUsers set, the organization form goes to etc/xdg below the system root instead of the
// user's config folder, which has to stay as it was.
void tst_GlobalSettingsOperation::organizationFormForAllUsers()
{
    QTemporaryDir systemRoot;
    // Moves the system root into a temporary folder, so the test doesn't touch the real /etc/xdg.
    qputenv("ORLO_SYSTEM_ROOT", QFile::encodeName(systemRoot.path()));
    m_core->setValue(QStringLiteral("AllUsers"), QStringLiteral("true"));
    const QMap<QString, QString> userConfig = TestSupport::treeSnapshot(Platform::userConfigFolder());

    GlobalSettingsOperation operation;
    operation.setArguments({ QStringLiteral("Orlo"), QStringLiteral("Test"), QStringLiteral("Version"), QStringLiteral("2.0") });
    // This value hands the operation the core, and with it the AllUsers setting made above.
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.get()));
    // Results are kept and checked further down. A failing QVERIFY returns from the function at
    // once, which would leave the variable and AllUsers set for later tests, as m_core is shared.
    const bool performed = operation.performOperation();
    const QString file = systemRoot.path() + QLatin1String("/etc/xdg/Orlo/Test.conf");
    const QByteArray written = TestSupport::fileContent(file);
    const bool undone = operation.undoOperation();
    qunsetenv("ORLO_SYSTEM_ROOT");
    m_core->setValue(QStringLiteral("AllUsers"), QStringLiteral("false"));
    QVERIFY2(performed, qPrintable(operation.errorString()));
    QCOMPARE(written, QByteArray("[General]\nVersion=2.0\n"));
    QVERIFY(undone);
    // Perform made both the file and its Orlo folder, so undo has to remove both.
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(QFileInfo(file).path()));
    QCOMPARE(TestSupport::treeSnapshot(Platform::userConfigFolder()), userConfig);
}

// An installation made before the value went into the file wrote the store.
void tst_GlobalSettingsOperation::undoOfAValueOnlyInTheStore()
{
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo\\Test");
    Platform::RegistrySettings(key).setValue(QStringLiteral("Version"), QStringLiteral("2.0"));
    GlobalSettingsOperation operation;
    operation.setArguments({ QStringLiteral("Orlo"), QStringLiteral("Test"), QStringLiteral("Version"), QStringLiteral("2.0") });
    // Stands in for a perform that isn't run here: the store holds the new value "2.0", and the
    // operation knows "1.0" as the old one. Undo has to find the value in the store, put "1.0"
    // back and create no Orlo folder in the user's config.
    operation.setValue(QStringLiteral("oldvalue"), QStringLiteral("1.0"));
    QVERIFY(operation.undoOperation());
    QCOMPARE(Platform::RegistrySettings(key).value(QStringLiteral("Version")).toString(), QStringLiteral("1.0"));
    QVERIFY(!QFileInfo::exists(Platform::userConfigFolder() + QLatin1String("/Orlo")));
}

// Each file holds a line that QSettings wouldn't keep when it writes the file anew from its keys:
// a comment, or text that is no setting.
void tst_GlobalSettingsOperation::filesThatWouldLoseLines_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");

    // Placeholders, because QtTest calls this function before init() has made the temporary folder
    // of the row. The test puts the real paths in.
    const QString ini = QStringLiteral("%dir/product.ini");
    const QString conf = QStringLiteral("%config/Orlo/Test.conf");
    for (const bool elevated : { false, true }) {
        const char *mode = elevated ? "elevated" : "local";
        QTest::addRow("%s: comment with a semicolon", mode) << elevated << QStringList { ini, "Version", "2.0" }
            << ini << QByteArray("; kept by hand\nVersion=1.0\n");
        QTest::addRow("%s: comment with a hash", mode) << elevated << QStringList { ini, "Version", "2.0" } << ini
            << QByteArray("[General]\n# why\nVersion=1.0\n");
        QTest::addRow("%s: line that is no setting", mode) << elevated << QStringList { ini, "Version", "2.0" }
            << ini << QByteArray("Version=1.0\njust words\n");
        // The value is already what perform would write: undo must not write either.
        QTest::addRow("%s: organization form, comment", mode) << elevated
            << QStringList { "Orlo", "Test", "Version", "2.0" } << conf
            << QByteArray("[General]\n;note\nVersion=2.0\n");
    }
}

// Refused before anything is written; the undo of the failed step, which a
// rollback runs, leaves the file as it is too.
void tst_GlobalSettingsOperation::filesThatWouldLoseLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    for (QString *text : { &file }) {
        text->replace(QLatin1String("%dir"), m_dir->path());
        text->replace(QLatin1String("%config"), Platform::userConfigFolder());
    }
    // Only %dir is needed here: the organization form names no path in its arguments.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%dir"), m_dir->path());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(TestSupport::writeFileContent(file, content));

    GlobalSettingsOperation operation;
    operation.setArguments(arguments);
    // The content is compared after perform and again after undo. Undo reports success although
    // perform failed, because there is nothing to take back and a rollback has to be able to go
    // on.
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
    QVERIFY2(operation.errorString().contains(QLatin1String("would lose that line")), qPrintable(operation.errorString()));
    QCOMPARE(TestSupport::fileContent(file), content);
    QVERIFY(operation.undoOperation());
    QCOMPARE(TestSupport::fileContent(file), content);
    QDir(Platform::userConfigFolder() + QLatin1String("/Orlo")).removeRecursively();
}

// Organization and application become parts of a file path, so each of these would leave the
// config folder, name no file or cut the path short. The NUL case passes its length of 3, as the
// text would otherwise end after "a".
void tst_GlobalSettingsOperation::hostileNames_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("arguments");
    const QList<QPair<const char *, QStringList>> cases {
        { "organization climbs up", { "..", "Test", "Version", "2.0" } },
        { "organization with a slash", { "../../escaped", "Test", "Version", "2.0" } },
        { "application with a slash", { "Orlo", "../../escaped", "Version", "2.0" } },
        { "application is a dot", { "Orlo", ".", "Version", "2.0" } },
        { "empty organization", { "", "Test", "Version", "2.0" } },
        { "NUL in the application", { "Orlo", QString::fromLatin1("a\0b", 3), "Version", "2.0" } },
    };
    for (const bool elevated : { false, true }) {
        for (const auto &c : cases)
            QTest::addRow("%s: %s", elevated ? "elevated" : "local", c.first) << elevated << c.second;
    }
}

void tst_GlobalSettingsOperation::hostileNames()
{
    QFETCH(QStringList, arguments);
    // Covers the whole folder of the fixture, so that a file written at a wrong place inside it
    // shows up too.
    const QMap<QString, QString> before = TestSupport::treeSnapshot(m_fixture.path());
    GlobalSettingsOperation operation;
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    // Undo fails here too, unlike after a refused file in filesThatWouldLoseLines(): with invalid
    // arguments there is no target it could look at.
    QVERIFY(!operation.undoOperation());
    QCOMPARE(TestSupport::treeSnapshot(m_fixture.path()), before);
}

void tst_GlobalSettingsOperation::iniFileInNativeFormat()
{
    // A path that is no registry path is a settings file.
    const QString fileName = m_dir->filePath(QStringLiteral("product.ini"));
    {
        // The inner scope ends this QSettings, which writes "Kept" to the disk before the
        // operation opens the file.
        QSettings settings(fileName, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Kept"), QStringLiteral("yes"));
    }
    GlobalSettingsOperation operation;
    // In an INI file the section [General] holds the keys without a group, such as Kept. A group
    // that is really called General is a different one, so the value has to be read back by its
    // full key.
    operation.setArguments({ fileName, QStringLiteral("General/Version"), QStringLiteral("2.0") });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(QSettings(fileName, QSettings::IniFormat).value(QStringLiteral("General/Version")).toString(),
        QStringLiteral("2.0"));
    // Undo removes the new key and leaves the rest of the file: of Kept and General/Version only
    // Kept remains.
    QVERIFY(operation.undoOperation());
    QSettings settings(fileName, QSettings::IniFormat);
    QCOMPARE(settings.allKeys(), QStringList { QStringLiteral("Kept") });
}

// Undo restores only what perform wrote. Here perform writes "2.0" and something else then sets
// "3.0", so undo succeeds without touching the value.
void tst_GlobalSettingsOperation::undoLeavesAValueChangedSince()
{
    const QString path = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo\\Test");
    GlobalSettingsOperation operation;
    operation.setArguments({ path, QStringLiteral("Version"), QStringLiteral("2.0") });
    QVERIFY(operation.performOperation());
    Platform::RegistrySettings(path).setValue(QStringLiteral("Version"), QStringLiteral("3.0"));
    QVERIFY(operation.undoOperation());
    QCOMPARE(Platform::RegistrySettings(path).value(QStringLiteral("Version")).toString(), QStringLiteral("3.0"));
}

void tst_GlobalSettingsOperation::restoredOperationUndoes()
{
    const QString path = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo\\Test");
    Platform::RegistrySettings(path).setValue(QStringLiteral("Old"), QStringLiteral("1.0"));
    const QMap<QString, QString> original = registrySnapshot();
    // "New" had no value before and has to vanish; "Old" has to return to "1.0". The snapshot
    // after the loop covers both, so an undo that fails in the first round isn't hidden by the
    // second.
    for (const QString &key : { QStringLiteral("New"), QStringLiteral("Old") }) {
        GlobalSettingsOperation operation;
        operation.setArguments({ path, key, QStringLiteral("2.0") });
        QVERIFY(operation.performOperation());
        // A second object that knows only what the XML carries, so the old value has to survive
        // being saved and loaded.
        GlobalSettingsOperation restored;
        QVERIFY(restored.fromXml(operation.toXml().toString(1)));
        QVERIFY(restored.undoOperation());
    }
    QCOMPARE(registrySnapshot(), original);
}

void tst_GlobalSettingsOperation::storeThatCannotBeWritten()
{
    // A plain file takes the place of a folder. Nothing can be created below it, not even by root,
    // so the test doesn't depend on permissions.
    QFile blocker(m_dir->filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString fileName = m_dir->filePath(QStringLiteral("file/below/settings.ini"));
    GlobalSettingsOperation operation;
    operation.setArguments({ fileName, QStringLiteral("Version"), QStringLiteral("2.0") });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
    // Either text will do: the failure may be noticed before the write or during it.
    QVERIFY2(operation.errorString() == QStringLiteral("Settings are not writable")
            || operation.errorString() == QStringLiteral("Failed to write settings"),
        qPrintable(operation.errorString()));
}

void tst_GlobalSettingsOperation::wrongArgumentCounts_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("arguments");
    // Two and five are the counts just outside the accepted three and four.
    QTest::newRow("two") << false << QStringList { "HKEY_CURRENT_USER\\Software\\Orlo", "Version" };
    QTest::newRow("five") << false << QStringList { "Orlo", "Test", "Version", "2.0", "x" };
}

void tst_GlobalSettingsOperation::wrongArgumentCounts()
{
    QFETCH(QStringList, arguments);
    const QMap<QString, QString> original = registrySnapshot();
    GlobalSettingsOperation operation;
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(),
        QStringLiteral("Invalid arguments in GlobalConfig: %1 arguments given, 3 or 4 expected.").arg(arguments.count()));
    // As with hostile names, undo refuses invalid arguments too, and the store stays as it was.
    QVERIFY(!operation.undoOperation());
    QCOMPARE(registrySnapshot(), original);
}

// The server runs as root with root's home: the user's own file is written
// by this process, so that it stays the user's. With the server gone, it is
// still written.
void tst_GlobalSettingsOperation::usersFileIsWrittenByTheClient()
{
    FSEngineClientHandler::instance().setActive(true);
    // Proves that the client was active before the server is killed; without this the test could
    // pass without having tried that case.
    QVERIFY(FSEngineClientHandler::instance().isActive());
    m_fixture.killServer();
    GlobalSettingsOperation operation;
    operation.setArguments({ QStringLiteral("Orlo"), QStringLiteral("Test"), QStringLiteral("Version"), QStringLiteral("2.0") });
    // As in organizationFormForAllUsers(), results are collected first, so that a failing check
    // can't leave the client active for cleanupTestCase() with no server behind it.
    const bool performed = operation.performOperation();
    const QByteArray written = TestSupport::fileContent(Platform::userConfigFolder() + QLatin1String("/Orlo/Test.conf"));
    const bool undone = operation.undoOperation();
    FSEngineClientHandler::instance().setActive(false);
    QVERIFY2(performed, qPrintable(operation.errorString()));
    QCOMPARE(written, QByteArray("[General]\nVersion=2.0\n"));
    QVERIFY(undone);
    QVERIFY(!QFileInfo::exists(Platform::userConfigFolder() + QLatin1String("/Orlo")));
}

QTEST_MAIN(tst_GlobalSettingsOperation)

#include "tst_globalsettingsoperation.moc"

/*
 * Checks EnvironmentVariableOperation, which sets a variable either persistently, for the user or
 * for the whole system, or only in the overrides of this process. A persistent change goes to two
 * places, a registry key and a line in orlo.conf, so tests compare registrySnapshot() and
 * environmentFolders() from before and after. init() clears the registry for each row but not the
 * files or the overrides, so what a test leaves there reaches the next one unless it is removed.
 * Undo works only while the value that was set is still in place, and it has to work for an object
 * restored from XML too.
 */
#include "elevationfixture.h"
#include "environmentoverrides.h"
#include "environmentvariableoperation.h"
#include "fsengineclienthandler.h"
#include "registrysettings.h"
#include "registrysnapshot.h"
#include "testfilecontent.h"
#include "treesnapshot.h"
#include "xdgfolders.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::registrySnapshot;
using Vireo::EnvironmentOverrides;
using Vireo::EnvironmentVariableOperation;
using WrenUpdater::UpdateOperation;

namespace {

// The part before the first backslash is the hive and the rest is the path in it;
// persistentPerformAndUndo() splits the key there.
const QString UserKey = QStringLiteral("HKEY_CURRENT_USER\\Environment");
const QString SystemKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");

// Changes the registry alone and leaves orlo.conf as it is. Tests use it for a value from before
// the operation and for a change made behind its back.
void writeVariable(const QString &key, const QString &name, const QString &value)
{
    Platform::RegistrySettings settings(key);
    settings.setValue(name, value);
}

} // namespace

class tst_EnvironmentVariableOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void persistentPerformAndUndo_data();
    void persistentPerformAndUndo();
    void undoLeavesAVariableChangedSince();
    void newVariableStaysNewAfterSaveAndRestore();
    void overridesOnly_data();
    void overridesOnly();
    void wrongArgumentCounts_data();
    void wrongArgumentCounts();
    void otherLinesOfTheFileStay_data() { ElevationFixture::addModes(); }
    void otherLinesOfTheFileStay();
    void undoKeepsTheUsersLine();
    void refusedNamesAndValues_data();
    void refusedNamesAndValues();

private:
    // The user's and the system's environment.d folders, where the session reads them.
    QMap<QString, QString> environmentFolders() const;

    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
    // Stands in for / in the paths of files for all users.
    QTemporaryDir m_systemRoot;
};

QMap<QString, QString> tst_EnvironmentVariableOperation::environmentFolders() const
{
    QMap<QString, QString> trees = TestSupport::treeSnapshot(Platform::userConfigFolder());
    const QMap<QString, QString> system = TestSupport::treeSnapshot(m_systemRoot.path());
    // The added slash keeps an entry of the system tree from overwriting one of the same name in
    // the user's tree.
    for (auto it = system.cbegin(); it != system.cend(); ++it)
        trees.insert(QLatin1String("/") + it.key(), it.value());
    return trees;
}

void tst_EnvironmentVariableOperation::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_systemRoot.isValid());
    // Set before activate(), so that a process started there inherits it and both sides use the
    // same folder for system-wide files.
    qputenv("ORLO_SYSTEM_ROOT", QFile::encodeName(m_systemRoot.path()));
    QVERIFY(m_fixture.activate());
}

void tst_EnvironmentVariableOperation::cleanupTestCase()
{
    qunsetenv("ORLO_SYSTEM_ROOT");
    m_fixture.deactivate();
}

void tst_EnvironmentVariableOperation::init()
{
    FSEngineClientHandler::instance().setActive(false);
    TestSupport::clearRegistry();
    // Last, so that the registry is cleared before the row's mode applies.
    QVERIFY(ElevationFixture::switchToRowMode());
}

// Twelve rows: six cases, each local and elevated.
void tst_EnvironmentVariableOperation::persistentPerformAndUndo_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("before");

    struct Case
    {
        const char *name;
        QStringList arguments;
        QString key;
        // Has three states: invalid for a variable that is not there, an empty string for one
        // defined as empty, and a value. Undo has to tell the first two apart.
        QVariant before;
    };
    // Two arguments mean a persistent variable of the user. The fourth argument selects the system
    // key only if it is exactly "true"; "True" leaves the variable with the user.
    const QList<Case> cases {
        { "two arguments: user, new variable", { "ORLO_VAR", "one" }, UserKey, QVariant() },
        { "two arguments: user, existing variable", { "ORLO_VAR", "one" }, UserKey, "old" },
        { "existing empty variable stays defined", { "ORLO_VAR", "one" }, UserKey, "" },
        { "system-wide, new variable", { "ORLO_VAR", "one", "true", "true" }, SystemKey, QVariant() },
        { "system-wide, existing variable", { "ORLO_VAR", "one", "true", "true" }, SystemKey, "old" },
        { "\"True\" is not system-wide", { "ORLO_VAR", "one", "true", "True" }, UserKey, QVariant() },
    };
    for (const bool elevated : { false, true }) {
        for (const Case &c : cases) {
            QTest::addRow("%s: %s", elevated ? "elevated" : "local", c.name)
                << elevated << c.arguments << c.key << c.before;
        }
    }
}

void tst_EnvironmentVariableOperation::persistentPerformAndUndo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, key);
    QFETCH(QVariant, before);
    const QString name = arguments.at(0);
    if (before.isValid())
        writeVariable(key, name, before.toString());
    // Both snapshots come after the earlier value has been written, as that is the state undo has
    // to return to. The earlier value is in the registry only, so undo has to restore the two
    // places separately.
    const QMap<QString, QString> original = registrySnapshot();
    const QMap<QString, QString> originalFiles = environmentFolders();

    EnvironmentVariableOperation operation;
    operation.setArguments(arguments);
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(Platform::RegistrySettings(key).value(name).toString(), arguments.at(1));
    // Where a session reads it.
    const QString file = (key == SystemKey ? Platform::systemEnvironmentFolder() : Platform::userEnvironmentFolder())
        + QLatin1String("/orlo.conf");
    // The comparison covers the whole file, so there must be no orlo.conf with other lines when
    // the row starts.
    QCOMPARE(TestSupport::fileContent(file), name.toUtf8() + '=' + arguments.at(1).toUtf8() + '\n');
    // The other scope is untouched.
    QMap<QString, QString> expected = original;
    // Builds the key the snapshot uses, with slashes throughout: for the user's ORLO_VAR it is
    // HKEY_CURRENT_USER/Environment/ORLO_VAR. One changed entry and nothing else is expected.
    const QString hive = key.section(QLatin1Char('\\'), 0, 0);
    expected.insert(hive + QLatin1Char('/') + key.section(QLatin1Char('\\'), 1).replace(QLatin1Char('\\'),
        QLatin1Char('/')) + QLatin1Char('/') + name, arguments.at(1));
    QCOMPARE(registrySnapshot(), expected);
    // A persistent variable is not entered into the overrides of this process.
    QVERIFY(!EnvironmentOverrides::instance().contains(name));

    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    QCOMPARE(registrySnapshot(), original);
    // Reading the value would give an empty string both for a missing variable and for an empty
    // one; contains() tells them apart.
    QCOMPARE(Platform::RegistrySettings(key).contains(name), before.isValid());
    QCOMPARE(environmentFolders(), originalFiles);
}

// The user's own lines, and the line the variable had, come back byte for byte.
void tst_EnvironmentVariableOperation::otherLinesOfTheFileStay()
{
    const QString file = Platform::userEnvironmentFolder() + QLatin1String("/orlo.conf");
    QVERIFY(QDir().mkpath(Platform::userEnvironmentFolder()));
    // The first line ends in CR LF and has to keep that. ORLO_VARIANT begins with the name being
    // set, so a line must be matched by the whole name up to the equals sign.
    const QByteArray content("# mine\r\nEDITOR=vi\nORLO_VAR=old value\nORLO_VARIANT=x\n");
    QVERIFY(TestSupport::writeFileContent(file, content));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    const QMap<QString, QString> before = environmentFolders();

    EnvironmentVariableOperation operation;
    operation.setArguments({ QStringLiteral("ORLO_VAR"), QStringLiteral("new") });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(TestSupport::fileContent(file), QByteArray("# mine\r\nEDITOR=vi\nORLO_VAR=new\nORLO_VARIANT=x\n"));
    // Undo runs on a restored object, so the old line has to be part of the saved data. The
    // registry had no such variable and could not supply it.
    EnvironmentVariableOperation restored;
    QVERIFY(restored.fromXml(operation.toXml().toString(1)));
    QVERIFY2(restored.undoOperation(), qPrintable(restored.errorString()));
    // Shows that no file was added or lost; content and permissions are checked one by one below.
    QCOMPARE(environmentFolders().keys(), before.keys());
    QCOMPARE(TestSupport::fileContent(file), content);
    // In QFile::Permissions the digit 0x4000 is read and 0x2000 write for the owner, and 0x0400
    // and 0x0200 are the same for the current user. The mask picks these two digits, and 0x6600 is
    // read and write in both.
    QCOMPARE(QFileInfo(file).permissions() & 0x7700, QFile::Permissions(0x6600));
    // init() does not clear files, so the next test would find this one.
    QFile::remove(file);
}

void tst_EnvironmentVariableOperation::undoKeepsTheUsersLine()
{
    const QString file = Platform::userEnvironmentFolder() + QLatin1String("/orlo.conf");
    EnvironmentVariableOperation operation;
    operation.setArguments({ QStringLiteral("ORLO_VAR"), QStringLiteral("one") });
    QVERIFY(operation.performOperation());
    // Only the file changes here; the registry still holds "one". Undo must notice this before it
    // touches either place, which is why the registry value is checked below as well.
    QVERIFY(TestSupport::writeFileContent(file, "ORLO_VAR=user's\n"));
    QVERIFY(!operation.undoOperation());
    QCOMPARE(TestSupport::fileContent(file), QByteArray("ORLO_VAR=user's\n"));
    QCOMPARE(Platform::RegistrySettings(UserKey).value(QStringLiteral("ORLO_VAR")).toString(), QStringLiteral("one"));
    QFile::remove(file);
}

// orlo.conf holds one NAME=value per line. A line break in the value would add a line of its own,
// here one that sets PATH, and the name "PATH=/evil" would be read as the variable PATH with the
// value "/evil=one". Such arguments have to be refused before anything is written.
void tst_EnvironmentVariableOperation::refusedNamesAndValues_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("line break in the value") << false << QStringList { "ORLO_VAR", "one\nPATH=/evil" };
    QTest::newRow("carriage return in the value") << false << QStringList { "ORLO_VAR", "one\rtwo" };
    QTest::newRow("equals sign in the name") << false << QStringList { "PATH=/evil", "one" };
    QTest::newRow("line break in the name") << false << QStringList { "A\nB", "one" };
    QTest::newRow("name starts with a digit") << false << QStringList { "1VAR", "one" };
    QTest::newRow("empty name") << false << QStringList { "", "one" };
    // The system-wide case needs all four arguments and runs elevated, so the refusal is checked
    // for that mode too.
    QTest::newRow("system-wide, line break in the value") << true
                                                          << QStringList { "ORLO_VAR", "a\nb", "true", "true" };
}

void tst_EnvironmentVariableOperation::refusedNamesAndValues()
{
    QFETCH(QStringList, arguments);
    const QMap<QString, QString> registry = registrySnapshot();
    const QMap<QString, QString> files = environmentFolders();
    EnvironmentVariableOperation operation;
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(registrySnapshot(), registry);
    QCOMPARE(environmentFolders(), files);
}

void tst_EnvironmentVariableOperation::undoLeavesAVariableChangedSince()
{
    EnvironmentVariableOperation operation;
    operation.setArguments({ QStringLiteral("ORLO_VAR"), QStringLiteral("one") });
    QVERIFY(operation.performOperation());
    // The counterpart of undoKeepsTheUsersLine(): the registry changes and the file keeps its
    // line.
    writeVariable(UserKey, QStringLiteral("ORLO_VAR"), QStringLiteral("user's"));

    QVERIFY(!operation.undoOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
    // The failure carries no text; the error code is the only sign besides the result.
    QCOMPARE(operation.errorString(), QString());
    QCOMPARE(Platform::RegistrySettings(UserKey).value(QStringLiteral("ORLO_VAR")).toString(),
        QStringLiteral("user's"));
}

void tst_EnvironmentVariableOperation::newVariableStaysNewAfterSaveAndRestore()
{
    writeVariable(UserKey, QStringLiteral("ORLO_OLD"), QStringLiteral("old"));
    const QMap<QString, QString> original = registrySnapshot();
    // One name is new and the other had the value "old". If the saved data held an empty string
    // for "was not there", undo would leave ORLO_NEW defined as empty and the final snapshot would
    // differ.
    for (const QString &name : { QStringLiteral("ORLO_NEW"), QStringLiteral("ORLO_OLD") }) {
        EnvironmentVariableOperation operation;
        operation.setArguments({ name, QStringLiteral("one") });
        QVERIFY(operation.performOperation());

        // The maintenance tool undoes what it restored from its data file.
        EnvironmentVariableOperation restored;
        QVERIFY(restored.fromXml(operation.toXml().toString(1)));
        QVERIFY(restored.undoOperation());
    }
    QCOMPARE(registrySnapshot(), original);
}

// Only "true" makes a variable persistent, so "True" behaves like "false". A null processValue
// means that the process does not have the variable.
void tst_EnvironmentVariableOperation::overridesOnly_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("persistent");
    QTest::addColumn<QString>("processValue");
    QTest::newRow("\"false\", new variable") << false << "false" << QString();
    QTest::newRow("\"True\", new variable") << false << "True" << QString();
    QTest::newRow("\"false\", variable of the process") << false << "false" << "from process";
}

void tst_EnvironmentVariableOperation::overridesOnly()
{
    QFETCH(QString, persistent);
    QFETCH(QString, processValue);
    // The tag supplies a name of its own for each row: "false", new variable becomes
    // ORLO_OVERRIDE__false___new_variable.
    const QString name = QStringLiteral("ORLO_OVERRIDE_%1").arg(QTest::currentDataTag()).replace(
        QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    if (!processValue.isNull())
        qputenv(name.toLatin1().constData(), processValue.toUtf8());
    EnvironmentOverrides &overrides = EnvironmentOverrides::instance();
    const QMap<QString, QString> original = registrySnapshot();

    EnvironmentVariableOperation operation;
    operation.setArguments({ name, QStringLiteral("set"), persistent });
    QVERIFY(operation.performOperation());
    QCOMPARE(overrides.value(name), QStringLiteral("set"));
    QCOMPARE(registrySnapshot(), original);

    QVERIFY(operation.undoOperation());
    // QString treats null and empty as equal, so this alone would not show whether a new variable
    // is gone. The next check does: an entry remains only if the process had the variable.
    QCOMPARE(overrides.value(name), processValue);
    QCOMPARE(overrides.entries().contains(name), !processValue.isNull());

    // Changed since: nothing is undone.
    QVERIFY(operation.performOperation());
    overrides.setValue(name, QStringLiteral("changed"));
    QVERIFY(!operation.undoOperation());
    QCOMPARE(overrides.value(name), QStringLiteral("changed"));
    // The overrides object and the environment outlive this test, so both are cleaned here.
    overrides.remove(name);
    qunsetenv(name.toLatin1().constData());
}

void tst_EnvironmentVariableOperation::wrongArgumentCounts_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("one") << false << QStringList { "ORLO_VAR" };
    QTest::newRow("five") << false << QStringList { "ORLO_VAR", "1", "true", "true", "x" };
}

void tst_EnvironmentVariableOperation::wrongArgumentCounts()
{
    QFETCH(QStringList, arguments);
    const QMap<QString, QString> original = registrySnapshot();
    EnvironmentVariableOperation operation;
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(),
        QStringLiteral("Invalid arguments in EnvironmentVariable: %1 arguments given, 2 to 4 expected.")
            .arg(arguments.count()));
    // With a wrong number of arguments undo fails as well and leaves the registry alone.
    QVERIFY(!operation.undoOperation());
    QCOMPARE(registrySnapshot(), original);
}

QTEST_MAIN(tst_EnvironmentVariableOperation)

#include "tst_environmentvariableoperation.moc"

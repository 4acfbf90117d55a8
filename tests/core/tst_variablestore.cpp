/*
 * Checks how a variable store finds a value by name and how it replaces "@name@" references in
 * text. init() gives each test a fresh directory and a file engine handler that serves a file from
 * it under the installer's resource path, so a store built afterwards reads the configuration the
 * test has chosen. For that reason useConfiguration() has to come before the store it is meant for
 * is constructed. Registry values are written once, in initTestCase(), below a temporary root that
 * an environment variable names, and are shared by all tests.
 */
#include "tst_variablestore/configfileengine.h"
#include "registrysettings.h"
#include "testfilecontent.h"
#include "variablestore.h"

#include <QtConcurrent>
#include <QtTest>

using Vireo::VariableStore;

namespace {

// The expected values in the tests below derive from this text, for example ProductName "Foo" from
// the Name element. TargetDir and the RunProgram elements contain references on purpose. There is
// no watermark and no RunProgramDescription, which the tests of built-in variables rely on.
const char configuration[] =
    "<Installer>\n"
    "  <Name>Foo</Name>\n"
    "  <Version>1.0</Version>\n"
    "  <Title>Foo Installer</Title>\n"
    "  <Publisher>Orlo</Publisher>\n"
    "  <ProductUrl>http://orlo.example</ProductUrl>\n"
    "  <TargetDir>@homeDir@/Foo-@ProductVersion@</TargetDir>\n"
    "  <AdminTargetDir>@ApplicationsDir@/Foo</AdminTargetDir>\n"
    "  <StartMenuDir>Foo</StartMenuDir>\n"
    "  <RunProgram>@TargetDir@/bin/foo</RunProgram>\n"
    "  <RunProgramArguments>--name @ProductName@</RunProgramArguments>\n"
    "  <Logo>logo.png</Logo>\n"
    "  <Banner>:/banner.png</Banner>\n"
    "</Installer>\n";

} // namespace

class tst_VariableStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void builtInVariables_data();
    void builtInVariables();
    void builtInVariablesWinOverGivenOnes();
    void configurationThatCannotBeRead();
    void replaceVariables_data();
    void replaceVariables();
    void targetDir();
    void selfReferencingTargetDirEnds();
    void configuredTargetDirFromTwoThreads();
    void valueFallsBackToConfiguration();
    void setValueAndContains();
    void runProgramFollowsTheChosenTarget();
    void registryValues_data();
    void registryValues();
    void variableHidesRegistryValue();
    void filePathKeysAreNoSettingsFiles();

private:
    void useConfiguration(const QByteArray &content);

    // Lives as long as the test object, because the environment variable set in initTestCase()
    // points to it throughout.
    QTemporaryDir m_registryRoot;
    // Replaced in init() and not in cleanup(), so a test's directory is removed when the next one
    // takes its place or when the test object goes.
    QScopedPointer<QTemporaryDir> m_dir;
    // Exists from init() to cleanup(); useConfiguration() depends on it.
    QScopedPointer<ConfigFileEngineHandler> m_handler;
};

void tst_VariableStore::initTestCase()
{
    QVERIFY(m_registryRoot.isValid());
    // Set before the first settings object is created, so that the values below are written under
    // the temporary root.
    qputenv("ORLO_REGISTRY_ROOT", m_registryRoot.path().toLocal8Bit());
    Platform::RegistrySettings product(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo\\Foo"));
    product.setValue(QStringLiteral("InstallPath"), QStringLiteral("/srv/foo"));
    product.setValue(QStringLiteral("Count"), 3);
    Platform::RegistrySettings machine(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Orlo"));
    machine.setValue(QStringLiteral("Shared"), QStringLiteral("/srv/shared"));
    // A write that failed is reported here, not later as a puzzling lookup result.
    QCOMPARE(product.status(), QSettings::NoError);
    QCOMPARE(machine.status(), QSettings::NoError);
}

void tst_VariableStore::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The handler is created for the resource path first and gets the real file from
    // useConfiguration() below.
    m_handler.reset(new ConfigFileEngineHandler(QStringLiteral(":/metadata/installer-config/config.xml")));
    useConfiguration(configuration);
}

void tst_VariableStore::cleanup()
{
    m_handler.reset();
}

// Overwrites the same config.xml on a repeated call, then points the handler to it. A test may
// call it again to build a further store from other content.
void tst_VariableStore::useConfiguration(const QByteArray &content)
{
    const QString path = m_dir->filePath(QStringLiteral("config.xml"));
    QVERIFY(TestSupport::writeFileContent(path, content));
    m_handler->setFilePath(path);
}

void tst_VariableStore::builtInVariables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    // Taken at run time, so the expected paths hold for whichever account runs the tests.
    const QString home = QDir::homePath();
    QTest::newRow("rootDir") << "rootDir" << "/";
    QTest::newRow("homeDir") << "homeDir" << home;
    QTest::newRow("RootDir") << "RootDir" << "/";
    QTest::newRow("HomeDir") << "HomeDir" << home;
    QTest::newRow("ApplicationsDir") << "ApplicationsDir" << "/opt";
    QTest::newRow("os") << "os" << "linux";
    QTest::newRow("ProductName") << "ProductName" << "Foo";
    QTest::newRow("ProductVersion") << "ProductVersion" << "1.0";
    QTest::newRow("Title") << "Title" << "Foo Installer";
    QTest::newRow("Publisher") << "Publisher" << "Orlo";
    QTest::newRow("Url") << "Url" << "http://orlo.example";
    QTest::newRow("StartMenuDir") << "StartMenuDir" << "Foo";
    QTest::newRow("TargetConfigurationFile") << "TargetConfigurationFile" << "components.xml";
    // The relative name is put behind the configuration's resource directory. The double slash is
    // part of the expected text.
    QTest::newRow("LogoPixmap made absolute") << "LogoPixmap" << ":/metadata/installer-config//logo.png";
    // A name that already starts with ":/" is left as it is, in contrast to the logo.
    QTest::newRow("BannerPixmap kept") << "BannerPixmap" << ":/banner.png";
    // The configuration names no watermark, so the directory prefix is all that is left.
    QTest::newRow("WatermarkPixmap empty") << "WatermarkPixmap" << ":/metadata/installer-config//";
    // "@homeDir@/Foo-@ProductVersion@" with version 1.0 ends in "/Foo-1.0".
    QTest::newRow("TargetDir replaced") << "TargetDir" << home + "/Foo-1.0";
    // The configured text is "@TargetDir@/bin/foo", and the TargetDir put in has its own
    // references replaced already.
    QTest::newRow("RunProgram sees TargetDir") << "RunProgram" << home + "/Foo-1.0/bin/foo";
    QTest::newRow("RunProgramArguments") << "RunProgramArguments" << "--name Foo";
    QTest::newRow("RemoveTargetDir default") << "RemoveTargetDir" << "true";
}

void tst_VariableStore::builtInVariables()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    // Passing a hash, even an empty one, selects the constructor that sets up the built-in
    // variables. A default-constructed store has none, as setValueAndContains() shows.
    const VariableStore store(QHash<QString, QString>{});
    // Checked separately, because value() on a hash returns an empty string for a missing name as
    // well.
    QVERIFY(store.variables().contains(name));
    QCOMPARE(store.variables().value(name), value);
    QVERIFY(!store.variables().contains(QStringLiteral("RunProgramDescription")));
    // Configuration values that are no variables stay as they were written.
    QCOMPARE(store.value(QStringLiteral("AdminTargetDir")).toString(), QStringLiteral("@ApplicationsDir@/Foo"));
}

// rootDir and ProductName are set over the given entries, while a name the store does not define
// itself is kept. A given TargetDir is a special case, covered by selfReferencingTargetDirEnds().
void tst_VariableStore::builtInVariablesWinOverGivenOnes()
{
    const VariableStore store(QHash<QString, QString>{ { "rootDir", "/given" }, { "ProductName", "Given" },
                                                        { "custom", "kept" } });
    QCOMPARE(store.value(QStringLiteral("rootDir")).toString(), QStringLiteral("/"));
    QCOMPARE(store.value(QStringLiteral("ProductName")).toString(), QStringLiteral("Foo"));
    QCOMPARE(store.value(QStringLiteral("custom")).toString(), QStringLiteral("kept"));
}

void tst_VariableStore::configurationThatCannotBeRead()
{
    m_handler->setFilePath(QString());
    // Announced before the store is built, since the constructor writes the message. QtTest fails
    // the test if an announced message does not arrive.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Could not parse Config: Could not open")));
    const VariableStore missing(QHash<QString, QString>{ { "custom", "kept" } });
    // Without a configuration the product variables are absent and not just empty. The system
    // variables and the given ones are still there.
    QVERIFY(!missing.value(QStringLiteral("ProductName")).isValid());
    QVERIFY(!missing.contains(QStringLiteral("Name")));
    QCOMPARE(missing.value(QStringLiteral("os")).toString(), QStringLiteral("linux"));
    QCOMPARE(missing.value(QStringLiteral("custom")).toString(), QStringLiteral("kept"));
    QCOMPARE(missing.value(QStringLiteral("TargetConfigurationFile")).toString(), QStringLiteral("components.xml"));
    QVERIFY(missing.settings().name().isEmpty());

    // This file can be opened but has no Name. The configuration is then dropped as a whole, so
    // even the Version it does contain yields no ProductVersion.
    useConfiguration("<Installer><Version>1.0</Version></Installer>");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Could not parse Config: Missing or empty")));
    const VariableStore nameless(QHash<QString, QString>{});
    QVERIFY(!nameless.value(QStringLiteral("ProductVersion")).isValid());
}

void tst_VariableStore::replaceVariables_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two references in a path") << "@rootDir@opt/@ProductName@/@os@/bin" << "/opt/Foo/linux/bin";
    QTest::newRow("no at-sign") << "plain text" << "plain text";
    QTest::newRow("single at-sign") << "user@host" << "user@host";
    // The first two at-signs enclose "a", which becomes "1". The third has no partner and stays,
    // giving "1x@".
    QTest::newRow("three at-signs") << "@a@x@" << "1x@";
    QTest::newRow("unknown name removed") << "<@unknown@>" << "<>";
    QTest::newRow("adjacent references") << "@a@@b@" << "12";
    // Two at-signs in a row form a reference with an empty name, which is removed like an unknown
    // one.
    QTest::newRow("empty name") << "x@@y" << "xy";
    // The value of "nested" is itself "@a@". Replacement is a single pass over the original text,
    // so that value goes in as it is.
    QTest::newRow("reference inside a value is not replaced") << "(@nested@)" << "(@a@)";
    // "@" and "a@" join to "@a@" in the output, which is not scanned a second time.
    QTest::newRow("reference text built from two values") << "@left@@right@" << "@a@";
    QTest::newRow("names are case-sensitive") << "@PRODUCTNAME@" << "";
    // This name is no variable, so the lookup falls through to the configuration and puts in its
    // text with the reference unreplaced.
    QTest::newRow("configuration value") << "@AdminTargetDir@" << "@ApplicationsDir@/Foo";
    QTest::newRow("empty text") << "" << "";
    QTest::newRow("text beyond ASCII") << "\u00e4@a@\u4e2d" << "\u00e41\u4e2d";
}

void tst_VariableStore::replaceVariables()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const VariableStore store(QHash<QString, QString>{
        { "a", "1" }, { "b", "2" }, { "nested", "@a@" }, { "left", "@" }, { "right", "a@" } });
    QCOMPARE(store.replaceVariables(text), expected);
}

void tst_VariableStore::targetDir()
{
    VariableStore store(QHash<QString, QString>{});
    QVERIFY(store.setValue(QStringLiteral("TargetDir"), QStringLiteral("/srv/target")));
    QCOMPARE(store.value(QStringLiteral("TargetDir")).toString(), QStringLiteral("/srv/target"));

    // Without the variable the configured one is used, with its references replaced.
    QVERIFY(store.setValue(QStringLiteral("TargetDir"), QString()));
    // Changed only after TargetDir has been emptied, so the "/Foo-2.0" below proves that the
    // configured text is resolved when it is read, not when the store was built.
    QVERIFY(store.setValue(QStringLiteral("ProductVersion"), QStringLiteral("2.0")));
    QCOMPARE(store.value(QStringLiteral("TargetDir")).toString(), QDir::homePath() + QStringLiteral("/Foo-2.0"));

    // With no TargetDir configured, the caller's default is used, and its references are replaced
    // too: "@os@-default" becomes "linux-default".
    useConfiguration("<Installer><Name>Foo</Name><Version>1.0</Version></Installer>");
    VariableStore unset(QHash<QString, QString>{});
    QCOMPARE(unset.value(QStringLiteral("TargetDir"), QStringLiteral("@os@-default")).toString(),
             QStringLiteral("linux-default"));
}

// A TargetDir that mentions itself must come to an end: the inner reference yields nothing, so
// "@TargetDir@/foo" becomes "/foo".
void tst_VariableStore::selfReferencingTargetDirEnds()
{
    useConfiguration("<Installer><Name>Foo</Name><Version>1.0</Version>"
                     "<TargetDir>@TargetDir@/foo</TargetDir></Installer>");
    VariableStore store(QHash<QString, QString>{});
    QCOMPARE(store.value(QStringLiteral("TargetDir")).toString(), QStringLiteral("/foo"));
    // Emptying the variable makes the next read go back to the configured text, so the
    // self-reference is met during the read as well as during construction.
    store.setValue(QStringLiteral("TargetDir"), QString());
    QCOMPARE(store.value(QStringLiteral("TargetDir")).toString(), QStringLiteral("/foo"));

    // A TargetDir given from outside is what the reference stands for.
    VariableStore given(QHash<QString, QString>{{QStringLiteral("TargetDir"), QStringLiteral("/opt/x")}});
    QCOMPARE(given.value(QStringLiteral("TargetDir")).toString(), QStringLiteral("/opt/x/foo"));
}

// Reading is const and must be safe from several threads: operations running
// on worker threads read the store while the GUI thread does too.
void tst_VariableStore::configuredTargetDirFromTwoThreads()
{
    useConfiguration("<Installer><Name>Foo</Name><Version>1.0</Version>"
                     "<TargetDir>@HomeDir@/foo</TargetDir></Installer>");
    VariableStore store(QHash<QString, QString>{});
    store.setValue(QStringLiteral("TargetDir"), QString()); // read from the configuration each time
    const QString expected = QDir::homePath() + QLatin1String("/foo");
    // Read once before the second thread starts, so a wrong expectation shows up here and not as a
    // threading error.
    QCOMPARE(store.value(QStringLiteral("TargetDir")).toString(), expected);

    // A const reference limits both readers to the store's const functions.
    const VariableStore &shared = store;
    // The counter is local to each call and the expected text is captured by value, so the store
    // is the object the two readers have in common. The many repetitions make their reads overlap.
    auto readMany = [&shared, expected] {
        int wrong = 0;
        for (int i = 0; i < 20000; ++i) {
            if (shared.value(QStringLiteral("TargetDir")).toString() != expected)
                ++wrong;
        }
        return wrong;
    };
    // Starts the reader on a pool thread while the same function runs on this one.
    QFuture<int> other = QtConcurrent::run(readMany);
    const int wrongHere = readMany();
    // Waits for the other reader, so no read is still under way when the store is checked again
    // and later destroyed.
    const int wrongThere = other.result();
    // Checked first: a guard left set by the race spoils every later read.
    QCOMPARE(store.value(QStringLiteral("TargetDir")).toString(), expected);
    QCOMPARE(wrongHere + wrongThere, 0);
}

void tst_VariableStore::valueFallsBackToConfiguration()
{
    const VariableStore store(QHash<QString, QString>{});
    // The configuration text has no such element; "uninstall" is the default the settings supply.
    QCOMPARE(store.value(QStringLiteral("UninstallerName")).toString(), QStringLiteral("uninstall"));
    QCOMPARE(store.value(QStringLiteral("Missing"), QStringLiteral("fallback")).toString(),
             QStringLiteral("fallback"));
    // Without a fallback the result is an invalid QVariant, by which a caller can tell an unknown
    // name from an empty value.
    QVERIFY(!store.value(QStringLiteral("Missing")).isValid());
}

void tst_VariableStore::setValueAndContains()
{
    VariableStore store(QHash<QString, QString>{});
    // setValue() returns whether something changed. An empty value for an unknown name changes
    // nothing and does not create the name. Further down, "v" returns true, "v" again returns
    // false, and "w" returns true.
    QVERIFY(!store.setValue(QStringLiteral("fresh"), QString()));
    QVERIFY(!store.contains(QStringLiteral("fresh")));
    QVERIFY(store.setValue(QStringLiteral("fresh"), QStringLiteral("v")));
    QVERIFY(!store.setValue(QStringLiteral("fresh"), QStringLiteral("v")));
    QVERIFY(store.setValue(QStringLiteral("fresh"), QStringLiteral("w")));
    QVERIFY(store.contains(QStringLiteral("fresh")));
    QVERIFY(!store.contains(QStringLiteral("Fresh")));
    // A configuration key counts as contained although it is no variable.
    QVERIFY(store.contains(QStringLiteral("AdminTargetDir")));
    // Registry keys are outside contains(), even where value() would find something, as it does
    // for this one.
    QVERIFY(!store.contains(QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo\\Foo\\InstallPath")));

    // The default constructor sets up no variables, so even "os" is unknown and its reference is
    // removed.
    const VariableStore empty;
    QVERIFY(!empty.contains(QStringLiteral("os")));
    QVERIFY(empty.replaceVariables(QStringLiteral("@os@")).isEmpty());
}

void tst_VariableStore::registryValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    // The rows with a value read back what initTestCase() stored, so the two have to be changed
    // together.
    QTest::newRow("backslashes") << "HKEY_CURRENT_USER\\Software\\Orlo\\Foo\\InstallPath" << QVariant("/srv/foo");
    QTest::newRow("forward slashes") << "HKEY_CURRENT_USER/Software/Orlo/Foo/InstallPath" << QVariant("/srv/foo");
    // HKCU stands for HKEY_CURRENT_USER, and both kinds of slash may be mixed within one key.
    QTest::newRow("mixed, short root") << "HKCU\\Software/Orlo\\Foo/InstallPath" << QVariant("/srv/foo");
    QTest::newRow("number as text") << "HKEY_CURRENT_USER\\Software\\Orlo\\Foo\\Count" << QVariant("3");
    QTest::newRow("machine hive") << "HKEY_LOCAL_MACHINE\\Software\\Orlo\\Shared" << QVariant("/srv/shared");
    QTest::newRow("missing value") << "HKEY_CURRENT_USER\\Software\\Orlo\\Foo\\Missing" << QVariant();
    QTest::newRow("missing key") << "HKEY_CURRENT_USER\\Software\\Nothing\\InstallPath" << QVariant();
    // The trailing backslash leaves no value name, so the result is invalid even though the key
    // exists.
    QTest::newRow("no value name") << "HKEY_CURRENT_USER\\Software\\Orlo\\Foo\\" << QVariant();
    // A ".." segment is not followed upwards; the lookup gives nothing.
    QTest::newRow("bad key segment") << "HKEY_CURRENT_USER\\Software\\..\\Foo\\InstallPath" << QVariant();
}

void tst_VariableStore::registryValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    const VariableStore store(QHash<QString, QString>{});
    QCOMPARE(store.value(key), expected);
    // The same key works as a reference. For the rows with an invalid result toString() is empty,
    // so the reference is expected to vanish.
    QCOMPARE(store.replaceVariables(QLatin1Char('@') + key + QLatin1Char('@')), expected.toString());
}

void tst_VariableStore::variableHidesRegistryValue()
{
    // The registry holds "/srv/foo" under this very key, so the result shows that variables are
    // looked up first.
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Orlo\\Foo\\InstallPath");
    VariableStore store(QHash<QString, QString>{});
    QVERIFY(store.setValue(key, QStringLiteral("from variable")));
    QCOMPARE(store.value(key).toString(), QStringLiteral("from variable"));
}

// On Linux a native-format settings object on a plain path would read that
// path as an INI file; keys outside the registry must never do that.
void tst_VariableStore::filePathKeysAreNoSettingsFiles()
{
    const QString ini = m_dir->filePath(QStringLiteral("secrets.ini"));
    // The file holds a readable entry, so an invalid result means that it was not used as a
    // settings file.
    QVERIFY(TestSupport::writeFileContent(ini, "[General]\npassword=hunter2\n"));
    const VariableStore store(QHash<QString, QString>{});
    QVERIFY(!store.value(ini + QStringLiteral("/password")).isValid());
    // This file does not exist. Asking for a key in it must neither find a value nor leave a new
    // file behind.
    QVERIFY(!store.value(m_dir->filePath(QStringLiteral("new.ini/key"))).isValid());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("new.ini"))));
}

void tst_VariableStore::runProgramFollowsTheChosenTarget()
{
    VariableStore store(QHash<QString, QString>{});
    QVERIFY(store.setValue(QStringLiteral("TargetDir"), QStringLiteral("/opt/chosen")));
    // The configured "@TargetDir@/bin/foo" is worked out from the current TargetDir, not from the
    // one known when the store was built.
    QCOMPARE(store.value(QStringLiteral("RunProgram")).toString(), QStringLiteral("/opt/chosen/bin/foo"));
    QVERIFY(store.setValue(QStringLiteral("ProductName"), QStringLiteral("Bar")));
    QCOMPARE(store.value(QStringLiteral("RunProgramArguments")).toString(), QStringLiteral("--name Bar"));

    // What a script sets stays, whatever changes after.
    QVERIFY(store.setValue(QStringLiteral("RunProgram"), QStringLiteral("/usr/bin/own")));
    // TargetDir changes after RunProgram was set by hand, which would show if the configured text
    // were still in use.
    QVERIFY(store.setValue(QStringLiteral("TargetDir"), QStringLiteral("/opt/other")));
    QCOMPARE(store.value(QStringLiteral("RunProgram")).toString(), QStringLiteral("/usr/bin/own"));
    // Setting RunProgram by hand does not affect its arguments, which still follow the ProductName
    // set above.
    QCOMPARE(store.value(QStringLiteral("RunProgramArguments")).toString(), QStringLiteral("--name Bar"));
}

// Needs no GUI application object, so the test runs without a display. The moc output is included
// because the class is declared in this source file.
QTEST_GUILESS_MAIN(tst_VariableStore)
#include "tst_variablestore.moc"

/*
 * Writes settings through QSettingsWrapper in both modes and checks that the same values are found
 * afterwards by another route: plain QSettings for ini files, Platform::RegistrySettings for
 * registry keys. The fixture is activated once, and init() selects the row's mode before each
 * test. Several tests build the row's tag into the file or key name, because what they store
 * outlives the wrapper and would otherwise be seen by the next row.
 */
#include "elevationfixture.h"
#include "fsengineclienthandler.h"
#include "qsettingswrapper.h"
#include "registrysettings.h"

#include <QFile>
#include <QSettings>
#include <QtTest>

// Settings code that runs unchanged locally and through a real elevated server.
class tst_QSettingsWrapper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void iniFileStaysLocal_data() { ElevationFixture::addModes(); }
    void iniFileStaysLocal();
    void registryValues_data() { ElevationFixture::addModes(); }
    void registryValues();
    void missingValueGivesTheDefault_data() { ElevationFixture::addModes(); }
    void missingValueGivesTheDefault();
    void otherTypesAreStoredAsText_data() { ElevationFixture::addModes(); }
    void otherTypesAreStoredAsText();
    void organizationAndApplicationAddressOneKey();
    // Qt Test runs the slots in the order of declaration. This one kills the server and starts no
    // other, so tests that need elevation have to stand above it.
    void wrapperMadeBeforeElevationGoesRemote();

private:
    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
};

void tst_QSettingsWrapper::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.activate());
}

void tst_QSettingsWrapper::cleanupTestCase()
{
    m_fixture.deactivate();
}

void tst_QSettingsWrapper::init()
{
    QVERIFY(ElevationFixture::switchToRowMode());
}

void tst_QSettingsWrapper::iniFileStaysLocal()
{
    const QString fileName = m_fixture.path(QStringLiteral("files/%1.ini").arg(QTest::currentDataTag()));
    {
        QSettingsWrapper settings(fileName, QSettings::IniFormat);
        settings.setValue(QStringLiteral("General/name"), QStringLiteral("Orlo"));
        settings.beginGroup(QStringLiteral("Paths"));
        settings.setValue(QStringLiteral("target"), QStringLiteral("/opt/orlo"));
        // Set and removed again, so that the checks below can tell whether a removal takes effect
        // and not just whether writing works.
        settings.setValue(QStringLiteral("gone"), 1);
        settings.remove(QStringLiteral("gone"));
        settings.endGroup();
        // status() reports a failed write only after the attempt was made, so sync() has to come
        // first.
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        QVERIFY(settings.isWritable());
        QVERIFY(settings.contains(QStringLiteral("Paths/target")));
        // Keys come back with their group in front and in sorted order. "target" set inside the
        // group Paths is listed as "Paths/target", and the removed key is absent.
        QCOMPARE(settings.allKeys(), QStringList({ QStringLiteral("General/name"), QStringLiteral("Paths/target") }));
    }
    FSEngineClientHandler::instance().setActive(false);
    // The block above has destroyed the wrapper. A plain QSettings, opened with remote mode off,
    // must find the same file and values in either row.
    QSettings check(fileName, QSettings::IniFormat);
    QCOMPARE(check.value(QStringLiteral("General/name")).toString(), QStringLiteral("Orlo"));
    QCOMPARE(check.value(QStringLiteral("Paths/target")).toString(), QStringLiteral("/opt/orlo"));
    QVERIFY(!check.contains(QStringLiteral("Paths/gone")));
}

void tst_QSettingsWrapper::registryValues()
{
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\OrloTest\\%1").arg(QTest::currentDataTag());
    {
        QSettingsWrapper settings(key, QSettings::NativeFormat);
        settings.setValue(QStringLiteral("Version"), QStringLiteral("1.5.1"));
        settings.setValue(QStringLiteral("Count"), 7);
        settings.beginGroup(QStringLiteral("Sub"));
        settings.setValue(QStringLiteral("Inner"), true);
        settings.endGroup();
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        QVERIFY(settings.contains(QStringLiteral("Sub/Inner")));
        QStringList keys = settings.allKeys();
        // Sorting makes the compare independent of the order in which the registry lists its
        // values.
        keys.sort();
        QCOMPARE(keys, QStringList({ QStringLiteral("Count"), QStringLiteral("Sub/Inner"), QStringLiteral("Version") }));
        // Removed after the sync, so the value has already been stored once. Its absence is
        // checked here through the wrapper and again below through RegistrySettings.
        settings.remove(QStringLiteral("Count"));
        QVERIFY(!settings.contains(QStringLiteral("Count")));
    }
    FSEngineClientHandler::instance().setActive(false);
    Platform::RegistrySettings check(key);
    QCOMPARE(check.value(QStringLiteral("Version")).toString(), QStringLiteral("1.5.1"));
    QVERIFY(!check.contains(QStringLiteral("Count")));
    // Read back with toBool(), so the test does not depend on the form in which the registry keeps
    // a bool.
    QVERIFY(check.value(QStringLiteral("Sub/Inner")).toBool());
}

void tst_QSettingsWrapper::missingValueGivesTheDefault()
{
    QSettingsWrapper settings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\OrloTest\\Empty"), QSettings::NativeFormat);
    // The default is handed back but not stored: contains() still says false afterwards. Without a
    // default the result is an invalid QVariant, which callers can tell from an empty string.
    QCOMPARE(settings.value(QStringLiteral("missing"), QStringLiteral("fallback")).toString(),
        QStringLiteral("fallback"));
    QVERIFY(!settings.value(QStringLiteral("missing")).isValid());
    QVERIFY(!settings.contains(QStringLiteral("missing")));
}

// The registry holds strings, numbers, lists and bytes; a value of another type is stored as its text,
// on the server as here, and the connection goes on.
void tst_QSettingsWrapper::otherTypesAreStoredAsText()
{
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\OrloTest\\Text%1").arg(QTest::currentDataTag());
    const QVariant date(QDate(2026, 12, 22));
    QSettingsWrapper settings(key, QSettings::NativeFormat);
    settings.setValue(QStringLiteral("When"), date);
    // The date goes in as a QDate and comes back as a string, equal to what QVariant::toString()
    // makes of it. The type is lost, so a caller has to parse the text.
    QCOMPARE(settings.value(QStringLiteral("When")), QVariant(date.toString()));
    // A default of any type comes back as it was given.
    QCOMPARE(settings.value(QStringLiteral("Missing"), date), date);
    // Writing and reading one more value shows that the unusual type before it did not upset the
    // exchange. The 1 has to come back as a number and not as text.
    settings.setValue(QStringLiteral("After"), 1);
    QCOMPARE(settings.value(QStringLiteral("After")), QVariant(1));
    QCOMPARE(settings.status(), QSettings::NoError);
}

void tst_QSettingsWrapper::organizationAndApplicationAddressOneKey()
{
    {
        QSettingsWrapper elevated(QStringLiteral("OrloVendor"), QStringLiteral("OrloProduct"));
        elevated.setValue(QStringLiteral("written"), QStringLiteral("while elevated"));
        QCOMPARE(elevated.status(), QSettings::NoError);
    }
    FSEngineClientHandler::instance().setActive(false);
    // A second wrapper with the same two names has to reach the value written by the first,
    // although the mode was switched off in between.
    QSettingsWrapper local(QStringLiteral("OrloVendor"), QStringLiteral("OrloProduct"));
    QCOMPARE(local.value(QStringLiteral("written")).toString(), QStringLiteral("while elevated"));
    // Names the key in full: organization and application become
    // HKCU\Software\organization\application. Other code that opens this path depends on the
    // mapping.
    QCOMPARE(Platform::RegistrySettings(QStringLiteral("HKCU\\Software\\OrloVendor\\OrloProduct"))
                 .value(QStringLiteral("written")).toString(),
        QStringLiteral("while elevated"));
}

void tst_QSettingsWrapper::wrapperMadeBeforeElevationGoesRemote()
{
    FSEngineClientHandler::instance().setActive(false);
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\OrloTest\\Late");
    // Built while remote mode is off and kept across the switch, so the side has to be chosen per
    // access and not in the constructor.
    QSettingsWrapper settings(key, QSettings::NativeFormat);
    settings.setValue(QStringLiteral("local"), 1);
    FSEngineClientHandler::instance().setActive(true);
    settings.setValue(QStringLiteral("remote"), 2);
    QCOMPARE(settings.status(), QSettings::NoError);
    QCOMPARE(Platform::RegistrySettings(key).value(QStringLiteral("remote")).toInt(), 2);

    // Only a remote wrapper notices that the server is gone; the user's own
    // keys never went there.
    QSettingsWrapper user(QStringLiteral("HKEY_CURRENT_USER\\Software\\OrloTest"), QSettings::NativeFormat);
    m_fixture.killServer();
    settings.setValue(QStringLiteral("lost"), 3);
    // setValue() returns nothing, so status() is the one place where the caller can learn that the
    // write was lost.
    QCOMPARE(settings.status(), QSettings::AccessError);
    // A failed remote write must not quietly land in this process's own view of the key instead.
    QVERIFY(!Platform::RegistrySettings(key).contains(QStringLiteral("lost")));
    user.setValue(QStringLiteral("kept"), 4);
    QCOMPARE(user.status(), QSettings::NoError);
    // HKCU is the short form of HKEY_CURRENT_USER, so this reads the key that user wrote to.
    QCOMPARE(Platform::RegistrySettings(QStringLiteral("HKCU\\Software\\OrloTest")).value(QStringLiteral("kept")).toInt(), 4);
    m_fixture.deactivate();
}

QTEST_MAIN(tst_QSettingsWrapper)
#include "tst_qsettingswrapper.moc"

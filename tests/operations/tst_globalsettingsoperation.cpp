#include "elevationfixture.h"
#include "fsengineclienthandler.h"
#include "globalsettingsoperation.h"
#include "registrysettings.h"
#include "registrysnapshot.h"

#include <QDomDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::registrySnapshot;
using Vireo::GlobalSettingsOperation;
using WrenUpdater::UpdateOperation;

class tst_GlobalSettingsOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void performAndUndo_data();
    void performAndUndo();
    void iniFileInNativeFormat();
    void undoLeavesAValueChangedSince();
    void restoredOperationUndoes();
    void storeThatCannotBeWritten();
    void wrongArgumentCounts_data();
    void wrongArgumentCounts();

private:
    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_GlobalSettingsOperation::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.activate());
}

void tst_GlobalSettingsOperation::cleanupTestCase()
{
    m_fixture.deactivate();
}

void tst_GlobalSettingsOperation::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    FSEngineClientHandler::instance().setActive(false);
    TestSupport::clearRegistry();
    QVERIFY(ElevationFixture::switchToRowMode());
}

void tst_GlobalSettingsOperation::performAndUndo_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("registryKey");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<QVariant>("before");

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
    const QList<Case> cases {
        { "path, new key", { userPath, "Version", "2.0" }, userPath, "Version", QVariant() },
        { "path, existing key", { userPath, "Version", "2.0" }, userPath, "Version", "1.0" },
        { "path, key in a group", { userPath, "Paths/Target", "/opt/orlo" }, userPath + "\\Paths", "Target",
            QVariant() },
        { "machine path, existing key", { machinePath, "Version", "2.0" }, machinePath, "Version", "1.0" },
        { "organization and application, new key", { "Orlo", "Test", "Version", "2.0" },
            "HKEY_CURRENT_USER\\Software\\Orlo\\Test", "Version", QVariant() },
        { "organization and application, existing key", { "Orlo", "Test", "Version", "2.0" },
            "HKEY_CURRENT_USER\\Software\\Orlo\\Test", "Version", 7 },
    };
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
    if (before.isValid())
        Platform::RegistrySettings(registryKey).setValue(valueName, before);
    const QMap<QString, QString> original = registrySnapshot();

    GlobalSettingsOperation operation;
    operation.setArguments(arguments);
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(Platform::RegistrySettings(registryKey).value(valueName), QVariant(arguments.last()));
    QCOMPARE(operation.value(QStringLiteral("oldvalue")), before);

    QVERIFY(operation.undoOperation());
    QCOMPARE(registrySnapshot(), original);
    QCOMPARE(Platform::RegistrySettings(registryKey).value(valueName), before);
}

void tst_GlobalSettingsOperation::iniFileInNativeFormat()
{
    // A path that is no registry path is a settings file.
    const QString fileName = m_dir->filePath(QStringLiteral("product.ini"));
    {
        QSettings settings(fileName, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Kept"), QStringLiteral("yes"));
    }
    GlobalSettingsOperation operation;
    operation.setArguments({ fileName, QStringLiteral("General/Version"), QStringLiteral("2.0") });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(QSettings(fileName, QSettings::IniFormat).value(QStringLiteral("General/Version")).toString(),
        QStringLiteral("2.0"));
    QVERIFY(operation.undoOperation());
    QSettings settings(fileName, QSettings::IniFormat);
    QCOMPARE(settings.allKeys(), QStringList { QStringLiteral("Kept") });
}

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
    for (const QString &key : { QStringLiteral("New"), QStringLiteral("Old") }) {
        GlobalSettingsOperation operation;
        operation.setArguments({ path, key, QStringLiteral("2.0") });
        QVERIFY(operation.performOperation());
        GlobalSettingsOperation restored;
        QVERIFY(restored.fromXml(operation.toXml().toString(1)));
        QVERIFY(restored.undoOperation());
    }
    QCOMPARE(registrySnapshot(), original);
}

void tst_GlobalSettingsOperation::storeThatCannotBeWritten()
{
    QFile blocker(m_dir->filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString fileName = m_dir->filePath(QStringLiteral("file/below/settings.ini"));
    GlobalSettingsOperation operation;
    operation.setArguments({ fileName, QStringLiteral("Version"), QStringLiteral("2.0") });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
    QVERIFY2(operation.errorString() == QStringLiteral("Settings are not writable")
            || operation.errorString() == QStringLiteral("Failed to write settings"),
        qPrintable(operation.errorString()));
}

void tst_GlobalSettingsOperation::wrongArgumentCounts_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("arguments");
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
    QVERIFY(!operation.undoOperation());
    QCOMPARE(registrySnapshot(), original);
}

QTEST_MAIN(tst_GlobalSettingsOperation)

#include "tst_globalsettingsoperation.moc"

#include "filedownloaderfactory.h"
#include "init.h"
#include "messagehandler.h"
#include "updateoperationfactory.h"

#include <QFile>
#include <QImage>
#include <QScopedPointer>
#include <QTranslator>
#include <QtTest>

class tst_Init : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void bundlesAreRegistered_data();
    void bundlesAreRegistered();
    void qtTranslationsFindTheirModules();
    void iconsLoad_data();
    void iconsLoad();
    void patchListsHaveBinaryAndTextParts_data();
    void patchListsHaveBinaryAndTextParts();
    void operationsAreKnownByName_data();
    void operationsAreKnownByName();
    void messageHandlerIsInstalled();
    void downloadersFollowRedirects();

private:
    QtMessageHandler m_handlerAfterInit = nullptr;
};

void tst_Init::initTestCase()
{
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    Vireo::init();
    // A second call repeats the registrations without harm.
    Vireo::init();
    // The test's own handler goes back in, so that QtTest keeps its log.
    m_handlerAfterInit = qInstallMessageHandler(testHandler);
}

void tst_Init::bundlesAreRegistered_data()
{
    QTest::addColumn<QString>("path");
    for (const char *language : { "en_US", "de_DE", "ja_JP", "ru_RU", "zh_CN" })
        QTest::newRow(language) << QStringLiteral(":/translations/%1.qm").arg(QLatin1String(language));
    for (const char *language : { "de", "ja", "ru", "zh_CN" }) {
        QTest::newRow(qPrintable(QStringLiteral("qt_") + QLatin1String(language)))
            << QStringLiteral(":/translations/qt_%1.qm").arg(QLatin1String(language));
        QTest::newRow(qPrintable(QStringLiteral("qtbase_") + QLatin1String(language)))
            << QStringLiteral(":/translations/qtbase_%1.qm").arg(QLatin1String(language));
    }
}

void tst_Init::bundlesAreRegistered()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // Every catalogue, also an untranslated one, is a valid .qm file.
    QCOMPARE(file.read(16).toHex(), QByteArray("3cb86418caef9c95cd211cbf60a1bddd"));
}

void tst_Init::qtTranslationsFindTheirModules()
{
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("qt_de"), QStringLiteral(":/translations")));
    QCOMPARE(translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
}

void tst_Init::iconsLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("png") << ":/installer.png";
    QTest::newRow("ico") << ":/installer.ico";
    QTest::newRow("icns") << ":/installer.icns";
}

void tst_Init::iconsLoad()
{
    QFETCH(QString, path);
    QVERIFY(QFile::exists(path));
    if (path.endsWith(QLatin1String(".icns")))
        return; // no reader for Apple's format here
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(128, 128));
}

void tst_Init::patchListsHaveBinaryAndTextParts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("binaryFile");
    QTest::addColumn<QString>("textFile");
    QTest::newRow("windows") << "windows" << "bin/QtCore4.dll" << "lib/prl.txt";
    QTest::newRow("windows-qt5") << "windows-qt5" << "bin/Qt5Core.dll" << "lib/cmake/Qt5LinguistTools/Qt5LinguistToolsConfig.cmake";
    QTest::newRow("windows-emb-arm") << "windows-emb-arm" << "host-bin/qdoc.exe" << "*.cmake";
    QTest::newRow("windows-emb-arm-qt5") << "windows-emb-arm-qt5" << "host-bin/qmake.exe" << "*.cmake";
    QTest::newRow("linux") << "linux" << "lib/libQtCore.so" << "mkspecs/default-host/qmake.conf";
    QTest::newRow("linux-qt5") << "linux-qt5" << "lib/libQt5Core.so" << "*.pri";
    QTest::newRow("linux-emb-arm") << "linux-emb-arm" << "host-bin/lrelease" << "*.cmake";
    QTest::newRow("linux-emb-arm-qt5") << "linux-emb-arm-qt5" << "host-bin/qdoc" << "*.la";
    QTest::newRow("macx") << "macx" << "bin/qdoc3" << "mkspecs/default-host/qmake.conf";
    QTest::newRow("macx-qt5") << "macx-qt5" << "bin/Designer.app/Contents/MacOS/Designer" << "*.prl";
    QTest::newRow("macx-emb-arm-qt5") << "macx-emb-arm-qt5" << "bin/qdoc" << "*.pc";
}

void tst_Init::patchListsHaveBinaryAndTextParts()
{
    QFETCH(QString, name);
    QFETCH(QString, binaryFile);
    QFETCH(QString, textFile);
    QFile file(QStringLiteral(":/files-to-patch-") + name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.endsWith("\r\n"));
    QCOMPARE(content.count('\n'), content.count("\r\n"));
    const QList<QByteArray> lines = content.split('\n');
    const int separator = lines.indexOf("%%\r");
    QVERIFY(separator > 0);
    QVERIFY(lines.indexOf(binaryFile.toLatin1() + '\r') < separator);
    QVERIFY(lines.indexOf(textFile.toLatin1() + '\r') > separator);
    QVERIFY(!QFile::exists(QStringLiteral(":/files-to-patch-macx-emb-arm")));
}

void tst_Init::operationsAreKnownByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    for (const char *name : { "Copy", "Move", "Delete", "Mkdir", "Rmdir", "AppendFile", "PrependFile" })
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    for (const char *name : { "CreateShortcut", "CreateDesktopEntry", "Extract", "GlobalConfig",
             "EnvironmentVariable", "RegisterFileType", "SelfRestart", "InstallIcons", "Execute",
             "FakeStopProcessForUpdate", "CreateLink", "SimpleMoveFile", "Replace", "LineReplace", "MinimumProgress",
             "License", "ConsumeOutput", "Settings", "SetIronloomValue", "AddIronloomArrayValue", "QtPatch" })
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    QTest::newRow("unknown") << "NoSuchOperation" << false;
}

void tst_Init::operationsAreKnownByName()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    const QScopedPointer<WrenUpdater::UpdateOperation> operation(WrenUpdater::UpdateOperationFactory::instance().create(name));
    QCOMPARE(!operation.isNull(), known);
    if (known)
        QCOMPARE(operation->name(), name);
}

void tst_Init::messageHandlerIsInstalled()
{
    QVERIFY(m_handlerAfterInit == &Vireo::messageHandler);
}

void tst_Init::downloadersFollowRedirects()
{
    QVERIFY(WrenUpdater::FileDownloaderFactory::followRedirects());
    QVERIFY(!WrenUpdater::FileDownloaderFactory::ignoreSslErrors());
}

QTEST_GUILESS_MAIN(tst_Init)
#include "tst_init.moc"

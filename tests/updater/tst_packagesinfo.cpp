#include "filesizelimit.h"
#include "packagesinfo.h"
#include "testfilecontent.h"

#include <QtTest>
#include <QTextCodec>

using WrenUpdater::PackageInfo;
using WrenUpdater::PackagesInfo;

using TestSupport::fileContent;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY2(TestSupport::writeFileContent(path, content), qPrintable(path));
}

} // namespace

class tst_PackagesInfo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readErrors_data();
    void readErrors();
    void validityWithoutFileName();
    void readPackages();
    void dependencies_data();
    void dependencies();
    void writeFormat();
    void writeAndReadBack();
    void installExistingPackageUpdatesVersionOnly();
    void updateAndRemoveUnknownPackage();
    void emptyRecordCreatesNoFile();
    void lastPackageRemovedKeepsApplicationElements();
    void writesOnlyWhenModified();
    void failedWriteKeepsOldFile();
    void unreadableRecordIsNotOverwritten_data();
    void unreadableRecordIsNotOverwritten();
    void rewriteKeepsPermissions();
    void fileNameChangeSavesPendingChanges();
    void writesUtf8WhateverTheLocale();
    void destructorWritesPendingChanges();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void tst_PackagesInfo::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void tst_PackagesInfo::readErrors_data()
{
    QTest::addColumn<QByteArray>("content"); // "<dir>" makes a folder, "<none>" no file
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");

    QTest::newRow("missing") << QByteArray("<none>") << 1 << true << "The file %1 does not exist.";
    QTest::newRow("cannot open") << QByteArray("<dir>") << 2 << false << "Could not open %1.";
    QTest::newRow("not well-formed") << QByteArray("<Packages>\n<Package>") << 3 << false
                                     << "Parse error in %1 at 2, 10: unexpected end of file";
    QTest::newRow("root in another case") << QByteArray("<packages/>") << 4 << false
        << "%1 contains invalid content: Root element packages unexpected, should be 'Packages'.";
    QTest::newRow("valid") << QByteArray("<Packages/>") << 0 << true << QString();
}

void tst_PackagesInfo::readErrors()
{
    QFETCH(QByteArray, content);
    QFETCH(int, error);
    QFETCH(bool, valid);
    QFETCH(QString, text);

    const QString fileName = path(QStringLiteral("components.xml"));
    if (content == "<dir>")
        QVERIFY(QDir().mkpath(fileName));
    else if (content != "<none>")
        writeFile(fileName, content);

    PackagesInfo info;
    QSignalSpy reset(&info, &PackagesInfo::reset);
    info.setFileName(fileName);
    QCOMPARE(info.error(), error);
    QCOMPARE(info.isValid(), valid);
    QCOMPARE(info.errorString(), text.contains(QLatin1String("%1")) ? text.arg(fileName) : text);
    QCOMPARE(reset.count(), 1);
    QVERIFY(info.packageInfos().isEmpty());
}

void tst_PackagesInfo::validityWithoutFileName()
{
    PackagesInfo info;
    QCOMPARE(info.error(), 1);
    QVERIFY(info.errorString().isEmpty());
    QVERIFY(!info.isValid());
}

void tst_PackagesInfo::readPackages()
{
    const QString fileName = path(QStringLiteral("components.xml"));
    writeFile(fileName,
        "<Packages>\n"
        "  <ApplicationName>Orlo SDK</ApplicationName>\n"
        "  <Unknown>ignored</Unknown>\n"
        "  <ApplicationVersion>2.0</ApplicationVersion>\n"
        "  <Package>\n"
        "    <Name>a</Name><Pixmap>a.png</Pixmap><Title>A</Title><Description>Tools &amp; more</Description>\n"
        "    <Version inheritVersionFrom=\"b\">1.2</Version>\n"
        "    <LastUpdateDate>2024-02-29</LastUpdateDate><InstallDate>2023-01-05</InstallDate>\n"
        "    <Size>18446744073709551615</Size><Dependencies>b,c</Dependencies>\n"
        "    <ForcedInstallation>true</ForcedInstallation><Virtual>TRUE</Virtual><Other/>\n"
        "  </Package>\n"
        "  <Package><!-- only a comment --></Package>\n"
        "  <Package/>\n"
        "  <Package><Virtual>1</Virtual><Size>big</Size><InstallDate>yesterday</InstallDate></Package>\n"
        "</Packages>\n");

    PackagesInfo info;
    info.setFileName(fileName);
    QCOMPARE(info.error(), 0);
    QVERIFY(info.errorString().isEmpty());
    QCOMPARE(info.applicationName(), QStringLiteral("Orlo SDK"));
    QCOMPARE(info.applicationVersion(), QStringLiteral("2.0"));

    const QVector<PackageInfo> packages = info.packageInfos();
    QCOMPARE(packages.size(), 3);
    const PackageInfo &a = packages.at(0);
    QCOMPARE(a.name, QStringLiteral("a"));
    QCOMPARE(a.pixmap, QStringLiteral("a.png"));
    QCOMPARE(a.title, QStringLiteral("A"));
    QCOMPARE(a.description, QStringLiteral("Tools & more"));
    QCOMPARE(a.version, QStringLiteral("1.2"));
    QCOMPARE(a.inheritVersionFrom, QStringLiteral("b"));
    QCOMPARE(a.lastUpdateDate, QDate(2024, 2, 29));
    QCOMPARE(a.installDate, QDate(2023, 1, 5));
    QCOMPARE(a.uncompressedSize, Q_UINT64_C(18446744073709551615));
    QCOMPARE(a.dependencies, (QStringList{ "b", "c" }));
    QVERIFY(a.forcedInstallation);
    QVERIFY(a.virtualComponent);

    const PackageInfo &commentOnly = packages.at(1);
    QVERIFY(commentOnly.name.isEmpty());
    QVERIFY(!commentOnly.virtualComponent);

    const PackageInfo &odd = packages.at(2);
    QVERIFY(!odd.virtualComponent);
    QCOMPARE(odd.uncompressedSize, Q_UINT64_C(0));
    QVERIFY(odd.installDate.isNull());
    QCOMPARE(info.findPackageInfo(QStringLiteral("a")), 0);
    QCOMPARE(info.findPackageInfo(QStringLiteral("A")), -1);
}

void tst_PackagesInfo::dependencies_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QString>("written");

    QTest::newRow("comma and comma-blank") << "x,y, z" << QStringList{ "x", "y", "z" } << "x,y,z";
    QTest::newRow("blank before comma") << "x ,y" << QStringList{ "x ,y" } << "x ,y";
    QTest::newRow("versions") << "a-1.0, b->=2" << QStringList{ "a-1.0", "b->=2" } << "a-1.0,b->=2";
    QTest::newRow("none") << "" << QStringList() << "";
}

void tst_PackagesInfo::dependencies()
{
    QFETCH(QString, text);
    QFETCH(QStringList, read);
    QFETCH(QString, written);

    const QString fileName = path(QStringLiteral("components.xml"));
    writeFile(fileName, "<Packages><Package><Name>p</Name><Dependencies>" + text.toUtf8()
              + "</Dependencies></Package></Packages>");
    {
        PackagesInfo info;
        info.setFileName(fileName);
        QCOMPARE(info.packageInfos().value(0).dependencies, read);
        info.setApplicationName(QStringLiteral("app")); // make it write
        QVERIFY(info.writeToDisk());
    }
    const QByteArray content = fileContent(fileName);
    const QByteArray element = written.isEmpty() ? QByteArray("<Dependencies></Dependencies>")
                                                 : "<Dependencies>" + written.toUtf8() + "</Dependencies>";
    QVERIFY2(content.contains(element), content.constData());
}

void tst_PackagesInfo::writeFormat()
{
    const QString fileName = path(QStringLiteral("components.xml"));
    PackagesInfo info;
    info.setFileName(fileName);
    info.setApplicationName(QStringLiteral("Orlo"));
    QVERIFY(info.installPackage(QStringLiteral("a"), QStringLiteral("1.0"), QStringLiteral("A"),
                                QStringLiteral("<b>bold</b>"), QStringList{ "b", "c" }, true, true, 1024,
                                QStringLiteral("b")));
    QVERIFY(info.installPackage(QStringLiteral("b"), QStringLiteral("2.0")));
    QVERIFY(info.writeToDisk());

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString expected = QStringLiteral(
        "<Packages>\n"
        "    <ApplicationName>Orlo</ApplicationName>\n"
        "    <ApplicationVersion></ApplicationVersion>\n"
        "    <Package>\n"
        "        <Name>a</Name>\n"
        "        <Pixmap></Pixmap>\n"
        "        <Title>A</Title>\n"
        "        <Description>&lt;b>bold&lt;/b></Description>\n"
        "        <Version inheritVersionFrom=\"b\">1.0</Version>\n"
        "        <LastUpdateDate></LastUpdateDate>\n"
        "        <InstallDate>%1</InstallDate>\n"
        "        <Size>1024</Size>\n"
        "        <Dependencies>b,c</Dependencies>\n"
        "        <ForcedInstallation>true</ForcedInstallation>\n"
        "        <Virtual>true</Virtual>\n"
        "    </Package>\n"
        "    <Package>\n"
        "        <Name>b</Name>\n"
        "        <Pixmap></Pixmap>\n"
        "        <Title></Title>\n"
        "        <Description></Description>\n"
        "        <Version>2.0</Version>\n"
        "        <LastUpdateDate></LastUpdateDate>\n"
        "        <InstallDate>%1</InstallDate>\n"
        "        <Size>0</Size>\n"
        "        <Dependencies></Dependencies>\n"
        "    </Package>\n"
        "</Packages>\n").arg(today);
    QCOMPARE(QString::fromUtf8(fileContent(fileName)), expected);
    QVERIFY(!info.isModified());
}

void tst_PackagesInfo::writeAndReadBack()
{
    const QString fileName = path(QStringLiteral("components.xml"));
    QVector<PackageInfo> written;
    {
        PackagesInfo info;
        info.setFileName(fileName);
        info.setApplicationName(QStringLiteral("Orlo \u00e9"));
        info.setApplicationVersion(QStringLiteral("1.5"));
        info.installPackage(QStringLiteral("org.orlo"), QStringLiteral("1.0"), QStringLiteral("Root"),
                            QStringLiteral("desc"), QStringList{ "x" }, false, true, 7);
        info.installPackage(QStringLiteral("org.orlo.tools"), QStringLiteral("1.1"), QStringLiteral("Tools"),
                            QStringLiteral("more"), QStringList(), true, false, 0, QStringLiteral("org.orlo"));
        info.updatePackage(QStringLiteral("org.orlo.tools"), QStringLiteral("1.2"), QDate(2025, 12, 31));
        QVERIFY(info.writeToDisk());
        written = info.packageInfos();
    }
    PackagesInfo info;
    info.setFileName(fileName);
    QCOMPARE(info.error(), 0);
    QCOMPARE(info.applicationName(), QStringLiteral("Orlo \u00e9"));
    QCOMPARE(info.applicationVersion(), QStringLiteral("1.5"));
    const QVector<PackageInfo> read = info.packageInfos();
    QCOMPARE(read.size(), written.size());
    for (int i = 0; i < read.size(); ++i) {
        QCOMPARE(read.at(i).name, written.at(i).name);
        QCOMPARE(read.at(i).title, written.at(i).title);
        QCOMPARE(read.at(i).description, written.at(i).description);
        QCOMPARE(read.at(i).version, written.at(i).version);
        QCOMPARE(read.at(i).inheritVersionFrom, written.at(i).inheritVersionFrom);
        QCOMPARE(read.at(i).dependencies, written.at(i).dependencies);
        QCOMPARE(read.at(i).lastUpdateDate, written.at(i).lastUpdateDate);
        QCOMPARE(read.at(i).installDate, written.at(i).installDate);
        QCOMPARE(read.at(i).forcedInstallation, written.at(i).forcedInstallation);
        QCOMPARE(read.at(i).virtualComponent, written.at(i).virtualComponent);
        QCOMPARE(read.at(i).uncompressedSize, written.at(i).uncompressedSize);
    }
    QCOMPARE(read.at(1).lastUpdateDate, QDate(2025, 12, 31));
}

void tst_PackagesInfo::installExistingPackageUpdatesVersionOnly()
{
    PackagesInfo info;
    QVERIFY(info.installPackage(QStringLiteral("a"), QStringLiteral("1.0"), QStringLiteral("A"),
                                QStringLiteral("first"), QStringList{ "b" }, true, false, 10));
    QVERIFY(info.installPackage(QStringLiteral("a"), QStringLiteral("2.0"), QStringLiteral("Other"),
                                QStringLiteral("second"), QStringList(), false, true, 20));
    const QVector<PackageInfo> packages = info.packageInfos();
    QCOMPARE(packages.size(), 1);
    QCOMPARE(packages.at(0).version, QStringLiteral("2.0"));
    QCOMPARE(packages.at(0).lastUpdateDate, QDate::currentDate());
    QCOMPARE(packages.at(0).title, QStringLiteral("A"));
    QCOMPARE(packages.at(0).description, QStringLiteral("first"));
    QCOMPARE(packages.at(0).dependencies, QStringList{ "b" });
    QVERIFY(packages.at(0).forcedInstallation);
    QVERIFY(!packages.at(0).virtualComponent);
    QCOMPARE(packages.at(0).uncompressedSize, Q_UINT64_C(10));
}

void tst_PackagesInfo::updateAndRemoveUnknownPackage()
{
    PackagesInfo info;
    QVERIFY(!info.updatePackage(QStringLiteral("a"), QStringLiteral("1"), QDate::currentDate()));
    QVERIFY(!info.removePackage(QStringLiteral("a")));
    QVERIFY(!info.isModified());
    info.installPackage(QStringLiteral("a"), QStringLiteral("1"));
    info.installPackage(QStringLiteral("b"), QStringLiteral("1"));
    QVERIFY(info.removePackage(QStringLiteral("a")));
    QCOMPARE(info.findPackageInfo(QStringLiteral("b")), 0);

    QSignalSpy reset(&info, &PackagesInfo::reset);
    info.clearPackageInfos();
    QCOMPARE(reset.count(), 1);
    QVERIFY(info.packageInfos().isEmpty());
}

void tst_PackagesInfo::emptyRecordCreatesNoFile()
{
    const QString fileName = path(QStringLiteral("components.xml"));
    {
        PackagesInfo info;
        info.setFileName(fileName);
        QCOMPARE(info.error(), 1);
        QVERIFY(info.isValid());
        info.setApplicationName(QStringLiteral("app"));
        QVERIFY(info.writeToDisk());
    }
    QVERIFY(!QFile::exists(fileName));
}

void tst_PackagesInfo::lastPackageRemovedKeepsApplicationElements()
{
    const QString fileName = path(QStringLiteral("components.xml"));
    PackagesInfo info;
    info.setFileName(fileName);
    info.setApplicationName(QStringLiteral("app"));
    info.installPackage(QStringLiteral("a"), QStringLiteral("1"));
    QVERIFY(info.writeToDisk());
    QVERIFY(info.removePackage(QStringLiteral("a")));
    QVERIFY(info.writeToDisk());
    QCOMPARE(fileContent(fileName), QByteArray("<Packages>\n    <ApplicationName>app</ApplicationName>\n"
                                            "    <ApplicationVersion></ApplicationVersion>\n</Packages>\n"));
}

void tst_PackagesInfo::writesOnlyWhenModified()
{
    const QString fileName = path(QStringLiteral("components.xml"));
    PackagesInfo info;
    info.setFileName(fileName);
    info.installPackage(QStringLiteral("a"), QStringLiteral("1"));
    QVERIFY(info.writeToDisk());
    QVERIFY(QFile::remove(fileName));
    QVERIFY(info.writeToDisk());
    QVERIFY(!QFile::exists(fileName));
}

void tst_PackagesInfo::failedWriteKeepsOldFile()
{
    const QString fileName = path(QStringLiteral("components.xml"));
    PackagesInfo info;
    info.setFileName(fileName);
    info.installPackage(QStringLiteral("a"), QStringLiteral("1"));
    QVERIFY(info.writeToDisk());
    const QByteArray old = fileContent(fileName);

    for (int i = 0; i < 20; ++i)
        info.installPackage(QStringLiteral("package%1").arg(i), QStringLiteral("1"));
    {
        const FileSizeLimit limit(old.size() + 16);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not write ")));
        QVERIFY(!info.writeToDisk());
    }
    QVERIFY(info.writeErrorString().startsWith(QStringLiteral("Could not write %1: ").arg(fileName)));
    QCOMPARE(fileContent(fileName), old);
    QVERIFY(info.isModified());
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{ "components.xml" });

    // The changes were kept and go out with the next write.
    QVERIFY(info.writeToDisk());
    QVERIFY(info.writeErrorString().isEmpty());
    PackagesInfo reread;
    reread.setFileName(fileName);
    QCOMPARE(reread.packageInfos().size(), 21);
}

void tst_PackagesInfo::unreadableRecordIsNotOverwritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not well-formed") << QByteArray("<Packages>\n<Package><Name>A</Name></Package>\n<Package>");
    QTest::newRow("another root") << QByteArray("<Installed><Package><Name>A</Name></Package></Installed>");
}

// A record that could not be read is empty in memory: written back, it would
// replace every installed package the file still names. It happens as soon as
// a maintenance tool starts, since the engine then fills in the empty
// application name.
void tst_PackagesInfo::unreadableRecordIsNotOverwritten()
{
    QFETCH(QByteArray, content);
    const QString fileName = path(QStringLiteral("components.xml"));
    writeFile(fileName, content);
    {
        PackagesInfo info;
        info.setFileName(fileName);
        QVERIFY(!info.isValid());
        info.setApplicationName(QStringLiteral("Product"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not write ")));
        QVERIFY(!info.writeToDisk());
        QVERIFY(info.writeErrorString().contains(fileName));
        QVERIFY(info.isModified());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not write ")));
    }
    QCOMPARE(fileContent(fileName), content);

    // Once the file reads again, changes go out as usual.
    writeFile(fileName, "<Packages><Package><Name>A</Name></Package></Packages>");
    PackagesInfo info;
    info.setFileName(fileName);
    QVERIFY(info.isValid());
    info.setApplicationName(QStringLiteral("Product"));
    QVERIFY(info.writeToDisk());
    info.refresh();
    QCOMPARE(info.applicationName(), QStringLiteral("Product"));
    QCOMPARE(info.packageInfos().size(), 1);
}

void tst_PackagesInfo::rewriteKeepsPermissions()
{
    const QString fileName = path(QStringLiteral("components.xml"));
    PackagesInfo info;
    info.setFileName(fileName);
    info.installPackage(QStringLiteral("a"), QStringLiteral("1"));
    QVERIFY(info.writeToDisk());
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QCOMPARE(QFile::permissions(fileName) & ~(QFile::ReadUser | QFile::WriteUser), readable);

    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QVERIFY(QFile::setPermissions(fileName, ownerOnly));
    info.installPackage(QStringLiteral("b"), QStringLiteral("1"));
    QVERIFY(info.writeToDisk());
    QCOMPARE(QFile::permissions(fileName) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
}

void tst_PackagesInfo::fileNameChangeSavesPendingChanges()
{
    const QString first = path(QStringLiteral("first.xml"));
    const QString second = path(QStringLiteral("second.xml"));
    writeFile(second, "<Packages><Package><Name>s</Name></Package></Packages>");

    PackagesInfo info;
    info.setFileName(first);
    info.installPackage(QStringLiteral("f"), QStringLiteral("1"));
    info.setFileName(second);
    QCOMPARE(info.packageInfos().size(), 1);
    QCOMPARE(info.packageInfos().at(0).name, QStringLiteral("s"));
    QVERIFY(!info.isModified());

    PackagesInfo firstAgain;
    firstAgain.setFileName(first);
    QCOMPARE(firstAgain.findPackageInfo(QStringLiteral("f")), 0);
}

void tst_PackagesInfo::writesUtf8WhateverTheLocale()
{
    QTextCodec *previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const QString fileName = path(QStringLiteral("components.xml"));
    {
        PackagesInfo info;
        info.setFileName(fileName);
        info.installPackage(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("\u00c4 \u4e2d"));
        QVERIFY(info.writeToDisk());
    }
    QTextCodec::setCodecForLocale(previous);
    QVERIFY(fileContent(fileName).contains("<Title>\xc3\x84 \xe4\xb8\xad</Title>"));
}

void tst_PackagesInfo::destructorWritesPendingChanges()
{
    const QString fileName = path(QStringLiteral("components.xml"));
    {
        PackagesInfo info;
        info.setFileName(fileName);
        info.installPackage(QStringLiteral("a"), QStringLiteral("1"));
    }
    PackagesInfo info;
    info.setFileName(fileName);
    QCOMPARE(info.findPackageInfo(QStringLiteral("a")), 0);
}

QTEST_GUILESS_MAIN(tst_PackagesInfo)
#include "tst_packagesinfo.moc"

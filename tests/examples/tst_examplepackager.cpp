// The example's build: the offline installer carries the configuration, the
// metadata and every payload, and the repository is one the metadata job can
// fetch and check.
#include "binarycomponent.h"
#include "binarycontent.h"
#include "componentindex.h"
#include "binaryarchive.h"
#include "error.h"
#include "examplepackager.h"
#include "lib7z_facade.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The example in the source tree. The tests read it in place and write their output to temporary
// folders.
const QString DemoFolder = QStringLiteral(ORLO_SOURCE_DIR "/examples/orlo-demo");

// Takes resource paths too: a name starting with :/metadata works once an installer has been
// registered. What cannot be opened comes back empty, so a wrong path shows as empty content, not
// as an error.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds up the bytes of the files alone, hidden ones included; folders count for nothing. An empty
// or absent folder gives 0.
qint64 unpackedSize(const QString &folder)
{
    qint64 size = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += it.fileInfo().size();
    }
    return size;
}

// The sizes an archive of the package declares: compressed, uncompressed.
QPair<QString, QString> declaredSizes(const QDomElement &update)
{
    // The word "missing" stands in when the attribute or the whole element is absent, so that case
    // cannot be mistaken for a declared size of 0.
    const QDomElement sizes = update.firstChildElement(QStringLiteral("UpdateFile"));
    return { sizes.attribute(QStringLiteral("CompressedSize"), QStringLiteral("missing")),
             sizes.attribute(QStringLiteral("UncompressedSize"), QStringLiteral("missing")) };
}

// Creates the parent folders first, so a test can lay out a product by naming its files. A folder
// that cannot be made shows up as a failed open, and a short write gives false as well.
bool writeAll(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// The tests share no members: each one that runs the packager builds its own and writes below a
// temporary folder that is removed at its end.
class tst_ExamplePackager : public QObject
{
    Q_OBJECT

private slots:
    void repositoryHasCheckedArchives();
    void offlineInstallerCarriesEverything();
    void baseKeepsDebugInformationWhenAsked();
    void offlineOnlySwitch_data();
    void offlineOnlySwitch();
    void onlineInstallerCarriesTheConfigurationAlone();
    void relativeFoldersGiveTheSameOutput();
    void badProductsAreRefused_data();
    void badProductsAreRefused();
};

// Reads the written repository back from its index and holds each package entry against the files
// on disk: digests, sizes and the presence of a payload.
void tst_ExamplePackager::repositoryHasCheckedArchives()
{
    QTemporaryDir out;
    ExamplePackager packager(DemoFolder + QLatin1String("/config"), DemoFolder + QLatin1String("/packages"));
    packager.writeRepository(out.path());

    QDomDocument updates;
    QVERIFY(updates.setContent(readAll(out.filePath(QStringLiteral("Updates.xml")))));
    const QDomElement root = updates.documentElement();
    QCOMPARE(root.firstChildElement(QStringLiteral("ApplicationName")).text(), QStringLiteral("Orlo Demo"));
    QCOMPARE(root.firstChildElement(QStringLiteral("Checksum")).text(), QStringLiteral("true"));

    QStringList names;
    // Steps from one PackageUpdate to the next by element name, so other elements between them are
    // passed over. If there were none the loop would not run, which the list of names after it
    // catches.
    for (QDomElement update = root.firstChildElement(QStringLiteral("PackageUpdate")); !update.isNull();
         update = update.nextSiblingElement(QStringLiteral("PackageUpdate"))) {
        const QString name = update.firstChildElement(QStringLiteral("Name")).text();
        const QString version = update.firstChildElement(QStringLiteral("Version")).text();
        names << name;
        // The version is a prefix of the file name inside the package's folder, as in
        // org.orlo.demo.docs/1.0.0meta.7z.
        const QByteArray meta = readAll(out.filePath(name + QLatin1Char('/') + version + QLatin1String("meta.7z")));
        QVERIFY2(!meta.isEmpty(), qPrintable(name));
        // The digest covers the archive file itself, not what it unpacks to, and is written as
        // lowercase hexadecimal.
        QCOMPARE(update.firstChildElement(QStringLiteral("SHA1")).text().toLatin1(),
                 QCryptographicHash::hash(meta, QCryptographicHash::Sha1).toHex());

        const bool hasPayload = !update.firstChildElement(QStringLiteral("DownloadableArchives")).isNull();
        const QString content = out.filePath(name + QLatin1Char('/') + version + QLatin1String("content.7z"));
        // Holds both ways: an announced archive must exist, and an archive that exists must be
        // announced.
        QCOMPARE(QFileInfo::exists(content), hasPayload);
        if (hasPayload) {
            // An exact comparison, so the .sha1 file holds the hexadecimal digest and nothing
            // more, not even a line end.
            QCOMPARE(readAll(content + QLatin1String(".sha1")),
                     QCryptographicHash::hash(readAll(content), QCryptographicHash::Sha1).toHex());
            QTemporaryDir unpacked;
            QFile archive(content);
            QVERIFY(archive.open(QIODevice::ReadOnly));
            Lib7z::extractArchive(&archive, unpacked.path());
            const qint64 payload = unpackedSize(unpacked.path());
            // Without this, an archive that unpacked to nothing could agree with a declared size
            // of 0.
            QVERIFY(payload > 0);
            // The compressed size is that of the archive file; the uncompressed one is the sum of
            // the files that came out of it.
            QCOMPARE(declaredSizes(update),
                     qMakePair(QString::number(QFileInfo(content).size()), QString::number(payload)));
        } else {
            // A package without payload still declares its sizes, both as 0, and does not leave
            // them out.
            QCOMPARE(declaredSizes(update), qMakePair(QStringLiteral("0"), QStringLiteral("0")));
        }
    }
    // Checks the order as well as the set, and with it that no package was dropped or listed
    // twice.
    QCOMPARE(names, QStringList({ "org.orlo.demo", "org.orlo.demo.core", "org.orlo.demo.docs" }));

    // The meta archive unpacks into a folder named after its package.
    QTemporaryDir unpacked;
    QFile meta(out.filePath(QStringLiteral("org.orlo.demo.docs/1.0.0meta.7z")));
    QVERIFY(meta.open(QIODevice::ReadOnly));
    Lib7z::extractArchive(&meta, unpacked.path());
    QVERIFY(QFileInfo::exists(unpacked.filePath(QStringLiteral("org.orlo.demo.docs/readerpage.ui"))));
    QVERIFY(QFileInfo::exists(unpacked.filePath(QStringLiteral("org.orlo.demo.docs/package.xml"))));
}

// Checks one installer from two sides: the metadata, read as resources, and the payload, read
// through the component index. The sizes declared in the first must fit the archives found in the
// second.
void tst_ExamplePackager::offlineInstallerCarriesEverything()
{
    QTemporaryDir out;
    ExamplePackager packager(DemoFolder + QLatin1String("/config"), DemoFolder + QLatin1String("/packages"));
    const QString installer = out.filePath(QStringLiteral("installer"));
    packager.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), installer);
    QVERIFY(QFileInfo(installer).isExecutable());
    // A stripped base: the debug information would go with every installation.
    const QByteArray whole = readAll(installer);
    QVERIFY(!whole.contains(".debug_info"));
    // An ELF program starts with the byte 7f and these letters. The literal is split because E is
    // a hexadecimal digit, which the escape would otherwise take in as part of its number.
    QVERIFY(whole.startsWith("\x7f" "ELF"));

    // From here on the :/metadata paths lead into this installer; before the call there is nothing
    // of it to read there.
    Vireo::BinaryContent content = Vireo::BinaryContent::readAndRegister(installer);
    QCOMPARE(content.magicMarker(), Vireo::MagicInstallerMarker);
    QVERIFY(readAll(QStringLiteral(":/metadata/installer-config/config.xml")).contains("<Name>Orlo Demo</Name>"));
    // The demo names no repository: its installer is offline-only.
    QCOMPARE(readAll(QStringLiteral(":/metadata/installer-config/config-internal.ini")),
             QByteArray("[General]\nofflineOnly=true\n"));
    QDomDocument updates;
    QVERIFY(updates.setContent(readAll(QStringLiteral(":/metadata/Updates.xml"))));
    // Kept by package name, since the declared sizes can be checked only after the archive has
    // been taken from the index further down.
    QHash<QString, QPair<QString, QString>> sizes;
    for (QDomElement update = updates.documentElement().firstChildElement(QStringLiteral("PackageUpdate"));
         !update.isNull(); update = update.nextSiblingElement(QStringLiteral("PackageUpdate")))
        sizes.insert(update.firstChildElement(QStringLiteral("Name")).text(), declaredSizes(update));
    QVERIFY(sizes.contains(QStringLiteral("org.orlo.demo.docs")));
    QCOMPARE(sizes.value(QStringLiteral("org.orlo.demo")), qMakePair(QStringLiteral("0"), QStringLiteral("0")));
    QVERIFY(QFileInfo::exists(QStringLiteral(":/metadata/org.orlo.demo.docs/licence.txt")));

    const VireoCreator::ComponentIndex index = content.componentIndex();
    // All three packages are listed, including org.orlo.demo, which has no archives.
    QCOMPARE(index.componentCount(), 3);
    QVERIFY(index.componentByName("org.orlo.demo").archives().isEmpty());
    const QSharedPointer<VireoCreator::Archive> archive =
        index.componentByName("org.orlo.demo.core").archiveByName("1.0.0content.7z");
    // A null pointer means the index has no archive of that name; the test stops before using it.
    QVERIFY(archive);
    QVERIFY(archive->open(QIODevice::ReadOnly));
    // Its checksum rides beside it, as in the repository.
    const QSharedPointer<VireoCreator::Archive> checksum =
        index.componentByName("org.orlo.demo.core").archiveByName("1.0.0content.7z.sha1");
    QVERIFY(checksum);
    QVERIFY(checksum->open(QIODevice::ReadOnly));
    QCOMPARE(checksum->readAll(), QCryptographicHash::hash(archive->readAll(), QCryptographicHash::Sha1).toHex());
    // Hashing has read the archive to its end. Unpacking needs it from the start again.
    QVERIFY(archive->seek(0));
    QTemporaryDir unpacked;
    Lib7z::extractArchive(archive.data(), unpacked.path());
    // The same rule as in the repository, with the size now taken from the archive inside the
    // installer.
    QCOMPARE(sizes.value(QStringLiteral("org.orlo.demo.core")),
             qMakePair(QString::number(archive->size()), QString::number(unpackedSize(unpacked.path()))));
    const QFileInfo program(unpacked.filePath(QStringLiteral("bin/orlo-demo")));
    QVERIFY(program.isFile());
    // The permission to execute must survive packing and unpacking, or the installed program could
    // not be started.
    QVERIFY(program.isExecutable());
}

void tst_ExamplePackager::baseKeepsDebugInformationWhenAsked()
{
    QTemporaryDir out;
    ExamplePackager packager(DemoFolder + QLatin1String("/config"), DemoFolder + QLatin1String("/packages"));
    // Has to be set before the installer is written, as that is when the base is copied.
    packager.setKeepDebugInformation(true);
    const QString installer = out.filePath(QStringLiteral("installer"));
    packager.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), installer);
    // With the switch on, the installer begins with keelson byte for byte, and the packager's own
    // data comes after it.
    QVERIFY(readAll(installer).startsWith(readAll(QStringLiteral(KEELSON_PATH))));
}

void tst_ExamplePackager::offlineOnlySwitch_data()
{
    QTest::addColumn<QByteArray>("configElements");
    QTest::addColumn<int>("choice"); // -1 the packager's default, else the switch set
    QTest::addColumn<bool>("offlineOnly");

    const QByteArray remote = "<RemoteRepositories><Repository><Url>https://example.com/repo</Url></Repository>"
                              "</RemoteRepositories>";
    // The four rows cover the default and the explicit choice. With -1 the configuration decides:
    // no repository gives true, a remote one gives false. With 1 or 0 the choice wins against what
    // the configuration would give, as in the last two rows.
    QTest::newRow("no repository named") << QByteArray() << -1 << true;
    QTest::newRow("a remote repository named") << remote << -1 << false;
    QTest::newRow("repositories named, offline-only asked") << remote << 1 << true;
    QTest::newRow("none named, repositories allowed") << QByteArray() << 0 << false;
}

// Follows the switch from the packager's answer to the value an installer really carries.
void tst_ExamplePackager::offlineOnlySwitch()
{
    QFETCH(QByteArray, configElements);
    QFETCH(int, choice);
    QFETCH(bool, offlineOnly);

    QTemporaryDir product;
    QVERIFY(writeAll(product.filePath(QStringLiteral("config/config.xml")),
                     "<Installer><Name>P</Name><Version>1</Version>" + configElements + "</Installer>"));
    QVERIFY(writeAll(product.filePath(QStringLiteral("packages/a/meta/package.xml")),
                     "<Package><Version>1.0</Version><ReleaseDate>2026-01-01</ReleaseDate></Package>"));
    // The config folder travels whole, but the switch is the packager's.
    QVERIFY(writeAll(product.filePath(QStringLiteral("config/images/logo.png")), "picture"));
    // The planted file says the opposite of what the row expects. Where true is expected it holds
    // false, so a packager that merely copied it would fail the test.
    QVERIFY(writeAll(product.filePath(QStringLiteral("config/config-internal.ini")),
                     QByteArray("[General]\nofflineOnly=") + (offlineOnly ? "false" : "true") + '\n'));
    ExamplePackager packager(product.filePath(QStringLiteral("config")), product.filePath(QStringLiteral("packages")));
    // A choice of -1 leaves the setter uncalled, which is what puts the default to the test.
    // Otherwise 1 turns the switch on and 0 turns it off.
    if (choice >= 0)
        packager.setOfflineOnly(choice == 1);
    QCOMPARE(packager.isOfflineOnly(), offlineOnly);
    const QString installer = product.filePath(QStringLiteral("installer"));
    packager.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), installer);

    // Must come before the QSettings below, which reads the file out of the registered resources.
    Vireo::BinaryContent content = Vireo::BinaryContent::readAndRegister(installer);
    const QSettings internal(QStringLiteral(":/metadata/installer-config/config-internal.ini"), QSettings::IniFormat);
    // A missing key would read as false and let the rows that expect false pass, so its presence
    // is checked first.
    QVERIFY(internal.contains(QStringLiteral("offlineOnly")));
    QCOMPARE(internal.value(QStringLiteral("offlineOnly")).toBool(), offlineOnly);
    QCOMPARE(readAll(QStringLiteral(":/metadata/installer-config/images/logo.png")), QByteArray("picture"));
}

void tst_ExamplePackager::onlineInstallerCarriesTheConfigurationAlone()
{
    QTemporaryDir out;
    // No packages folder: an online installer needs none.
    ExamplePackager packager(DemoFolder + QLatin1String("/config"));
    const QString installer = out.filePath(QStringLiteral("online"));
    packager.writeOnlineInstaller(QStringLiteral(KEELSON_PATH), installer);
    QVERIFY(QFileInfo(installer).isExecutable());
    QVERIFY(!readAll(installer).contains(".debug_info"));

    Vireo::BinaryContent content = Vireo::BinaryContent::readAndRegister(installer);
    QCOMPARE(content.magicMarker(), Vireo::MagicInstallerMarker);
    QVERIFY(readAll(QStringLiteral(":/metadata/installer-config/config.xml")).contains("<Name>Orlo Demo</Name>"));
    // Neither the switch nor any package metadata is written for an online installer, and its
    // component index is empty.
    QVERIFY(!QFileInfo::exists(QStringLiteral(":/metadata/installer-config/config-internal.ini")));
    QVERIFY(!QFileInfo::exists(QStringLiteral(":/metadata/Updates.xml")));
    QCOMPARE(content.componentIndex().componentCount(), 0);

    // What needs packages says so.
    try {
        // The same packager that has just made an online installer must refuse this one. If it
        // does not throw, the next line fails the test.
        packager.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), out.filePath(QStringLiteral("offline")));
        QFAIL("an offline installer without packages was made");
    } catch (const Vireo::Error &error) {
        QVERIFY2(error.message().contains(QLatin1String("packages folder")), qPrintable(error.message()));
    }
}

// Every file below the folder with its content, by relative path.
static QMap<QString, QByteArray> treeOf(const QString &folder)
{
    // A QMap keeps its keys sorted, so two trees compare equal whatever order the folders were
    // listed in.
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(folder).relativeFilePath(path), readAll(path));
    }
    return tree;
}

// Packs the same product twice, once by relative and once by absolute folders, and compares the
// results byte for byte.
void tst_ExamplePackager::relativeFoldersGiveTheSameOutput()
{
    QTemporaryDir out;
    // The current folder belongs to the whole process, so it is noted here and put back before the
    // second packager is made.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(DemoFolder + QLatin1String("/..")));
    {
        // These names are resolved from the examples folder, so all work with this packager is
        // done while that is the current folder.
        ExamplePackager relative(QStringLiteral("orlo-demo/config"), QStringLiteral("orlo-demo/packages"));
        relative.writeRepository(out.filePath(QStringLiteral("relative")));
        relative.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), out.filePath(QStringLiteral("relative.installer")));
    }
    QVERIFY(QDir::setCurrent(previous));
    ExamplePackager absolute(DemoFolder + QLatin1String("/config"), DemoFolder + QLatin1String("/packages"));
    absolute.writeRepository(out.filePath(QStringLiteral("absolute")));
    absolute.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), out.filePath(QStringLiteral("absolute.installer")));

    const QMap<QString, QByteArray> relativeTree = treeOf(out.filePath(QStringLiteral("relative")));
    // The names are compared first: a missing or extra file is then told apart from one whose
    // content differs.
    QCOMPARE(relativeTree.keys(), treeOf(out.filePath(QStringLiteral("absolute"))).keys());
    // This includes the archives, so packing the same files twice has to give the same bytes. A
    // time of packing or a source path stored in them would break it.
    QCOMPARE(relativeTree, treeOf(out.filePath(QStringLiteral("absolute"))));

    // The installer's archive holds the payload under its own names.
    Vireo::BinaryContent content = Vireo::BinaryContent::readAndRegister(out.filePath(QStringLiteral("relative.installer")));
    const QSharedPointer<VireoCreator::Archive> archive =
        content.componentIndex().componentByName("org.orlo.demo.core").archiveByName("1.0.0content.7z");
    QVERIFY(archive);
    QVERIFY(archive->open(QIODevice::ReadOnly));
    QTemporaryDir unpacked;
    Lib7z::extractArchive(archive.data(), unpacked.path());
    // Exactly one file, named from the top of the payload. No part of the source folder's path may
    // appear in front of bin.
    QCOMPARE(treeOf(unpacked.path()).keys(), QStringList{ QStringLiteral("bin/orlo-demo") });
    QVERIFY(archive->seek(0));
    // The installer and the repository carry the same archive, so the digest published for one
    // fits the other.
    QCOMPARE(archive->readAll(), relativeTree.value(QStringLiteral("org.orlo.demo.core/1.0.0content.7z")));
}

// A row gives the package's folder name, its package.xml and a part of the message expected. Apart
// from the fault in question the product is kept valid, so that the refusal comes from that fault.
void tst_ExamplePackager::badProductsAreRefused_data()
{
    QTest::addColumn<QString>("packageFolder");
    QTest::addColumn<QByteArray>("packageXml");
    QTest::addColumn<QString>("message");

    const QByteArray good = "<Package><Version>1.0</Version><ReleaseDate>2026-01-01</ReleaseDate></Package>";
    // The metadata is good here; it is the space in the folder name that must be refused.
    QTest::newRow("name with a path") << "a b" << good << "a package name";
    QTest::newRow("no version") << "a" << QByteArray("<Package><ReleaseDate>2026-01-01</ReleaseDate></Package>")
                                << "needs a plain Version";
    // The version becomes part of the archive's file name. This one would give a/../1meta.7z,
    // which leaves the package's own folder.
    QTest::newRow("version with a path") << "a" << QByteArray("<Package><Version>../1</Version><ReleaseDate>x</ReleaseDate></Package>")
                                         << "needs a plain Version";
    QTest::newRow("not a package") << "a" << QByteArray("<Installer/>") << "root element must be Package";
    // The document ends inside an element. The message is expected to say at which line reading
    // failed.
    QTest::newRow("damaged xml") << "a" << QByteArray("<Package><Version>") << "line";
    // Left without its closing tag: the rows below add the element they are about and then close
    // the package.
    const QByteArray head = "<Package><Version>1.0</Version><ReleaseDate>2026-01-01</ReleaseDate>";
    // The list names the package itself and b with a version. As a exists, the message must single
    // out b, without its version.
    QTest::newRow("missing dependency") << "a" << QByteArray(head + "<Dependencies>a, b-1.0</Dependencies></Package>")
                                        << "the dependency b is no package";
    QTest::newRow("missing script") << "a" << QByteArray(head + "<Script>installscript.qs</Script></Package>")
                                    << "the script \"installscript.qs\" is no file";
    QTest::newRow("script outside meta") << "a" << QByteArray(head + "<Script>../package.xml</Script></Package>")
                                         << "the script \"../package.xml\" is no file";
    // An empty element is not the same as none. A package without Script is accepted, as the one
    // in offlineOnlySwitch is, while this one names a file that cannot exist.
    QTest::newRow("empty script") << "a" << QByteArray(head + "<Script></Script></Package>")
                                  << "the script \"\" is no file";
    QTest::newRow("missing licence")
        << "a" << QByteArray(head + "<Licenses><License name=\"L\" file=\"licence.txt\"/></Licenses></Package>")
        << "the licence file \"licence.txt\" of \"L\" is no file";
    // A missing file attribute is reported like an empty file name, together with the name of the
    // licence.
    QTest::newRow("licence without file")
        << "a" << QByteArray(head + "<Licenses><License name=\"L\"/></Licenses></Package>")
        << "the licence file \"\" of \"L\" is no file";
}

// Builds a product with one package and expects the packager to turn it down with the row's
// message.
void tst_ExamplePackager::badProductsAreRefused()
{
    QFETCH(QString, packageFolder);
    QFETCH(QByteArray, packageXml);
    QFETCH(QString, message);

    QTemporaryDir product;
    QVERIFY(writeAll(product.filePath(QStringLiteral("config/config.xml")),
                     "<Installer><Name>P</Name><Version>1</Version></Installer>"));
    QVERIFY(writeAll(product.filePath(QStringLiteral("packages/%1/meta/package.xml").arg(packageFolder)), packageXml));
    try {
        // Making the packager is enough: the metadata is checked in the constructor, before any
        // output is asked for. If it returns, the line below fails the test.
        ExamplePackager packager(product.filePath(QStringLiteral("config")), product.filePath(QStringLiteral("packages")));
        QFAIL("the product was taken");
    } catch (const Vireo::Error &error) {
        // Looks for a part of the message, so the text around it may change. When the part is not
        // found, the whole message is printed.
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
}

// Makes this file a program of its own, separate from the installer test, and one that runs
// without a display.
QTEST_GUILESS_MAIN(tst_ExamplePackager)

#include "tst_examplepackager.moc"

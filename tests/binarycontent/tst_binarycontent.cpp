#include "binarycontent.h"
#include "binarycontentbuilder.h"
#include "binaryformatenginehandler.h"
#include "error.h"
#include "fixturetools.h"
#include "handwrittencontent.h"
#include "updateoperation.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using Vireo::BinaryContent;

using OperationRecords = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(OperationRecords)

namespace {

using ArchiveList = QList<BinaryContentBuilder::ArchiveData>;

QByteArray installerContent(const QByteArray &componentName, qint64 marker = Vireo::MagicInstallerMarker,
    qint64 cookie = Vireo::MagicCookie)
{
    BinaryContentBuilder builder;
    builder.setMagicMarker(marker);
    builder.setMagicCookie(cookie);
    builder.addComponent(componentName, ArchiveList() << BinaryContentBuilder::ArchiveData{ "data.7z", "payload" });
    return builder.content();
}

QByteArray int64Bytes(qint64 value)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Vireo::appendInt64(&buffer, value);
    return bytes;
}

// What a maintenance tool carries when its content lives in the data file:
// only resource count, data block size, marker and cookie after the program.
QByteArray shortTrailerExecutable()
{
    return QByteArray(64, 'x') + int64Bytes(0) + int64Bytes(32) + int64Bytes(Vireo::MagicUninstallerMarker)
        + int64Bytes(Vireo::MagicCookie);
}

QStringList componentNames(const BinaryContent &content)
{
    QStringList names;
    const auto components = content.componentIndex().components();
    for (const VireoCreator::Component &component : components)
        names.append(QString::fromUtf8(component.name()));
    names.sort();
    return names;
}

QString operationXml(const QString &argument)
{
    return QStringLiteral("<operation><arguments><argument>%1</argument></arguments></operation>").arg(argument);
}

QStringList describe(const QList<WrenUpdater::UpdateOperation *> &operations)
{
    QStringList result;
    for (const WrenUpdater::UpdateOperation *operation : operations)
        result.append(operation->name() + QLatin1Char(' ') + operation->arguments().value(0));
    return result;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

class tst_BinaryContent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readLayouts_data();
    void readLayouts();
    void handWrittenContent();
    void dataFileName_data();
    void dataFileName();

    void resourcesMountInReaderOrder();
    void registeringTwiceAddsNothing();
    void defaultResourceReplacesNewestBundle();
    void missingDefaultResourceChangesNothing();
    void damagedBundleIsNotMounted_data();
    void damagedBundleIsNotMounted();
    void copyChangedAndGoneLeavesOriginalWhole();

    void performedOperations_data();
    void performedOperations();
    void halfReadDataFileLeavesNoOperations();

    void stringIsCutAtZeroByte();
    void int64AtEndIsZero();
    void corruptCountsFailInsteadOfHanging_data();
    void corruptCountsFailInsteadOfHanging();

private:
    QString writeFixture(const QString &name, const QByteArray &data);

    QTemporaryDir m_dir;
    int m_counter = 0;
};

void tst_BinaryContent::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString tst_BinaryContent::writeFixture(const QString &name, const QByteArray &data)
{
    const QString folder = m_dir.path() + QStringLiteral("/case%1").arg(++m_counter);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    if (!data.isNull())
        writeFile(path, data);
    return path;
}

void tst_BinaryContent::readLayouts_data()
{
    QTest::addColumn<QByteArray>("executable");
    QTest::addColumn<QByteArray>("dataFile"); // null: no data file beside it
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint64>("marker");
    QTest::addColumn<QStringList>("components");

    const QByteArray program(300, 'p');
    const QByteArray none;

    QTest::newRow("cookie on the last byte") << program + installerContent("c1") << none << QString()
                                             << Vireo::MagicInstallerMarker << QStringList{ "c1" };
    QTest::newRow("two cookies: the later wins")
        << program + installerContent("old") + installerContent("new") << none << QString()
        << Vireo::MagicInstallerMarker << QStringList{ "new" };
    QTest::newRow("content followed by a signature")
        << program + installerContent("c1") + QByteArray(5000, 's') << none << QString()
        << Vireo::MagicInstallerMarker << QStringList{ "c1" };
    QTest::newRow("cookie beyond the last MiB")
        << program + installerContent("c1") + QByteArray(1024 * 1024, 's') << none
        << "No marker found, stopped after 1.00 MiB." << qint64(0) << QStringList();
    QTest::newRow("5-byte file") << QByteArray("12345") << none << "No marker found, stopped after 5.00 bytes."
                                 << qint64(0) << QStringList();
    QTest::newRow("empty file") << QByteArray("") << none << "No marker found, stopped after 0.00 bytes."
                                << qint64(0) << QStringList();

    QTest::newRow("short trailer, data file present")
        << shortTrailerExecutable()
        << installerContent("fromdat", Vireo::MagicPackageManagerMarker, Vireo::MagicCookieDataFile) << QString()
        << Vireo::MagicPackageManagerMarker << QStringList{ "fromdat" };
    QTest::newRow("short trailer, data file missing") << shortTrailerExecutable() << none
                                                      << "Could not seek to operation list." << qint64(0)
                                                      << QStringList();
    QTest::newRow("short trailer, data file corrupt")
        << shortTrailerExecutable() << installerContent("fromdat").left(40) + int64Bytes(Vireo::MagicCookieDataFile)
        << "Could not seek to operation list." << qint64(0) << QStringList();
    QTest::newRow("maintenance tool with own content, data file corrupt")
        << program + installerContent("fromexe", Vireo::MagicUninstallerMarker)
        << QByteArray(100, 'd') + int64Bytes(Vireo::MagicCookieDataFile) << QString()
        << Vireo::MagicUninstallerMarker << QStringList{ "fromexe" };
    QTest::newRow("maintenance tool with own content, data file with the wrong cookie")
        << program + installerContent("fromexe", Vireo::MagicUninstallerMarker)
        << installerContent("fromdat", Vireo::MagicUpdaterMarker) << QString() << Vireo::MagicUninstallerMarker
        << QStringList{ "fromexe" };
    QTest::newRow("installer ignores a data file beside it")
        << program + installerContent("fromexe")
        << installerContent("fromdat", Vireo::MagicUninstallerMarker, Vireo::MagicCookieDataFile) << QString()
        << Vireo::MagicInstallerMarker << QStringList{ "fromexe" };
}

void tst_BinaryContent::readLayouts()
{
    QFETCH(QByteArray, executable);
    QFETCH(QByteArray, dataFile);
    QFETCH(QString, error);
    QFETCH(qint64, marker);
    QFETCH(QStringList, components);

    const QString path = writeFixture(QStringLiteral("Kit.tool"), executable);
    if (!dataFile.isNull())
        QVERIFY(writeFile(BinaryContent::dataFileName(path), dataFile));

    try {
        const BinaryContent content = BinaryContent::readFromBinary(path);
        QVERIFY2(error.isEmpty(), "reading should have failed");
        QCOMPARE(content.magicMarker(), marker);
        QCOMPARE(componentNames(content), components);
    } catch (const Vireo::Error &e) {
        QCOMPARE(e.message(), error);
    }
}

void tst_BinaryContent::handWrittenContent()
{
    const QByteArray bytes = HandWrittenContent::bytes();
    QCOMPARE(bytes.size(), int(HandWrittenContent::DataBlockStart + HandWrittenContent::DataBlockSize));

    const QString path = writeFixture(QStringLiteral("handmade"), bytes);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 cookiePosition = BinaryContent::findMagicCookie(&file, Vireo::MagicCookie);
    QCOMPARE(cookiePosition, qint64(bytes.size() - 8));

    const Vireo::BinaryLayout layout = BinaryContent::readBinaryLayout(&file, cookiePosition);
    QCOMPARE(layout.operationsStart, qint64(0));
    QCOMPARE(layout.operationsEnd, qint64(16));
    QCOMPARE(layout.resourceCount, qint64(0));
    QCOMPARE(layout.dataBlockSize, HandWrittenContent::DataBlockSize);
    QCOMPARE(layout.magicMarker, Vireo::MagicInstallerMarker);
    QCOMPARE(layout.magicCookie, Vireo::MagicCookie);
    QCOMPARE(layout.endOfData, qint64(bytes.size()));
    QCOMPARE(layout.dataBlockStart(), HandWrittenContent::DataBlockStart);

    const BinaryContent content = BinaryContent::readFromBinary(path);
    const QSharedPointer<VireoCreator::Archive> archive =
        content.componentIndex().componentByName("c").archiveByName("a.7z");
    QVERIFY(archive);
    QVERIFY(archive->open(QIODevice::ReadOnly));
    QCOMPARE(archive->readAll(), QByteArray("abc"));

    // The test writer must produce the very same bytes.
    BinaryContentBuilder builder;
    builder.addComponent("c", ArchiveList() << BinaryContentBuilder::ArchiveData{ "a.7z", "abc" });
    QByteArray written = "XYZ!";
    QBuffer buffer(&written);
    buffer.open(QIODevice::ReadWrite | QIODevice::Append);
    builder.writeTo(&buffer);
    QCOMPARE(written, bytes);
}

void tst_BinaryContent::dataFileName_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("dataFile");
    QTest::newRow("plain") << "/opt/Kit/Kit" << "/opt/Kit/Kit.dat";
    QTest::newRow("suffix") << "/opt/Kit/Kit.exe" << "/opt/Kit/Kit.dat";
    QTest::newRow("several dots") << "/opt/Kit/my.tool.exe" << "/opt/Kit/my.dat";
}

void tst_BinaryContent::dataFileName()
{
    QFETCH(QString, executable);
    QFETCH(QString, dataFile);
    QCOMPARE(BinaryContent::dataFileName(executable), dataFile);
}

void tst_BinaryContent::resourcesMountInReaderOrder()
{
    BinaryContentBuilder builder;
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(), { { "first.txt", "one" } }));
    builder.addResource(QByteArray()); // an empty bundle counts but mounts nothing
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(), { { "config/second.txt", "two" } }));
    const QString path = writeFixture(QStringLiteral("installer"), QByteArray(10, 'p') + builder.content());

    {
        BinaryContent content = BinaryContent::readFromBinary(path);
        QCOMPARE(content.registerEmbeddedResources(), 3);
        QFile first(QStringLiteral(":/metadata/first.txt"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("one"));
        QFile second(QStringLiteral(":/metadata/config/second.txt"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), QByteArray("two"));
    }
    // The last copy of the content unmounts its bundles.
    QVERIFY(!QFile::exists(QStringLiteral(":/metadata/first.txt")));
    QVERIFY(!QFile::exists(QStringLiteral(":/metadata/config/second.txt")));
}

void tst_BinaryContent::registeringTwiceAddsNothing()
{
    BinaryContentBuilder builder;
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(), { { "twice.txt", "x" } }));
    const QString path = writeFixture(QStringLiteral("installer"), builder.content());
    BinaryContent content = BinaryContent::readFromBinary(path);
    QCOMPARE(content.registerEmbeddedResources(), 1);
    QCOMPARE(content.registerEmbeddedResources(), 1);
    QCOMPARE(content.registerPerformedOperations(), content.registerPerformedOperations());

    const QString bare = writeFixture(QStringLiteral("bare"), installerContent("c"));
    BinaryContent noResources = BinaryContent::readFromBinary(bare);
    QCOMPARE(noResources.registerEmbeddedResources(), 0);
    QCOMPARE(noResources.registerEmbeddedResources(), 0);
}

void tst_BinaryContent::defaultResourceReplacesNewestBundle()
{
    BinaryContentBuilder builder;
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(), { { "r1.txt", "1" } }));
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(), { { "r2.txt", "2" } }));
    const QString path = writeFixture(QStringLiteral("installer"), builder.content());
    const QString replacement = writeFixture(QStringLiteral("replacement.rcc"),
        FixtureTools::compileResourceBundle(m_dir.path(), { { "r3.txt", "3" } }));

    BinaryContent content = BinaryContent::readFromBinary(path);
    QCOMPARE(content.registerEmbeddedResources(), 2);
    content.registerDefaultResource(replacement);
    QVERIFY(QFile::exists(QStringLiteral(":/metadata/r1.txt")));
    QVERIFY(!QFile::exists(QStringLiteral(":/metadata/r2.txt")));
    QVERIFY(QFile::exists(QStringLiteral(":/metadata/r3.txt")));
}

void tst_BinaryContent::missingDefaultResourceChangesNothing()
{
    BinaryContentBuilder builder;
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(), { { "kept.txt", "k" } }));
    const QString path = writeFixture(QStringLiteral("installer"), builder.content());
    BinaryContent content = BinaryContent::readFromBinary(path);
    content.registerEmbeddedResources();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not register '.*' as default resource."));
    content.registerDefaultResource(m_dir.path() + QStringLiteral("/does-not-exist.rcc"));
    QVERIFY(QFile::exists(QStringLiteral(":/metadata/kept.txt")));
}

void tst_BinaryContent::damagedBundleIsNotMounted_data()
{
    // Qt mounts a bundle from memory without knowing its size and follows
    // every offset in it, so each of these would be read outside the buffer.
    QTest::addColumn<QByteArray>("bundle");
    const QByteArray good = FixtureTools::compileResourceBundle(m_dir.path(),
        { { "damaged/a.txt", "a" }, { "damaged/sub/b.txt", "b" } });
    QVERIFY(good.startsWith("qres"));
    const auto at = [&good](int offset) { return qFromBigEndian<quint32>(good.constData() + offset); };
    const auto patched = [](QByteArray bytes, int offset, quint32 value) {
        qToBigEndian(value, bytes.data() + offset);
        return bytes;
    };
    const quint32 tree = at(8);
    const quint32 names = at(16);

    QTest::newRow("header only") << good.left(6);
    QTest::newRow("cut short") << good.left(good.size() - 12);
    QTest::newRow("tree outside") << patched(good, 8, 0x7fffff00);
    QTest::newRow("names outside") << patched(good, 16, quint32(good.size()) + 1);
    QTest::newRow("children outside") << patched(good, int(tree) + 6, 1000);
    QTest::newRow("first child outside") << patched(good, int(tree) + 10, 0x10000000);
    QTest::newRow("root's child is the root") << patched(good, int(tree) + 10, 0);
    QTest::newRow("name runs past the end") << patched(good, int(names), 0xffff0000);
    // A folder whose name is empty lists itself: a walk of the tree never ends.
    const auto patchedName = [&](const QByteArray &name) {
        QByteArray bytes = good;
        const int length = qFromBigEndian<quint16>(good.constData() + names);
        QByteArray units;
        for (const char c : name)
            units.append('\0').append(c);
        bytes.replace(int(names) + 6, 2 * length, units.leftJustified(2 * length, '\0', true));
        qToBigEndian(quint16(name.size()), bytes.data() + names);
        return bytes;
    };
    QTest::newRow("name of length 0") << patchedName(QByteArray());
    QTest::newRow("name \".\"") << patchedName(".");
    QTest::newRow("name \"..\"") << patchedName("..");
    QTest::newRow("name with a slash") << patchedName("a/b");
}

void tst_BinaryContent::damagedBundleIsNotMounted()
{
    QFETCH(QByteArray, bundle);
    BinaryContentBuilder builder;
    builder.addResource(bundle);
    const QString path = writeFixture(QStringLiteral("installer"), builder.content());
    BinaryContent content = BinaryContent::readFromBinary(path);
    try {
        content.registerEmbeddedResources();
        QFAIL("a damaged bundle was mounted");
    } catch (const Vireo::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("Could not register in-binary resource."));
    }
}

void tst_BinaryContent::copyChangedAndGoneLeavesOriginalWhole()
{
    // A copy that is changed gets private data of its own; when it goes, the
    // bundles and the "installer://" handler of the original must stay.
    BinaryContentBuilder builder;
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(), { { "c1.txt", "1" } }));
    builder.addResource(FixtureTools::compileResourceBundle(m_dir.path(), { { "c2.txt", "2" } }));
    builder.addComponent("kept", { { "kept.7z", "k" } });
    const QString path = writeFixture(QStringLiteral("installer"), builder.content());
    const QString replacement = writeFixture(QStringLiteral("replacement.rcc"),
        FixtureTools::compileResourceBundle(m_dir.path(), { { "c3.txt", "3" } }));

    BinaryContent content = BinaryContent::readFromBinary(path);
    QCOMPARE(content.registerEmbeddedResources(), 2);
    {
        BinaryContent copy = content;
        copy.registerDefaultResource(replacement);
        QVERIFY(QFile::exists(QStringLiteral(":/metadata/c3.txt")));
    }
    QVERIFY(QFile::exists(QStringLiteral(":/metadata/c1.txt")));
    QVERIFY(VireoCreator::BinaryFormatEngineHandler::instance());
    QCOMPARE(VireoCreator::BinaryFormatEngineHandler::instance()->componentIndex().componentCount(), 1);
    QCOMPARE(QFileInfo(QStringLiteral("installer://kept/kept.7z")).size(), qint64(1));
}

void tst_BinaryContent::stringIsCutAtZeroByte()
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadWrite);
    Vireo::appendByteArray(&buffer, QByteArray("ab\0cd", 5));
    Vireo::appendString(&buffer, QStringLiteral("grüße"));
    buffer.seek(0);
    QCOMPARE(Vireo::retrieveString(&buffer), QStringLiteral("ab"));
    QCOMPARE(Vireo::retrieveString(&buffer), QStringLiteral("grüße"));
}

void tst_BinaryContent::int64AtEndIsZero()
{
    QByteArray data = int64Bytes(-2);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QCOMPARE(Vireo::retrieveInt64(&buffer), qint64(-2));
    QCOMPARE(Vireo::retrieveInt64(&buffer), qint64(0));
}

void tst_BinaryContent::corruptCountsFailInsteadOfHanging_data()
{
    QTest::addColumn<QByteArray>("content");

    // Operations count of 2^40; the builder writes the operations block first.
    QByteArray operations = installerContent("c");
    operations.replace(0, 8, int64Bytes(qint64(1) << 40));
    QTest::newRow("operations count") << operations;

    // A component-index count that cannot fit in the file.
    BinaryContentBuilder builder;
    QByteArray index = builder.content();
    // The index (count, count) lies just in front of its own range and the trailer.
    index.replace(index.size() - 48 - 16 - 16, 8, int64Bytes(1000000));
    QTest::newRow("component count") << index;

    // A negative resource count.
    QByteArray resources = installerContent("c");
    resources.replace(resources.size() - 48 + 16, 8, int64Bytes(-5));
    QTest::newRow("resource count") << resources;
}

void tst_BinaryContent::corruptCountsFailInsteadOfHanging()
{
    QFETCH(QByteArray, content);
    const QString path = writeFixture(QStringLiteral("corrupt"), content);
    QVERIFY_EXCEPTION_THROWN(BinaryContent::readFromBinary(path), Vireo::Error);
}

void tst_BinaryContent::performedOperations_data()
{
    QTest::addColumn<OperationRecords>("records");
    QTest::addColumn<QStringList>("expected"); // name and first argument of each loaded operation
    QTest::addColumn<QStringList>("warnings"); // patterns, in order

    const QString mkdirA = operationXml(QStringLiteral("/a"));
    const QString mkdirB = operationXml(QStringLiteral("/b"));
    QTest::newRow("none") << OperationRecords() << QStringList() << QStringList();
    QTest::newRow("unknown name followed by valid ones")
        << OperationRecords{ { "NoSuchOperation", mkdirA }, { "Mkdir", mkdirA }, { "Mkdir", mkdirB } }
        << QStringList{ "Mkdir /a", "Mkdir /b" } << QStringList{ "^Failed to load unknown operation NoSuchOperation$" };
    QTest::newRow("XML that does not restore")
        << OperationRecords{ { "Mkdir", "<operation><arguments>" }, { "Delete", mkdirB } }
        << QStringList{ "Delete /b" } << QStringList{ "^Error parsing xml", "^Failed to load XML for operation: Mkdir$" };
}

void tst_BinaryContent::performedOperations()
{
    QFETCH(OperationRecords, records);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, warnings);

    BinaryContentBuilder builder;
    for (const auto &record : qAsConst(records))
        builder.addOperation(record.first, record.second);
    const QString path = writeFixture(QStringLiteral("tool"), QByteArray(8, 'p') + builder.content());

    BinaryContent content = BinaryContent::readFromBinary(path);
    for (const QString &warning : qAsConst(warnings))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    QCOMPARE(content.registerPerformedOperations(), expected.size());
    QCOMPARE(content.registerPerformedOperations(), expected.size()); // a second call adds nothing
    QCOMPARE(describe(content.performedOperations()), expected);
    qDeleteAll(content.performedOperations());
}

void tst_BinaryContent::halfReadDataFileLeavesNoOperations()
{
    // The data file's operations block reads, then its component index does
    // not: nothing of it may be mixed into the executable's own content.
    BinaryContentBuilder dataBuilder;
    dataBuilder.setMagicCookie(Vireo::MagicCookieDataFile);
    dataBuilder.setMagicMarker(Vireo::MagicUninstallerMarker);
    dataBuilder.addOperation(QStringLiteral("Mkdir"), operationXml(QStringLiteral("/from-data-file")));
    QByteArray dataFile = dataBuilder.content();
    dataFile.replace(dataFile.size() - 48 - 16, 8, int64Bytes(1 << 30)); // component index far outside

    BinaryContentBuilder toolBuilder;
    toolBuilder.setMagicMarker(Vireo::MagicUninstallerMarker);
    toolBuilder.addOperation(QStringLiteral("Mkdir"), operationXml(QStringLiteral("/from-tool")));
    const QString path = writeFixture(QStringLiteral("Kit"), QByteArray(8, 'p') + toolBuilder.content());
    QVERIFY(writeFile(BinaryContent::dataFileName(path), dataFile));

    BinaryContent content = BinaryContent::readFromBinary(path);
    QCOMPARE(content.registerPerformedOperations(), 1);
    QCOMPARE(describe(content.performedOperations()), QStringList{ "Mkdir /from-tool" });
    qDeleteAll(content.performedOperations());
}

QTEST_GUILESS_MAIN(tst_BinaryContent)

#include "tst_binarycontent.moc"

// Extraction locally and through a real elevated server (run as this user):
// the same tree, the same replacement of existing files, and no link below
// the target followed, whichever process writes.
#include "elevationfixture.h"
#include "fixturetools.h"
#include "fsengineclienthandler.h"
#include "lib7z_facade.h"
#include "testfilecontent.h"
#include "toolprogram.h"
#include "treesnapshot.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(QList<FixtureTools::RawEntry>)

using namespace Lib7z;

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(TestSupport::writeFileContent(path, content));
}

// Swaps a folder for a link to another place the moment an item is about to
// be written, after every check of its path; keeps backups like the Extract
// operation does.
class SwappingCallback : public ExtractCallback
{
public:
    bool prepareForFile(const QString &path) override { swapAt(path); return true; }
    void setCurrentFile(const QString &path) override { swapAt(path); }
    QString backupFolderName() override { return QStringLiteral(".backups"); }
    void fileReplaced(const QString &path, const QString &backup) override { replaced << path << backup; }
    void swapAt(const QString &path)
    {
        if (item.isEmpty() || path != item || swapped)
            return;
        swapped = true;
        QDir(folder).removeRecursively();
        QFile::link(elsewhere, folder);
    }

    QString item;
    QString folder;
    QString elsewhere;
    bool swapped = false;
    QStringList replaced;
};

ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class tst_ExtractionThroughServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void extractsTheSameTreeTwice_data() { ElevationFixture::addModes(); }
    void extractsTheSameTreeTwice();
    void refusesAFolderSwappedForALink_data();
    void refusesAFolderSwappedForALink();

private:
    QString freshTarget() { return m_fixture.path(QStringLiteral("targets/%1").arg(++m_targets)); }

    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
    QString m_source;
    QString m_archive;
    int m_targets = 0;
};

void tst_ExtractionThroughServer::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    m_source = m_fixture.path(QStringLiteral("source"));
    writeFile(m_source + QStringLiteral("/lib/libdemo.so.1.0.0"), QByteArray(100000, 'l'));
    QVERIFY(QFile::link(QStringLiteral("libdemo.so.1.0.0"), m_source + QStringLiteral("/lib/libdemo.so.1")));
    QVERIFY(QFile::link(QStringLiteral("libdemo.so.1"), m_source + QStringLiteral("/lib/libdemo.so")));
    writeFile(m_source + QStringLiteral("/bin/tool"), "#!/bin/sh\n");
    QVERIFY(QFile::setPermissions(m_source + QStringLiteral("/bin/tool"), QFileDevice::Permissions(0x7755)));
    QVERIFY(QDir().mkpath(m_source + QStringLiteral("/share/empty")));
    m_archive = m_fixture.path(QStringLiteral("payload.7z"));
    QVERIFY(TestSupport::runTool(QStringLiteral("7zz"), { QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-snl"),
        m_archive, QStringLiteral(".") }, m_source));
    QVERIFY(m_fixture.activate());
}

void tst_ExtractionThroughServer::cleanupTestCase()
{
    m_fixture.deactivate();
}

void tst_ExtractionThroughServer::cleanup()
{
    FSEngineClientHandler::instance().setActive(true);
}

void tst_ExtractionThroughServer::extractsTheSameTreeTwice()
{
    // The second time over the first: every file and link is replaced, the
    // old ones kept as hard links until the end.
    QVERIFY(ElevationFixture::switchToRowMode());
    const QString target = freshTarget();
    ino_t firstLibrary = 0;
    for (int round = 0; round < 2; ++round) {
        QFile file(m_archive);
        QVERIFY(file.open(QIODevice::ReadOnly));
        SwappingCallback callback;
        try {
            extractArchive(&file, target, &callback);
        } catch (const SevenZipException &error) {
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round + 1).arg(error.message())));
        }
        QMap<QString, QString> extracted = TestSupport::treeSnapshot(target);
        for (auto it = extracted.begin(); it != extracted.end();)
            it = it.key().startsWith(QLatin1String(".backups")) ? extracted.erase(it) : it + 1;
        const QMap<QString, QString> expected = TestSupport::treeSnapshot(m_source);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(extracted.value(it.key()), it.value());
        QCOMPARE(extracted.keys(), expected.keys());
        const QString library = target + QStringLiteral("/lib/libdemo.so.1.0.0");
        if (round == 0) {
            QVERIFY(callback.replaced.isEmpty());
            firstLibrary = inodeOf(library);
        } else {
            QVERIFY2(callback.replaced.contains(target + QStringLiteral("/.backups/lib/libdemo.so.1.0.0")),
                qPrintable(callback.replaced.join(QLatin1Char(' '))));
            QCOMPARE(inodeOf(target + QStringLiteral("/.backups/lib/libdemo.so.1.0.0")), firstLibrary);
            QVERIFY(inodeOf(library) != firstLibrary);
        }
    }
}

void tst_ExtractionThroughServer::refusesAFolderSwappedForALink_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QList<FixtureTools::RawEntry>>("entries");
    QTest::addColumn<bool>("existing");
    const QList<FixtureTools::RawEntry> file{ { "sub/deep/x.txt", "written\n", QString() } };
    const QList<FixtureTools::RawEntry> link{ { "sub/deep/x.txt", QByteArray(), QStringLiteral("y.txt") } };
    for (const bool elevated : { false, true }) {
        const char *mode = elevated ? "elevated" : "local";
        QTest::addRow("%s, new file", mode) << elevated << file << false;
        QTest::addRow("%s, replaced file", mode) << elevated << file << true;
        QTest::addRow("%s, new link", mode) << elevated << link << false;
        QTest::addRow("%s, replaced link", mode) << elevated << link << true;
    }
}

void tst_ExtractionThroughServer::refusesAFolderSwappedForALink()
{
    // A local user who may write into the target swaps a checked folder for a
    // link to a place of their choosing: nothing may be written there.
    QFETCH(QList<FixtureTools::RawEntry>, entries);
    QFETCH(bool, existing);
    QVERIFY(ElevationFixture::switchToRowMode());
    QBuffer buffer;
    buffer.setData(FixtureTools::makeRaw7zArchive(entries));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    QVERIFY(QDir().mkpath(target + QStringLiteral("/sub/deep")));
    if (existing)
        writeFile(target + QStringLiteral("/sub/deep/x.txt"), "old");
    const QString elsewhere = target + QStringLiteral("-elsewhere");
    QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/deep")));
    SwappingCallback callback;
    callback.item = target + QStringLiteral("/sub/deep/x.txt");
    callback.folder = target + QStringLiteral("/sub");
    callback.elsewhere = elsewhere;
    try {
        extractArchive(&buffer, target, &callback);
        QFAIL("the extraction went through a link");
    } catch (const SevenZipException &error) {
        QVERIFY2(error.message().contains(QLatin1String("has become a link")), qPrintable(error.message()));
    }
    QVERIFY(callback.swapped);
    QVERIFY(QFileInfo(target + QStringLiteral("/sub")).isSymLink());
    QCOMPARE(QDir(elsewhere + QStringLiteral("/deep")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

QTEST_GUILESS_MAIN(tst_ExtractionThroughServer)
#include "tst_extractionthroughserver.moc"

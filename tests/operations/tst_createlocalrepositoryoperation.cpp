/*
 * Builds small offline installers and checks that their metadata and data archives are turned into
 * a repository folder, both by the operation in this process and by running the executable with
 * --dump-binary-data. initTestCase() writes one installer and keeps it registered for all tests,
 * which makes its metadata readable under :/metadata; init() supplies a new output folder each
 * time. The operation tests compare snapshots around perform and undo. The dump tests look at the
 * exit code, the output and the files of the child process, including for package names and
 * versions that would lead out of the repository.
 */
#include "binarycontent.h"
#include "binarycontentbuilder.h"
#include "binaryformat.h"
#include "createlocalrepositoryoperation.h"
#include "fixturetools.h"
#include "isolatedhome.h"
#include "lib7z_facade.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::treeSnapshot;
using Vireo::CreateLocalRepositoryOperation;
using WrenUpdater::UpdateOperation;

namespace {

// Names and versions are pasted in without XML escaping, and the unsafe rows rely on it: "a&#0;b"
// has to reach the parser as a character reference, and a raw NUL as a byte. Escaping here would
// change what those rows test.
QByteArray updatesXml(const QList<QPair<QString, QString>> &packages)
{
    QByteArray xml = "<Updates>\n<ApplicationName>Fixture</ApplicationName>\n";
    for (const auto &package : packages) {
        xml += "<PackageUpdate><Name>" + package.first.toUtf8() + "</Name><Version>" + package.second.toUtf8()
            + "</Version></PackageUpdate>\n";
    }
    return xml + "</Updates>\n";
}

// An offline installer's content: metadata of A, B and C (C without a
// folder), the installer's own configuration, and data archives of A and B.
BinaryContentBuilder fixtureContent(const QString &workFolder, const QByteArray &updates)
{
    BinaryContentBuilder builder;
    builder.setMagicMarker(Vireo::MagicInstallerMarker);
    // These entries cover the different fates of metadata: package folders are packed, notes.txt
    // is carried over, and installer-config, config and resources.qrc must not show up in the
    // repository.
    builder.addResource(FixtureTools::compileResourceBundle(workFolder, {
        {"Updates.xml", updates},
        {"A/package.xml", "<Package><Name>A</Name></Package>"},
        {"A/sub/extra.txt", "extra"},
        {"B/package.xml", "<Package><Name>B</Name></Package>"},
        {"installer-config/config.xml", "<Installer/>"},
        {"config/settings.txt", "private"},
        {"resources.qrc", "<RCC/>"},
        {"notes.txt", "notes"},
    }));
    // The data archives hold plain bytes, not real 7z data. They are expected to be copied as they
    // are, so the tests compare their content and don't list them.
    builder.addComponent("A", {{"1.0.0data.7z", QByteArray(70000, 'a')}, {"second.7z", "second archive"}});
    builder.addComponent("B", {{"2.0.0data.7z", "b data"}});
    return builder;
}

// Returns the sorted paths in an archive, so the order in which they were packed doesn't matter. A
// file that can't be opened gives an empty list, which fails the comparison because every expected
// list has at least one entry.
QStringList archiveEntries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    for (const auto &item : Lib7z::listArchive(&file))
        entries.append(item.path);
    entries.sort();
    return entries;
}

} // namespace

class tst_CreateLocalRepositoryOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void buildsRepositoryAndUndoesIt();
    void usesAnEmptyFolderAndKeepsIt();
    void refusesAFolderWithContent();
    void undoReportsAFileRemovedByHand();
    void rejectsWrongArgumentCount();
    void dumpWritesARepository();
    void dumpRefusesUnsafeNames_data();
    void dumpRefusesUnsafeNames();

private:
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }
    QString writeInstaller(const QByteArray &updates, const QString &name) const;

    // Holds the installers and the copied executable for the whole run. It is declared before
    // m_content, and members are destroyed in reverse order, so the registered content goes before
    // the folder with its file is deleted.
    QTemporaryDir m_fixture;
    QString m_installer;
    QString m_keelson;
    // Home folder handed to each child process, so a dump run doesn't work with the home of the
    // user running the tests.
    QTemporaryDir m_home;
    Vireo::BinaryContent m_content; // keeps the metadata mounted
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Returns an empty string if the file can't be created; callers check for that. Each name gets its
// own work folder, such as work-installer.dat, so the resources of one installer don't mix with
// those of another.
QString tst_CreateLocalRepositoryOperation::writeInstaller(const QByteArray &updates, const QString &name) const
{
    const QString file = m_fixture.path() + QLatin1Char('/') + name;
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    fixtureContent(m_fixture.path() + QLatin1String("/work-") + name, updates).writeTo(&out);
    return file;
}

void tst_CreateLocalRepositoryOperation::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(IsolatedHome::create(m_home.path()));
    // A private copy: the run-once check counts processes by executable path.
    m_keelson = IsolatedHome::privateCopy(QStringLiteral(KEELSON_PATH), m_fixture.path() + "/bin");
    QVERIFY(QFileInfo(m_keelson).isExecutable());
    // C is listed with a version but has neither a metadata folder nor data archives, the case of
    // a package that consists of its entry alone.
    m_installer = writeInstaller(updatesXml({{"A", "1.0.0"}, {"B", "2.0.0"}, {"C", "3.0.0"}}), "installer.dat");
    QVERIFY(!m_installer.isEmpty());
    m_content = Vireo::BinaryContent::readAndRegister(m_installer);
    // Fails early if the metadata isn't mounted; the tests below would otherwise compare against a
    // missing file.
    QVERIFY(QFileInfo(":/metadata/Updates.xml").isFile());
}

void tst_CreateLocalRepositoryOperation::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void tst_CreateLocalRepositoryOperation::buildsRepositoryAndUndoesIt()
{
    const auto before = treeSnapshot(m_dir->path());
    // Neither new nor repository exists yet. Undo has to remove both levels to get back to the
    // snapshot, which was taken of an empty folder.
    const QString repository = path("new/repository");

    CreateLocalRepositoryOperation op;
    op.setArguments({m_installer, repository});
    // The spy has to be connected before perform, or the first progress value of 0.0 would be
    // missed.
    QSignalSpy progress(&op, &CreateLocalRepositoryOperation::progressChanged);
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));

    // The recorded path ends in a slash, unlike the argument, so the expected value needs one too.
    const QString r = repository + '/';
    QCOMPARE(op.value("local-repo").toString(), r);
    QCOMPARE(TestSupport::fileContent(r + "Updates.xml"), TestSupport::fileContent(":/metadata/Updates.xml"));
    // The archive is named after the version from Updates.xml, "1.0.0" plus "meta.7z", and its
    // paths keep the package folder as their first level.
    QCOMPARE(archiveEntries(r + "A/1.0.0meta.7z"),
             QStringList({"A", "A/package.xml", "A/sub", "A/sub/extra.txt"}));
    QCOMPARE(archiveEntries(r + "B/2.0.0meta.7z"), QStringList({"B", "B/package.xml"}));
    // C has no folder in the metadata and still gets an archive, holding just an empty folder of
    // its name.
    QCOMPARE(archiveEntries(r + "C/3.0.0meta.7z"), QStringList({"C"}));
    // package.xml is found in the meta archive alone, while A/sub/extra.txt is both packed and
    // present as a loose file.
    QVERIFY(!QFileInfo::exists(r + "A/package.xml"));
    QCOMPARE(TestSupport::fileContent(r + "A/sub/extra.txt"), QByteArray("extra"));
    QCOMPARE(TestSupport::fileContent(r + "A/1.0.0data.7z"), QByteArray(70000, 'a'));
    QCOMPARE(TestSupport::fileContent(r + "A/second.7z"), QByteArray("second archive"));
    QCOMPARE(TestSupport::fileContent(r + "B/2.0.0data.7z"), QByteArray("b data"));
    QCOMPARE(TestSupport::fileContent(r + "notes.txt"), QByteArray("notes"));
    for (const char *gone : {"installer-config", "config", "resources.qrc"})
        QVERIFY2(!QFileInfo::exists(r + QLatin1String(gone)), gone);

    // This list is the operation's record of what it created. Every path on it has to be an
    // existing file, since an entry that is gone makes undo fail, as
    // undoReportsAFileRemovedByHand() shows.
    const QStringList files = op.value("files").toStringList();
    for (const QString &file : files)
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
    QVERIFY(files.contains(r + "C/3.0.0meta.7z"));
    QVERIFY(files.contains(r + "A/1.0.0data.7z"));
    QCOMPARE(progress.first().first().toDouble(), 0.0);
    QCOMPARE(progress.last().first().toDouble(), 1.0);
    // The count is exact: the start, the end and three steps between them. Reporting progress more
    // or less often breaks this line.
    QCOMPARE(progress.count(), 5);

    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    QCOMPARE(treeSnapshot(m_dir->path()), before);
    // A successful undo empties the record, so the files aren't listed as created any more.
    QVERIFY(op.value("files").toStringList().isEmpty());
}

void tst_CreateLocalRepositoryOperation::usesAnEmptyFolderAndKeepsIt()
{
    QVERIFY(QDir().mkpath(path("repository")));
    const auto before = treeSnapshot(m_dir->path());
    CreateLocalRepositoryOperation op;
    op.setArguments({m_installer, path("repository")});
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QVERIFY(QFileInfo(path("repository/A/1.0.0meta.7z")).isFile());
    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    // The folder was there before: it stays, empty.
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

// A folder that already has content is refused before anything is written to it, so a wrongly
// chosen path such as a home folder stays as it was.
void tst_CreateLocalRepositoryOperation::refusesAFolderWithContent()
{
    QVERIFY(FixtureTools::writeTree(m_dir->path(), {{"home/document.txt", "mine"}, {"home/sub/more.txt", "more"}}));
    QVERIFY(QFile::setPermissions(path("home/document.txt"), QFile::ReadOwner));
    const auto before = treeSnapshot(m_dir->path());
    CreateLocalRepositoryOperation op;
    op.setArguments({m_installer, path("home")});
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), int(UpdateOperation::UserDefinedError));
    QVERIFY2(op.errorString().contains("exists and is not empty"), qPrintable(op.errorString()));
    QCOMPARE(treeSnapshot(m_dir->path()), before);
    // Perform was refused and created nothing, so undo succeeds with nothing to remove. It must
    // not take the existing folder for its own.
    QVERIFY(op.undoOperation());
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

void tst_CreateLocalRepositoryOperation::undoReportsAFileRemovedByHand()
{
    CreateLocalRepositoryOperation op;
    op.setArguments({m_installer, path("repository")});
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    const QString removed = path("repository/B/2.0.0data.7z");
    QVERIFY(QFile::remove(removed));
    QVERIFY(!op.undoOperation());
    // A file that can't be removed is reported as InvalidArguments, although the arguments were
    // valid; the message names the file that was missing.
    QCOMPARE(op.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(op.errorString(), QStringLiteral("Could not remove %1.").arg(removed));
}

void tst_CreateLocalRepositoryOperation::rejectsWrongArgumentCount()
{
    CreateLocalRepositoryOperation op;
    op.setArguments({m_installer});
    QVERIFY(!op.performOperation());
    QCOMPARE(op.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(op.errorString(),
             QStringLiteral("Invalid arguments in CreateLocalRepository: 1 arguments given, exactly 2 expected."));
}

// The same conversion through the executable, run as a child process. It reads the installer
// itself and doesn't share the content registered in this process.
void tst_CreateLocalRepositoryOperation::dumpWritesARepository()
{
    const IsolatedHome::Result result = IsolatedHome::run(m_keelson,
        {"--dump-binary-data", "-i", m_installer, "-o", path("dumped")}, m_home.path());
    QVERIFY2(result.exitCode == 0, result.standardError.constData() + QByteArray(" / ") + result.standardOutput);
    QVERIFY2(result.standardOutput.contains("Operation was successfully performed."),
             result.standardOutput.constData());
    // The output names the files it created with their full paths.
    QVERIFY(result.standardOutput.contains(path("dumped/A/1.0.0meta.7z").toUtf8()));
    QCOMPARE(archiveEntries(path("dumped/A/1.0.0meta.7z")),
             QStringList({"A", "A/package.xml", "A/sub", "A/sub/extra.txt"}));
    QCOMPARE(TestSupport::fileContent(path("dumped/B/2.0.0data.7z")), QByteArray("b data"));
    QDomDocument updates;
    QFile file(path("dumped/Updates.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(updates.setContent(&file));
    // A, B and C, so a package without data stays listed in the copied Updates.xml.
    QCOMPARE(updates.documentElement().elementsByTagName("PackageUpdate").count(), 3);
}

// The name becomes a folder and the version the start of a file name, so either can carry a path
// out of the repository. The "nul byte" row passes the length 3 to keep the NUL and the b after
// it.
void tst_CreateLocalRepositoryOperation::dumpRefusesUnsafeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::newRow("dot") << "." << "1.0";
    QTest::newRow("dot dot") << ".." << "1.0";
    QTest::newRow("slash") << "../escaped" << "1.0";
    QTest::newRow("backslash") << "a\\b" << "1.0";
    QTest::newRow("absolute") << "/tmp" << "1.0";
    QTest::newRow("version with slash") << "D" << "../../1.0";
    QTest::newRow("slash inside") << "a/b" << "1.0";
    QTest::newRow("nul as reference") << "a&#0;b" << "1.0";
    QTest::newRow("nul byte") << QString::fromUtf8("a\0b", 3) << "1.0";
}

void tst_CreateLocalRepositoryOperation::dumpRefusesUnsafeNames()
{
    QFETCH(QString, name);
    QFETCH(QString, version);
    // The bad package follows the valid A, so the check has to reach beyond the first entry. The
    // row's tag makes the file name unique, "dot dot" giving bad-dot-dot.dat, because all rows
    // write into the same fixture folder.
    const QString installer = writeInstaller(updatesXml({{"A", "1.0.0"}, {name, version}}),
        QStringLiteral("bad-%1.dat").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(!installer.isEmpty());
    // Two folder levels above the repository keep an escaping path inside the temporary folder,
    // where it can be seen.
    QVERIFY(QDir().mkpath(path("outside/inside")));
    const auto before = treeSnapshot(m_dir->path());

    const IsolatedHome::Result result = IsolatedHome::run(m_keelson,
        {"--dump-binary-data", "-i", installer, "-o", path("outside/inside/repository")}, m_home.path());
    // Exactly 1 is expected, which tells an orderly refusal from a crash or another exit code.
    QVERIFY2(result.exitCode == 1, result.standardError.constData());
    QVERIFY2(result.standardError.contains("Invalid "), result.standardError.constData());
    // Nothing outside the repository was written.
    const auto after = treeSnapshot(path("outside/inside"));
    // Keys are relative to outside/inside. The name "../escaped" would give the key "escaped"
    // there, and version "../../1.0" of D would give "1.0meta.7z"; neither starts with
    // "repository". The repository folder itself may exist, as the run may have created it before
    // it stopped.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        QVERIFY2(it.key().startsWith("repository"), qPrintable(it.key()));
    QVERIFY(!QFileInfo::exists(path("outside/1.0meta.7z")));
    QVERIFY(!QFileInfo::exists(path("escaped")));
    Q_UNUSED(before)
}

QTEST_GUILESS_MAIN(tst_CreateLocalRepositoryOperation)
#include "tst_createlocalrepositoryoperation.moc"

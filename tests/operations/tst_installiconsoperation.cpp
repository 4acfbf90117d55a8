/*
 * Moves small icon trees from a source to a target folder with InstallIconsOperation and checks
 * that undo brings both back. init() makes a new temporary folder for each row; the tests fill
 * m_source and usually pass m_target as the value "targetdirectory", which spares the operation
 * its own search. That search is tested separately, through XDG_DATA_DIRS. Contents are compared
 * with filesBelow(), while tree snapshots taken before perform show whether undo, or a refused
 * perform, left a trace.
 */
#include "binaryformat.h"
#include "fixturetools.h"
#include "installiconsoperation.h"
#include "packagemanagercore.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using Vireo::InstallIconsOperation;
using Vireo::PackageManagerCore;
using TestSupport::treeSnapshot;

using Files = QMap<QString, QByteArray>;

namespace {

// The relative paths and contents of the files below a folder.
Files filesBelow(const QString &root)
{
    Files files;
    // Hidden has to be asked for, or ".hidden-x.svg" would be missing from the result. Folders
    // don't appear themselves, and linked folders aren't entered.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), TestSupport::fileContent(path));
    }
    return files;
}

} // namespace

class tst_InstallIconsOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void performAndUndo_data();
    void performAndUndo();
    void targetSearch_data();
    void targetSearch();
    void stopsWhenTheRunEnds_data();
    void stopsWhenTheRunEnds();
    void failures_data();
    void failures();
    void hostileVendorPrefixes_data();
    void hostileVendorPrefixes();
    void linksStayLinks_data();
    void linksStayLinks();

private:
    QScopedPointer<QTemporaryDir> m_dir;
    // Only a path after init(): the folder appears when a test writes its tree.
    QString m_source;
    // Exists from init() on, with an empty hicolor folder in it.
    QString m_target;
};

// Resetting the pointer deletes the folder of the row before, so no icon or backup is carried
// over.
void tst_InstallIconsOperation::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_source = m_dir->filePath(QStringLiteral("source"));
    m_target = m_dir->filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(m_target + QLatin1String("/hicolor")));
}

void tst_InstallIconsOperation::performAndUndo_data()
{
    QTest::addColumn<Files>("source");
    QTest::addColumn<Files>("existing");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<Files>("installed");

    const Files tree = { { "hicolor/32x32/apps/vendor-app.png", "png" }, { "hicolor/.hidden-x.svg", "svg" } };
    QTest::newRow("a tree into new folders") << tree << Files() << QString() << tree;
    // The prefix replaces the text up to the first dash, but only in the part before the first
    // dot. "vendor-app.png" becomes "orlo-app.png"; ".hidden-x.svg" has nothing before its first
    // dot, so the prefix goes in front and its dash doesn't count. In the next row "app" has no
    // dash and is replaced as a whole.
    QTest::newRow("vendor prefix") << tree << Files() << "orlo"
        << Files({ { "hicolor/32x32/apps/orlo-app.png", "png" }, { "hicolor/orlo.hidden-x.svg", "svg" } });
    QTest::newRow("a name without a dash gets the prefix alone")
        << Files({ { "app.tar.png", "x" } }) << Files() << "orlo" << Files({ { "orlo.tar.png", "x" } });
    QTest::newRow("an existing icon is backed up")
        << Files({ { "hicolor/app.png", "new" } }) << Files({ { "hicolor/app.png", "old" }, { "keep.png", "k" } })
        << QString() << Files({ { "hicolor/app.png", "new" }, { "keep.png", "k" } });
}

void tst_InstallIconsOperation::performAndUndo()
{
    QFETCH(Files, source);
    QFETCH(Files, existing);
    QFETCH(QString, prefix);
    QFETCH(Files, installed);

    QVERIFY(FixtureTools::writeTree(m_source, source));
    QVERIFY(FixtureTools::writeTree(m_target, existing));
    // Both sides are recorded, because perform moves the icons: undo has to refill the source as
    // well as empty the target.
    const QMap<QString, QString> sourceBefore = treeSnapshot(m_source);
    const QMap<QString, QString> targetBefore = treeSnapshot(m_target);

    InstallIconsOperation operation;
    // Without a prefix the operation gets one argument, not an empty second one.
    operation.setArguments(prefix.isEmpty() ? QStringList(m_source) : QStringList({ m_source, prefix }));
    operation.setValue(QStringLiteral("targetdirectory"), m_target);
    QStringList reported;
    connect(&operation, &InstallIconsOperation::outputTextChanged, this, [&](const QString &text) { reported << text; });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    Files installedFiles = filesBelow(m_target);
    // Overwritten icons wait beside the new ones until undo or the end of the run.
    const QStringList backups = operation.value(QStringLiteral("backupfiles")).toStringList();
    // The list holds pairs: the icon's own path, then the path of its backup. take() removes each
    // backup from the map while its content is compared with the old icon, so that only the
    // installed files are left for the comparison below.
    for (int i = 0; i + 1 < backups.count(); i += 2)
        QCOMPARE(installedFiles.take(QDir(m_target).relativeFilePath(backups.at(i + 1))), existing.value(
            QDir(m_target).relativeFilePath(backups.at(i))));
    // One replaced icon makes one pair, so the count is 2 in the row that has an old
    // hicolor/app.png and 0 in the others. Without this check an empty list would skip the loop
    // unnoticed.
    QCOMPARE(backups.count(), 2 * int(existing.contains(QStringLiteral("hicolor/app.png"))));
    QCOMPARE(installedFiles, installed);
    QVERIFY(!QFileInfo::exists(m_source));
    // "directory" records the result of the operation's own search, as targetSearch() shows. With
    // the target given there was none.
    QVERIFY(!operation.hasValue(QStringLiteral("directory")));
    QVERIFY(!reported.isEmpty());
    // Two entries for each file: the tree of two icons gives 4.
    QVERIFY(operation.value(QStringLiteral("files")).toStringList().count() == 2 * source.count());

    QVERIFY(operation.undoOperation());
    QCOMPARE(treeSnapshot(m_target), targetBefore);
    QCOMPARE(treeSnapshot(m_source), sourceBefore);
    // A second undo, as after a perform that undid itself, loses nothing.
    QVERIFY(operation.undoOperation());
    QCOMPARE(treeSnapshot(m_target), targetBefore);
    QCOMPARE(treeSnapshot(m_source), sourceBefore);
}

void tst_InstallIconsOperation::targetSearch_data()
{
    QTest::addColumn<QString>("dataDirs");
    QTest::addColumn<QString>("expected");

    // "blocked" is a plain file, so no icons folder can be made below it and the search has to go
    // on to "data". %1 stands for the temporary folder, which isn't known yet when the rows are
    // made.
    QTest::newRow("first writable data folder") << "%1/blocked:%1/data" << "%1/data/icons";
    // A folder below a plain file can never be made.
    QTest::newRow("without data folders, pixmaps (root may write it)") << "" << "/usr/share/pixmaps";
}

void tst_InstallIconsOperation::targetSearch()
{
    QFETCH(QString, dataDirs);
    QFETCH(QString, expected);
    const QString root = m_dir->path();
    QVERIFY(TestSupport::writeFileContent(root + QLatin1String("/blocked"), "file"));
    // The variable belongs to the whole process, so it is put back right after the search and
    // before the first check that could leave the function.
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(QString(dataDirs).replace(QLatin1String("%1"), root)));
    // The search may create this system folder. If it wasn't there before, it is removed again;
    // rmdir() takes only an empty folder, so nothing in it can be lost.
    const bool pixmapsExisted = QFileInfo::exists(QStringLiteral("/usr/share/pixmaps"));

    InstallIconsOperation operation;
    const QString found = operation.targetDirectory();
    qputenv("XDG_DATA_DIRS", saved);
    if (!pixmapsExisted && found == QLatin1String("/usr/share/pixmaps"))
        QDir().rmdir(found);
    QCOMPARE(found, QString(expected).replace(QLatin1String("%1"), root));
    QCOMPARE(operation.value(QStringLiteral("directory")).toString(), found);
    // The search has to leave no tmpfile in the folder it chose.
    QVERIFY(!QFileInfo::exists(found + QLatin1String("/tmpfile")));
}

void tst_InstallIconsOperation::stopsWhenTheRunEnds_data()
{
    QTest::addColumn<bool>("canceled");
    QTest::newRow("canceled") << true;
    QTest::newRow("unfinished") << false;
}

void tst_InstallIconsOperation::stopsWhenTheRunEnds()
{
    QFETCH(bool, canceled);
    const bool stops = canceled;
    QVERIFY(FixtureTools::writeTree(m_source, { { "a.png", "a" } }));
    // A new core for each row, so that a cancel doesn't reach the next one. It is declared before
    // the operation, which gets a pointer to it, and so outlives it.
    PackageManagerCore core(Vireo::MagicInstallerMarker, {});
    if (canceled)
        core.setCanceled();

    InstallIconsOperation operation;
    operation.setArguments({ m_source });
    operation.setValue(QStringLiteral("targetdirectory"), m_target);
    operation.setValue(QStringLiteral("installer"), QVariant::fromValue(&core));
    // Perform reports success in both rows; where a.png lies tells the difference. Canceled, it
    // stays in the source; otherwise it is moved to the target.
    QVERIFY(operation.performOperation());
    QCOMPARE(QFileInfo::exists(m_target + QLatin1String("/a.png")), !stops);
    QCOMPARE(QFileInfo::exists(m_source + QLatin1String("/a.png")), stops);
}

void tst_InstallIconsOperation::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    // In the rows %1 stands for the source and %2 for the target, as both paths are known only
    // after init().
    QTest::newRow("no argument") << QStringList() << 1
        << "Invalid arguments in InstallIcons: 0 arguments given, 1 or 2 expected (Sourcepath, [Vendorprefix]).";
    QTest::newRow("three arguments") << QStringList({ "a", "b", "c" }) << 1
        << "Invalid arguments in InstallIcons: 3 arguments given, 1 or 2 expected (Sourcepath, [Vendorprefix]).";
    QTest::newRow("empty source") << QStringList({ "" }) << 1 << "Invalid Argument: source folder must not be empty.";
    QTest::newRow("a FIFO in the source") << QStringList({ "%1" }) << 128
        << "Failed to copy file %2/z.fifo: The source is no regular file.";
}

void tst_InstallIconsOperation::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, error);
    QFETCH(QString, message);

    // One icon is moved before the FIFO stops the walk; the failed perform puts it back.
    QVERIFY(FixtureTools::writeTree(m_source, { { "a.png", "a" } }));
    // Opening a FIFO that has no writer blocks, so the operation has to refuse it by its type
    // instead of trying to read it.
    QCOMPARE(mkfifo(QFile::encodeName(m_source + QLatin1String("/z.fifo")).constData(), 0600), 0);
    const QMap<QString, QString> targetBefore = treeSnapshot(m_target);
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%1"), m_source);

    InstallIconsOperation operation;
    operation.setArguments(arguments);
    operation.setValue(QStringLiteral("targetdirectory"), m_target);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), error);
    QCOMPARE(operation.errorString(), QString(message).replace(QLatin1String("%2"), m_target));
    // Holds for the rows with bad arguments too: they have to fail before a.png is moved.
    QCOMPARE(treeSnapshot(m_target), targetBefore);
    QCOMPARE(TestSupport::fileContent(m_source + QLatin1String("/a.png")), QByteArray("a"));
}

void tst_InstallIconsOperation::hostileVendorPrefixes_data()
{
    QTest::addColumn<QString>("prefix");
    // The icon's folder, target/hicolor/48x48/apps, lies four levels below the temporary folder,
    // so five levels up would leave that folder and the snapshot with it. "../escaped" would only
    // reach target/hicolor/48x48, where the snapshot shows it.
    QTest::newRow("five levels up") << "../../../../../escaped";
    QTest::newRow("one level up") << "../escaped";
    QTest::newRow("parent folder") << "..";
    QTest::newRow("subfolder") << "sub/vendor";
    QTest::newRow("backslash") << "..\\escaped";
    // The length of 3 keeps the NUL and the "b"; without it the text would end after "a".
    QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3);
}

// The prefix is part of one file name in the icon folder, never a way out.
void tst_InstallIconsOperation::hostileVendorPrefixes()
{
    QFETCH(QString, prefix);
    QVERIFY(FixtureTools::writeTree(m_source, Files({ { "hicolor/48x48/apps/vendor-app.png", "png" } })));
    // Taken from the temporary folder itself, so it covers source, target and anything written
    // beside them.
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());
    InstallIconsOperation operation;
    operation.setArguments({ m_source, prefix });
    operation.setValue(QStringLiteral("targetdirectory"), m_target);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(WrenUpdater::UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(),
        QStringLiteral("Invalid Argument: the vendor prefix %1 is no plain file name.").arg(prefix));
    // Undo succeeds after the refusal and changes nothing, as no icon was moved.
    QVERIFY(operation.undoOperation());
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

void tst_InstallIconsOperation::linksStayLinks_data()
{
    QTest::addColumn<bool>("existingLink");
    QTest::newRow("link in the source") << false;
    QTest::newRow("link in the source over a link in the target") << true;
}

// Icon themes link sizes and names to each other: perform installs the link
// itself, undo brings it back as the link it was, and one it replaced too.
void tst_InstallIconsOperation::linksStayLinks()
{
    QFETCH(bool, existingLink);
    QVERIFY(FixtureTools::writeTree(m_source, Files({ { "hicolor/apps/app.png", "png" } })));
    // The first argument is stored as the text of the link, so both links are relative: one to a
    // file beside it, one to a folder.
    QVERIFY(QFile::link(QStringLiteral("app.png"), m_source + QLatin1String("/hicolor/apps/alias.png")));
    QVERIFY(QFile::link(QStringLiteral("apps"), m_source + QLatin1String("/hicolor/places")));
    if (existingLink) {
        QVERIFY(QDir().mkpath(m_target + QLatin1String("/hicolor/apps")));
        // This link points to hicolor/old.png, which doesn't exist. An existence check follows
        // links and would report nothing there, yet the link has to be kept and brought back by
        // undo.
        QVERIFY(QFile::link(QStringLiteral("../old.png"), m_target + QLatin1String("/hicolor/apps/alias.png")));
    }
    const QMap<QString, QString> sourceBefore = treeSnapshot(m_source);
    const QMap<QString, QString> targetBefore = treeSnapshot(m_target);

    InstallIconsOperation operation;
    operation.setArguments({ m_source });
    operation.setValue(QStringLiteral("targetdirectory"), m_target);
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    // symLinkTarget() gives an absolute path, worked out from where the link lies now. Ending at
    // the target's app.png shows that the relative text was kept and doesn't lead back into the
    // source.
    QCOMPARE(QFile::symLinkTarget(m_target + QLatin1String("/hicolor/apps/alias.png")),
        m_target + QLatin1String("/hicolor/apps/app.png"));
    // A link to a folder has to stay one as well, instead of becoming a second folder with copies
    // of the icons.
    QVERIFY(QFileInfo(m_target + QLatin1String("/hicolor/places")).isSymLink());

    QVERIFY(operation.undoOperation());
    QCOMPARE(treeSnapshot(m_source), sourceBefore);
    QCOMPARE(treeSnapshot(m_target), targetBefore);
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_InstallIconsOperation)
#include "tst_installiconsoperation.moc"

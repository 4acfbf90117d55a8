/*
 * Performs and undoes a desktop entry operation on a temporary tree and checks what is left on
 * disk, what the operation recorded and which error it reports. Before each data row, init()
 * builds a new tree and points the XDG variables at it, so the order in which folders are tried is
 * known. Most tests take a snapshot of the tree before the operation and compare it after undo or
 * after a refusal. The environment and the FSEngineClientHandler instance are shared by the whole
 * process, so cleanup() has to reset both before the next row.
 */
#include "createdesktopentryoperation.h"
#include "elevationfixture.h"
#include "fsengineclienthandler.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using TestSupport::treeSnapshot;
using Vireo::CreateDesktopEntryOperation;
using WrenUpdater::UpdateOperation;

class tst_CreateDesktopEntryOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void writesIntoTheFirstUsableFolder_data() { ElevationFixture::addModes(); }
    void writesIntoTheFirstUsableFolder();
    void undoPutsTheReplacedEntryBack_data() { ElevationFixture::addModes(); }
    void undoPutsTheReplacedEntryBack();
    void userFolderWhenNoSystemFolderTakesIt();
    void absoluteFileName();
    void folderInTheWayStays();
    void wrongArgumentCount();
    void hostileNames_data();
    void hostileNames();

private:
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }

    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
    // Replaced by init() for every row; resetting the pointer deletes the previous folder with
    // whatever a test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The two variables as they were before the first init(); cleanup() writes them back after
    // every row.
    QByteArray m_dataDirs;
    QByteArray m_dataHome;
};

void tst_CreateDesktopEntryOperation::initTestCase()
{
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.activate());
    // Must be read here: init() overwrites both variables, so reading them later would save paths
    // of a temporary folder.
    m_dataDirs = qgetenv("XDG_DATA_DIRS");
    m_dataHome = qgetenv("XDG_DATA_HOME");
}

void tst_CreateDesktopEntryOperation::cleanupTestCase()
{
    m_fixture.deactivate();
}

void tst_CreateDesktopEntryOperation::init()
{
    // The client stays off while the tree is built and the mode of the row is set only as the last
    // step, so the starting tree is made the same way for every mode.
    FSEngineClientHandler::instance().setActive(false);
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // A file where a folder would have to be: no one can use it, root neither.
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("blocked")), "no folder"));
    // The applications folders exist before any snapshot is taken, so undo has to leave them in
    // place even if the entry was the only file inside.
    for (const char *folder : { "first/applications", "second/applications", "home/applications" })
        QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
    // Never the machine's own /usr/share: the first two candidates take it.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(QStringLiteral("%1::%2:%3")
        .arg(path(QStringLiteral("blocked")), path(QStringLiteral("first")), path(QStringLiteral("second")))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("home"))));
    QVERIFY(ElevationFixture::switchToRowMode());
}

void tst_CreateDesktopEntryOperation::cleanup()
{
    // Qt Test calls this after a failed or skipped body too, so a row that stops early can't pass
    // its mode or its paths on to the next one.
    FSEngineClientHandler::instance().setActive(false);
    qputenv("XDG_DATA_DIRS", m_dataDirs);
    qputenv("XDG_DATA_HOME", m_dataHome);
}

// The search path reads blocked, an empty element, first, second. The entry has to land in
// first/applications, which shows that the unusable folder and the empty element are passed over
// and that the search stops at the first match.
void tst_CreateDesktopEntryOperation::writesIntoTheFirstUsableFolder()
{
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());
    CreateDesktopEntryOperation operation;
    operation.setArguments({ QStringLiteral("orlo.desktop"),
        QStringLiteral("Name=Orlo\n\nExec=/opt/orlo/bin/orlo --start\nIcon=orlo") });
    operation.backup();
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));

    const QString entry = path(QStringLiteral("first/applications/orlo.desktop"));
    QCOMPARE(operation.value(QStringLiteral("directory")).toString(), path(QStringLiteral("first/applications")));
    // The operation adds the group header in front and one newline at the end; the blank line
    // inside the given text stays where it was.
    QCOMPARE(TestSupport::fileContent(entry),
        QByteArray("[Desktop Entry]\nName=Orlo\n\nExec=/opt/orlo/bin/orlo --start\nIcon=orlo\n"));
    // Mode 0755; the user bits mirror the owner's for the owner.
    QCOMPARE(QFileInfo(entry).permissions() & 0x7077, QFile::Permissions(0x7055));
    // No entry of that name existed when backup() ran, so there is nothing to put back and undo
    // only has to delete the new file.
    QVERIFY(!operation.hasValue(QStringLiteral("backupOfExistingDesktopEntry")));

    // Undo goes to the folder chosen then, whatever the environment says now.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(path(QStringLiteral("second"))));
    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

// Here the name is already taken by a file in the folder that will be chosen, so perform replaces
// it and undo has to restore it.
void tst_CreateDesktopEntryOperation::undoPutsTheReplacedEntryBack()
{
    const QString entry = path(QStringLiteral("first/applications/orlo.desktop"));
    QVERIFY(TestSupport::writeFileContent(entry, "[Desktop Entry]\nName=Old\n"));
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());

    CreateDesktopEntryOperation operation;
    operation.setArguments({ QStringLiteral("orlo.desktop"), QStringLiteral("Name=New") });
    operation.backup();
    // The result of backup() is read from the error string; a failed backup must stop the test
    // before perform replaces the only copy.
    QVERIFY2(operation.errorString().isEmpty(), qPrintable(operation.errorString()));
    QVERIFY(operation.hasValue(QStringLiteral("backupOfExistingDesktopEntry")));
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(TestSupport::fileContent(entry), QByteArray("[Desktop Entry]\nName=New\n"));

    QVERIFY2(operation.undoOperation(), qPrintable(operation.errorString()));
    // Also catches a backup copy left behind in the tree, which would appear as an additional key.
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

void tst_CreateDesktopEntryOperation::userFolderWhenNoSystemFolderTakesIt()
{
    // Every other candidate refuses the name without a change: the first two
    // hold a folder of that name, /usr/share is the system's.
    if (::geteuid() == 0)
        QSKIP("root may write /usr/share/applications");
    if (QFileInfo::exists(QStringLiteral("/usr/share/applications/orlo-user-only.desktop")))
        QSKIP("The name is taken in /usr/share/applications.");
    const QString name = QStringLiteral("orlo-user-only.desktop");
    // mkpath() turns the last component into a folder too, so the entry's own path is a directory
    // that no file can replace.
    QVERIFY(QDir().mkpath(path(QStringLiteral("first/applications/") + name)));
    QVERIFY(QDir().mkpath(path(QStringLiteral("second/applications/") + name)));

    CreateDesktopEntryOperation operation;
    operation.setArguments({ name, QStringLiteral("Name=Orlo") });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QVERIFY(QFileInfo(path(QStringLiteral("home/applications/")) + name).isFile());
    // This path lies outside the temporary tree, where no snapshot would notice a stray file and
    // nothing would remove it.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/share/applications/") + name));
    QVERIFY(operation.undoOperation());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("home/applications/")) + name));
}

// An absolute name is used as given, without a search. No "directory" value is recorded, so undo
// has to find the file through the argument alone.
void tst_CreateDesktopEntryOperation::absoluteFileName()
{
    const QString entry = path(QStringLiteral("elsewhere.desktop"));
    CreateDesktopEntryOperation operation;
    operation.setArguments({ entry, QStringLiteral("Name=Orlo") });
    QVERIFY(operation.performOperation());
    QVERIFY(!operation.hasValue(QStringLiteral("directory")));
    QCOMPARE(TestSupport::fileContent(entry), QByteArray("[Desktop Entry]\nName=Orlo\n"));
    QVERIFY(operation.undoOperation());
    QVERIFY(!QFileInfo::exists(entry));
}

// The entry path is occupied by a folder with a user's file in it. Perform has to fail, and an
// undo called after that failure must fail as well instead of clearing the folder away.
void tst_CreateDesktopEntryOperation::folderInTheWayStays()
{
    const QString entry = path(QStringLiteral("first/applications/orlo.desktop"));
    QVERIFY(QDir().mkpath(entry));
    QVERIFY(TestSupport::writeFileContent(entry + QStringLiteral("/kept"), "user's"));
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());
    CreateDesktopEntryOperation operation;
    operation.setArguments({ entry, QStringLiteral("Name=Orlo") });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.errorString(), QStringLiteral("Failed to overwrite %1").arg(entry));
    QVERIFY(!operation.undoOperation());
    QCOMPARE(operation.errorString(), QStringLiteral("Could not delete file %1").arg(entry));
    QCOMPARE(treeSnapshot(m_dir->path()), before);
    // Nothing may be queued for later either, or the folder could still disappear after the
    // snapshot has matched.
    QVERIFY(operation.filesForDelayedDeletion().isEmpty());
}

void tst_CreateDesktopEntryOperation::wrongArgumentCount()
{
    CreateDesktopEntryOperation operation;
    operation.setArguments({ QStringLiteral("orlo.desktop") });
    QVERIFY(!operation.performOperation());
    // error() is compared as an int, so the enumerator needs the cast: QCOMPARE wants the same
    // type on both sides.
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(),
        QStringLiteral("Invalid arguments in CreateDesktopEntry: 1 arguments given, exactly 2 expected."));
}

void tst_CreateDesktopEntryOperation::hostileNames_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("name");
    // The explicit length 11 counts a, NUL, b and the eight characters of ".desktop"; without it
    // the string would end at the NUL and the row would test the plain name "a".
    const QList<QPair<const char *, QString>> names {
        { "two levels up", "../../escaped.desktop" },
        { "into a subfolder", "sub/entry.desktop" },
        { "parent folder", ".." },
        { "the folder itself", "." },
        { "NUL inside", QString::fromLatin1("a\0b.desktop", 11) },
        { "backslash", "..\\escaped.desktop" },
        { "empty", "" },
    };
    // Seven names in two modes give 14 rows, with tags such as "elevated: backslash". The body
    // doesn't fetch the "elevated" column, since init() has already set the mode.
    for (const bool elevated : { false, true }) {
        for (const auto &name : names)
            QTest::addRow("%s: %s", elevated ? "elevated" : "local", name.first) << elevated << name.second;
    }
}

// A relative name is one plain name in the applications folder, or nothing.
void tst_CreateDesktopEntryOperation::hostileNames()
{
    QFETCH(QString, name);
    // With sub in place, "sub/entry.desktop" would have a folder to go to, so its refusal can't be
    // due to a missing one.
    QVERIFY(QDir().mkpath(path(QStringLiteral("first/applications/sub"))));
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());
    CreateDesktopEntryOperation operation;
    operation.setArguments({ name, QStringLiteral("Name=Escaped") });
    // Called with the bad name on purpose: the snapshot below covers backup() as well as perform
    // and undo.
    operation.backup();
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(WrenUpdater::UpdateOperation::InvalidArguments));
    QCOMPARE(operation.errorString(),
        QStringLiteral("The desktop entry name %1 is neither an absolute path nor a plain file name.").arg(name));
    // Undo has to refuse the name too. From first/applications, "../../escaped.desktop" leads to
    // the root of the temporary folder, so an unchecked undo could delete a file there; the
    // snapshot covers that place.
    QVERIFY(!operation.undoOperation());
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

// The class is declared in this source file, so the moc output has to be included below it;
// without that its meta-object code would be missing at link time.
QTEST_MAIN(tst_CreateDesktopEntryOperation)

#include "tst_createdesktopentryoperation.moc"

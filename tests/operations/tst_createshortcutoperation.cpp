/*
 * Checks that CreateShortcutOperation puts a symbolic link to a program at a given path and that
 * undoing it gives back the folder tree that was there before. The fixture is activated once for
 * the whole run, while init() gives each row a new temporary folder and then switches to the row's
 * mode, local or elevated. The usual path is to prepare a tree, take a snapshot, run backup(),
 * performOperation() and undoOperation() in that order, and compare with the snapshot. The order
 * matters, as backup() has to see which folders are missing before they are made.
 */
#include "createshortcutoperation.h"
#include "elevationfixture.h"
#include "fsengineclienthandler.h"
#include "symboliclink.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::treeSnapshot;
using Vireo::CreateShortcutOperation;
using WrenUpdater::UpdateOperation;

class tst_CreateShortcutOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void undoLeavesTheTreeAsBefore_data();
    void undoLeavesTheTreeAsBefore();
    void undoRemovesFoldersLeftEmptyBelowTheProgramsFolder();
    void replacesAnExistingShortcut();
    void folderInTheWayStays();
    void undoPutsBackWhatWasReplaced_data();
    void undoPutsBackWhatWasReplaced();
    void undoKeepsWhatTheUserPutThere_data();
    void undoKeepsWhatTheUserPutThere();
    void argumentCounts_data();
    void argumentCounts();

private:
    // Not QTemporaryDir::filePath: while elevated, the forwarding file engine
    // makes it take the relative name for an absolute one.
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }

    // Lives as long as the test object, so that one activation in initTestCase() serves the local
    // and the elevated rows alike.
    ElevationFixture m_fixture { QStringLiteral(KEELSON_PATH) };
    // Replaced by init() for each row. QTemporaryDir deletes its folder when it is destroyed, so
    // what one row leaves behind does not reach the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_CreateShortcutOperation::initTestCase()
{
    // A failed QVERIFY leaves the function at once, so an invalid fixture is not activated, and a
    // failure in initTestCase() keeps the tests from running.
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.activate());
}

void tst_CreateShortcutOperation::cleanupTestCase()
{
    m_fixture.deactivate();
}

void tst_CreateShortcutOperation::init()
{
    // The row before may have left the forwarding file engine active. It is switched off first, so
    // that the old folder is removed and the new one made and filled locally; the row's mode comes
    // last.
    FSEngineClientHandler::instance().setActive(false);
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // The user's programs folder is data/applications.
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("target/bin"))));
    QVERIFY(TestSupport::writeFileContent(path(QStringLiteral("target/bin/app")), "#!/bin/sh\n"));
    QVERIFY(ElevationFixture::switchToRowMode());
}

// Ten rows: five cases, each local and elevated. The paths are relative because this runs before
// init() makes the folder of the row; the test completes them with path().
void tst_CreateShortcutOperation::undoLeavesTheTreeAsBefore_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("existingFolders");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("createdFolders");

    struct Case
    {
        const char *name;
        QStringList existingFolders;
        QString link;
        // What backup() has to list, deepest folder first. The comparison depends on that order,
        // and it is the one in which folders can be removed, since a folder that still holds
        // another is not empty.
        QStringList createdFolders;
    };
    // For data/applications/Vendor/app with nothing there, three folders are missing: Vendor,
    // applications and data. With Vendor there and the link in Vendor/Product, only Product is
    // missing, and Vendor has to stay after the undo although it is empty again.
    const QList<Case> cases {
        { "new folders in an empty programs folder", { "data/applications" }, "data/applications/Vendor/Product/app",
            { "data/applications/Vendor/Product", "data/applications/Vendor" } },
        { "programs folder made too", {}, "data/applications/Vendor/app",
            { "data/applications/Vendor", "data/applications", "data" } },
        { "folder that was there stays", { "data/applications/Vendor" }, "data/applications/Vendor/Product/app",
            { "data/applications/Vendor/Product" } },
        { "outside the programs folders", { "other" }, "other/menu/app", { "other/menu" } },
        { "straight into the programs folder", { "data/applications" }, "data/applications/app", {} },
    };
    for (const bool elevated : { false, true }) {
        for (const Case &c : cases) {
            QTest::addRow("%s: %s", elevated ? "elevated" : "local", c.name)
                << elevated << c.existingFolders << c.link << c.createdFolders;
        }
    }
}

// The elevated column is not fetched here: init() runs with the row already selected and has
// switched the mode.
void tst_CreateShortcutOperation::undoLeavesTheTreeAsBefore()
{
    QFETCH(QStringList, existingFolders);
    QFETCH(QString, link);
    QFETCH(QStringList, createdFolders);
    for (const QString &folder : existingFolders)
        QVERIFY(QDir().mkpath(path(folder)));
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());

    CreateShortcutOperation operation;
    // The named arguments, one of them with an empty value, come on top of the positional
    // "--start" and do not count towards the limit of three positional ones.
    operation.setArguments({ path(QStringLiteral("target/bin/app")), path(link), QStringLiteral("--start"),
        QStringLiteral("workingDirectory=%1").arg(path(QStringLiteral("target"))), QStringLiteral("iconPath=") });
    operation.backup();
    QStringList expectedCreated;
    for (const QString &folder : createdFolders)
        expectedCreated << path(folder);
    // Checked before performOperation(), while no folder has been made yet. Afterwards a folder
    // made by the operation could not be told from one of the user's.
    QCOMPARE(operation.value(QStringLiteral("createddirs")).toStringList(), expectedCreated);

    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(Platform::symbolicLinkTarget(path(link)), path(QStringLiteral("target/bin/app")));

    QVERIFY(operation.undoOperation());
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

// No folder is new here, so a list of created folders cannot lead undo to Product and Vendor.
// Compare the row "folder that was there stays" above, where Product is created and removed again
// and Vendor is kept.
void tst_CreateShortcutOperation::undoRemovesFoldersLeftEmptyBelowTheProgramsFolder()
{
    // The shortcut was the last entry of a folder that was there before:
    // that folder goes, the programs folder and what is above it stay.
    QVERIFY(QDir().mkpath(path(QStringLiteral("data/applications/Vendor/Product"))));
    CreateShortcutOperation operation;
    operation.setArguments({ path(QStringLiteral("target/bin/app")),
        path(QStringLiteral("data/applications/Vendor/Product/app")) });
    operation.backup();
    QVERIFY(operation.performOperation());
    QVERIFY(operation.undoOperation());
    // Covers Product as well, which lies inside Vendor.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("data/applications/Vendor"))));
    QVERIFY(QFileInfo(path(QStringLiteral("data/applications"))).isDir());
    QVERIFY(QFileInfo(path(QStringLiteral("data"))).isDir());
}

void tst_CreateShortcutOperation::replacesAnExistingShortcut()
{
    const QString link = path(QStringLiteral("data/applications/app"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("data/applications"))));
    // A plain file and not a link, so the operation cannot count on finding a shortcut of its own
    // at the path.
    QVERIFY(TestSupport::writeFileContent(link, "old shortcut"));
    CreateShortcutOperation operation;
    operation.setArguments({ path(QStringLiteral("target/bin/app")), link });
    operation.backup();
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(Platform::symbolicLinkTarget(link), path(QStringLiteral("target/bin/app")));
    // A second run onto its own link, as a retry does.
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(Platform::symbolicLinkTarget(link), path(QStringLiteral("target/bin/app")));
}

// Neither the folder nor the file in it may be touched, not by the failed run and not by the undo
// that follows it.
void tst_CreateShortcutOperation::folderInTheWayStays()
{
    const QString link = path(QStringLiteral("data/applications/app"));
    QVERIFY(QDir().mkpath(link));
    QVERIFY(TestSupport::writeFileContent(link + QStringLiteral("/kept"), "user's"));
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());
    CreateShortcutOperation operation;
    operation.setArguments({ path(QStringLiteral("target/bin/app")), link });
    operation.backup();
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.errorString(), QStringLiteral("Failed to overwrite %1: A folder is in the way.").arg(link));
    // Undo after a failed run reports success, having nothing to take back.
    QVERIFY(operation.undoOperation());
    QCOMPARE(treeSnapshot(m_dir->path()), before);
    // The snapshot cannot show what is only noted for later removal, so that list is checked on
    // its own.
    QVERIFY(operation.filesForDelayedDeletion().isEmpty());
}

// Eight rows, such as "elevated: link, after save and restore". With restored set, the undo runs
// on a second object that is filled from the XML of the first.
void tst_CreateShortcutOperation::undoPutsBackWhatWasReplaced_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("restored");
    for (const bool elevated : { false, true }) {
        for (const bool restored : { false, true }) {
            for (const char *existing : { "file", "link" }) {
                QTest::addRow("%s: %s%s", elevated ? "elevated" : "local", existing,
                    restored ? ", after save and restore" : "") << elevated << QString::fromLatin1(existing) << restored;
            }
        }
    }
}

// What stood at the link path is the user's: it comes back whole.
void tst_CreateShortcutOperation::undoPutsBackWhatWasReplaced()
{
    QFETCH(QString, existing);
    QFETCH(bool, restored);
    const QString link = path(QStringLiteral("data/applications/app"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("data/applications"))));
    if (existing == QLatin1String("file")) {
        QVERIFY(TestSupport::writeFileContent(link, "the user's own launcher\n"));
        QVERIFY(QFile::setPermissions(link, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else {
        // Seen from data/applications, the target is the entry "elsewhere" directly in the
        // temporary folder, which does not exist. Such a dangling link counts as missing for
        // QFileInfo::exists(), so the operation has to look at the link itself to notice that
        // there is something to keep.
        QVERIFY(Platform::makeLocalSymbolicLink(link, "../../elsewhere", nullptr));
    }
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());

    std::unique_ptr<CreateShortcutOperation> operation(new CreateShortcutOperation);
    operation->setArguments({ path(QStringLiteral("target/bin/app")), link });
    operation->backup();
    QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));
    QCOMPARE(Platform::symbolicLinkTarget(link), path(QStringLiteral("target/bin/app")));
    // A retry keeps the record of the first run.
    QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));
    if (restored) {
        // The new object gets neither setArguments() nor backup(), so whatever undo needs has to
        // be in this text, the replaced file or link included.
        const QString saved = operation->toXmlText();
        operation.reset(new CreateShortcutOperation);
        QVERIFY(operation->fromXml(saved));
    }
    // The second run found the operation's own link at the path. Had it recorded that as the thing
    // replaced, this undo would bring back the link and lose what the user had.
    QVERIFY(operation->undoOperation());
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

void tst_CreateShortcutOperation::undoKeepsWhatTheUserPutThere_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("since");
    for (const bool elevated : { false, true }) {
        for (const char *since : { "file", "link" })
            QTest::addRow("%s: %s", elevated ? "elevated" : "local", since) << elevated << QString::fromLatin1(since);
    }
}

// After the install the user put a file or a link of their own there.
void tst_CreateShortcutOperation::undoKeepsWhatTheUserPutThere()
{
    QFETCH(QString, since);
    const QString link = path(QStringLiteral("data/applications/app"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("data/applications"))));
    CreateShortcutOperation operation;
    operation.setArguments({ path(QStringLiteral("target/bin/app")), link });
    operation.backup();
    QVERIFY(operation.performOperation());
    // QFile::remove() takes away the link itself, not the program it points to.
    QVERIFY(QFile::remove(link));
    // Neither replacement may pass for the operation's own link. The first is no link at all; the
    // second is one but leads to another program, so undo has to compare the target.
    if (since == QLatin1String("file"))
        QVERIFY(TestSupport::writeFileContent(link, "mine now"));
    else
        QVERIFY(Platform::makeLocalSymbolicLink(link, "/usr/bin/true", nullptr));
    // Taken after the user's change, because this state has to survive and not the one before the
    // install.
    const QMap<QString, QString> before = treeSnapshot(m_dir->path());
    // Leaving the user's entry alone counts as success.
    QVERIFY(operation.undoOperation());
    QCOMPARE(treeSnapshot(m_dir->path()), before);
    QVERIFY(operation.filesForDelayedDeletion().isEmpty());
}

// The column "extra" holds what follows the target and the link, which the test adds. Named
// arguments are taken out before counting, and two or three have to remain.
void tst_CreateShortcutOperation::argumentCounts_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("valid");

    QTest::newRow("no extra") << false << QStringList() << true;
    QTest::newRow("command line") << false << QStringList { "--start" } << true;
    // Six arguments are given. The three named ones are taken out wherever they stand, which
    // leaves the target, the link and "--start".
    QTest::newRow("keyed arguments anywhere")
        << false << QStringList { "iconId=3", "--start", "workingDirectory=/w", "iconPath=" } << true;
    // Only the first workingDirectory= is taken out. The second stays as the third positional
    // argument, which is still within the limit.
    QTest::newRow("second working directory is positional")
        << false << QStringList { "workingDirectory=/a", "workingDirectory=/b" } << true;
    // Five are given and one is taken out, so four remain, one too many.
    QTest::newRow("second working directory makes four")
        << false << QStringList { "--start", "workingDirectory=/a", "workingDirectory=/b" } << false;
    // With a capital W the text is no known key. It counts as positional and makes four together
    // with "--start".
    QTest::newRow("keys keep their letter case") << false << QStringList { "--start", "WorkingDirectory=/a" } << false;
}

void tst_CreateShortcutOperation::argumentCounts()
{
    QFETCH(QStringList, extra);
    QFETCH(bool, valid);
    // The folder menu does not exist and backup() is not called, so the valid rows also show that
    // the link's folder gets made without it.
    const QString link = path(QStringLiteral("menu/app"));
    CreateShortcutOperation operation;
    const QStringList arguments = QStringList { path(QStringLiteral("target/bin/app")), link } + extra;
    operation.setArguments(arguments);
    QCOMPARE(operation.performOperation(), valid);
    QCOMPARE(QFileInfo(link).isSymLink(), valid);
    if (!valid) {
        QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
        // The number in the message is what was given, named arguments included: the row "second
        // working directory makes four" reports 5.
        QCOMPARE(operation.errorString(), QStringLiteral("Invalid arguments in CreateShortcut: %1 arguments given, "
            "2 or 3 expected (optional: 'workingDirectory=...', 'iconPath=...', 'iconId=...').")
            .arg(arguments.count()));
    }
}

QTEST_MAIN(tst_CreateShortcutOperation)

#include "tst_createshortcutoperation.moc"

/*
 * Runs the file operations of the update library on small real trees and checks what perform and
 * undo leave behind. A tree is written down as a list of text entries, built below m_root, and
 * compared through snapshots taken before and after. The usual order is backup(),
 * performOperation(), undoOperation(), since undo works from what backup() recorded. Some tests
 * put a save to XML and a restore into a new object between perform and undo, where backups bound
 * to the first object are no longer there. Others change the tree in between, to see that undo
 * leaves alone what the operation did not make.
 */
#include "testfilecontent.h"
#include "treesnapshot.h"
#include "updateoperation.h"
#include "updateoperationfactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLocalServer>
#include <QtTest>

#include <QDirIterator>

#include <sys/stat.h>

using TestSupport::treeSnapshot;
using WrenUpdater::UpdateOperation;
using WrenUpdater::UpdateOperationFactory;

namespace {

// Entries of a tree: "dir:a/b", "file:a/f=content", "link:l=target",
// "mode:a/b=700" (octal).
void buildTree(const QString &root, const QStringList &entries)
{
    // Entries are handled in order, so a "mode" entry must follow the one that creates its path.
    // Only the first ':' and the first '=' split an entry: "file:a/f=x=y" writes "x=y" to a/f. A
    // failing QVERIFY leaves this helper but not the test that called it.
    for (const QString &entry : entries) {
        const QString kind = entry.section(QLatin1Char(':'), 0, 0);
        const QString rest = entry.section(QLatin1Char(':'), 1);
        const QString path = root + QLatin1Char('/') + rest.section(QLatin1Char('='), 0, 0);
        const QString content = rest.section(QLatin1Char('='), 1);
        if (kind == QLatin1String("dir")) {
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        if (kind == QLatin1String("mode")) {
            // The digits are read in base 8, so "700" becomes 0700, access for the owner alone.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(content.toInt(nullptr, 8))) == 0);
            continue;
        }
        // Parent folders come for free, so files and links need no "dir" entry of their own.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (kind == QLatin1String("link")) {
            // The target is stored as written: a relative one counts from the folder of the link,
            // and it need not exist.
            QVERIFY(QFile::link(content, path));
            continue;
        }
        // Latin-1 turns each character up to U+00FF into one byte, which lets rows carry arbitrary
        // bytes in a QString.
        QVERIFY(TestSupport::writeFileContent(path, content.toLatin1()));
    }
}

// The marker tells a missing file from an empty one. Links are followed, so a link yields the
// content of its target and a dangling one counts as missing.
QByteArray contentOf(const QString &path)
{
    return QFileInfo::exists(path) ? TestSupport::fileContent(path) : QByteArray("<missing>");
}

// The caller owns the result. "%1" stands for the root in each argument, so "%1/new" becomes the
// path of "new" in the tree; arguments without it, such as the text to append, pass unchanged.
UpdateOperation *createOperation(const QString &name, const QStringList &arguments, const QString &root)
{
    UpdateOperation *operation = UpdateOperationFactory::instance().create(name);
    QStringList resolved;
    for (const QString &argument : arguments)
        resolved << QString(argument).replace(QLatin1String("%1"), root);
    operation->setArguments(resolved);
    return operation;
}

} // namespace

class tst_FileOperations : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void performAndUndo_data();
    void performAndUndo();

    void copyOfMissingSourceKeepsTheDestination();
    void moveRestoredFromSavedFormUndoes();
    void backupsStayOutOfTheSavedForm_data();
    void backupsStayOutOfTheSavedForm();
    void mkdirUndoOnlyRemovesWhatItCreated_data();
    void mkdirUndoOnlyRemovesWhatItCreated();
    void mkdirUndoTakesOnlyTheFolderItMade_data();
    void mkdirUndoTakesOnlyTheFolderItMade();
    void mkdirUndoKeepsWhatWasThere_data();
    void mkdirUndoKeepsWhatWasThere();
    void rmdirOfFullFolderFails();
    void forcedRemovalKeepsEveryKindOfEntry();
    void deleteRefusesAFolder();
    void backupOfAPipeDoesNotReadIt();
    void editUndoWithoutARecordChangesNothing_data();
    void editUndoWithoutARecordChangesNothing();
    void wrongArgumentCounts_data();
    void wrongArgumentCounts();

private:
    // Replaced by init() before each test function and each data row; dropping the old directory
    // deletes its content.
    QScopedPointer<QTemporaryDir> m_dir;
    // A subfolder of the temporary directory, so tests can remove and recreate it while the
    // directory itself stays.
    QString m_root;
};

void tst_FileOperations::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_root = m_dir->filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(m_root));
}

void tst_FileOperations::performAndUndo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("tree");
    // Checks after perform: "path=content", "!path" (absent), "path/" (a folder).
    QTest::addColumn<QStringList>("afterPerform");
    // Whether undo brings the tree back even from the saved form. It is false where undo needs a
    // backup that goes away with the performing object.
    QTest::addColumn<bool>("restoredUndoRestores");

    // These bytes are not valid UTF-8, so an operation that passed file content through a text
    // decoder would change them.
    const QString binary = QString::fromLatin1("\xe4\x01\xff\xc3\x28", 5);
    QTest::newRow("Copy onto a file") << "Copy" << QStringList{ "%1/new", "%1/dest" }
        << QStringList{ "file:new=new text", "file:dest=old text" } << QStringList{ "dest=new text", "new=new text" } << false;
    // The copy takes the place of the link; the file the link pointed to keeps its content.
    QTest::newRow("Copy onto a link") << "Copy" << QStringList{ "%1/new", "%1/dest" }
        << QStringList{ "file:new=new text", "file:real=real", "link:dest=real" } << QStringList{ "dest=new text", "real=real" } << false;
    // With a folder as destination the file lands inside it under its own name.
    QTest::newRow("Copy into a folder") << "Copy" << QStringList{ "%1/new", "%1/folder" }
        << QStringList{ "file:new=x", "dir:folder" } << QStringList{ "folder/new=x" } << true;
    QTest::newRow("Copy to a new file") << "Copy" << QStringList{ "%1/new", "%1/dest" }
        << QStringList{ "file:new=x" } << QStringList{ "dest=x" } << true;
    QTest::newRow("Move onto a file") << "Move" << QStringList{ "%1/source", "%1/dest" }
        << QStringList{ "file:source=moved", "file:dest=old" } << QStringList{ "!source", "dest=moved" } << false;
    QTest::newRow("Move to a new file") << "Move" << QStringList{ "%1/source", "%1/sub/dest" }
        << QStringList{ "file:source=moved", "dir:sub" } << QStringList{ "!source", "sub/dest=moved" } << true;
    QTest::newRow("Delete a file") << "Delete" << QStringList{ "%1/file" }
        << QStringList{ "file:file=" + binary } << QStringList{ "!file" } << false;
    QTest::newRow("Delete a link") << "Delete" << QStringList{ "%1/link" }
        << QStringList{ "file:real=r", "link:link=real" } << QStringList{ "!link", "real=r" } << false;
    // Nothing to delete counts as success, and undo then has nothing to bring back, even from the
    // saved form.
    QTest::newRow("Delete a missing file") << "Delete" << QStringList{ "%1/missing" }
        << QStringList{ "file:other=o" } << QStringList{ "!missing", "other=o" } << true;
    QTest::newRow("Mkdir below an existing folder") << "Mkdir" << QStringList{ "%1/p/b/c" }
        << QStringList{ "dir:p" } << QStringList{ "p/b/", "p/b/c/" } << true;
    QTest::newRow("Mkdir with backslashes") << "Mkdir" << QStringList{ "%1\\p\\b" }
        << QStringList{ "dir:p" } << QStringList{ "p/b/" } << true;
    // Perform accepts a folder that is already there, and undo must not take it away, as this
    // operation did not create it.
    QTest::newRow("Mkdir of an existing folder") << "Mkdir" << QStringList{ "%1/p" }
        << QStringList{ "dir:p", "file:p/keep=k" } << QStringList{ "p/keep=k" } << true;
    QTest::newRow("Rmdir of an empty folder") << "Rmdir" << QStringList{ "%1/p/empty" }
        << QStringList{ "dir:p/empty" } << QStringList{ "!p/empty", "p/" } << true;
    QTest::newRow("Rmdir of a private folder") << "Rmdir" << QStringList{ "%1/p/private" }
        << QStringList{ "dir:p/private", "mode:p/private=700" } << QStringList{ "!p/private" } << true;
    // Unlike Copy, an edit goes through the link and changes the file behind it.
    QTest::newRow("AppendFile to a linked file") << "AppendFile" << QStringList{ "%1/f", "tail" }
        << QStringList{ "file:real=head", "link:f=real" } << QStringList{ "real=headtail" } << true;
    QTest::newRow("PrependFile to a linked file") << "PrependFile" << QStringList{ "%1/f", "head" }
        << QStringList{ "file:sub/real=tail", "link:f=sub/real" } << QStringList{ "sub/real=headtail" } << true;
    // The file is created by the append, so undo has to remove it rather than empty it.
    QTest::newRow("AppendFile to a missing file") << "AppendFile" << QStringList{ "%1/f", "tail" }
        << QStringList{} << QStringList{ "f=tail" } << true;
    // The added text is written as UTF-8: the one character U+00E4 must arrive as the two bytes C3
    // A4, spelled here as two Latin-1 characters because the check compares bytes.
    QTest::newRow("AppendFile to a file") << "AppendFile" << QStringList{ "%1/f", " tail \u00e4" }
        << QStringList{ "file:f=head" } << QStringList{ "f=head tail " + QString::fromLatin1("\xc3\xa4") } << true;
    QTest::newRow("PrependFile keeps the old bytes") << "PrependFile" << QStringList{ "%1/f", "head \u00e4 " }
        << QStringList{ "file:f=" + binary } << QStringList{ "f=head " + QString::fromLatin1("\xc3\xa4 ") + binary } << true;
}

void tst_FileOperations::performAndUndo()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, tree);
    QFETCH(QStringList, afterPerform);
    QFETCH(bool, restoredUndoRestores);

    buildTree(m_root, tree);

    // The first round undoes with the object that performed, the second with one restored from
    // XML.
    for (const bool restored : { false, true }) {
        const QMap<QString, QString> before = treeSnapshot(m_root);
        QScopedPointer<UpdateOperation> operation(createOperation(name, arguments, m_root));
        // Must run before perform, while the old state is still there to be recorded.
        operation->backup();
        QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));
        QCOMPARE(operation->error(), int(UpdateOperation::NoError));
        for (const QString &check : afterPerform) {
            // QFileInfo::exists() follows links and reports a dangling one as absent, so the link
            // itself is tested too.
            if (check.startsWith(QLatin1Char('!')))
                QVERIFY2(!QFileInfo(m_root + QLatin1Char('/') + check.mid(1)).isSymLink() && !QFileInfo::exists(m_root + QLatin1Char('/') + check.mid(1)), qPrintable(check));
            else if (check.endsWith(QLatin1Char('/')))
                QVERIFY2(QFileInfo(m_root + QLatin1Char('/') + check).isDir(), qPrintable(check));
            else
                QCOMPARE(contentOf(m_root + QLatin1Char('/') + check.section(QLatin1Char('='), 0, 0)), check.section(QLatin1Char('='), 1).toLatin1());
        }

        if (restored) {
            // Undo as the maintenance tool does it: from the saved form, the
            // performing object long gone.
            const QString saved = operation->toXmlText();
            // The saved text is taken before this line because the reset destroys the performing
            // object, and with it the backups it does not save.
            operation.reset(UpdateOperationFactory::instance().create(name));
            QVERIFY(operation->fromXml(saved));
        }
        const bool undone = operation->undoOperation();
        // A restored Delete has lost its backup: its undo says so and touches nothing.
        if (!undone && restored && !restoredUndoRestores && name == QLatin1String("Delete")) {
            QVERIFY2(operation->errorString().contains(QLatin1String("no record")), qPrintable(operation->errorString()));
            QVERIFY(!QFileInfo::exists(m_root + QLatin1Char('/') + afterPerform.first().mid(1)));
        } else {
            // A restored Copy or Move onto an old file still undoes successfully, although the old
            // content is gone; the tree comparison below is left out for those rows.
            QVERIFY2(undone, qPrintable(operation->errorString()));
        }
        // Backups lie inside the tree. The object has to go first, or a backup it still holds
        // would show up in the snapshot.
        operation.reset();
        if (!restored || restoredUndoRestores)
            QCOMPARE(treeSnapshot(m_root), before);

        // Start the second round from the same tree.
        QDir(m_root).removeRecursively();
        QVERIFY(QDir().mkpath(m_root));
        buildTree(m_root, tree);
    }
}

// The source is missing but the destination exists, so backup() has something to record before
// perform fails. Neither that backup nor the failed perform may cost the user the destination.
// Both rounds use the same tree, as each must leave it unchanged.
void tst_FileOperations::copyOfMissingSourceKeepsTheDestination()
{
    buildTree(m_root, { QStringLiteral("file:dest=precious") });
    const QMap<QString, QString> before = treeSnapshot(m_root);
    for (const bool rollBack : { false, true }) {
        QScopedPointer<UpdateOperation> operation(createOperation(QStringLiteral("Copy"), { "%1/missing", "%1/dest" }, m_root));
        operation->backup();
        QVERIFY(!operation->performOperation());
        QCOMPARE(operation->errorString(), QStringLiteral("Could not copy a non-existent file: %1/missing").arg(m_root));
        // Whether the user ignores the failure or rolls back, the file stays.
        if (rollBack)
            QVERIFY(operation->undoOperation());
        operation.reset();
        QCOMPARE(treeSnapshot(m_root), before);
    }
}

// Covers the case performAndUndo() leaves uncompared. Perform turns source "s" and dest "d" into
// dest "s"; undo from the saved form puts "s" back at the source and leaves no dest, because the
// backup holding "d" went with the first object.
void tst_FileOperations::moveRestoredFromSavedFormUndoes()
{
    buildTree(m_root, { QStringLiteral("file:source=s"), QStringLiteral("file:dest=d") });
    QScopedPointer<UpdateOperation> operation(createOperation(QStringLiteral("Move"), { "%1/source", "%1/dest" }, m_root));
    operation->backup();
    QVERIFY(operation->performOperation());
    const QString saved = operation->toXmlText();
    operation.reset();
    QScopedPointer<UpdateOperation> restored(UpdateOperationFactory::instance().create(QStringLiteral("Move")));
    QVERIFY(restored->fromXml(saved));
    QVERIFY2(restored->undoOperation(), qPrintable(restored->errorString()));
    QCOMPARE(contentOf(m_root + QStringLiteral("/source")), QByteArray("s"));
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/dest")));
}

void tst_FileOperations::backupsStayOutOfTheSavedForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    // Whether the key is written to the saved form, and with it whether the backup file stays on
    // disk once the object is gone. For the two edits both must hold, as their undo is expected to
    // work after a restore.
    QTest::addColumn<bool>("saved");
    QTest::newRow("Copy") << "Copy" << "backupOfExistingDestination" << false;
    QTest::newRow("Move") << "Move" << "backupOfExistingDestination" << false;
    QTest::newRow("Delete") << "Delete" << "backupOfExistingFile" << false;
    QTest::newRow("AppendFile") << "AppendFile" << "backupOfFile" << true;
    QTest::newRow("PrependFile") << "PrependFile" << "backupOfFile" << true;
}

void tst_FileOperations::backupsStayOutOfTheSavedForm()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(bool, saved);
    buildTree(m_root, { QStringLiteral("file:a=a"), QStringLiteral("file:b=b") });
    // Nothing is performed here, so for the two edits it does not matter that the second path is
    // merely the text to add.
    QScopedPointer<UpdateOperation> operation(createOperation(name, { "%1/a", "%1/b" }, m_root));
    // Delete takes a single argument, so the pair set above is replaced before backup() looks at
    // it.
    if (name == QLatin1String("Delete"))
        operation->setArguments({ m_root + QStringLiteral("/a") });
    operation->backup();
    QVERIFY(operation->hasValue(key));
    const QString backup = operation->value(key).toString();
    QVERIFY(QFileInfo::exists(backup));
    // The backup is created beside the file it saves, not in a general temporary folder.
    QCOMPARE(QFileInfo(backup).absolutePath(), m_root);
    QCOMPARE(operation->toXmlText().contains(key), saved);
    // Writing the XML may leave the key out of the text but not drop it from the live object,
    // which still needs it for its own undo.
    QVERIFY(operation->hasValue(key));
    operation.reset();
    // What is left out of the saved form does not outlive the object.
    QCOMPARE(QFileInfo::exists(backup), saved);
}

void tst_FileOperations::mkdirUndoOnlyRemovesWhatItCreated_data()
{
    QTest::addColumn<bool>("uninstallOnly");
    QTest::addColumn<bool>("forceRemoval");
    QTest::addColumn<bool>("fileAdded");
    QTest::addColumn<bool>("undone");
    // Paths left after undo, relative to the root and sorted. The folder "p" is in every row
    // because it was there before the operation.
    QTest::addColumn<QStringList>("remaining");
    const QStringList everything{ "p", "p/b", "p/b/c", "p/b/c/file" };
    // Without force, a foreign file makes undo fail, and the folders stay as they were.
    QTest::newRow("plain, file left") << false << false << true << false << everything;
    QTest::newRow("plain, folders only") << false << false << false << true << QStringList{ "p" };
    // Even a forced removal takes only what the installation wrote.
    QTest::newRow("forced, file left") << false << true << true << true << everything;
    QTest::newRow("forced, folders only") << false << true << false << true << QStringList{ "p" };
    // With "uninstall-only" undo takes just the folder named in the argument, p/b/c, and keeps its
    // parent p/b although Mkdir created that one too.
    QTest::newRow("uninstall only, forced") << true << true << false << true << QStringList{ "p", "p/b" };
}

void tst_FileOperations::mkdirUndoOnlyRemovesWhatItCreated()
{
    QFETCH(bool, uninstallOnly);
    QFETCH(bool, forceRemoval);
    QFETCH(bool, fileAdded);
    QFETCH(bool, undone);
    QFETCH(QStringList, remaining);
    buildTree(m_root, { QStringLiteral("dir:p") });
    QScopedPointer<UpdateOperation> operation(createOperation(QStringLiteral("Mkdir"), { "%1/p/b/c" }, m_root));
    // Set before backup(), unlike "forceremoval", which is set after perform and needs to be known
    // only at undo.
    operation->setValue(QStringLiteral("uninstall-only"), uninstallOnly);
    operation->backup();
    // The record names the topmost folder that did not exist yet: with "p" there and p/b/c asked
    // for, that is p/b. Undo starts from it, so p/b goes as well while "p" stays.
    QCOMPARE(operation->value(QStringLiteral("createddir")).toString(), m_root + QStringLiteral("/p/b"));
    QVERIFY(operation->performOperation());
    if (fileAdded)
        buildTree(m_root, { QStringLiteral("file:p/b/c/file=added later") });
    operation->setValue(QStringLiteral("forceremoval"), forceRemoval);
    // The warning is announced only for the row that causes it, since an announced message that
    // never comes fails the test.
    if (fileAdded && forceRemoval) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral(
            "The folder %1/p/b stays: it holds files the installation did not write.").arg(m_root)));
    }
    QCOMPARE(operation->undoOperation(), undone);
    if (!undone)
        QVERIFY(operation->errorString().startsWith(QStringLiteral("Cannot remove directory %1/p/b: ").arg(m_root)));
    QStringList entries = treeSnapshot(m_root).keys();
    entries.sort();
    QCOMPARE(entries, remaining);
}

// Each row alters the made folder, or the record of it, between perform and undo, so that undo can
// no longer tell that the folder at this path is its own.
void tst_FileOperations::mkdirUndoTakesOnlyTheFolderItMade_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("moved away and replaced by a link to the user's folder") << "link";
    QTest::newRow("replaced by another folder") << "other folder";
    QTest::newRow("record without its identity") << "no identity";
}

// Undo is expected to succeed with a warning and to change nothing, even with removal forced. A
// forced undo takes empty folders, so each variant places an empty folder of the user where a
// mistaken removal would reach it.
void tst_FileOperations::mkdirUndoTakesOnlyTheFolderItMade()
{
    QFETCH(QString, change);
    const QString made = m_root + QLatin1String("/made/inner");
    for (const bool uninstallOnly : { false, true }) {
        // The previous round moved or linked things about, so each round starts from an empty
        // root.
        QVERIFY(QDir(m_root).removeRecursively() && QDir().mkpath(m_root));
        buildTree(m_root, { QStringLiteral("dir:made"), QStringLiteral("file:home/mine=the user's"),
                            QStringLiteral("dir:home/empty of the user") });
        QScopedPointer<UpdateOperation> operation(createOperation(QStringLiteral("Mkdir"), { made }, m_root));
        operation->setValue(QStringLiteral("uninstall-only"), uninstallOnly);
        operation->setValue(QStringLiteral("forceremoval"), true);
        operation->backup();
        QVERIFY(operation->performOperation());
        QString undonePath = made;
        if (change == QLatin1String("link")) {
            // The path now leads through a link into "home"; an undo that followed it would remove
            // the user's empty folder there.
            QVERIFY(QDir().rename(made, m_root + QLatin1String("/moved")));
            QVERIFY(QFile::link(m_root + QLatin1String("/home"), made));
        } else if (change == QLatin1String("other folder")) {
            // Moving the original away instead of deleting it keeps it in existence, so the folder
            // made next is sure to be a different one under the same path.
            QVERIFY(QDir().rename(made, m_root + QLatin1String("/moved")));
            QVERIFY(QDir().mkdir(made));
            QVERIFY(QDir().mkdir(made + QLatin1String("/empty of the user")));
        } else {
            // These two values identify the created folder. The folder is still the original one
            // here, but without them undo has no proof of that and must keep it.
            operation->clearValue(QStringLiteral("createddircanonical"));
            operation->clearValue(QStringLiteral("createddirid"));
            QVERIFY(QDir().mkdir(made + QLatin1String("/empty of the user")));
        }
        // Taken after the change, as undo has to preserve the altered tree and not the one from
        // before.
        const QMap<QString, QString> before = treeSnapshot(m_root);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The folder .* stays: ")));
        QVERIFY(operation->undoOperation());
        QCOMPARE(treeSnapshot(m_root), before);
    }
}

// Two reasons to keep a folder: it existed before Mkdir ran, or it is the home folder when undo
// runs.
void tst_FileOperations::mkdirUndoKeepsWhatWasThere_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("home");
    QTest::newRow("folder there before") << "existing" << false;
    QTest::newRow("home folder") << "home" << true;
}

void tst_FileOperations::mkdirUndoKeepsWhatWasThere()
{
    QFETCH(QString, folder);
    QFETCH(bool, home);
    const QString path = m_root + QLatin1Char('/') + folder;
    // HOME belongs to the whole process, so the old value is kept and put back after the checks.
    const QByteArray oldHome = qgetenv("HOME");
    buildTree(m_root, { QStringLiteral("file:%1/mine=kept").arg(folder) });
    QScopedPointer<UpdateOperation> operation(createOperation(QStringLiteral("Mkdir"), { path }, m_root));
    if (home) {
        // A record made where nothing existed, undone with the folder now the home folder.
        QVERIFY(QDir(path).removeRecursively());
        operation->backup();
        QVERIFY(operation->performOperation());
        buildTree(m_root, { QStringLiteral("file:%1/mine=kept").arg(folder) });
        qputenv("HOME", QFile::encodeName(path));
    } else {
        operation->backup();
        QVERIFY(operation->performOperation());
    }
    const QMap<QString, QString> before = treeSnapshot(m_root);
    for (const bool uninstallOnly : { false, true }) {
        operation->setValue(QStringLiteral("uninstall-only"), uninstallOnly);
        operation->setValue(QStringLiteral("forceremoval"), true);
        // The result is not compared, as what counts here is the tree. The same object is undone
        // twice, first plainly and then with "uninstall-only".
        operation->undoOperation();
        QCOMPARE(treeSnapshot(m_root), before);
    }
    qputenv("HOME", oldHome);
}

void tst_FileOperations::rmdirOfFullFolderFails()
{
    buildTree(m_root, { QStringLiteral("file:full/file=x") });
    const QMap<QString, QString> before = treeSnapshot(m_root);
    QScopedPointer<UpdateOperation> operation(createOperation(QStringLiteral("Rmdir"), { "%1/full" }, m_root));
    QVERIFY(!operation->performOperation());
    QVERIFY(operation->errorString().startsWith(QStringLiteral("Could not remove folder %1/full: ").arg(m_root)));
    // Perform notes that it removed nothing, so the undo below succeeds without creating a folder.
    QCOMPARE(operation->value(QStringLiteral("removed")), QVariant(false));
    QVERIFY(operation->undoOperation());
    QCOMPARE(treeSnapshot(m_root), before);

    // A missing folder is an error for Rmdir, whereas Delete accepts a missing file.
    operation.reset(createOperation(QStringLiteral("Rmdir"), { "%1/nothing" }, m_root));
    QVERIFY(!operation->performOperation());
    QCOMPARE(operation->errorString(), QStringLiteral("Could not remove folder %1/nothing: The folder does not exist.").arg(m_root));
}

// Fills the created folder with a file, a dangling link, a pipe, a socket and nested empty
// folders, then forces its removal. Each entry that is not a folder must survive, together with
// the folders leading to it.
void tst_FileOperations::forcedRemovalKeepsEveryKindOfEntry()
{
    buildTree(m_root, { QStringLiteral("dir:p") });
    QScopedPointer<UpdateOperation> operation(createOperation(QStringLiteral("Mkdir"), { "%1/p/b" }, m_root));
    operation->backup();
    QVERIFY(operation->performOperation());
    buildTree(m_root, { QStringLiteral("file:p/b/c/file=x"), QStringLiteral("link:p/b/dangling=nowhere"),
                        QStringLiteral("dir:p/b/empty/emptier") });
    QCOMPARE(::mkfifo(QFile::encodeName(m_root + QStringLiteral("/p/b/c/fifo")).constData(), 0600), 0);
    // Has to stay alive until the listing below, because a QLocalServer removes its socket file
    // when it closes.
    QLocalServer socket;
    QVERIFY(socket.listen(m_root + QStringLiteral("/p/b/socket")));
    operation->setValue(QStringLiteral("forceremoval"), true);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral(
        "The folder %1/p/b stays: it holds files the installation did not write.").arg(m_root)));
    QVERIFY2(operation->undoOperation(), qPrintable(operation->errorString()));
    // Only the empty folders went; a pipe is listed, never opened.
    QStringList left;
    // QDir::System is needed for pipes, sockets and dangling links to be listed at all. Of the
    // entries made above, p/b/empty and p/b/empty/emptier are the ones missing from the expected
    // list.
    QDirIterator entries(m_root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        left.append(QDir(m_root).relativeFilePath(entries.next()));
    left.sort();
    QCOMPARE(left, (QStringList{ "p", "p/b", "p/b/c", "p/b/c/fifo", "p/b/c/file", "p/b/dangling", "p/b/socket" }));
}

// The folder has content, and both backup() and the refused perform must leave it in place.
void tst_FileOperations::deleteRefusesAFolder()
{
    buildTree(m_root, { QStringLiteral("file:folder/inside=kept") });
    const QMap<QString, QString> before = treeSnapshot(m_root);
    QScopedPointer<UpdateOperation> operation(createOperation(QStringLiteral("Delete"), { "%1/folder" }, m_root));
    operation->backup();
    QVERIFY(!operation->performOperation());
    QCOMPARE(operation->errorString(),
        QStringLiteral("Cannot delete %1/folder: it is a folder, and Delete removes files only.").arg(m_root));
    operation.reset();
    QCOMPARE(treeSnapshot(m_root), before);
}

void tst_FileOperations::backupOfAPipeDoesNotReadIt()
{
    // Reading a pipe without a writer would wait for ever.
    buildTree(m_root, { QStringLiteral("dir:p") });
    QCOMPARE(::mkfifo(QFile::encodeName(m_root + QStringLiteral("/p/pipe")).constData(), 0600), 0);
    for (const QString &name : { QStringLiteral("Delete"), QStringLiteral("PrependFile") }) {
        QStringList arguments{ "%1/p/pipe" };
        // PrependFile needs the text as its second argument; Delete would reject one.
        if (name != QLatin1String("Delete"))
            arguments << QStringLiteral("text");
        QScopedPointer<UpdateOperation> operation(createOperation(name, arguments, m_root));
        operation->backup();
        // The error comes from backup() itself, as perform is never called in this test.
        QCOMPARE(operation->error(), int(UpdateOperation::UserDefinedError));
        QVERIFY2(operation->errorString().contains(QLatin1String("is not a regular file")), qPrintable(operation->errorString()));
        QVERIFY(QFileInfo(m_root + QStringLiteral("/p/pipe")).exists());
    }
}

// Rows differ in the operation; what they share is that backup() has not run when undo is called.
void tst_FileOperations::editUndoWithoutARecordChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("failingBackup");
    QTest::newRow("AppendFile, never backed up") << "AppendFile" << false;
    QTest::newRow("PrependFile, never backed up") << "PrependFile" << false;
    QTest::newRow("Delete, never backed up") << "Delete" << false;
}

// The file exists and the arguments are valid, but there is no record of its former state. Undo
// must report that instead of guessing, which could cut or remove data the operation never
// touched.
void tst_FileOperations::editUndoWithoutARecordChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, failingBackup);
    buildTree(m_root, { QStringLiteral("file:f=the user's data") });
    QStringList arguments{ "%1/f" };
    if (name != QLatin1String("Delete"))
        arguments << QStringLiteral("text");
    QScopedPointer<UpdateOperation> operation(createOperation(name, arguments, m_root));
    if (failingBackup) {
        // No room for a backup beside the file.
        QVERIFY(::chmod(QFile::encodeName(m_root).constData(), 0500) == 0);
        operation->backup();
        QVERIFY(::chmod(QFile::encodeName(m_root).constData(), 0700) == 0);
        if (operation->error() == UpdateOperation::NoError)
            QSKIP("the folder takes new files anyway (running as root)");
    }
    const QMap<QString, QString> before = treeSnapshot(m_root);
    QVERIFY(!operation->undoOperation());
    QVERIFY2(operation->errorString().contains(QLatin1String("no record")), qPrintable(operation->errorString()));
    QCOMPARE(treeSnapshot(m_root), before);
}

// The messages are compared word for word, and AppendFile has a wording of its own.
void tst_FileOperations::wrongArgumentCounts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("Copy") << "Copy" << QStringList{ "a" } << "Invalid arguments: 1 arguments given, 2 expected.";
    QTest::newRow("Move") << "Move" << QStringList{ "a", "b", "c" } << "Invalid arguments: 3 arguments given, 2 expected.";
    QTest::newRow("Delete") << "Delete" << QStringList{} << "Invalid arguments: 0 arguments given, 1 expected.";
    QTest::newRow("Mkdir") << "Mkdir" << QStringList{ "a", "b" } << "Invalid arguments: 2 arguments given, 1 expected.";
    QTest::newRow("Rmdir") << "Rmdir" << QStringList{} << "Invalid arguments: 0 arguments given, 1 expected.";
    QTest::newRow("AppendFile") << "AppendFile" << QStringList{ "a" }
        << "Invalid arguments in AppendFile: 1 arguments given, exactly 2 expected.";
    QTest::newRow("PrependFile") << "PrependFile" << QStringList{ "a" } << "Invalid arguments: 1 arguments given, 2 expected.";
}

// Perform is called without backup(), so it has to check the argument count by itself before it
// touches a file.
void tst_FileOperations::wrongArgumentCounts()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QScopedPointer<UpdateOperation> operation(UpdateOperationFactory::instance().create(name));
    operation->setArguments(arguments);
    QVERIFY(!operation->performOperation());
    QCOMPARE(operation->error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(operation->errorString(), message);
    // init() leaves the root empty, so an empty snapshot means that nothing was created there.
    QCOMPARE(treeSnapshot(m_root), (QMap<QString, QString>()));
}

// These tests need no GUI, so a plain QCoreApplication is enough. The include below it is required
// because a Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_FileOperations)
#include "tst_fileoperations.moc"

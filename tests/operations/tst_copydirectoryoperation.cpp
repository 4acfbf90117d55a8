/*
 * Exercises copying a folder tree and undoing the copy. init() builds a fresh source and target
 * tree for each test and data row, so no run sees the leftovers of another. Most tests take a
 * snapshot of the tree, perform the operation, check the result, undo it and compare with the
 * snapshot. Undo is also called after a failed run, where it has to remove whatever had been
 * copied up to that point.
 */
#include "copydirectoryoperation.h"
#include "fixturetools.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using TestSupport::treeSnapshot;
using Vireo::CopyDirectoryOperation;
using WrenUpdater::UpdateOperation;

class tst_CopyDirectoryOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void copiesAndUndoesExactly_data();
    void copiesAndUndoesExactly();
    void existingFile_data();
    void existingFile();
    void linksFollowTheCopy();
    void rejectsBadArguments_data();
    void rejectsBadArguments();
    void refusesSpecialFiles();

private:
    // Joins the strings as they are, so a trailing slash survives; the slashes decide where the
    // copy goes.
    QString path(const QString &relative) const { return m_dir->path() + QLatin1Char('/') + relative; }

    // A pointer, so that init() can swap in a new folder; the reset deletes the old one with its
    // contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_CopyDirectoryOperation::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Covers a hidden file, a nested folder and, with the line after it, an empty folder: cases a
    // simple file listing could miss.
    QVERIFY(FixtureTools::writeTree(m_dir->path(), {{"src/top.txt", "top"}, {"src/.hidden", "hidden"},
        {"src/keep/inner.txt", "inner"}, {"src/deep/er/file.txt", "deep"}}));
    QVERIFY(QDir().mkpath(path("src/empty")));
    // The target already has an empty "keep" folder that also exists in the source. Copying puts
    // inner.txt into it; undo must take the file out and leave the folder.
    QVERIFY(QDir().mkpath(path("dst/keep")));
    QVERIFY(TestSupport::writeFileContent(path("dst/own.txt"), "own"));
}

void tst_CopyDirectoryOperation::copiesAndUndoesExactly_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("copiedRoot");

    // With trailing slashes the contents of src land directly in dst. Without them the folder
    // itself is copied to a place next to dst, under its own name.
    QTest::newRow("contents into the target") << "src/" << "dst/" << "dst";
    QTest::newRow("folder beside the target") << "src" << "dst" << "src";
}

void tst_CopyDirectoryOperation::copiesAndUndoesExactly()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, copiedRoot);
    if (copiedRoot == QLatin1String("src")) {
        // Beside the target means into the target's parent: copy into a
        // second tree so the source stays apart.
        QVERIFY(QDir().mkpath(path("other/dst")));
        // Plays the part of dst/keep for this row: a folder that exists before the copy and has to
        // survive the undo.
        QVERIFY(QDir().mkpath(path("other/src/keep")));
        source = path(source);
        target = path("other/" + target);
        // Source "src" and target "other/dst" give copies such as other/src/top.txt, so the checks
        // below look there.
        copiedRoot = "other/src";
    } else {
        source = path(source);
        target = path(target);
    }
    // Taken after all folders are prepared and over the whole test folder, so the comparison at
    // the end also notices changes to the source.
    const auto before = treeSnapshot(m_dir->path());

    CopyDirectoryOperation op;
    op.setArguments({source, target});
    // The spy records signals from its creation on, so it has to exist before the operation runs.
    QSignalSpy output(&op, &CopyDirectoryOperation::outputTextChanged);
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));

    for (const char *file : {"top.txt", ".hidden", "keep/inner.txt", "deep/er/file.txt"}) {
        const QString copied = path(copiedRoot + '/' + QLatin1String(file));
        QCOMPARE(TestSupport::fileContent(copied), TestSupport::fileContent(path("src/" + QLatin1String(file))));
    }
    QVERIFY(QFileInfo(path(copiedRoot + "/empty")).isDir());
    const QStringList files = op.value("files").toStringList();
    // The four files are listed and announced one by one; the empty folder adds neither an entry
    // nor a signal.
    QCOMPARE(files.size(), 4);
    QCOMPARE(output.count(), 4);
    // The last file announced is the first in the list, which fits a list with the newest copy in
    // front.
    QCOMPARE(output.last().first().toString(), files.first());

    QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
    // Folders that were there before stay, even when they are empty now.
    QCOMPARE(treeSnapshot(m_dir->path()), before);
    // After undo the list is empty, so it no longer claims files that are gone.
    QVERIFY(op.value("files").toStringList().isEmpty());
}

void tst_CopyDirectoryOperation::existingFile_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("refused without forceOverwrite") << false;
    QTest::newRow("replaced with forceOverwrite") << true;
}

void tst_CopyDirectoryOperation::existingFile()
{
    QFETCH(bool, force);
    // Collides with src/top.txt, the one file name that both trees now share.
    QVERIFY(TestSupport::writeFileContent(path("dst/top.txt"), "old"));
    const auto before = treeSnapshot(m_dir->path());

    {
        // The inner block ends the operation's life before the last snapshot. The backup of the
        // replaced file goes with the object, and a leftover would show up as a difference.
        CopyDirectoryOperation op;
        QStringList args{path("src/"), path("dst/")};
        if (force)
            args << "forceOverwrite";
        op.setArguments(args);
        const bool performed = op.performOperation();
        QCOMPARE(performed, force);
        if (force) {
            QCOMPARE(TestSupport::fileContent(path("dst/top.txt")), QByteArray("top"));
        } else {
            QCOMPARE(op.error(), int(UpdateOperation::UserDefinedError));
            // The reason after "error was: " is left open; just the fixed beginning with both
            // paths is compared.
            QVERIFY2(op.errorString().startsWith("Could not copy " + path("src/top.txt") + " to "
                + path("dst/top.txt") + ", error was: "), qPrintable(op.errorString()));
            QCOMPARE(TestSupport::fileContent(path("dst/top.txt")), QByteArray("old"));
        }
        // The saved form keeps no backup name: the backup dies with the object.
        QVERIFY(!op.toXmlText().contains("replacedbackups"));
        // Without force this undoes a run that stopped at the collision; with force it has to
        // bring the replaced "old" content back.
        QVERIFY2(op.undoOperation(), qPrintable(op.errorString()));
        QCOMPARE(TestSupport::fileContent(path("dst/top.txt")), QByteArray("old"));
    }
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

void tst_CopyDirectoryOperation::linksFollowTheCopy()
{
    // One link points into the source tree, the other to a file outside it. The first must lead to
    // the copy, so src/top.txt becomes dst/top.txt; the second keeps its target.
    QVERIFY(QFile::link(path("src/top.txt"), path("src/inside")));
    QVERIFY(QFile::link(path("dst/own.txt"), path("src/outside")));

    CopyDirectoryOperation op;
    op.setArguments({path("src/"), path("dst/")});
    QVERIFY2(op.performOperation(), qPrintable(op.errorString()));
    QCOMPARE(QFileInfo(path("dst/inside")).symLinkTarget(), path("dst/top.txt"));
    QCOMPARE(QFileInfo(path("dst/outside")).symLinkTarget(), path("dst/own.txt"));
    // Links are listed like files, which is how undo finds them.
    QVERIFY(op.value("files").toStringList().contains(path("dst/inside")));
    QVERIFY(op.undoOperation());
    // isSymLink() looks at the link itself, so a link left behind with a missing target would be
    // noticed too; exists() would follow it and report false.
    QVERIFY(!QFileInfo(path("dst/inside")).isSymLink());
    // Undo removes the link and must not touch the file it pointed to.
    QCOMPARE(TestSupport::fileContent(path("dst/own.txt")), QByteArray("own"));
}

void tst_CopyDirectoryOperation::rejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("one argument") << QStringList{"src"}
        << "Invalid arguments in CopyDirectory: 1 arguments given, 2 or 3 expected (<source> <target> "
           "[forceOverwrite]).";
    QTest::newRow("four arguments") << QStringList{"src", "dst", "forceOverwrite", "x"}
        << "Invalid arguments in CopyDirectory: 4 arguments given, 2 or 3 expected (<source> <target> "
           "[forceOverwrite]).";
    // The third argument is compared case-sensitively.
    QTest::newRow("letter case of the third") << QStringList{"src", "dst", "forceoverwrite"}
        << "Invalid argument in CopyDirectory: Third argument needs to be forceOverwrite, if specified";
    QTest::newRow("missing source") << QStringList{"nothing", "dst"}
        << "Invalid arguments in CopyDirectory: Directories are invalid: nothing dst";
    // The target exists but is a file, so a mere check for existence would not be enough.
    QTest::newRow("file as target") << QStringList{"src", "dst/own.txt"}
        << "Invalid arguments in CopyDirectory: Directories are invalid: src dst/own.txt";
}

void tst_CopyDirectoryOperation::rejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // The rows use relative names, which resolve against the current folder. From here "src" and
    // "dst" are real folders, so a row fails for its intended reason, and the messages stay free
    // of temporary paths.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const auto before = treeSnapshot(m_dir->path());
    CopyDirectoryOperation op;
    op.setArguments(arguments);
    QVERIFY(!op.performOperation());
    // All these cases share one error code; the message tells them apart.
    QCOMPARE(op.error(), int(UpdateOperation::InvalidArguments));
    QCOMPARE(op.errorString(), message);
    QCOMPARE(treeSnapshot(m_dir->path()), before);
}

void tst_CopyDirectoryOperation::refusesSpecialFiles()
{
    // Mode 0600 lets the owner read the pipe, so missing permissions cannot be the reason for the
    // refusal.
    QVERIFY(::mkfifo(QFile::encodeName(path("src/pipe")).constData(), 0600) == 0);
    // Limited to the target, which keeps the snapshot away from the pipe in src.
    const auto before = treeSnapshot(path("dst"));
    CopyDirectoryOperation op;
    op.setArguments({path("src/"), path("dst/")});
    QVERIFY(!op.performOperation()); // would block on the FIFO otherwise
    QVERIFY2(op.errorString().endsWith("It is not a regular file."), qPrintable(op.errorString()));
    // Files copied before the pipe was reached are taken back, so the target looks as it did at
    // the start.
    QVERIFY(op.undoOperation());
    QCOMPARE(treeSnapshot(path("dst")), before);
}

QTEST_GUILESS_MAIN(tst_CopyDirectoryOperation)
#include "tst_copydirectoryoperation.moc"

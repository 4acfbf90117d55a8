#include "binarycontent.h"
#include "binarycontentbuilder.h"
#include "extractarchiveoperation.h"
#include "fixturetools.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QDir>
#include <QDomDocument>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

// Lets the list of entries be a table column and be fetched again. The macro specialises a Qt
// template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<FixtureTools::RawEntry>)

using Vireo::ExtractArchiveOperation;
using WrenUpdater::UpdateOperation;

namespace {

// The key with a trailing slash is an empty folder. No file implies it, so it shows that folders
// are extracted and recorded for their own sake.
const QMap<QString, QByteArray> PayloadFiles = {
    { "readme.txt", "read me\n" },
    { "bin/tool", QByteArray(5000, 't') },
    { "share/doc/deep/notes.txt", "deep notes" },
    { "share/empty/", QByteArray() },
};

// Makes the parent folders first, because QFile::open does not. An existing file is emptied and
// overwritten. A failed mkpath is not reported by itself but shows up as a failed open, so callers
// should check the result.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// A plain function that QtConcurrent::run can call on a pool thread. It takes a bare pointer, so
// the operation has to outlive the run; callers see to that by waiting for result().
bool perform(UpdateOperation *operation)
{
    return operation->performOperation();
}

} // namespace

class tst_ExtractArchiveOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void invalidArguments_data();
    void invalidArguments();
    void missingArchive();
    void fillsFolderLikeSevenZip_data();
    void fillsFolderLikeSevenZip();
    void recordsFilesBeforeReturning();
    void runsInlineWhenPoolIsFull();
    void replacesExistingFileAndDeletesBackup();
    void keepsAnItemNamedLikeABackup();
    void archiveReopensRightAfter();
    void failedExtractionRestoresOriginals();
    void failedExtractionRestoresDanglingLink();
    void folderInTheWayOfAFileIsKept();
    void hostileArchiveIsRefused_data();
    void hostileArchiveIsRefused();
    void refusedLinkKeepsTheFileOfItsName();
    void undoWithoutFiles();
    void undoSkipsMissingAndKeepsNonEmptyFolders();
    void savedFormKeepsFiles();
    void tellsManyItemsWithoutASignalEach();
    void killedRunLeavesEveryFileWhole_data();
    void killedRunLeavesEveryFileWhole();
    void killedRunsOfOthersAreLeftAlone();

private:
    QString newTarget();

    // Root of all that the tests write. QTemporaryDir deletes it on destruction, so no test has to
    // clean up after itself.
    QTemporaryDir m_dir;
    QString m_archivePath;
    QByteArray m_archive;
    Vireo::BinaryContent m_content;
    // Only ever counts up, so no two tests or rows share a target folder. The killed-run test also
    // names its archives by it.
    int m_counter = 0;
};

void tst_ExtractArchiveOperation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_archive = FixtureTools::make7zArchive(m_dir.path(), PayloadFiles);
    QVERIFY(!m_archive.isEmpty());
    m_archivePath = m_dir.path() + QStringLiteral("/payload.7z");
    QVERIFY(writeFile(m_archivePath, m_archive));

    BinaryContentBuilder builder;
    builder.addComponent("comp", { { "payload.7z", m_archive } });
    const QString installer = m_dir.path() + QStringLiteral("/installer");
    // The 64 leading bytes stand where an installer has its program, so the content does not begin
    // at offset 0 and has to be found.
    QVERIFY(writeFile(installer, QByteArray(64, 'p') + builder.content()));
    m_content = Vireo::BinaryContent::readFromBinary(installer);
}

void tst_ExtractArchiveOperation::init()
{
    // Runs before every test and row. The pool is shared by the whole process, so the limit of 1
    // set by runsInlineWhenPoolIsFull would otherwise slow or block the tests after it, even when
    // that test fails half-way.
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
}

// Returns a folder that already exists and is empty. Tests that want the operation to create its
// target append a further path to it.
QString tst_ExtractArchiveOperation::newTarget()
{
    const QString target = m_dir.path() + QStringLiteral("/target%1").arg(++m_counter);
    QDir().mkpath(target);
    return target;
}

void tst_ExtractArchiveOperation::invalidArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("one") << QStringList{ "a.7z" };
    QTest::newRow("three") << QStringList{ "a.7z", "target", "more" };
}

void tst_ExtractArchiveOperation::invalidArguments()
{
    QFETCH(QStringList, arguments);
    const QString target = newTarget();
    ExtractArchiveOperation operation;
    operation.setArguments(arguments);
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::InvalidArguments));
    // The message carries the count that was given, so the row "three" expects "3 arguments
    // given".
    QCOMPARE(operation.errorString(), QStringLiteral("Invalid arguments in Extract: %1 arguments given, exactly 2 expected.")
        .arg(arguments.count()));
    QVERIFY(QDir(target).isEmpty());
}

void tst_ExtractArchiveOperation::missingArchive()
{
    ExtractArchiveOperation operation;
    const QString missing = m_dir.path() + QStringLiteral("/missing.7z");
    operation.setArguments({ missing, newTarget() });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
    // What follows the colon is the reason given for the failed open and may differ between
    // systems, so only the beginning is compared.
    QVERIFY2(operation.errorString().startsWith(QStringLiteral("Could not open %1 for reading: ").arg(missing)),
        qPrintable(operation.errorString()));
}

void tst_ExtractArchiveOperation::fillsFolderLikeSevenZip_data()
{
    QTest::addColumn<QString>("archive");
    QTest::newRow("installer://") << "installer://comp/payload.7z";
    QTest::newRow("file") << "file";
}

void tst_ExtractArchiveOperation::fillsFolderLikeSevenZip()
{
    QFETCH(QString, archive);
    // The row holds just a mark, which is swapped here for the real path of the archive on disk.
    if (archive == QLatin1String("file"))
        archive = m_archivePath;

    const QString expected = newTarget();
    // The 7zz tool extracts the same archive to give the reference, so the comparison below needs
    // no hand-written list of expected items.
    QVERIFY(FixtureTools::extractWith7zz(m_archivePath, expected));

    // Neither "new" nor "folder" exists yet, so the operation has to make both.
    const QString target = newTarget() + QStringLiteral("/new/folder");
    ExtractArchiveOperation operation;
    operation.setArguments({ archive, target });
    // The spies must be connected before the operation runs, since signals sent earlier would be
    // lost.
    QSignalSpy progress(&operation, &ExtractArchiveOperation::progressChanged);
    QSignalSpy output(&operation, &ExtractArchiveOperation::outputTextChanged);
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(TestSupport::treeSnapshot(target), TestSupport::treeSnapshot(expected));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().first().toDouble(), 1.0);

    // Newest first: every file stands before the folders that hold it.
    const QStringList files = operation.value(QStringLiteral("files")).toStringList();
    // The detail text follows the extraction without a signal per item.
    QVERIFY(!output.isEmpty());
    QVERIFY(output.size() <= files.size());
    for (const QList<QVariant> &told : qAsConst(output))
        QVERIFY2(files.contains(told.first().toString()), qPrintable(told.first().toString()));
    // indexOf gives -1 for a missing entry. With notes at 0 or above and deep beyond notes, both
    // are proved present as well as ordered. The order matters to undo, which can remove a folder
    // only once it is empty.
    const int notes = files.indexOf(QDir::toNativeSeparators(target + "/share/doc/deep/notes.txt"));
    const int deep = files.indexOf(QDir::toNativeSeparators(target + "/share/doc/deep"));
    QVERIFY(notes >= 0);
    QVERIFY(deep > notes);

    QVERIFY(operation.undoOperation());
    QVERIFY(QDir(target).isEmpty() || !QDir(target).exists());
}

void tst_ExtractArchiveOperation::recordsFilesBeforeReturning()
{
    // As the engine runs it: the operation belongs to this thread, perform
    // runs on a pool thread, and this thread processes no events meanwhile.
    const QString target = newTarget();
    ExtractArchiveOperation operation;
    operation.setArguments({ m_archivePath, target });
    // result() blocks this thread until perform is done. File names sent here as queued signals
    // would arrive only after the checks below, so the operation must have stored them itself by
    // the time it returns.
    QVERIFY(QtConcurrent::run(perform, &operation).result());
    const QStringList files = operation.value(QStringLiteral("files")).toStringList();
    QVERIFY(files.contains(QDir::toNativeSeparators(target + "/bin/tool")));
    QVERIFY(files.contains(QDir::toNativeSeparators(target + "/share/empty")));
    // Equal sizes mean one entry for each item on disk, folders included, with none missing and
    // none listed twice.
    QCOMPARE(files.size(), TestSupport::treeSnapshot(target).size());
}

void tst_ExtractArchiveOperation::runsInlineWhenPoolIsFull()
{
    // perform itself takes the only thread. An extraction that queued a second task and waited for
    // it would never start, and result() would hang, so the work has to be done on the calling
    // thread.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const QString target = newTarget();
    ExtractArchiveOperation operation;
    operation.setArguments({ m_archivePath, target });
    QVERIFY(QtConcurrent::run(perform, &operation).result());
    QCOMPARE(TestSupport::fileContent(target + "/share/doc/deep/notes.txt"), QByteArray("deep notes"));
}

void tst_ExtractArchiveOperation::replacesExistingFileAndDeletesBackup()
{
    const QString target = newTarget();
    QVERIFY(writeFile(target + "/readme.txt", "the user's own readme"));
    // The obvious backup name for readme.txt is already taken by a file that has nothing to do
    // with the operation. It must be neither overwritten by the backup nor deleted with it.
    QVERIFY(writeFile(target + "/readme.txt.tmpUpdate", "an unrelated file"));

    ExtractArchiveOperation operation;
    operation.setArguments({ m_archivePath, target });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(TestSupport::fileContent(target + "/readme.txt"), QByteArray("read me\n"));
    QCOMPARE(TestSupport::fileContent(target + "/readme.txt.tmpUpdate"), QByteArray("an unrelated file"));
    QVERIFY(!QFile::exists(target + "/readme.txt.tmpUpdate.0"));
}

void tst_ExtractArchiveOperation::keepsAnItemNamedLikeABackup()
{
    // The list fixes the order: x comes first and puts the user's x aside, then the archive brings
    // its own x.tmpUpdate. A backup kept under that name would be overwritten by the second item,
    // or the shipped file would be deleted as a backup at the end. An empty third field marks a
    // plain file, not a link.
    const QByteArray archive = FixtureTools::makeRaw7zArchive({ { QStringLiteral("x"), "new x\n", QString() },
        { QStringLiteral("x.tmpUpdate"), "shipped with x\n", QString() } });
    const QString archivePath = m_dir.path() + QStringLiteral("/backupnames.7z");
    QVERIFY(writeFile(archivePath, archive));
    const QString target = newTarget();
    QVERIFY(writeFile(target + "/x", "the user's x"));
    ExtractArchiveOperation operation;
    operation.setArguments({ archivePath, target });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(TestSupport::fileContent(target + "/x"), QByteArray("new x\n"));
    QCOMPARE(TestSupport::fileContent(target + "/x.tmpUpdate"), QByteArray("shipped with x\n"));
    // The backups and their folder are gone.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{ "x", "x.tmpUpdate" }));
}

void tst_ExtractArchiveOperation::archiveReopensRightAfter()
{
    // The archive is closed before perform returns, so it opens at once
    // again, whichever thread ran the extraction.
    for (int round = 0; round < 20; ++round) {
        ExtractArchiveOperation operation;
        operation.setArguments({ QStringLiteral("installer://comp/payload.7z"), newTarget() });
        QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
        QFile again(QStringLiteral("installer://comp/payload.7z"));
        QVERIFY2(again.open(QIODevice::ReadOnly), qPrintable(again.errorString()));
    }
}

void tst_ExtractArchiveOperation::failedExtractionRestoresOriginals()
{
    // The archive replaces readme.txt, then cannot make the folder "share"
    // because a file of that name is in the way.
    const QString target = newTarget();
    const QByteArray original = "the user's own readme, byte for byte\0\x01\xff";
    QVERIFY(writeFile(target + "/readme.txt", original));
    QVERIFY(writeFile(target + "/share", "in the way"));

    // The order of the entries is the point of the test: readme.txt has to be replaced before
    // "share" fails, or there would be nothing to restore.
    const QByteArray ordered = FixtureTools::makeRaw7zArchive({ { "readme.txt", "new readme", QString() },
        { "share/doc/notes.txt", "notes", QString() } });
    const QString archive = m_dir.path() + QStringLiteral("/ordered.7z");
    QVERIFY(writeFile(archive, ordered));

    ExtractArchiveOperation operation;
    operation.setArguments({ archive, target });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
    QVERIFY2(operation.errorString().startsWith(QStringLiteral("Error while extracting '%1': ").arg(archive)),
        qPrintable(operation.errorString()));
    QCOMPARE(TestSupport::fileContent(target + "/readme.txt"), original);

    // Undoing the failed step must not take the restored original away.
    QVERIFY(operation.undoOperation());
    QCOMPARE(TestSupport::fileContent(target + "/readme.txt"), original);
    QCOMPARE(TestSupport::fileContent(target + "/share"), QByteArray("in the way"));
    // Hidden items are listed too, so a backup folder left behind by the failed run would show up
    // here.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList({ "readme.txt", "share" }));
}

void tst_ExtractArchiveOperation::failedExtractionRestoresDanglingLink()
{
    // A link whose target is gone is still the user's: it is put aside and
    // comes back like any other file when the extraction fails.
    const QString target = newTarget();
    // QFile::exists follows links and answers false for this one. An operation that relied on it
    // alone would see a free name and lose the link.
    QVERIFY(QFile::link(QStringLiteral("gone/elsewhere"), target + "/readme.txt"));
    QVERIFY(writeFile(target + "/share", "in the way"));
    const QString archive = m_dir.path() + QStringLiteral("/overlink.7z");
    QVERIFY(writeFile(archive, FixtureTools::makeRaw7zArchive({ { "readme.txt", "new readme", QString() },
        { "share/doc/notes.txt", "notes", QString() } })));

    ExtractArchiveOperation operation;
    operation.setArguments({ archive, target });
    QVERIFY(!operation.performOperation());
    // symLinkTarget gives an absolute path, so the relative "gone/elsewhere" comes back with the
    // target folder in front.
    QCOMPARE(QFileInfo(target + "/readme.txt").symLinkTarget(), target + "/gone/elsewhere");
    QVERIFY(operation.undoOperation());
    QCOMPARE(QFileInfo(target + "/readme.txt").symLinkTarget(), target + "/gone/elsewhere");
    // QDir::System is needed because Qt counts a broken link as a system file and leaves it out of
    // the listing otherwise.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList({ "readme.txt", "share" }));
}

void tst_ExtractArchiveOperation::folderInTheWayOfAFileIsKept()
{
    // A folder is no file to put aside and delete: the user's folder and what
    // it holds stay, and the step fails.
    const QString target = newTarget();
    // writeFile makes the parents, so readme.txt becomes a folder here, just where the archive
    // wants to put a file of that name.
    QVERIFY(writeFile(target + "/readme.txt/mine.txt", "the user's file"));

    ExtractArchiveOperation operation;
    operation.setArguments({ m_archivePath, target });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
    QCOMPARE(TestSupport::fileContent(target + "/readme.txt/mine.txt"), QByteArray("the user's file"));
    QVERIFY(operation.undoOperation());
    QCOMPARE(TestSupport::fileContent(target + "/readme.txt/mine.txt"), QByteArray("the user's file"));
    QVERIFY(!QFileInfo::exists(target + "/readme.txt.tmpUpdate"));
}

void tst_ExtractArchiveOperation::hostileArchiveIsRefused_data()
{
    QTest::addColumn<QList<FixtureTools::RawEntry>>("entries");
    QTest::newRow("parent folder") << QList<FixtureTools::RawEntry>{ { "../outside.txt", "evil", QString() } };
    // The path begins with a harmless folder and leaves the target only when worked out:
    // a/../../outside.txt comes to ../outside.txt. Looking at the first part alone would miss it.
    QTest::newRow("deep parent folder")
        << QList<FixtureTools::RawEntry>{ { "a/../../outside.txt", "evil", QString() } };
    // OUTSIDE is a mark for a folder that is not known until the test runs; the test puts the
    // absolute path in its place.
    QTest::newRow("absolute") << QList<FixtureTools::RawEntry>{ { "OUTSIDE/outside.txt", "evil", QString() } };
    // The second path looks as if it stayed inside the target; only the link made just before it
    // leads out.
    QTest::newRow("through a link") << QList<FixtureTools::RawEntry>{ { "link", QByteArray(), "OUTSIDE" },
        { "link/outside.txt", "evil", QString() } };
    // Read as text, a/.. is the target itself. Followed on disk, a leads to the target, so its
    // ".." is the folder above, and b/outside.txt would land beside the target. Links must
    // therefore be judged by where they really lead.
    QTest::newRow("through a chain of links") << QList<FixtureTools::RawEntry>{ { "a", QByteArray(), "." },
        { "b", QByteArray(), "a/.." }, { "b/outside.txt", "evil", QString() } };
}

void tst_ExtractArchiveOperation::hostileArchiveIsRefused()
{
    QFETCH(QList<FixtureTools::RawEntry>, entries);
    // The box holds target and outside side by side, so a file that escapes lands in a place the
    // test can look at.
    const QString box = newTarget();
    const QString target = box + QStringLiteral("/target");
    QDir().mkpath(target);
    const QString outside = box + QStringLiteral("/outside");
    QDir().mkpath(outside);
    for (FixtureTools::RawEntry &entry : entries) {
        entry.path.replace(QLatin1String("OUTSIDE"), outside);
        entry.linkTarget.replace(QLatin1String("OUTSIDE"), outside);
    }
    const QString archive = box + QStringLiteral("/hostile.7z");
    QVERIFY(writeFile(archive, FixtureTools::makeRaw7zArchive(entries)));

    ExtractArchiveOperation operation;
    operation.setArguments({ archive, target });
    QVERIFY(!operation.performOperation());
    QCOMPARE(operation.error(), int(UpdateOperation::UserDefinedError));
    // Both places are needed: the absolute path and the single link would write into outside, the
    // parent paths and the chain of links into the box itself.
    QVERIFY(QDir(outside).isEmpty());
    QVERIFY(!QFile::exists(box + QStringLiteral("/outside.txt")));
}

void tst_ExtractArchiveOperation::refusedLinkKeepsTheFileOfItsName()
{
    const QString target = newTarget();
    QVERIFY(writeFile(target + "/keep.txt", "the user's own text"));
    const QString archive = m_dir.path() + QStringLiteral("/linkover.7z");
    // An entry with a link target and no data is a link. This one leads out of the target folder,
    // so it must be refused without costing the user the file that has its name.
    QVERIFY(writeFile(archive, FixtureTools::makeRaw7zArchive({ { "keep.txt", QByteArray(), "/etc/passwd" } })));
    ExtractArchiveOperation operation;
    operation.setArguments({ archive, target });
    QVERIFY(!operation.performOperation());
    // Checked before the content, since reading through a link would show the text of the file it
    // leads to.
    QVERIFY(!QFileInfo(target + "/keep.txt").isSymLink());
    QCOMPARE(TestSupport::fileContent(target + "/keep.txt"), QByteArray("the user's own text"));
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{ "keep.txt" });
}

void tst_ExtractArchiveOperation::undoWithoutFiles()
{
    ExtractArchiveOperation operation;
    QSignalSpy output(&operation, &ExtractArchiveOperation::outputTextChanged);
    // Never performed, the operation has no "files" value. Undo takes that as nothing to do: it
    // succeeds and tells nothing.
    QVERIFY(operation.undoOperation());
    QCOMPARE(output.count(), 0);
}

void tst_ExtractArchiveOperation::undoSkipsMissingAndKeepsNonEmptyFolders()
{
    const QString target = newTarget();
    ExtractArchiveOperation operation;
    operation.setArguments({ m_archivePath, target });
    QVERIFY(operation.performOperation());
    // The two changes a user may make after an installation: a listed file is gone, and a listed
    // folder holds something new. Undo passes over the missing tool and still removes the emptied
    // bin. It removes deep but leaves share/doc, and so share, because user-file.txt is in it.
    // Neither counts as a failure.
    QVERIFY(QFile::remove(target + "/bin/tool"));
    QVERIFY(writeFile(target + "/share/doc/user-file.txt", "mine"));

    QVERIFY(operation.undoOperation());
    QCOMPARE(TestSupport::fileContent(target + "/share/doc/user-file.txt"), QByteArray("mine"));
    QVERIFY(!QFile::exists(target + "/readme.txt"));
    QVERIFY(!QFile::exists(target + "/bin"));
    QVERIFY(!QFile::exists(target + "/share/doc/deep"));
}

void tst_ExtractArchiveOperation::savedFormKeepsFiles()
{
    const QString target = newTarget();
    ExtractArchiveOperation operation;
    operation.setArguments({ m_archivePath, target });
    QVERIFY(operation.performOperation());

    ExtractArchiveOperation restored;
    // The second operation gets no arguments by hand: all it knows comes from the saved form, as
    // when an uninstall runs in a later process.
    QVERIFY(restored.fromXml(operation.toXml()));
    QCOMPARE(restored.value(QStringLiteral("files")), operation.value(QStringLiteral("files")));
    QVERIFY(restored.undoOperation());
    QVERIFY(QDir(target).isEmpty());
}

void tst_ExtractArchiveOperation::tellsManyItemsWithoutASignalEach()
{
    // A cross-thread text per item costs more than the item: the files are
    // gathered, and the text and progress are told now and then.
    QMap<QString, QByteArray> many;
    // i % 20 spreads the files over d0 to d19, 100 in each; 1999 % 20 is 19, which gives
    // d19/f1999. With the 20 folders the operation has to list 2020 items.
    for (int i = 0; i < 2000; ++i)
        many.insert(QStringLiteral("d%1/f%2").arg(i % 20).arg(i), QByteArray::number(i));
    const QString work = newTarget();
    const QString archive = m_dir.path() + QStringLiteral("/many.7z");
    QVERIFY(writeFile(archive, FixtureTools::make7zArchive(work, many)));
    const QString target = newTarget();
    ExtractArchiveOperation operation;
    operation.setArguments({ archive, target });
    QSignalSpy output(&operation, &ExtractArchiveOperation::outputTextChanged);
    QSignalSpy progress(&operation, &ExtractArchiveOperation::progressChanged);
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    const QStringList files = operation.value(QStringLiteral("files")).toStringList();
    QCOMPARE(files.size(), 2020);
    QVERIFY(files.contains(QDir::toNativeSeparators(target + QStringLiteral("/d19/f1999"))));
    // Fewer than 200 signals for 2020 items means more than ten items to a signal on average,
    // while at least one must still come.
    QVERIFY2(output.size() >= 1 && output.size() < 200, qPrintable(QString::number(output.size())));
    QVERIFY2(progress.size() >= 1 && progress.size() < 200, qPrintable(QString::number(progress.size())));
    QCOMPARE(progress.last().first().toDouble(), 1.0);
}

void tst_ExtractArchiveOperation::killedRunLeavesEveryFileWhole_data()
{
    QTest::addColumn<QByteArray>("killAt");
    QTest::addColumn<bool>("undo");
    // Makes six rows: three moments of the kill, each followed by either a second run or an undo.
    // A value such as "3:backup" names the third file and the step at which the process dies.
    for (const char *step : { "data", "backup", "replaced" }) {
        QTest::newRow(QByteArray(step).append(", run again").constData()) << QByteArray("3:").append(step) << false;
        QTest::newRow(QByteArray(step).append(", uninstalled").constData()) << QByteArray("3:").append(step) << true;
    }
}

void tst_ExtractArchiveOperation::killedRunLeavesEveryFileWhole()
{
    // An update extracts over an installation and is killed part-way: every
    // name holds the old file or the new one, whole, and the next run of the
    // step, or the uninstall, takes what the killed run left.
    QFETCH(QByteArray, killAt);
    QFETCH(bool, undo);
    const int count = 8;
    // Old files have 200000 bytes and new ones 300000, each new one filled with a letter of its
    // own. A cut-off or mixed-up file thus equals neither version.
    const QByteArray oldData(200000, 'o');
    QMap<QString, QByteArray> payload;
    for (int i = 0; i < count; ++i)
        payload.insert(QStringLiteral("lib/f%1").arg(i), QByteArray(300000, char('a' + i)));
    // The counter is read before the two newTarget calls below, which move it on, so the next row
    // gets another archive name: after update40.7z comes update42.7z.
    const QString archive = m_dir.path() + QStringLiteral("/update%1.7z").arg(m_counter);
    QVERIFY(writeFile(archive, FixtureTools::make7zArchive(newTarget(), payload)));
    const QString target = newTarget();
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        QVERIFY(writeFile(target + QLatin1Char('/') + it.key(), oldData));

    QProcess keelson;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Tells the child process where to die. It is set only in the child's environment, so the
    // operations run later in this process are not affected.
    environment.insert(QStringLiteral("ORLO_TEST_KILL_EXTRACTION"), QString::fromLatin1(killAt));
    keelson.setProcessEnvironment(environment);
    keelson.start(QStringLiteral(KEELSON_PATH), { QStringLiteral("--runoperation"), QStringLiteral("Extract"),
        archive, target });
    QVERIFY(keelson.waitForFinished(30000));
    // Proves that the process was really killed. A normal end, even with an error code, would mean
    // the kill never happened and the checks below would show nothing.
    QCOMPARE(keelson.exitStatus(), QProcess::CrashExit);

    int replaced = 0;
    for (auto it = payload.cbegin(); it != payload.cend(); ++it) {
        const QByteArray now = TestSupport::fileContent(target + QLatin1Char('/') + it.key());
        QVERIFY2(now == oldData || now == it.value(), qPrintable(it.key() + QStringLiteral(": %1 bytes").arg(now.size())));
        replaced += now == it.value() ? 1 : 0;
    }
    // Killed at "data" or "backup", the third file is not yet swapped and two are new; killed at
    // "replaced", the third is in place as well.
    QCOMPARE(replaced, killAt.endsWith("replaced") ? 3 : 2);
    const QStringList leftovers = QDir(target).entryList({ QStringLiteral(".tmpUpdate-*") },
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    // The leftover must be there now, or its absence at the end would not show that the next run
    // cleared it.
    QCOMPARE(leftovers.size(), 1);

    // A fresh operation with the same arguments: it knows nothing of the killed run except what
    // lies in the target folder.
    ExtractArchiveOperation operation;
    operation.setArguments({ archive, target });
    if (undo) {
        // No "files" value ever came back from the killed process. Undo therefore deletes none of
        // the eight files, new or old, but still clears the leftover folder.
        QVERIFY(operation.undoOperation());
        // The user's files are the undo's to take only when "files" lists them.
        QCOMPARE(TestSupport::fileContent(target + QStringLiteral("/lib/f7")), oldData);
    } else {
        QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
        for (auto it = payload.cbegin(); it != payload.cend(); ++it)
            QCOMPARE(TestSupport::fileContent(target + QLatin1Char('/') + it.key()), it.value());
    }
    // Nothing else is left: no folder of backups, no partial file.
    QDirIterator all(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    QStringList names;
    while (all.hasNext())
        names << QDir(target).relativeFilePath(all.next());
    // QDirIterator promises no order, so the names are sorted. The expected list needs no sorting:
    // "lib" comes before "lib/f0", and QMap hands out its keys in ascending order.
    names.sort();
    QStringList expected{ QStringLiteral("lib") };
    for (auto it = payload.cbegin(); it != payload.cend(); ++it)
        expected << it.key();
    QCOMPARE(names, expected);
}

void tst_ExtractArchiveOperation::killedRunsOfOthersAreLeftAlone()
{
    // A folder of backups whose owner still runs is that run's own; one of
    // some other kind of name is not ours at all.
    const QString target = newTarget();
    // The name carries a process id and eight letters. The id is that of this test, so its owner
    // is certainly running while the operation looks at the folder.
    const QString running = target + QStringLiteral("/.tmpUpdate-%1-abcdefgh").arg(QCoreApplication::applicationPid());
    // Shares the beginning of the name but has no process id, so the beginning alone must not be
    // enough to delete a folder.
    const QString foreign = target + QStringLiteral("/.tmpUpdate-notes");
    QVERIFY(writeFile(running + QStringLiteral("/lib/kept"), "a backup in use"));
    QVERIFY(writeFile(foreign + QStringLiteral("/mine"), "the user's"));
    ExtractArchiveOperation operation;
    operation.setArguments({ m_archivePath, target });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    // Undo is run as well, because it too clears what killed runs left and must spare the same two
    // folders.
    QVERIFY(operation.undoOperation());
    QCOMPARE(TestSupport::fileContent(running + QStringLiteral("/lib/kept")), QByteArray("a backup in use"));
    QCOMPARE(TestSupport::fileContent(foreign + QStringLiteral("/mine")), QByteArray("the user's"));
}

QTEST_GUILESS_MAIN(tst_ExtractArchiveOperation)

#include "tst_extractarchiveoperation.moc"

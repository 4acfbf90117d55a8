/*
 * Runs single operations through the command line of keelson and checks the exit code, the printed
 * text and the files left on disk. The tests put their files into m_dir under names of their own,
 * call run() and then compare what is there with what the operation should have made or left
 * alone. Archives come from FixtureTools, with 7zz as the reference for extraction, and
 * FixtureInstaller supplies the content for a program that carries binary data. initTestCase has
 * to come first, since it sets the home that each run uses.
 */
#include "binaryformat.h"
#include "fixtureinstaller.h"
#include "fixturetools.h"
#include "isolatedhome.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QtTest>

// Lets Qt Test keep this list type in a table column and fetch it again. The macro has to stand at
// global scope, outside any namespace.
Q_DECLARE_METATYPE(QList<FixtureTools::RawEntry>)

static QString keelson()
{
    return QStringLiteral(KEELSON_PATH);
}

// "--runoperation", "--undooperation" and the dump, run as keelson runs them.
class tst_OperationRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // The slots run in this order, but each test makes the files it needs, so none relies on an
    // earlier one.
    void performAndUndoCopy();
    void undoOfAppendFileWithoutARecordKeepsTheFile();
    void performOfAppendFileLeavesNoBackup();
    void performLeavesNoBackupOfAReplacedFile_data();
    void performLeavesNoBackupOfAReplacedFile();
    void extractAsSevenZipDoes();
    void extractRefusesHostileArchive_data();
    void extractRefusesHostileArchive();
    void failedStep();
    void refusedArguments_data();
    void refusedArguments();
    void withoutBinaryContent();
    void withBinaryContent();
    void dumpReachesTheRunner();

private:
    // The folder is shared by all tests, so a new test needs file names that no other test uses.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    // Takes the program as an argument for withBinaryContent(), which starts an installer it has
    // just written. The other tests use the overload below, which starts keelson.
    IsolatedHome::Result run(const QString &program, const QStringList &arguments) const
    {
        return IsolatedHome::run(program, arguments, m_home);
    }
    IsolatedHome::Result run(const QStringList &arguments) const { return run(keelson(), arguments); }

    // Empty until initTestCase() sets it, so run() must not be called before that.
    QString m_home;
};

namespace {

// The line of equals signs is printed after a failed operation too, as failedStep() shows. Only
// the second line stands for success, so tests compare the end of the output with both.
const QByteArray scSuccess = "========================================\nOperation was successfully performed.\n";

// Replaces the content of an existing file, because WriteOnly truncates it. The folder must
// already exist, and a write that takes fewer bytes than given counts as failure.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

void tst_OperationRunner::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = path(QStringLiteral("home"));
    QVERIFY(IsolatedHome::create(m_home));
}

void tst_OperationRunner::performAndUndoCopy()
{
    const QString source = path(QStringLiteral("source.txt"));
    const QString target = path(QStringLiteral("copied.txt"));
    QVERIFY(writeFile(source, "payload"));

    IsolatedHome::Result result = run({QStringLiteral("--runoperation"), QStringLiteral("Copy"), source,
                                                    target});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.standardOutput.endsWith(scSuccess), result.standardOutput.constData());
    QCOMPARE(TestSupport::fileContent(target), QByteArray("payload"));

    // A new process that knows nothing of the first run: all it has to go by are the same two
    // paths. It must remove the target and leave the source alone.
    result = run({QStringLiteral("--undooperation"), QStringLiteral("Copy"), source, target});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.standardOutput.endsWith(scSuccess), result.standardOutput.constData());
    QVERIFY(!QFile::exists(target));
    QVERIFY(QFile::exists(source));
}

void tst_OperationRunner::undoOfAppendFileWithoutARecordKeepsTheFile()
{
    // Nothing tells what the file held before: the undo refuses, the file stays.
    const QString file = path(QStringLiteral("appended.txt"));
    QVERIFY(writeFile(file, "the user's data"));
    // No AppendFile was performed before this undo, and the text to remove is not at the end of
    // the file either.
    const IsolatedHome::Result result = run({QStringLiteral("--undooperation"), QStringLiteral("AppendFile"), file,
                                             QStringLiteral("text")});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.standardError.contains("no record"), result.standardError.constData());
    QCOMPARE(TestSupport::fileContent(file), QByteArray("the user's data"));
}

void tst_OperationRunner::performOfAppendFileLeavesNoBackup()
{
    const QString file = path(QStringLiteral("runner-appended.txt"));
    QVERIFY(writeFile(file, "head"));
    const IsolatedHome::Result result = run({QStringLiteral("--runoperation"), QStringLiteral("AppendFile"), file,
                                             QStringLiteral("tail")});
    // Success matters here, because a run that failed early would leave no backup either and prove
    // nothing.
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(TestSupport::fileContent(file), QByteArray("headtail"));
    // The backup taken first is no litter beside the file afterwards.
    const QStringList names = QDir(QFileInfo(file).path()).entryList({ QStringLiteral("runner-appended.txt*") },
                                                                     QDir::Files | QDir::Hidden);
    // The filter leaves out the files of other tests in the shared folder, and its star catches a
    // backup that adds something to the file's name.
    QCOMPARE(names, QStringList{ "runner-appended.txt" });
}

void tst_OperationRunner::performLeavesNoBackupOfAReplacedFile_data()
{
    QTest::addColumn<QString>("operation");
    // Decides the order of the arguments. When empty, the operation gets the file and then
    // "Name=New"; otherwise this names a source file that is moved onto the existing file.
    QTest::addColumn<QString>("firstArgument");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("CreateDesktopEntry") << "CreateDesktopEntry" << "" << QByteArray("[Desktop Entry]\nName=New\n");
    QTest::newRow("SimpleMoveFile") << "SimpleMoveFile" << "moved-source" << QByteArray("moved");
}

// Nothing undoes a run of the runner later: what it moved aside is litter.
void tst_OperationRunner::performLeavesNoBackupOfAReplacedFile()
{
    QFETCH(QString, operation);
    QFETCH(QString, firstArgument);
    QFETCH(QByteArray, expected);
    // Each operation gets a folder of its own, so that the whole folder can be listed at the end.
    const QString folder = path(operation);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QLatin1String("/replaced.desktop");
    QVERIFY(writeFile(file, "[Desktop Entry]\nName=Old\n"));
    QStringList arguments { QStringLiteral("--runoperation"), operation };
    if (firstArgument.isEmpty()) {
        arguments << file << QStringLiteral("Name=New");
    } else {
        QVERIFY(writeFile(folder + QLatin1Char('/') + firstArgument, "moved"));
        arguments << folder + QLatin1Char('/') + firstArgument << file;
    }
    const IsolatedHome::Result result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(TestSupport::fileContent(file), expected);
    // Without a name filter a backup under any name is found. For SimpleMoveFile this also proves
    // that moved-source is gone from its old place.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{ "replaced.desktop" });
}

void tst_OperationRunner::extractAsSevenZipDoes()
{
    const QString source = path(QStringLiteral("tree"));
    // Covers nested folders, a script, a file of 5000 equal bytes and an entry ending in a slash
    // that has no content.
    QVERIFY(FixtureTools::writeTree(source, {{"bin/app", "#!/bin/sh\necho app\n"},
                                             {"share/doc/readme.txt", QByteArray(5000, 'r')},
                                             {"share/empty/", QByteArray()},
                                             {"top.txt", "top"}}));
    // Set before the archive is made, so that the packed script already has these permissions: all
    // for the owner, read and execute for the group.
    QVERIFY(QFile::setPermissions(source + QLatin1String("/bin/app"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup));
    const QString archive = path(QStringLiteral("tree.7z"));
    QVERIFY(writeFile(archive, FixtureTools::make7zArchive(source)));

    const QString bySevenZip = path(QStringLiteral("by-7zz"));
    // The same archive is unpacked by 7zz first, so the expected tree comes from another program
    // and not from a list kept here.
    QVERIFY(FixtureTools::extractWith7zz(archive, bySevenZip));
    const QString byKeelson = path(QStringLiteral("by-keelson"));
    const IsolatedHome::Result result =
        run({QStringLiteral("--runoperation"), QStringLiteral("Extract"), archive, byKeelson});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.standardOutput.endsWith(scSuccess), result.standardOutput.constData());
    // Each extracted path is shown as it comes, before the line of equals signs.
    QVERIFY(result.standardOutput.indexOf(QDir::toNativeSeparators(byKeelson + QLatin1String("/top.txt")).toUtf8())
            >= 0);

    const QMap<QString, QString> expected = TestSupport::treeSnapshot(bySevenZip);
    // Two empty snapshots would be equal as well. The source tree has seven entries, four folders
    // and three files, so a lower bound of six rules out a comparison of nothing.
    QVERIFY(expected.size() >= 6);
    QCOMPARE(TestSupport::treeSnapshot(byKeelson), expected);
}

void tst_OperationRunner::extractRefusesHostileArchive_data()
{
    // Each entry has a name, its data and a link target, which is empty for a plain file.
    QTest::addColumn<QList<FixtureTools::RawEntry>>("entries");

    // The first entry is harmless, so the bad name is met only after a good one. Seen from
    // a/b/target, "../escaped.txt" would land in a/b.
    QTest::newRow("dot dot") << QList<FixtureTools::RawEntry>{{"inside.txt", "in", {}},
                                                              {"../escaped.txt", "out", {}}};
    QTest::newRow("absolute") << QList<FixtureTools::RawEntry>{{path(QStringLiteral("escaped.txt")), "out", {}}};
    // The link "up" leads two levels above the target, to the folder a. The second entry has no
    // ".." in its own name and would leave the target only through that link.
    QTest::newRow("link out") << QList<FixtureTools::RawEntry>{{"up", {}, "../.."},
                                                               {"up/escaped.txt", "out", {}}};
}

void tst_OperationRunner::extractRefusesHostileArchive()
{
    QFETCH(QList<FixtureTools::RawEntry>, entries);
    // Counts the rows, which gives the folders hostile1, hostile2 and so on. A file that escaped
    // in one row is then not found inside the folder of another.
    static int round = 0;
    const QString work = path(QStringLiteral("hostile%1").arg(++round));
    const QString archive = work + QLatin1String("/hostile.7z");
    // Lies three levels below the work folder, so a file that climbs one, two or three levels
    // still lands in a place that is checked below.
    const QString target = work + QLatin1String("/a/b/target");
    QVERIFY(QDir().mkpath(target));
    QVERIFY(writeFile(archive, FixtureTools::makeRaw7zArchive(entries)));

    const IsolatedHome::Result result = run({QStringLiteral("--runoperation"), QStringLiteral("Extract"), archive,
                                             target});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.standardError.contains("There was a problem while performing the operation: Error while "
                                           "extracting"),
             result.standardError.constData());
    // The place named by the absolute row, and also four levels above the target.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("escaped.txt"))));
    QVERIFY(!QFileInfo::exists(work + QLatin1String("/a/b/escaped.txt")));
    QVERIFY(!QFileInfo::exists(work + QLatin1String("/a/escaped.txt")));
    QVERIFY(!QFileInfo::exists(work + QLatin1String("/escaped.txt")));
}

void tst_OperationRunner::failedStep()
{
    const IsolatedHome::Result result =
        run({QStringLiteral("--runoperation"), QStringLiteral("Copy"), path(QStringLiteral("missing")),
                        path(QStringLiteral("nowhere"))});
    QCOMPARE(result.exitCode, 1);
    // The whole output is compared: the line of equals signs appears, but no success message
    // follows it.
    QCOMPARE(result.standardOutput, QByteArray("========================================\n"));
    QVERIFY2(result.standardError.contains("There was a problem while performing the operation: "),
             result.standardError.constData());
}

void tst_OperationRunner::refusedArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("unknown operation") << QStringList{"--runoperation", "NoSuchOperation", "a"}
                                       << QByteArray("Can not find the operation: NoSuchOperation\n");
    // Without a name the runner looks for an operation with an empty name, so the message ends
    // right after the colon and the space.
    QTest::newRow("missing name") << QStringList{"--runoperation"} << QByteArray("Can not find the operation: \n");
    QTest::newRow("missing name to undo") << QStringList{"--undooperation"}
                                          << QByteArray("Can not find the operation: \n");
    // Naming both modes is refused even though the arguments for Copy are complete. This message
    // is compared without a line break at its end, unlike the others.
    QTest::newRow("both modes") << QStringList{"--runoperation", "Copy", "a", "b", "--undooperation"}
                                << QByteArray("wrong arguments are used, cannot run this operation");
}

void tst_OperationRunner::refusedArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);

    const IsolatedHome::Result result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.standardError.endsWith(message), result.standardError.constData());
    // Even the line of equals signs is missing, which sets a refused command line apart from an
    // operation that ran and failed.
    QVERIFY(!result.standardOutput.contains("===="));
}

void tst_OperationRunner::withoutBinaryContent()
{
    const QString folder = path(QStringLiteral("made-without-core"));
    const IsolatedHome::Result result =
        run({QStringLiteral("--verbose"), QStringLiteral("--runoperation"), QStringLiteral("Mkdir"),
                        folder});
    // Missing binary content is only a warning for the runner: Mkdir does not need it and must
    // still succeed.
    QCOMPARE(result.exitCode, 0);
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY2(result.standardError.contains("No marker found"), result.standardError.constData());
    // The two streams are joined so that the test does not depend on which of them carries the
    // warning.
    const QByteArray output = result.standardOutput + result.standardError;
    QVERIFY2(output.contains("Could not init the package manager core - without this not all operations are "
                             "working as expected."),
             output.constData());
}

void tst_OperationRunner::withBinaryContent()
{
    const QString installer = path(QStringLiteral("fixtureinstaller"));
    // Writes a new executable from keelson and the fixture content, so the run below finds a
    // marker where plain keelson reports none.
    QVERIFY(FixtureInstaller::content(m_dir.path(), Vireo::MagicInstallerMarker)
                .writeExecutable(keelson(), installer));

    const QString folder = path(QStringLiteral("made-with-core"));
    const IsolatedHome::Result result =
        run(installer, {QStringLiteral("-v"), QStringLiteral("--runoperation"), QStringLiteral("Mkdir"),
                                   folder});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(QFileInfo(folder).isDir());
    // The same operation as in withoutBinaryContent(), again with verbose output. That test proves
    // that the warning would be visible, so its absence here means something.
    QVERIFY2(!(result.standardOutput + result.standardError).contains("Could not init the package manager core"),
             result.standardOutput.constData());
    QVERIFY2(!result.standardError.contains("No marker found"), result.standardError.constData());
}

void tst_OperationRunner::dumpReachesTheRunner()
{
    // Only -o is given, so keelson takes itself as the input.
    const IsolatedHome::Result result = run({QStringLiteral("--dump-binary-data"), QStringLiteral("-o"),
                                                          path(QStringLiteral("dumped"))});
    QCOMPARE(result.exitCode, 1);
    // keelson carries no metadata: the operation says so and makes nothing.
    QVERIFY2(result.standardError.endsWith("There was a problem while performing the operation: Could not open "
                                           "file: :/metadata/Updates.xml\n"),
             result.standardError.constData());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dumped"))));
}

// Builds a main function with a QCoreApplication. The generated file included below holds the
// meta-object code, which is needed because the class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_OperationRunner)

#include "tst_operationrunner.moc"

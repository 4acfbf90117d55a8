/*
 * Tests how the Lib7z facade recognises, extracts, lists and creates archives, and which error
 * texts it gives. initTestCase() builds one source tree in a temporary folder and packs it with
 * 7zz, bsdtar and xz, so those tools have to be installed; the later tests read these shared
 * archives or build small ones of their own in memory. A typical test extracts into a numbered
 * folder of its own and compares treeSnapshot() of the result with that of the source. Failures
 * arrive as SevenZipException, and the tests check both its text and what is left on disk
 * afterwards. The source tree and the shared archives must stay unchanged once they are made,
 * since later tests compare against them.
 */
#include "filesizelimit.h"
#include "fixturetools.h"
#include "lib7z_facade.h"
#include "testfilecontent.h"
#include "toolprogram.h"
#include "treesnapshot.h"

#include <QBuffer>
#include <QtConcurrent>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Lib7z;
using TestSupport::runTool;
using TestSupport::treeSnapshot;

namespace {

// Makes the folders on the way first, so callers can name a file in a tree that does not exist
// yet. QVERIFY returns from this helper only: after a failure the test counts as failed, but the
// caller goes on with its next line.
void writeFile(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(TestSupport::writeFileContent(path, content));
}

// Writes down everything the facade tells, in order.
class RecordingCallback : public ExtractCallback
{
public:
    bool prepareForFile(const QString &path) override
    {
        // Noted before the answer is given, so a vetoed file still shows up as the last event.
        events << QStringLiteral("prepare ") + path;
        return !vetoFiles;
    }
    void setCurrentFile(const QString &path) override { events << QStringLiteral("current ") + path; }
    // Progress is kept out of events, because the number of calls is not something a test could
    // list in advance.
    qint32 setCompleted(quint64 completed, quint64 total) override
    {
        lastCompleted = completed;
        lastTotal = total;
        ++progressCalls;
        return answer;
    }

    // One string for each call, "prepare <path>" or "current <path>", in the order the calls came.
    QStringList events;
    bool vetoFiles = false;
    // What each progress call returns. Anything but ResultOk is expected to stop the extraction.
    qint32 answer = ResultOk;
    quint64 lastCompleted = 0;
    quint64 lastTotal = 0;
    int progressCalls = 0;
};

// Keeps replaced files in a folder of backups and remembers each.
class BackupCallback : public ExtractCallback
{
public:
    // A relative name. The tests find the folder below the target, so docs/a.txt is backed up as
    // <target>/.backups/docs/a.txt.
    QString backupFolderName() override { return QStringLiteral(".backups"); }
    void fileReplaced(const QString &path, const QString &backup) override { replaced << path << backup; }

    // A flat list of pairs: the replaced path, then its backup. One replaced file gives two
    // entries.
    QStringList replaced;
};

// Gives the inode of the name itself, as lstat does not follow a link. Returns 0 when the path
// can't be read, so comparing two results proves something only if the file is known to exist.
ino_t inodeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// Qt Test calls initTestCase() first and skips the other tests if it fails, so they may take its
// archives for granted. A slot ending in _data supplies the rows for the slot of the same name,
// which then runs once for each row.
class tst_Lib7zFacade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void recognises_data();
    void recognises();

    void extractsEveryMethod_data();
    void extractsEveryMethod();
    void extractsTheSameDeviceTwice();
    void extractsAnXzStreamAsOneFile();
    void refusesDamagedArchives_data();
    void refusesDamagedArchives();
    void damagedItemKeepsTheFileItWouldReplace();
    void refusedItemKeepsTheFileAtItsPlace_data();
    void refusedItemKeepsTheFileAtItsPlace();
    void refusesHostileArchives_data();
    void refusesHostileArchives();
    void refusesLinkChainsThatLeadOut_data();
    void refusesLinkChainsThatLeadOut();
    void keepsLinksThatStayInside();
    void readsUtf8NamesUnderTheCLocale();
    void keepsTimesAsSevenZipDoes();
    void namesAbsoluteOnlyElsewhere_data();
    void namesAbsoluteOnlyElsewhere();
    void reportsTheRealCauseOfAFailedFile_data();
    void reportsTheRealCauseOfAFailedFile();
    void extractsALinkChainOverItself();
    void replacedFilesAreKeptAsHardLinks();
    void replacedFilesOnAnotherFileSystemAreCopied();

    void tellsTheCallbackInOrder_data();
    void tellsTheCallbackInOrder();
    void vetoStopsBeforeTheFile();
    void nonZeroProgressAnswerStops();
    void failsWhenAFolderOnTheWayIsAFile();
    void failureTextsStayWithTheirCall();

    void createsWhatSevenZipReads();
    void createsAnEmptyArchive();
    void createFailsForMissingPath();

    void errorTexts_data();
    void errorTexts();

private:
    // Only builds the path. It serves for archives about to be written as well as for those that
    // exist.
    QString archive(const QString &name) const { return m_dir.filePath(QStringLiteral("archives/") + name); }
    QString freshTarget();
    // The inputs are relative to m_source, which is the tool's working folder. The default "."
    // packs the whole tree, without a leading folder name in the stored paths.
    void make7z(const QString &name, const QStringList &methodArguments, const QStringList &inputs = { QStringLiteral(".") });

    // Holds the sources, archives and targets, and deletes them when the test object goes.
    QTemporaryDir m_dir;
    // The tree that the shared archives were packed from, and the expected result of extracting
    // them.
    QString m_source;
    // Number of targets handed out so far, which keeps their paths distinct.
    int m_targets = 0;
};

// Gives a new path at each call but does not create the folder; a test that needs it beforehand
// calls mkpath itself. The first call gives targets/1/out. The extra level gives each target a
// parent of its own, so an item that escapes by one ".." lands in targets/1 and can't be mistaken
// for the leftover of another test.
QString tst_Lib7zFacade::freshTarget()
{
    return m_dir.filePath(QStringLiteral("targets/%1/out").arg(++m_targets));
}

void tst_Lib7zFacade::make7z(const QString &name, const QStringList &methodArguments, const QStringList &inputs)
{
    // -snl stores symbolic links as links. Without it the link's file would be packed in its place
    // and the extracted tree would differ from the source. -bd only turns off the progress
    // display.
    QVERIFY(runTool(QStringLiteral("7zz"), QStringList{ QStringLiteral("a"), QStringLiteral("-bd"),
        QStringLiteral("-snl"), archive(name) } + methodArguments + inputs, m_source));
}

void tst_Lib7zFacade::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_source = m_dir.filePath(QStringLiteral("source"));
    // The text opens with "Every payload", the words searched for below to find the stored data
    // inside copy.7z.
    QByteArray text;
    for (int i = 0; i < 64; ++i)
        text += "Every payload is a 7z archive, line " + QByteArray::number(i) + '\n';
    writeFile(m_source + QStringLiteral("/docs/a.txt"), text);
    writeFile(m_source + QStringLiteral("/run.sh"), "#!/bin/sh\necho installed\n");
    // Qt's permissions have one hex digit each for owner, user, group and others, so 0x7755 is
    // mode 0755. The execute bits give the snapshots a mode to compare that a plain new file would
    // not have.
    QVERIFY(QFile::setPermissions(m_source + QStringLiteral("/run.sh"), QFileDevice::Permissions(0x7755)));
    // The link text is relative, so the link works at any place the tree is unpacked to.
    QVERIFY(QFile::link(QStringLiteral("docs/a.txt"), m_source + QStringLiteral("/link")));
    // A folder without files appears in an archive only as an item of its own, so it shows whether
    // such items are extracted.
    QVERIFY(QDir().mkpath(m_source + QStringLiteral("/empty")));
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("archives"))));

    // The archives from here to copy.7z hold the same whole tree and differ in the coders only,
    // which is why one snapshot of m_source serves as the expected result for them.
    make7z(QStringLiteral("lzma.7z"), { QStringLiteral("-m0=LZMA") });
    make7z(QStringLiteral("lzma2.7z"), { QStringLiteral("-m0=LZMA2") });
    make7z(QStringLiteral("ppmd.7z"), { QStringLiteral("-m0=PPMd") });
    make7z(QStringLiteral("bzip2.7z"), { QStringLiteral("-m0=BZip2") });
    make7z(QStringLiteral("deflate.7z"), { QStringLiteral("-m0=Deflate") });
    make7z(QStringLiteral("bcj.7z"), { QStringLiteral("-m0=BCJ"), QStringLiteral("-m1=LZMA2") });
    // BCJ2 splits its input into several streams. The -mb options connect its main output to coder
    // 1 and its outputs 1 and 2 to coders 2 and 3, so this archive makes the reader join several
    // streams, not follow a simple chain of coders.
    make7z(QStringLiteral("bcj2.7z"), { QStringLiteral("-m0=BCJ2"), QStringLiteral("-m1=LZMA"), QStringLiteral("-m2=LZMA"),
        QStringLiteral("-m3=LZMA"), QStringLiteral("-mb0:1"), QStringLiteral("-mb0s1:2"), QStringLiteral("-mb0s2:3") });
    make7z(QStringLiteral("delta.7z"), { QStringLiteral("-m0=Delta:4"), QStringLiteral("-m1=LZMA2") });
    make7z(QStringLiteral("copy.7z"), { QStringLiteral("-m0=Copy") });
    // Holds docs/a.txt but no item for docs itself, so the extraction has to make that folder on
    // the way. The next archive has the folder as an item too.
    make7z(QStringLiteral("fileonly.7z"), { QStringLiteral("-m0=LZMA2") }, { QStringLiteral("docs/a.txt") });
    make7z(QStringLiteral("folderandfile.7z"), { QStringLiteral("-m0=LZMA2") }, { QStringLiteral("docs") });

    // A flipped byte in stored data: the data reads, only the CRC tells.
    QFile copy(archive(QStringLiteral("copy.7z")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QByteArray bytes = copy.readAll();
    const int at = bytes.indexOf("Every payload");
    // Rules out -1 for text that was not found. 0 is impossible in a proper archive, because the
    // 7z signature comes first.
    QVERIFY(at > 0);
    bytes[at] = 'e';
    writeFile(archive(QStringLiteral("badcrc.7z")), bytes);
    // A 7z file keeps the list of its items at the end, so the first half has a proper signature
    // but can't be opened. The byte changed above plays no part in that.
    writeFile(archive(QStringLiteral("truncated.7z")), bytes.left(bytes.size() / 2));
    writeFile(archive(QStringLiteral("text.txt")), text);
    writeFile(archive(QStringLiteral("empty.bin")), QByteArray());

    // Hostile archives, made by bsdtar, which stores any path it is given.
    const QString payload = m_dir.filePath(QStringLiteral("payload.txt"));
    writeFile(payload, "evil\n");
    // bsdtar reads these mtree lists as descriptions of entries, so no such files have to exist on
    // disk. This item aims one folder above the target.
    writeFile(m_dir.filePath(QStringLiteral("dotdot.mtree")), "#mtree\n../escaped.txt type=file contents=" + payload.toUtf8() + '\n');
    // The order matters: the link comes first, so that the second item would be written through it
    // into the folder "outside".
    writeFile(m_dir.filePath(QStringLiteral("link.mtree")), "#mtree\nescape type=link link=" + m_dir.filePath(QStringLiteral("outside")).toUtf8()
        + "\nescape/file.txt type=file contents=" + payload.toUtf8() + '\n');
    writeFile(m_dir.filePath(QStringLiteral("relativelink.mtree")), "#mtree\nup type=link link=../..\nup/file.txt type=file contents="
        + payload.toUtf8() + '\n');
    // The harmless counterpart: the link leads to a file of the same archive, and
    // keepsLinksThatStayInside() expects it to be extracted.
    writeFile(m_dir.filePath(QStringLiteral("innerlink.mtree")), "#mtree\nreal/file.txt type=file contents=" + payload.toUtf8()
        + "\nalias type=link link=real/file.txt\n");
    // The folder must exist. Otherwise a write through the link would fail by itself, and the test
    // could not tell that from a refusal.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("outside"))));
    for (const char *name : { "dotdot", "link", "relativelink", "innerlink" }) {
        // "@" makes bsdtar take its entries from the mtree list. -P keeps it from altering or
        // turning down absolute paths and paths with "..".
        QVERIFY(runTool(QStringLiteral("bsdtar"), { QStringLiteral("-cf"), archive(QLatin1String(name) + QLatin1String(".7z")),
            QStringLiteral("--format"), QStringLiteral("7zip"), QStringLiteral("-P"), QLatin1Char('@') + m_dir.filePath(QLatin1String(name) + QLatin1String(".mtree")) },
            m_dir.path()));
    }
    // An ordinary file packed under another name: -s replaces the whole stored name by the
    // absolute path. Commas separate the parts of the expression because the path is full of
    // slashes.
    QVERIFY(runTool(QStringLiteral("bsdtar"), { QStringLiteral("-cf"), archive(QStringLiteral("absolute.7z")), QStringLiteral("--format"),
        QStringLiteral("7zip"), QStringLiteral("-P"), QStringLiteral("-s"), QStringLiteral(",.*,") + m_dir.filePath(QStringLiteral("absolute.txt")) + QLatin1Char(','),
        QStringLiteral("payload.txt") }, m_dir.path()));
    // -k keeps text.txt beside the new text.txt.xz. The tests still need it, as the expected
    // content and as a file that is no archive.
    QVERIFY(runTool(QStringLiteral("xz"), { QStringLiteral("-k"), QStringLiteral("text.txt") }, m_dir.filePath(QStringLiteral("archives"))));
}

void tst_Lib7zFacade::recognises_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("supported");
    QTest::newRow("7z") << "lzma2.7z" << true;
    QTest::newRow("stored 7z") << "copy.7z" << true;
    QTest::newRow("xz stream") << "text.txt.xz" << true;
    QTest::newRow("text file") << "text.txt" << false;
    QTest::newRow("empty file") << "empty.bin" << false;
    // The cut file still begins with the 7z signature, so a look at the first bytes is not enough
    // to give this answer.
    QTest::newRow("truncated 7z") << "truncated.7z" << false;
}

void tst_Lib7zFacade::recognises()
{
    QFETCH(QString, name);
    QFETCH(bool, supported);
    QFile file(archive(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Starts away from the beginning, at byte 3 or at the end of a shorter file, which is 0 for
    // empty.bin. The answer must not depend on where the device stands, and the position must be
    // the same afterwards.
    const qint64 position = qMin<qint64>(3, file.size());
    QVERIFY(file.seek(position));
    QCOMPARE(isSupportedArchive(&file), supported);
    QCOMPARE(file.pos(), position);
    // The overload that takes a path has to agree with the one that takes a device.
    QCOMPARE(isSupportedArchive(archive(name)), supported);
}

void tst_Lib7zFacade::extractsEveryMethod_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : { "lzma", "lzma2", "ppmd", "bzip2", "deflate", "bcj", "bcj2", "delta", "copy" })
        QTest::newRow(name) << QString::fromLatin1(name) + QLatin1String(".7z");
}

void tst_Lib7zFacade::extractsEveryMethod()
{
    QFETCH(QString, name);
    QFile file(archive(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    extractArchive(&file, target);
    // Same names, types, permissions (0755 kept), link targets and contents.
    QCOMPARE(treeSnapshot(target), treeSnapshot(m_source));
    const QString item = QStringLiteral("/docs/a.txt");
    // Times are compared apart from the snapshot and in whole seconds only;
    // keepsTimesAsSevenZipDoes() checks the finer part.
    QCOMPARE(QFileInfo(target + item).lastModified().toSecsSinceEpoch(), QFileInfo(m_source + item).lastModified().toSecsSinceEpoch());
}

// Nothing rewinds the device between the two calls, so the second one has to find the start of the
// archive by itself, wherever the first stopped reading.
void tst_Lib7zFacade::extractsTheSameDeviceTwice()
{
    QFile file(archive(QStringLiteral("lzma2.7z")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString first = freshTarget();
    const QString second = freshTarget();
    extractArchive(&file, first);
    extractArchive(&file, second);
    QCOMPARE(treeSnapshot(first), treeSnapshot(m_source));
    QCOMPARE(treeSnapshot(second), treeSnapshot(m_source));
}

void tst_Lib7zFacade::extractsAnXzStreamAsOneFile()
{
    QFile file(archive(QStringLiteral("text.txt.xz")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    extractArchive(&file, target);
    // An xz stream carries no file name. The expected text.txt is the name of the archive file
    // without its ".xz".
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{ QStringLiteral("text.txt") });
    QCOMPARE(TestSupport::fileContent(target + QStringLiteral("/text.txt")), TestSupport::fileContent(archive(QStringLiteral("text.txt"))));
}

void tst_Lib7zFacade::refusesDamagedArchives_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated") << "truncated.7z" << "Could not open archive";
    // This archive opens normally, since its list of items is intact. The error comes only when
    // the changed data is checked, while the other two rows already fail on opening.
    QTest::newRow("bad crc") << "badcrc.7z" << "CRC";
    QTest::newRow("text") << "text.txt" << "Could not open archive";
}

void tst_Lib7zFacade::refusesDamagedArchives()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFile file(archive(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    try {
        extractArchive(&file, target);
        // QFAIL notes the failure and returns from the test. It throws nothing, so the catch below
        // sees errors of the facade only.
        QFAIL("a damaged archive was extracted");
    } catch (const SevenZipException &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    // The damaged file does not stay behind.
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/docs/a.txt")));
}

void tst_Lib7zFacade::damagedItemKeepsTheFileItWouldReplace()
{
    // The new file is written beside the old one and takes its place only
    // when complete, so a failure leaves the old file as it was.
    const QString target = freshTarget();
    writeFile(target + QStringLiteral("/docs/a.txt"), "the user's own text");
    QFile file(archive(QStringLiteral("badcrc.7z")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY_EXCEPTION_THROWN(extractArchive(&file, target), SevenZipException);
    QFile kept(target + QStringLiteral("/docs/a.txt"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the user's own text"));
    // Hidden and system entries are listed as well, so a partly written file left beside a.txt
    // under any other name would show.
    QCOMPARE(QDir(target + QStringLiteral("/docs")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
        | QDir::NoDotAndDotDot), QStringList{ QStringLiteral("a.txt") });
}

void tst_Lib7zFacade::refusedItemKeepsTheFileAtItsPlace_data()
{
    // Each row is an archive with one item called keep.txt, the name of the file already in the
    // target. The item is refused for its type or for where its link leads.
    QTest::addColumn<QByteArray>("mtree");
    QTest::addColumn<QString>("message");
    QTest::newRow("pipe") << QByteArray("#mtree\nkeep.txt type=fifo mode=0644\n")
                          << "Refusing archive item of an unsupported type";
    QTest::newRow("link out") << QByteArray("#mtree\nkeep.txt type=link link=/etc/passwd\n")
                              << "Refusing archive link that points out of the target folder";
    QTest::newRow("link up") << QByteArray("#mtree\nkeep.txt type=link link=../../keep.txt\n")
                             << "Refusing archive link that points out of the target folder";
}

void tst_Lib7zFacade::refusedItemKeepsTheFileAtItsPlace()
{
    // Refusing an item must not cost the file that has its name.
    QFETCH(QByteArray, mtree);
    QFETCH(QString, message);
    // Makes a file name of the row's tag: "link out" becomes refused-link-out.
    const QString name = QStringLiteral("refused-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    writeFile(m_dir.filePath(name + QStringLiteral(".mtree")), mtree);
    QVERIFY(runTool(QStringLiteral("bsdtar"), { QStringLiteral("-cf"), archive(name + QStringLiteral(".7z")),
        QStringLiteral("--format"), QStringLiteral("7zip"), QLatin1Char('@') + m_dir.filePath(name + QStringLiteral(".mtree")) },
        m_dir.path()));
    const QString target = freshTarget();
    writeFile(target + QStringLiteral("/keep.txt"), "the user's own text");
    // Taken before the extraction and compared at the end, so the test notices a changed file and
    // an added one alike.
    const auto before = treeSnapshot(target);
    QFile file(archive(name + QStringLiteral(".7z")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    try {
        extractArchive(&file, target);
        QFAIL("a refused item was extracted");
    } catch (const SevenZipException &error) {
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
    }
    QCOMPARE(treeSnapshot(target), before);
}

void tst_Lib7zFacade::refusesHostileArchives_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outsidePath");
    QTest::newRow("dot dot") << "dotdot.7z" << "targets/escaped.txt";
    QTest::newRow("absolute") << "absolute.7z" << "absolute.txt";
    QTest::newRow("absolute link") << "link.7z" << "outside/file.txt";
    QTest::newRow("relative link") << "relativelink.7z" << "targets/file.txt";
}

void tst_Lib7zFacade::refusesHostileArchives()
{
    QFETCH(QString, name);
    QFETCH(QString, outsidePath);
    QFile file(archive(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A fixed name instead of freshTarget(), as the rows give fixed places outside it:
    // "../escaped.txt" seen from targets/hostile is targets/escaped.txt. The rows share the
    // folder, so it is cleared before each.
    const QString target = m_dir.filePath(QStringLiteral("targets/hostile"));
    QDir(target).removeRecursively();
    try {
        extractArchive(&file, target);
        QFAIL("a hostile archive was extracted");
    } catch (const SevenZipException &error) {
        QVERIFY2(error.message().startsWith(QLatin1String("Refusing")), qPrintable(error.message()));
    }
    QVERIFY(!QFileInfo::exists(m_dir.filePath(outsidePath)));
    // Asks for the link itself. exists() follows links and would miss one that leads nowhere.
    QVERIFY(!QFileInfo(target + QStringLiteral("/escape")).isSymLink());
    QVERIFY(!QFileInfo(target + QStringLiteral("/up")).isSymLink());
}

void tst_Lib7zFacade::refusesLinkChainsThatLeadOut_data()
{
    // Each row: link entries "name=target" and file entries "name", in order.
    QTest::addColumn<QStringList>("entries");
    // Read as text, a/.. is the target itself. On disk "a" already is the target, so a/.. is the
    // folder above it. Tidying up the path is therefore not enough; the links have to be followed.
    QTest::newRow("up through a link to the target") << QStringList{ "a=.", "b=a/.." };
    // sub/l leads to the target, so sub/m leads above it, although l/.. looks like plain "sub"
    // when read as text.
    QTest::newRow("up through a sibling link") << QStringList{ "sub/l=..", "sub/m=l/.." };
    // d1/l leads to the target, and the two ".." after it climb two folders above. Read as text,
    // the same path ends at the target.
    QTest::newRow("twice up through a link") << QStringList{ "d1/l=..", "x=d1/l/../.." };
    // When l is made, m does not exist and m/.. looks harmless. Making m a link to "." afterwards
    // would turn l into a way out, so checking each link only against what is already there would
    // let this pass.
    QTest::newRow("up through a name that becomes a link") << QStringList{ "l=m/..", "m=." };
    // First m leads to d, so l=m/.. is the target and is in order. Replacing m by a link to "."
    // would move l to the folder above without touching l itself.
    QTest::newRow("a link replaced after another led through it")
        << QStringList{ "d/f", "m=d", "l=m/..", "m=." };
    // p and q lead to each other, so p/.. has no place it could stand for, and a refusal is
    // expected.
    QTest::newRow("a loop") << QStringList{ "p=q", "q=p", "r=p/.." };
    // Both links stay inside, but the last file climbs out. Read as text its path is
    // ../escaped.txt, one folder above the target, where the end of the test looks for it.
    QTest::newRow("a file written through a chain") << QStringList{ "a=.", "b=a", "c/x", "b/../../escaped.txt" };
}

void tst_Lib7zFacade::refusesLinkChainsThatLeadOut()
{
    QFETCH(QStringList, entries);
    QList<FixtureTools::RawEntry> raw;
    for (const QString &entry : qAsConst(entries)) {
        // Splits at the first "=": "b=a/.." becomes an item b with the link text a/.., while "c/x"
        // becomes a file with a short content and no link text.
        const int equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0)
            raw.append({ entry, "payload\n", QString() });
        else
            raw.append({ entry.left(equals), QByteArray(), entry.mid(equals + 1) });
    }
    QBuffer buffer;
    buffer.setData(FixtureTools::makeRaw7zArchive(raw));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    // The target is made beforehand so that canonicalFilePath() below has a folder to resolve. For
    // a missing path it returns an empty string, and each comparison with root would lose its
    // meaning.
    QVERIFY(QDir().mkpath(target));
    try {
        extractArchive(&buffer, target);
        QFAIL("a link chain leading out was extracted");
    } catch (const SevenZipException &error) {
        QVERIFY2(error.message().startsWith(QLatin1String("Refusing")), qPrintable(error.message()));
    }
    // Whatever was made leads nowhere outside the target.
    const QString root = QFileInfo(target).canonicalFilePath();
    // The iterator does not follow links to folders, so the walk stays in the target and ends even
    // when links form a loop. QDir::System makes it list broken links too.
    QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString canonical = QFileInfo(it.next()).canonicalFilePath();
        // An empty canonical path is a link that leads to nothing, which is allowed. The slash
        // after root matters: without it a sibling such as out2 would count as lying inside out.
        QVERIFY2(canonical.isEmpty() || canonical == root || canonical.startsWith(root + QLatin1Char('/')),
            qPrintable(it.filePath() + QStringLiteral(" leads to ") + canonical));
    }
    QVERIFY(!QFileInfo::exists(QFileInfo(target).path() + QStringLiteral("/escaped.txt")));
}

void tst_Lib7zFacade::readsUtf8NamesUnderTheCLocale()
{
    const QString name = QStringLiteral("\u00fcn\u00ef c\u00f8d\u00e9.txt");
    QBuffer buffer;
    buffer.setData(FixtureTools::makeRaw7zArchive({ { QStringLiteral("dir/") + name, "accented\n", QString() } }));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Copied into a QByteArray, because the text setlocale() returns may be overwritten by the
    // next call.
    const QByteArray previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const QString target = freshTarget();
    // The error is kept as text and judged only after the locale is restored. A QVERIFY before
    // that would return with the "C" locale still set for the tests that follow.
    QString failure;
    try {
        extractArchive(&buffer, target);
    } catch (const SevenZipException &error) {
        failure = error.message();
    }
    std::setlocale(LC_ALL, previous.constData());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(QDir(target + QStringLiteral("/dir")).entryList(QDir::Files), QStringList{ name });
    QCOMPARE(TestSupport::fileContent(target + QStringLiteral("/dir/") + name), QByteArray("accented\n"));
}

void tst_Lib7zFacade::keepsTimesAsSevenZipDoes()
{
    // Times to the 100 ns that 7z keeps, on files, folders and links.
    const QString source = m_dir.filePath(QStringLiteral("timed"));
    writeFile(source + QStringLiteral("/folder/inner/file.txt"), "timed\n");
    QVERIFY(QFile::link(QStringLiteral("inner/file.txt"), source + QStringLiteral("/folder/link")));
    const char *names[] = { "folder/inner/file.txt", "folder/link", "folder/inner", "folder" };
    // Multiples of 100 ns, the smallest step 7z can store. The four names get .1234567, .2345678,
    // .3456789 and .45679 seconds, so a time given to the wrong item would show.
    long nanoseconds = 123456700;
    for (const char *name : names) {
        // The first entry is the access time, the second the modification time. They differ on
        // purpose: only the second is compared below, and mixing them up would fail.
        const timespec times[2] = { { 1500000000, nanoseconds }, { 1600000000, nanoseconds } };
        // AT_SYMLINK_NOFOLLOW sets the time of folder/link itself. Without it the call would
        // change the time of inner/file.txt, which was set one round earlier.
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(source + QLatin1Char('/') + QLatin1String(name)).constData(),
            times, AT_SYMLINK_NOFOLLOW) == 0);
        nanoseconds += 111111100;
        // utimensat() accepts only values below one second here, so the sum has to wrap if more
        // names are added.
        nanoseconds %= 1000000000;
    }
    const QString archivePath = archive(QStringLiteral("timed.7z"));
    QVERIFY(runTool(QStringLiteral("7zz"), { QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-snl"),
        archivePath, QStringLiteral("folder") }, source));
    // 7-Zip unpacks the same archive as a reference, so the test checks the facade against the
    // original times and against the tool.
    const QString bySevenZip = freshTarget();
    QVERIFY(runTool(QStringLiteral("7zz"), { QStringLiteral("x"), QStringLiteral("-bd"), QStringLiteral("-snl"),
        QStringLiteral("-o") + bySevenZip, archivePath }, m_dir.path()));
    QFile file(archivePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    extractArchive(&file, target);
    for (const char *name : names) {
        struct stat ours;
        struct stat theirs;
        struct stat original;
        // lstat again, so that for folder/link the times compared are those of the link.
        QVERIFY(::lstat(QFile::encodeName(target + QLatin1Char('/') + QLatin1String(name)).constData(), &ours) == 0);
        QVERIFY(::lstat(QFile::encodeName(bySevenZip + QLatin1Char('/') + QLatin1String(name)).constData(), &theirs) == 0);
        QVERIFY(::lstat(QFile::encodeName(source + QLatin1Char('/') + QLatin1String(name)).constData(), &original) == 0);
        QCOMPARE(ours.st_mtim.tv_sec, original.st_mtim.tv_sec);
        QCOMPARE(ours.st_mtim.tv_nsec, original.st_mtim.tv_nsec);
        QCOMPARE(ours.st_mtim.tv_sec, theirs.st_mtim.tv_sec);
        QCOMPARE(ours.st_mtim.tv_nsec, theirs.st_mtim.tv_nsec);
    }
}

void tst_Lib7zFacade::namesAbsoluteOnlyElsewhere_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("drive letter form") << "c:data.txt";
    QTest::newRow("in a folder") << "d:/notes.txt";
    QTest::newRow("drive-like folder") << "x:y/z.txt";
}

void tst_Lib7zFacade::namesAbsoluteOnlyElsewhere()
{
    // Absolute on another system, a plain name here: 7-Zip extracts it too.
    QFETCH(QString, name);
    QBuffer buffer;
    buffer.setData(FixtureTools::makeRaw7zArchive({ { name, "plain\n", QString() } }));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    try {
        extractArchive(&buffer, target);
    } catch (const SevenZipException &error) {
        QFAIL(qPrintable(error.message()));
    }
    // The name is expected as it stands below the target, colon included: "d:/notes.txt" becomes a
    // folder "d:" with notes.txt in it.
    QCOMPARE(TestSupport::fileContent(target + QLatin1Char('/') + QDir::cleanPath(name)), QByteArray("plain\n"));
}

void tst_Lib7zFacade::reportsTheRealCauseOfAFailedFile_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QString>("cause");
    // The expected texts come from strerror(), so the rows hold in whatever language the system
    // reports its errors.
    QTest::newRow("name too long") << false << false << QString::fromLocal8Bit(std::strerror(ENAMETOOLONG));
    // The full disk is imitated by a limit on file size, and a write beyond such a limit fails
    // with EFBIG, not with the error of a disk that is really full.
    QTest::newRow("disk full, new file") << false << true << QString::fromLocal8Bit(std::strerror(EFBIG));
    QTest::newRow("disk full, replaced file") << true << true << QString::fromLocal8Bit(std::strerror(EFBIG));
}

void tst_Lib7zFacade::reportsTheRealCauseOfAFailedFile()
{
    QFETCH(bool, existing);
    QFETCH(bool, fullDisk);
    QFETCH(QString, cause);
    // 256 characters is one more than the 255 bytes that common Linux file systems allow for a
    // name.
    const QString name = fullDisk ? QStringLiteral("big.bin") : QString(256, QLatin1Char('n'));
    QBuffer buffer;
    // 300,000 bytes, well above the limit of 100,000 set below, so the write fails part of the way
    // through.
    buffer.setData(FixtureTools::makeRaw7zArchive({ { name, QByteArray(300000, 'b'), QString() } }));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    QVERIFY(QDir().mkpath(target));
    if (existing)
        writeFile(target + QLatin1Char('/') + name, "the user's own data");
    const auto before = treeSnapshot(target);
    QString message;
    {
        // No file may grow past 100,000 bytes meanwhile, as on a full disk.
        std::unique_ptr<FileSizeLimit> limit(fullDisk ? new FileSizeLimit(100000) : nullptr);
        try {
            extractArchive(&buffer, target);
        } catch (const SevenZipException &error) {
            message = error.message();
        }
    }
    QVERIFY2(message.contains(cause), qPrintable(message));
    // Failing to put the new file in place is only a consequence; the message must name what went
    // wrong first.
    QVERIFY2(!message.contains(QLatin1String("cannot be replaced")), qPrintable(message));
    QVERIFY2(message.contains(target + QLatin1Char('/') + name), qPrintable(message));
    // The limit is 100,000 bytes, so the message should say that exactly this much was written
    // before the failure.
    if (fullDisk)
        QVERIFY2(message.contains(QLatin1String("after 100000 bytes")), qPrintable(message));
    // Nothing is left of the failed file, and what was there stays.
    QCOMPARE(treeSnapshot(target), before);
}

// The second round finds libdemo.so -> libdemo.so.1 -> libdemo.so.1.0.0 already in place. Each
// link has to be replaced as a link: writing through one would hit the library, and treating it as
// foreign would refuse an archive that was fine in the first round.
void tst_Lib7zFacade::extractsALinkChainOverItself()
{
    // A library with its chain of names, extracted twice into one folder.
    const QString source = m_dir.filePath(QStringLiteral("chain"));
    writeFile(source + QStringLiteral("/lib/libdemo.so.1.0.0"), "the library\n");
    QVERIFY(QFile::link(QStringLiteral("libdemo.so.1.0.0"), source + QStringLiteral("/lib/libdemo.so.1")));
    QVERIFY(QFile::link(QStringLiteral("libdemo.so.1"), source + QStringLiteral("/lib/libdemo.so")));
    const QString archivePath = archive(QStringLiteral("chain.7z"));
    QVERIFY(runTool(QStringLiteral("7zz"), { QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-snl"),
        archivePath, QStringLiteral("lib") }, source));
    const QString target = freshTarget();
    for (int round = 0; round < 2; ++round) {
        QFile file(archivePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        try {
            extractArchive(&file, target);
        } catch (const SevenZipException &error) {
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round + 1).arg(error.message())));
        }
        // Compared after both rounds, so an error names the round in which it appeared.
        QCOMPARE(treeSnapshot(target), treeSnapshot(source));
    }
}

void tst_Lib7zFacade::replacedFilesAreKeptAsHardLinks()
{
    // The old file's own inode is what the backup holds: nothing was copied,
    // and at no moment was the name free or the file short.
    const QString target = freshTarget();
    writeFile(target + QStringLiteral("/docs/a.txt"), "the old text");
    // Has to be read before the extraction, while the name still belongs to the old file.
    const ino_t old = inodeOf(target + QStringLiteral("/docs/a.txt"));
    QFile file(archive(QStringLiteral("fileonly.7z")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    BackupCallback callback;
    extractArchive(&file, target, &callback);
    const QString backup = target + QStringLiteral("/.backups/docs/a.txt");
    QCOMPARE(callback.replaced, (QStringList{ target + QStringLiteral("/docs/a.txt"), backup }));
    // The same inode under the backup's name shows that the old file itself was kept. A copy would
    // have the same content but another inode.
    QCOMPARE(inodeOf(backup), old);
    QCOMPARE(TestSupport::fileContent(backup), QByteArray("the old text"));
    QCOMPARE(TestSupport::fileContent(target + QStringLiteral("/docs/a.txt")),
        TestSupport::fileContent(m_source + QStringLiteral("/docs/a.txt")));
    // Nothing else is left in the folder of backups.
    QCOMPARE(QDir(target + QStringLiteral("/.backups")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{ QStringLiteral("docs") });
}

void tst_Lib7zFacade::replacedFilesOnAnotherFileSystemAreCopied()
{
    // A file system mounted inside the target takes no hard link from the
    // folder of backups, and no rename from it: the old file is copied, the
    // new one written beside its name. Root only, where CI=true.
    if (qgetenv("CI") != "true" || ::geteuid() != 0)
        QSKIP("needs CI=true and root to mount a file system");
    const QString target = freshTarget();
    const QString mounted = target + QStringLiteral("/docs");
    QVERIFY(QDir().mkpath(mounted));
    if (!runTool(QStringLiteral("mount"), { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
            QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mounted }, m_dir.path()))
        QSKIP("no tmpfs can be mounted here");
    // Unmounts whichever way the test ends, since a failing QVERIFY or QCOMPARE just returns. A
    // mount left behind would get in the way of deleting m_dir.
    struct Unmount {
        QString path;
        ~Unmount() { runTool(QStringLiteral("umount"), { path }, QDir::rootPath()); }
    } unmount { mounted };
    writeFile(mounted + QStringLiteral("/a.txt"), "the old text");
    // Mode 0600, narrower than a new file usually gets, so the check on the backup can tell
    // whether the copy kept the permissions.
    QVERIFY(QFile::setPermissions(mounted + QStringLiteral("/a.txt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QFile file(archive(QStringLiteral("fileonly.7z")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    BackupCallback callback;
    try {
        extractArchive(&file, target, &callback);
    } catch (const SevenZipException &error) {
        QFAIL(qPrintable(error.message()));
    }
    const QString backup = target + QStringLiteral("/.backups/docs/a.txt");
    QCOMPARE(callback.replaced, (QStringList{ mounted + QStringLiteral("/a.txt"), backup }));
    QCOMPARE(TestSupport::fileContent(backup), QByteArray("the old text"));
    // The mask drops Qt's separate digit for the owner and leaves those for user, group and
    // others: 0x6600 becomes 0x0600.
    QCOMPARE(QFileInfo(backup).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(TestSupport::fileContent(mounted + QStringLiteral("/a.txt")),
        TestSupport::fileContent(m_source + QStringLiteral("/docs/a.txt")));
    // The new file is written inside the mounted folder, so that is where an unfinished one would
    // be left.
    QCOMPARE(QDir(mounted).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{ QStringLiteral("a.txt") });
}

void tst_Lib7zFacade::keepsLinksThatStayInside()
{
    QFile file(archive(QStringLiteral("innerlink.7z")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    extractArchive(&file, target);
    const QFileInfo alias(target + QStringLiteral("/alias"));
    QVERIFY(alias.isSymLink());
    // Both sides are resolved, so links in the path of the temporary folder itself make no
    // difference.
    QCOMPARE(alias.canonicalFilePath(), QFileInfo(target + QStringLiteral("/real/file.txt")).canonicalFilePath());
}

void tst_Lib7zFacade::tellsTheCallbackInOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    // %1 is the target; folders made on the way come outermost first.
    QTest::newRow("file only") << "fileonly.7z" << QStringList{ "current %1", "current %1/docs",
        "prepare %1/docs/a.txt", "current %1/docs/a.txt" };
    // This archive has an item for docs, yet the expected calls are the same: the folder is told
    // once, whether it is an item or made on the way. For a file, "prepare" comes before
    // "current".
    QTest::newRow("folder and file") << "folderandfile.7z" << QStringList{ "current %1", "current %1/docs",
        "prepare %1/docs/a.txt", "current %1/docs/a.txt" };
}

void tst_Lib7zFacade::tellsTheCallbackInOrder()
{
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QFile file(archive(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    RecordingCallback callback;
    extractArchive(&file, target, &callback);
    // The rows are written before the target is known, so %1 is filled in here.
    for (QString &event : expected)
        event = event.arg(target);
    QCOMPARE(callback.events, expected);
    // Progress counts the archive's bytes, read once, and ends at all of them.
    QVERIFY(callback.progressCalls > 0);
    QCOMPARE(callback.lastTotal, quint64(file.size()));
    QCOMPARE(callback.lastCompleted, callback.lastTotal);
}

void tst_Lib7zFacade::vetoStopsBeforeTheFile()
{
    QFile file(archive(QStringLiteral("fileonly.7z")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    // Made beforehand, so it is not one of the folders the extraction makes. After the veto it
    // must still stand, while docs, made for the refused file, must be gone.
    QVERIFY(QDir().mkpath(target));
    RecordingCallback callback;
    callback.vetoFiles = true;
    try {
        extractArchive(&file, target, &callback);
        QFAIL("a refused file was extracted");
    } catch (const SevenZipException &error) {
        QCOMPARE(error.message(), QStringLiteral("internal code: E_FAIL"));
    }
    // Being the last event, "prepare" shows that no "current" followed for the refused file.
    QCOMPARE(callback.events.last(), QStringLiteral("prepare ") + target + QStringLiteral("/docs/a.txt"));
    // Nothing written, and the folder made for the file is gone again.
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/docs")));
    QVERIFY(QFileInfo(target).isDir());
}

void tst_Lib7zFacade::nonZeroProgressAnswerStops()
{
    QFile file(archive(QStringLiteral("lzma2.7z")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString target = freshTarget();
    RecordingCallback callback;
    // Answered at the first progress call. The single call expected below shows that the facade
    // does not ask again once it was told to stop.
    callback.answer = ResultAbort;
    try {
        extractArchive(&file, target, &callback);
        QFAIL("the extraction went on after it was stopped");
    } catch (const SevenZipException &error) {
        QCOMPARE(error.message(), QStringLiteral("internal code: E_ABORT"));
    }
    QCOMPARE(callback.progressCalls, 1);
    // The one file that was being written does not stay half done.
    const QStringList files = QDir(target).entryList(QDir::Files);
    QVERIFY2(files.isEmpty() && !QFileInfo::exists(target + QStringLiteral("/docs/a.txt")), qPrintable(files.join(',')));
}

void tst_Lib7zFacade::failsWhenAFolderOnTheWayIsAFile()
{
    const QString blocker = m_dir.filePath(QStringLiteral("targets/blocker"));
    writeFile(blocker, "not a folder");
    QFile file(archive(QStringLiteral("lzma2.7z")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    try {
        // The target lies below an existing file, so its parent can't be made a folder. The error
        // has to name that file, not the target that was asked for.
        extractArchive(&file, blocker + QStringLiteral("/z"));
        QFAIL("extracted below a file");
    } catch (const SevenZipException &error) {
        QCOMPARE(error.message(), QStringLiteral("Path exists but is not a folder: %1").arg(blocker));
    }
}

void tst_Lib7zFacade::failureTextsStayWithTheirCall()
{
    // Extractions on several threads at once, every other one refused by
    // its callback: each reports its own outcome and nothing else.
    QVector<QString> targets;
    for (int i = 0; i < 8; ++i)
        targets << freshTarget();
    const QString archivePath = archive(QStringLiteral("lzma2.7z"));
    QVector<QFuture<QString>> outcomes;
    for (int i = 0; i < targets.size(); ++i) {
        const QString target = targets.at(i);
        // Targets with an odd index are refused, so failing and succeeding extractions overlap and
        // a text shared between threads could turn up in the wrong one.
        const bool refuse = i % 2 == 1;
        // Captures copies, because the function may still run when this round of the loop is over.
        // Device and callback are made inside it, so the threads share nothing but the archive on
        // disk.
        outcomes << QtConcurrent::run([archivePath, target, refuse]() -> QString {
            QFile file(archivePath);
            file.open(QIODevice::ReadOnly);
            RecordingCallback callback;
            callback.vetoFiles = refuse;
            try {
                extractArchive(&file, target, &callback);
            } catch (const SevenZipException &error) {
                // Caught on the thread itself and handed back as plain text; the checks are made
                // on the test's own thread.
                return error.message();
            }
            return QStringLiteral("done");
        });
    }
    for (int i = 0; i < targets.size(); ++i) {
        // result() waits until that extraction has finished, so its tree can be read right after.
        QCOMPARE(outcomes[i].result(), i % 2 ? QStringLiteral("internal code: E_FAIL") : QStringLiteral("done"));
        if (i % 2 == 0)
            QCOMPARE(treeSnapshot(targets.at(i)), treeSnapshot(m_source));
    }
}

void tst_Lib7zFacade::createsWhatSevenZipReads()
{
    const QString single = m_dir.filePath(QStringLiteral("single/notes.txt"));
    writeFile(single, "one more file\n");
    const QString created = m_dir.filePath(QStringLiteral("created.7z"));
    {
        // The inner block closes the file, so that what was written has reached the disk before
        // the archive is opened again by its path.
        QFile output(created);
        QVERIFY(output.open(QIODevice::WriteOnly));
        createArchive(&output, { m_source, single });
    }
    QVERIFY(isSupportedArchive(created));

    QFile file(created);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList paths;
    // Marks the kind in the text: "/" after a folder, "@" after a link, as in source/docs/ and
    // source/link@. One list then checks names and kinds together.
    for (const ArchiveItem &item : listArchive(&file))
        paths << item.path + (item.isDirectory ? QStringLiteral("/") : QString()) + (item.isSymbolicLink ? QStringLiteral("@") : QString());
    // Sorted because the order of items in the archive is not part of what is tested.
    paths.sort();
    QCOMPARE(paths, QStringList({ "notes.txt", "source/", "source/docs/", "source/docs/a.txt", "source/empty/",
        "source/link@", "source/run.sh" }));

    // Each path under its last component, everything as it was.
    const QString target = freshTarget();
    extractArchive(&file, target);
    QCOMPARE(treeSnapshot(target + QStringLiteral("/source")), treeSnapshot(m_source));
    const QString item = QStringLiteral("/docs/a.txt");
    QCOMPARE(QFileInfo(target + QStringLiteral("/source") + item).lastModified().toSecsSinceEpoch(),
        QFileInfo(m_source + item).lastModified().toSecsSinceEpoch());
    // notes.txt was packed from another folder than the tree, so its entry is compared with the
    // snapshot of that folder.
    QCOMPARE(treeSnapshot(target).value(QStringLiteral("notes.txt")), treeSnapshot(QFileInfo(single).path()).value(QStringLiteral("notes.txt")));

    // 7-Zip itself tests and unpacks it to the same tree.
    QVERIFY(runTool(QStringLiteral("7zz"), { QStringLiteral("t"), QStringLiteral("-bd"), created }, m_dir.path()));
    const QString bySevenZip = freshTarget();
    QVERIFY(runTool(QStringLiteral("7zz"), { QStringLiteral("x"), QStringLiteral("-bd"), QStringLiteral("-snl"),
        QStringLiteral("-o") + bySevenZip, created }, m_dir.path()));
    QCOMPARE(treeSnapshot(bySevenZip), treeSnapshot(target));
    QByteArray listing;
    // -slt prints the properties of each item, the method among them, which shows what the facade
    // compressed with.
    QVERIFY(runTool(QStringLiteral("7zz"), { QStringLiteral("l"), QStringLiteral("-slt"), created }, m_dir.path(), &listing));
    QVERIFY2(listing.contains("LZMA2"), listing.constData());
}

void tst_Lib7zFacade::createsAnEmptyArchive()
{
    QBuffer output;
    QVERIFY(output.open(QIODevice::WriteOnly));
    createArchive(&output, {});
    // Closed and opened again to change from writing to reading. The buffer keeps its bytes, and
    // reading starts at 0.
    output.close();
    QVERIFY(output.open(QIODevice::ReadOnly));
    // An archive without items is still a proper archive: it must be recognised, listed as empty
    // and extracted without an error.
    QVERIFY(isSupportedArchive(&output));
    QVERIFY(listArchive(&output).isEmpty());
    const QString target = freshTarget();
    extractArchive(&output, target);
    QVERIFY(treeSnapshot(target).isEmpty());
}

void tst_Lib7zFacade::createFailsForMissingPath()
{
    QBuffer output;
    QVERIFY(output.open(QIODevice::WriteOnly));
    try {
        createArchive(&output, { m_dir.filePath(QStringLiteral("no-such-file")) });
        QFAIL("an archive of a missing file was made");
    } catch (const SevenZipException &error) {
        QVERIFY2(error.message().startsWith(QLatin1String("Could not create archive ")), qPrintable(error.message()));
        QVERIFY2(error.message().contains(QLatin1String("no-such-file")), qPrintable(error.message()));
    }
    // Nothing may reach the device before the failure, so a caller is not left with the beginning
    // of an archive.
    QCOMPARE(output.size(), 0);
}

void tst_Lib7zFacade::errorTexts_data()
{
    QTest::addColumn<qint32>("result");
    QTest::addColumn<QString>("lastError");
    QTest::addColumn<QString>("text");
    QTest::newRow("abort") << qint32(ResultAbort) << QString() << "internal code: E_ABORT";
    QTest::newRow("fail") << qint32(ResultFail) << QString() << "internal code: E_FAIL";
    QTest::newRow("not implemented") << qint32(ResultNotImplemented) << QString() << "internal code: E_NOTIMPL";
    QTest::newRow("no interface") << qint32(ResultNoInterface) << QString() << "internal code: E_NOINTERFACE";
    QTest::newRow("invalid function") << qint32(ResultInvalidFunction) << QString() << "internal code: STG_E_INVALIDFUNCTION";
    QTest::newRow("invalid argument") << qint32(ResultInvalidArgument) << QString() << "internal code: E_INVALIDARG";
    QTest::newRow("memory") << qint32(ResultOutOfMemory) << QString() << "not enough memory";
    // A code without a name of its own is printed as a signed number: 0x80001234 is 2147488308,
    // and less 2^32 that is -2147478988.
    QTest::newRow("other") << qint32(0x80001234u) << QString() << "Error: -2147478988";
    // A recorded text takes the place of the one for the code, since it says more about the cause.
    // The other rows leave it empty and get the text of the code.
    QTest::newRow("last error wins") << qint32(ResultAbort) << "Could not open file: x (denied)" << "Could not open file: x (denied)";
}

void tst_Lib7zFacade::errorTexts()
{
    QFETCH(qint32, result);
    QFETCH(QString, lastError);
    QFETCH(QString, text);
    QCOMPARE(errorTextForResult(result, lastError), text);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Lib7zFacade)
#include "tst_lib7zfacade.moc"

/*
 * Checks two operations that edit a text file: one replaces a text wherever it occurs, the other
 * replaces whole lines that start with a text. A typical slot writes a file, hands the operation
 * its path, search text and replacement, runs performOperation() and compares the bytes left on
 * disk, so encodings, byte order marks and line ends count byte for byte. Further slots look at
 * error codes and messages, undo, symbolic links, permission bits, the inode, and a process killed
 * while it writes. The rows of a _data slot reach the slot of the same name through QFETCH.
 */
#include "replaceoperation.h"
#include "testfilecontent.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::fileContent;
using TestSupport::writeFileContent;

class tst_ReplaceOperations : public QObject
{
    Q_OBJECT

private slots:
    void replace_data();
    void replace();
    void lineReplace_data();
    void lineReplace();
    void failures_data();
    void failures();
    void undoLeavesTheFile();
    void editsThroughALink_data();
    void editsThroughALink();
    void keepsTheMode_data();
    void keepsTheMode();
    void readOnlyFileIsRefused_data();
    void readOnlyFileIsRefused();
    void unchangedFileIsNotRewritten();
    void killDuringALargeReplace();

private:
    // Lives as long as the test object, so files of earlier rows and slots are still there. Slots
    // that use it therefore have file names of their own, and those that set permission bits
    // delete their file first.
    QTemporaryDir m_dir;
};

void tst_ReplaceOperations::replace_data()
{
    // Content and result are raw bytes, while search text and replacement are QString: the texts
    // have to be matched in whatever encoding the file has.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("every occurrence") << QByteArray("a=@P@\nb=@P@\n") << "@P@" << "/opt" << QByteArray("a=/opt\nb=/opt\n");
    QTest::newRow("absent text rewrites the same") << QByteArray("same\r\ntext") << "zzz" << "y"
                                                   << QByteArray("same\r\ntext");
    QTest::newRow("letter case counts") << QByteArray("Key key") << "key" << "x" << QByteArray("Key x");
    // Each of the two letters becomes "aa", which gives four. Scanning the inserted text again
    // would find a new match each time and never end.
    QTest::newRow("replaced text is not scanned again") << QByteArray("aa") << "a" << "aa" << QByteArray("aaaa");
    QTest::newRow("line ends stay") << QByteArray("x\r\ny\r\n") << "y" << "z" << QByteArray("x\r\nz\r\n");
    QTest::newRow("UTF-8 with its byte order mark") << QByteArray("\xef\xbb\xbf" "gr\xc3\xbc\xc3\x9f old")
                                                    << "old" << "neu" << QByteArray("\xef\xbb\xbf" "gr\xc3\xbc\xc3\x9f neu");
    // The length is given because the bytes hold zeros, at which the constructor would otherwise
    // stop: 2 for the mark and 2 for each of the two characters. The literal is split after \xfe
    // because a following "a" would be read as one more hex digit.
    QTest::newRow("UTF-16 keeps its encoding and mark") << QByteArray("\xff\xfe" "a\0b\0", 6) << "b" << "c"
                                               << QByteArray("\xff\xfe" "a\0c\0", 6);
    // U+00E9 is written as 00 E9 here, high byte first like the rest of the file, and not as the
    // UTF-8 pair C3 A9.
    QTest::newRow("UTF-16 big endian") << QByteArray("\xfe\xff" "\0a\0b", 6) << "b" << "\u00e9"
                                       << QByteArray("\xfe\xff" "\0a\0\xe9", 6);
    // After the mark the bytes are 00 62 00 63, the characters U+6200 and U+6300. The pair 62 00,
    // which is "b" in this encoding, does occur, but at the odd offset 3, half in one character
    // and half in the next. A match must start on a character boundary.
    QTest::newRow("UTF-16 bytes across two characters are no match")
        << QByteArray("\xff\xfe" "\0b\0c", 6) << "b" << "x" << QByteArray("\xff\xfe" "\0b\0c", 6);
    // The mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one has to be
    // recognised first. Taken as UTF-16, the result would have two bytes per inserted character
    // instead of four.
    QTest::newRow("UTF-32 little endian") << QByteArray("\xff\xfe\0\0" "a\0\0\0", 8) << "a" << "bc"
                                          << QByteArray("\xff\xfe\0\0" "b\0\0\0" "c\0\0\0", 12);
    // E9 followed by a line feed is not valid UTF-8. Decoding the file as UTF-8 and writing it
    // back would put a replacement character in place of that byte.
    QTest::newRow("Latin-1, nothing matched") << QByteArray("caf\xe9\n") << "absent" << "x" << QByteArray("caf\xe9\n");
    QTest::newRow("Latin-1 around a match") << QByteArray("caf\xe9 @P@ \xe9t\xe9\n") << "@P@" << "/opt"
                                            << QByteArray("caf\xe9 /opt \xe9t\xe9\n");
    // EF followed by "v" is not valid UTF-8, so the file as a whole is not UTF-8, yet the search
    // text stands in it as UTF-8 bytes. It has to be found all the same, and the lone EF has to
    // stay.
    QTest::newRow("UTF-8 text in a Latin-1 file") << QByteArray("na\xefve r\xc3\xa9sum\xc3\xa9") << "r\u00e9sum\u00e9"
                                                  << "cv" << QByteArray("na\xefve cv");
    QByteArray binary;
    // 7 and 256 have no common factor, so each run of 256 bytes holds every byte value once, zeros
    // and line ends included; 4096 bytes are 16 such runs.
    for (int i = 0; i < 4096; ++i)
        binary.append(char(i * 7 % 256));
    QTest::newRow("binary, nothing matched") << binary << "absent" << "x" << binary;
    QByteArray patched = binary;
    // The key goes in at offset 2000 and the replacement at the same offset of the expected bytes,
    // so all 4096 bytes around the match are compared too.
    patched.insert(2000, "@P@");
    QByteArray expectedBinary = binary;
    expectedBinary.insert(2000, "/opt/qt");
    QTest::newRow("binary around a match") << patched << "@P@" << "/opt/qt" << expectedBinary;
    // Read in pieces: a match that two pieces share is still one.
    QByteArray large(1024 * 1024 - 2, 'x');
    // The key starts two bytes before 1 MiB, at offset 1048574: its first two characters lie
    // before that boundary and the last one behind it.
    QTest::newRow("match across a read boundary") << large + "@P@ end" << "@P@" << "/opt"
                                                  << large + "/opt end";
    // An empty text could be said to match at every position. Here it counts as no match, and
    // performOperation() still succeeds.
    QTest::newRow("empty text changes nothing") << QByteArray("abc") << "" << "x" << QByteArray("abc");
}

void tst_ReplaceOperations::replace()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, search);
    QFETCH(QString, replacement);
    QFETCH(QByteArray, expected);
    const QString file = m_dir.filePath(QStringLiteral("replace.txt"));
    QVERIFY(writeFileContent(file, content));

    Vireo::ReplaceOperation operation;
    operation.setArguments({ file, search, replacement });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(fileContent(file), expected);
}

// The rows hold just content and result, as lineReplace() uses the same search text "Key=" and the
// same replacement "Key=new" for all of them.
void tst_ReplaceOperations::lineReplace_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    // White space in front is skipped for the comparison and is lost with the rest of the line, so
    // "  Key=other" becomes "Key=new" without its indent. "#Key=old" starts with another character
    // and stays.
    QTest::newRow("lines that start with the text, trimmed")
        << QByteArray("Key=old\n  Key=other\n#Key=old\nOther=1\n") << QByteArray("Key=new\nKey=new\n#Key=old\nOther=1\n");
    QTest::newRow("last line gets a line end") << QByteArray("a\nKey=1") << QByteArray("a\nKey=new\n");
    QTest::newRow("each line keeps its carriage return") << QByteArray("Key=1\r\nb\r\n")
                                                         << QByteArray("Key=new\r\nb\r\n");
    // The ending is taken from the replaced line itself, not from the first line or from a
    // majority in the file.
    QTest::newRow("mixed line ends stay as they were") << QByteArray("a\r\nKey=1\nb\r\nKey=2\r\n")
                                                       << QByteArray("a\r\nKey=new\nb\r\nKey=new\r\n");
    // A last line without an ending has none to keep, so it gets the carriage return and line feed
    // of the line before. In the row "last line gets a line end" the line before ends in a plain
    // line feed, and so does the result.
    QTest::newRow("last line takes the ending of the one before") << QByteArray("a\r\nKey=1")
                                                                   << QByteArray("a\r\nKey=new\r\n");
    // No content means no line, so no line end is added either.
    QTest::newRow("empty file stays empty") << QByteArray() << QByteArray();
    QTest::newRow("Latin-1 lines stay byte for byte") << QByteArray("caf\xe9\n\tKey=\xe9t\xe9\n\xff\xfe\n")
                                                      << QByteArray("caf\xe9\nKey=new\n\xff\xfe\n");
    // The byte 9F stands in front of "Key=", so that line does not start with the search text. The
    // length of 12 is needed for the zero byte at the front.
    QTest::newRow("binary lines stay byte for byte") << QByteArray("\0\x01\x80\n\x9fKey=\n\xc3\n", 12)
                                                     << QByteArray("\0\x01\x80\n\x9fKey=\n\xc3\n", 12);
    // The 22 bytes are the mark, "a" with carriage return and line feed, and " Key=1" with a line
    // feed. The result loses the space and the "1" and gains "new": 22 - 4 + 6 = 24. The literal
    // is split before "1" because \01 would be a single octal escape.
    QTest::newRow("UTF-16 lines") << QByteArray("\xff\xfe" "a\0\r\0\n\0" " \0K\0e\0y\0=\0" "1\0\n\0", 22)
                                  << QByteArray("\xff\xfe" "a\0\r\0\n\0" "K\0e\0y\0=\0n\0e\0w\0\n\0", 24);
    // The mark is no part of the first line. Counted as one, it would stand before "Key=" and the
    // line would not match.
    QTest::newRow("first line after a byte order mark") << QByteArray("\xef\xbb\xbfKey=1\n")
                                                        << QByteArray("\xef\xbb\xbfKey=new\n");
    // There is no line before to take an ending from, so a plain line feed is added, as the two
    // bytes 00 0A. The digit is written \x31 because \01 would be one octal escape.
    QTest::newRow("first line after a UTF-16 mark") << QByteArray("\xfe\xff\0K\0e\0y\0=\0\x31", 12)
        << QByteArray("\xfe\xff\0K\0e\0y\0=\0n\0e\0w\0\n", 18);
    // Ten bytes longer than 1 MiB, so the line goes on past that boundary. The last line is not
    // replaced, but it gets the missing line end as well.
    QByteArray longLine(1024 * 1024 + 10, 'y');
    QTest::newRow("lines longer than a read") << longLine + "\nKey=1\n" + longLine
                                              << longLine + "\nKey=new\n" + longLine + "\n";
}

void tst_ReplaceOperations::lineReplace()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    const QString file = m_dir.filePath(QStringLiteral("lines.txt"));
    QVERIFY(writeFileContent(file, content));

    Vireo::LineReplaceOperation operation;
    operation.setArguments({ file, QStringLiteral("Key="), QStringLiteral("Key=new") });
    QVERIFY2(operation.performOperation(), qPrintable(operation.errorString()));
    QCOMPARE(fileContent(file), expected);
}

// In these rows a wrong number of arguments gives error 1 and a file that cannot be opened gives
// 128. The two operations word their messages differently; %1 stands for the path, which
// failures() fills in.
void tst_ReplaceOperations::failures_data()
{
    QTest::addColumn<bool>("lineReplace");
    QTest::addColumn<QString>("fileKind");
    QTest::addColumn<int>("argumentCount");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");

    QTest::newRow("Replace, two arguments") << false << "file" << 2 << 1
        << "Invalid arguments in Replace: 2 arguments given, exactly 3 expected.";
    QTest::newRow("LineReplace, four arguments") << true << "file" << 4 << 1
        << "Invalid arguments in LineReplace: 4 arguments given, exactly 3 expected.";
    QTest::newRow("Replace, missing file") << false << "missing" << 3 << 128 << "Failed to open %1 for reading";
    QTest::newRow("LineReplace, missing file") << true << "missing" << 3 << 128 << "Failed to open '%1' for reading.";
    // Opening a FIFO for reading would wait for a writer for ever.
    QTest::newRow("Replace, FIFO") << false << "fifo" << 3 << 128 << "Failed to open %1 for reading";
    QTest::newRow("LineReplace, folder") << true << "folder" << 3 << 128 << "Failed to open '%1' for reading.";
}

void tst_ReplaceOperations::failures()
{
    QFETCH(bool, lineReplace);
    QFETCH(QString, fileKind);
    QFETCH(int, argumentCount);
    QFETCH(int, error);
    QFETCH(QString, message);

    // The path comes from the row name, as in "Replace,_FIFO", so each row has its own. A shared
    // name would leave the file of one row in the way of the next FIFO or folder, and "missing"
    // would not be missing.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    if (fileKind == QLatin1String("file"))
        QVERIFY(writeFileContent(path, "x"));
    else if (fileKind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (fileKind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));

    // Pointers to two different classes do not fit into one conditional expression. With one side
    // cast to the base class, the other converts by itself.
    QScopedPointer<WrenUpdater::UpdateOperation> operation(lineReplace
        ? static_cast<WrenUpdater::UpdateOperation *>(new Vireo::LineReplaceOperation)
        : new Vireo::ReplaceOperation);
    // Four arguments are at hand and the row takes the first argumentCount of them, so 2 gives
    // path and "x", and 4 gives one too many.
    QStringList arguments = { path, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z") };
    operation->setArguments(arguments.mid(0, argumentCount));
    QVERIFY(!operation->performOperation());
    QCOMPARE(operation->error(), error);
    // The messages about arguments name no path, and QString::arg() prints a warning when there is
    // no place marker to fill.
    QCOMPARE(operation->errorString(), message.contains(QLatin1String("%1")) ? message.arg(path) : message);
    // The content equals the search text "x", so an operation that went on in spite of its error
    // would show here.
    if (fileKind == QLatin1String("file"))
        QCOMPARE(fileContent(path), QByteArray("x"));
}

void tst_ReplaceOperations::undoLeavesTheFile()
{
    const QString file = m_dir.filePath(QStringLiteral("undo.txt"));
    QVERIFY(writeFileContent(file, "Key=1\n"));
    Vireo::ReplaceOperation replace;
    replace.setArguments({ file, QStringLiteral("1"), QStringLiteral("2") });
    Vireo::LineReplaceOperation lineReplace;
    lineReplace.setArguments({ file, QStringLiteral("Key"), QStringLiteral("Key=3") });
    // The content goes from "Key=1" to "Key=2" and then to "Key=3". Both undo calls succeed
    // without touching the file, so the last value stays.
    QVERIFY(replace.performOperation());
    QVERIFY(lineReplace.performOperation());
    QVERIFY(lineReplace.undoOperation());
    QVERIFY(replace.undoOperation());
    QCOMPARE(fileContent(file), QByteArray("Key=3\n"));
}

namespace {

// The caller owns the new operation; the slots here put it into a QScopedPointer.
WrenUpdater::UpdateOperation *editOperation(bool lineReplace)
{
    if (lineReplace)
        return new Vireo::LineReplaceOperation;
    return new Vireo::ReplaceOperation;
}

// Adds the column and a row for each operation, so it has to be called from a _data slot.
void addBothOperations()
{
    QTest::addColumn<bool>("lineReplace");
    QTest::newRow("Replace") << false;
    QTest::newRow("LineReplace") << true;
}

} // namespace

void tst_ReplaceOperations::editsThroughALink_data()
{
    addBothOperations();
}

// The file the link points to is edited; the links of the chain stay as they were.
void tst_ReplaceOperations::editsThroughALink()
{
    QFETCH(bool, lineReplace);
    // A folder of its own, because the check at the end lists everything in "real" and allows a
    // single file there.
    const QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real"))));
    const QString file = dir.filePath(QStringLiteral("real/config.txt"));
    QVERIFY(writeFileContent(file, "Key=1\n"));
    // The targets are relative and count from the folder of the link: "config" leads to "middle",
    // and that to "real/config.txt".
    QVERIFY(QFile::link(QStringLiteral("real/config.txt"), dir.filePath(QStringLiteral("middle"))));
    QVERIFY(QFile::link(QStringLiteral("middle"), dir.filePath(QStringLiteral("config"))));

    QScopedPointer<WrenUpdater::UpdateOperation> operation(editOperation(lineReplace));
    operation->setArguments({ dir.filePath(QStringLiteral("config")), QStringLiteral("Key=1"), QStringLiteral("Key=2") });
    QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));
    QCOMPARE(fileContent(file), QByteArray("Key=2\n"));
    // If the operation had put a plain file in the place of a link, symLinkTarget() would return
    // an empty text for it.
    QCOMPARE(QFile::symLinkTarget(dir.filePath(QStringLiteral("config"))), dir.filePath(QStringLiteral("middle")));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("middle"))).symLinkTarget(), file);
    // No helper file may stay behind next to the edited one; QDir::Hidden also lists names that
    // start with a dot.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("config.txt") });
}

void tst_ReplaceOperations::keepsTheMode_data()
{
    QTest::addColumn<bool>("lineReplace");
    QTest::addColumn<int>("mode");
    // With the common umask 022 a newly created file gets 0644. None of these modes equals that,
    // so a new file that did not take over the old mode would be noticed.
    QTest::newRow("Replace, 0640") << false << 0640;
    QTest::newRow("LineReplace, 0640") << true << 0640;
    QTest::newRow("Replace, executable 0755") << false << 0755;
    QTest::newRow("LineReplace, group writable 0664") << true << 0664;
}

void tst_ReplaceOperations::keepsTheMode()
{
    QFETCH(bool, lineReplace);
    QFETCH(int, mode);
    const QString file = m_dir.filePath(QStringLiteral("mode.txt"));
    QFile::remove(file);
    QVERIFY(writeFileContent(file, "Key=1\n"));
    QCOMPARE(chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);

    QScopedPointer<WrenUpdater::UpdateOperation> operation(editOperation(lineReplace));
    operation->setArguments({ file, QStringLiteral("Key=1"), QStringLiteral("Key=2") });
    QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));
    QCOMPARE(fileContent(file), QByteArray("Key=2\n"));
    struct stat status;
    QCOMPARE(stat(QFile::encodeName(file).constData(), &status), 0);
    // The mask drops the file type from st_mode and keeps the permission bits together with
    // set-user-ID, set-group-ID and sticky.
    QCOMPARE(int(status.st_mode & 07777), mode);
}

void tst_ReplaceOperations::readOnlyFileIsRefused_data()
{
    addBothOperations();
}

// Written by a rename, a file the user made read-only would be replaced.
void tst_ReplaceOperations::readOnlyFileIsRefused()
{
    // The permission bits do not hold root back, so the operation would succeed and the test would
    // fail.
    if (geteuid() == 0)
        QSKIP("root may write every file");
    QFETCH(bool, lineReplace);
    const QString file = m_dir.filePath(QStringLiteral("readonly.txt"));
    // The row before left this file with mode 0444, which could not be opened for writing again.
    // Deleting it needs write permission on the folder only.
    QFile::remove(file);
    QVERIFY(writeFileContent(file, "Key=1\n"));
    QCOMPARE(chmod(QFile::encodeName(file).constData(), 0444), 0);

    QScopedPointer<WrenUpdater::UpdateOperation> operation(editOperation(lineReplace));
    operation->setArguments({ file, QStringLiteral("Key=1"), QStringLiteral("Key=2") });
    QVERIFY(!operation->performOperation());
    // Mode 0444 still allows reading, so the operation gets as far as the message about writing.
    QCOMPARE(operation->errorString(), lineReplace ? QStringLiteral("Failed to open '%1' for writing.").arg(file)
                                                   : QStringLiteral("Failed to open %1 for writing").arg(file));
    QCOMPARE(fileContent(file), QByteArray("Key=1\n"));
}

// Nothing to change: the same file stays, with its inode and time.
void tst_ReplaceOperations::unchangedFileIsNotRewritten()
{
    const QString file = m_dir.filePath(QStringLiteral("unchanged.txt"));
    QVERIFY(writeFileContent(file, "Key=1\n"));
    struct stat before;
    QCOMPARE(stat(QFile::encodeName(file).constData(), &before), 0);
    Vireo::ReplaceOperation replace;
    replace.setArguments({ file, QStringLiteral("absent"), QStringLiteral("x") });
    QVERIFY(replace.performOperation());
    Vireo::LineReplaceOperation lineReplace;
    lineReplace.setArguments({ file, QStringLiteral("Other"), QStringLiteral("x") });
    QVERIFY(lineReplace.performOperation());
    struct stat after;
    QCOMPARE(stat(QFile::encodeName(file).constData(), &after), 0);
    // A new file renamed over the old one would bring its own inode number. Neither search text
    // occurs, so neither operation has a reason to write.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(fileContent(file), QByteArray("Key=1\n"));
}

// A kill at any moment leaves the old file or the new one, whole: never a
// truncated one.
void tst_ReplaceOperations::killDuringALargeReplace()
{
    if (qEnvironmentVariable("CI") != QLatin1String("true"))
        QSKIP("Writes 2 x 128 MB; runs with CI=true.");
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("large.txt"));
    {
        // The inner scope closes the file, which flushes what is still buffered before the content
        // is hashed and the size is taken.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // One line has 29 bytes, so a block has 29 x 32768 = 950272. The loop stops after 142
        // blocks, a little above 128 MiB, with a match in every line.
        const QByteArray block = QByteArray("@P@ some text around the key\n").repeated(1024 * 32);
        for (qint64 written = 0; written < 128 * 1024 * 1024; written += block.size())
            QCOMPARE(out.write(block), qint64(block.size()));
    }
    const QByteArray before = QCryptographicHash::hash(fileContent(file), QCryptographicHash::Sha1);
    const qint64 size = QFileInfo(file).size();

    QProcess keelson;
    keelson.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    keelson.setStandardOutputFile(QProcess::nullDevice());
    // The replacement has 18 characters and the key 3, so each match adds 15 bytes and the size of
    // the new content differs from that of the old. The work runs in a child process because
    // SIGKILL would end the test as well.
    keelson.start(QStringLiteral(KEELSON_PATH), { QStringLiteral("--runoperation"), QStringLiteral("Replace"), file,
        QStringLiteral("@P@"), QStringLiteral("/opt/a/longer/path") });
    QVERIFY(keelson.waitForStarted(10000));
    // The new content is being written, beside the file or into it: now.
    bool killedWhileWriting = false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000 && keelson.state() == QProcess::Running) {
        // The pattern asks for at least one character after "large.txt", so it finds a file
        // written beside the original but not the original itself.
        const QFileInfoList entries = QDir(dir.path()).entryInfoList({ QStringLiteral("large.txt?*") }, QDir::Files);
        // Either sign will do: a neighbour file that has grown past 1 MiB, or a changed size of
        // the file itself when it is written directly.
        if ((!entries.isEmpty() && entries.first().size() > 1024 * 1024) || QFileInfo(file).size() != size) {
            ::kill(pid_t(keelson.processId()), SIGKILL);
            killedWhileWriting = true;
            break;
        }
        QThread::usleep(200);
    }
    // Waits until the child is gone, so that nothing writes to the file any more while it is
    // hashed.
    QVERIFY(keelson.waitForFinished(120000));
    const QByteArray after = QCryptographicHash::hash(fileContent(file), QCryptographicHash::Sha1);
    if (killedWhileWriting) {
        // New content that was still being written must not have reached the file: its hash is the
        // one from before the start.
        QCOMPARE(after, before);
    } else {
        // Done before the kill came: the new file, whole.
        QVERIFY(fileContent(file).startsWith("/opt/a/longer/path some text"));
    }
    QCOMPARE(QFileInfo(file).size() > 0, true);
}

QTEST_GUILESS_MAIN(tst_ReplaceOperations)
#include "tst_replaceoperations.moc"

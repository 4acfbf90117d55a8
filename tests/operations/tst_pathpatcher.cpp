/*
 * Tests the steps that move a built Qt to another folder: reading what qmake reports, turning that
 * into search and replacement pairs, and applying such pairs to binaries and text files. Each step
 * is tested by itself with literal input. In binaries a path sits in a field of fixed size, so a
 * patch must keep the file's length and a terminating zero, or be refused. Text may grow or shrink
 * freely. The temporary folder is shared by the whole run, so each test uses file names of its
 * own.
 */
#include "pathpatcher.h"
#include "testfilecontent.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Vireo::PathPatcher;

// Needed to carry a ReplaceTable through the QVariant behind addColumn() and QFETCH.
Q_DECLARE_METATYPE(Vireo::PathPatcher::ReplaceTable)

namespace {

// A NUL-terminated field of the given size, as a binary keeps its paths.
QByteArray field(const QByteArray &text, int size)
{
    QByteArray bytes = text;
    // The text should be shorter than size: at equal length no zero follows it, and a longer one
    // comes back unpadded.
    bytes.append(QByteArray(size - text.size(), '\0'));
    return bytes;
}

} // namespace

class tst_PathPatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parseQmakeQuery_data();
    void parseQmakeQuery();
    void queryQmake_data();
    void queryQmake();
    void binaryReplaceTable();
    void replaceInBinary_data();
    void replaceInBinary();
    void replaceInBinaryFile();
    void replaceInText_data();
    void replaceInText();
    void replaceInTextFile();

private:
    QTemporaryDir m_dir;
};

void tst_PathPatcher::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_PathPatcher::parseQmakeQuery_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QmakeValues>("expected");

    QTest::newRow("lines") << QByteArray("QT_INSTALL_PREFIX:/build/qt\nQT_INSTALL_DOCS:/build/qt/doc\n")
        << QmakeValues({ { "QT_INSTALL_PREFIX", "/build/qt" }, { "QT_INSTALL_DOCS", "/build/qt/doc" } });
    QTest::newRow("unknown values are skipped") << QByteArray("QT_INSTALL_DEMOS:**Unknown**\nQT_VERSION:5.15\n")
        << QmakeValues({ { "QT_VERSION", "5.15" } });
    // Only the first colon separates, so the drive's colon stays in the value; the carriage return
    // goes.
    QTest::newRow("split at the first colon") << QByteArray("QT_INSTALL_PREFIX:C:/build/qt\r\n")
        << QmakeValues({ { "QT_INSTALL_PREFIX", "C:/build/qt" } });
    // The last line counts even without a line end, and K:2 replaces K:1.
    QTest::newRow("lines without a colon, later lines win") << QByteArray("garbage\nK:1\nK:2")
        << QmakeValues({ { "K", "2" } });
    QTest::newRow("empty") << QByteArray() << QmakeValues();
}

void tst_PathPatcher::parseQmakeQuery()
{
    QFETCH(QByteArray, output);
    QFETCH(QmakeValues, expected);
    // Qualified because the test method of the same name hides the function inside this class.
    QCOMPARE(Vireo::PathPatcher::parseQmakeQuery(output), expected);
}

void tst_PathPatcher::queryQmake_data()
{
    // The body of a shell script that plays qmake; an empty one means that no file is made.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QmakeValues>("expected");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("runs");

    const int executable = int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // "$*" joins all arguments, so the script answers only if it was called with exactly -query.
    QTest::newRow("answers -query") << QByteArray("[ \"$*\" = -query ] && echo QT_INSTALL_PREFIX:/build/qt")
        << executable << QmakeValues({ { "QT_INSTALL_PREFIX", "/build/qt" } })
        << QByteArray("QT_INSTALL_PREFIX:/build/qt\n") << 1;
    // "true" succeeds without printing, and such an empty answer is tried three times in all.
    QTest::newRow("says nothing: three tries") << QByteArray("true") << executable << QmakeValues() << QByteArray() << 3;
    // Refused before it is started, hence no runs; %1 stands for the path, which is known only in
    // the test.
    QTest::newRow("not executable") << QByteArray("echo A:b") << int(QFile::ReadOwner | QFile::WriteOwner)
        << QmakeValues() << QByteArray("%1 is not executable") << 0;
    QTest::newRow("missing") << QByteArray() << 0 << QmakeValues() << QByteArray("%1 is not existing") << 0;
}

void tst_PathPatcher::queryQmake()
{
    QFETCH(QByteArray, script);
    QFETCH(int, permissions);
    QFETCH(QmakeValues, expected);
    QFETCH(QByteArray, output);
    QFETCH(int, runs);

    // The row's name without its blanks keeps the scripts of the rows apart, as in
    // "qmake-answers-query".
    const QString qmake = m_dir.filePath(QStringLiteral("qmake-%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' ')));
    const QString counter = qmake + QLatin1String(".runs");
    if (!script.isEmpty()) {
        // Each start appends one line to the counter file, so its line ends give the number of
        // runs.
        QVERIFY(TestSupport::writeFileContent(qmake, "#!/bin/sh\necho >> '" + QFile::encodeName(counter) + "'\n"
            + script + "\n"));
        QVERIFY(QFile::setPermissions(qmake, QFile::Permissions(permissions)));
    }
    QByteArray collected;
    QCOMPARE(Vireo::PathPatcher::queryQmake(qmake, &collected), expected);
    QCOMPARE(collected, output.replace("%1", QFile::encodeName(qmake)));
    QCOMPARE(TestSupport::fileContent(counter).count('\n'), runs);
}

void tst_PathPatcher::binaryReplaceTable()
{
    const ReplaceTable table = Vireo::PathPatcher::binaryReplaceTable("/opt/qt",
        { { "QT_INSTALL_PREFIX", "/build/qt" }, { "QT_INSTALL_DATA", "/build/qt" }, { "QT_HOST_LIBS", "/b/lib" } });
    // The table always has all its entries, although only three keys were given.
    QCOMPARE(table.count(), 19);
    // In the documented order; a key qmake did not name searches the bare field name.
    QCOMPARE(table.at(0), qMakePair(QByteArray("qt_prfxpath=/build/qt"), QByteArray("qt_prfxpath=/opt/qt")));
    QCOMPARE(table.at(1), qMakePair(QByteArray("qt_adatpath="), QByteArray("qt_adatpath=/opt/qt")));
    QCOMPARE(table.at(2), qMakePair(QByteArray("qt_docspath="), QByteArray("qt_docspath=/opt/qt/doc")));
    // This entry ends in a slash, unlike the prefix entry, and the comparison is exact.
    QCOMPARE(table.at(10), qMakePair(QByteArray("qt_datapath=/build/qt"), QByteArray("qt_datapath=/opt/qt/")));
    QCOMPARE(table.at(11), qMakePair(QByteArray("qt_trnspath="), QByteArray("qt_trnspath=/opt/qt/translations")));
    QCOMPARE(table.at(17), qMakePair(QByteArray("qt_hdatpath="), QByteArray("qt_hdatpath=/opt/qt")));
    // The new path comes from the new prefix and a fixed subfolder, not from the old path:
    // "/b/lib" lies outside "/build/qt" and still becomes "/opt/qt/lib".
    QCOMPARE(table.at(18), qMakePair(QByteArray("qt_hlibpath=/b/lib"), QByteArray("qt_hlibpath=/opt/qt/lib")));
}

void tst_PathPatcher::replaceInBinary_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QByteArray>("expected");

    // The digits in the names are the lengths: 12 bytes of field name plus paths of 18 and 8
    // bytes.
    const QByteArray search30("qt_prfxpath=/build/qt/eighteen");
    const QByteArray replacement20("qt_prfxpath=/opt/qt8");
    QTest::newRow("shorter: zero bytes up to the old length")
        << QByteArray("head" + field(search30, 40) + "tail") << search30 << replacement20 << true
        << QByteArray("head" + field(replacement20, 40) + "tail");
    // Just one zero byte separates the two, so the search must go on right behind the first field.
    QTest::newRow("adjacent occurrences") << QByteArray(search30 + '\0' + search30 + '\0') << search30 << replacement20
        << true << QByteArray(field(replacement20, 31) + field(replacement20, 31));
    // The new text has 26 bytes; with its zero it needs 27 of the 32.
    QTest::newRow("longer, into the padding") << field("qt_prfxpath=/a", 32) << QByteArray("qt_prfxpath=/a")
        << QByteArray("qt_prfxpath=/a/longer/path") << true << field("qt_prfxpath=/a/longer/path", 32);
    // 26 bytes do not go into 20 and would run over "next".
    QTest::newRow("longer than the field") << QByteArray(field("qt_prfxpath=/a", 20) + "next")
        << QByteArray("qt_prfxpath=/a") << QByteArray("qt_prfxpath=/a/longer/path") << false << QByteArray();
    // The new text has exactly 20 bytes and would fill the field without leaving a zero to end the
    // string.
    QTest::newRow("no room left for the terminating zero") << QByteArray(field("qt_prfxpath=/a", 20) + "next")
        << QByteArray("qt_prfxpath=/a") << QByteArray("qt_prfxpath=/abcdefg") << false << QByteArray();
    // One byte less than above: 19 and the zero make 20.
    QTest::newRow("the last byte of the field may be the terminating zero")
        << QByteArray(field("qt_prfxpath=/a", 20) + "next") << QByteArray("qt_prfxpath=/a")
        << QByteArray("qt_prfxpath=/abcdef") << true << QByteArray(field("qt_prfxpath=/abcdef", 20) + "next");
    // Overwriting only the 18 new bytes would leave the old tail and give "/n/doc/qt/doc", so
    // everything up to the old zero has to be cleared.
    QTest::newRow("bare field name: the whole old path goes")
        << QByteArray(field("qt_docspath=/build/qt/doc", 32) + "next") << QByteArray("qt_docspath=")
        << QByteArray("qt_docspath=/n/doc") << true << QByteArray(field("qt_docspath=/n/doc", 32) + "next");
    QTest::newRow("bare field name, too long for the field")
        << QByteArray(field("qt_docspath=/b", 16) + "next") << QByteArray("qt_docspath=")
        << QByteArray("qt_docspath=/new/doc") << false << QByteArray();
    // The 21 bytes fit the first field of 40 but not the second of 16, so the first must stay
    // unpatched too.
    QTest::newRow("one misfit refuses every occurrence")
        << QByteArray(field("qt_prfxpath=/a", 40) + field("qt_prfxpath=/a", 16) + "x") << QByteArray("qt_prfxpath=/a")
        << QByteArray("qt_prfxpath=/abcdefgh") << false << QByteArray();
    // Finding nothing counts as success, not as a misfit.
    QTest::newRow("not there") << QByteArray("nothing here") << QByteArray("qt_prfxpath=") << QByteArray("qt_prfxpath=/x")
        << true << QByteArray("nothing here");
}

void tst_PathPatcher::replaceInBinary()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, search);
    QFETCH(QByteArray, replacement);
    QFETCH(bool, fits);
    QFETCH(QByteArray, expected);

    QByteArray patched = content;
    QCOMPARE(Vireo::PathPatcher::replaceInBinary(&patched, search, replacement), fits);
    QCOMPARE(patched, fits ? expected : content);
    // A changed length would shift everything behind the field and break the offsets stored in the
    // binary.
    QCOMPARE(patched.size(), content.size());
}

void tst_PathPatcher::replaceInBinaryFile()
{
    const QString path = m_dir.filePath(QStringLiteral("libQt5Core.so"));
    // The literal is split because "\x7fE" would be read as one longer hex escape.
    const QByteArray content = "\x7f" "ELF" + field("qt_prfxpath=/build/qt", 64) + field("qt_libspath=/build/qt/lib", 64);
    QVERIFY(TestSupport::writeFileContent(path, content));

    QFile file(path);
    // A file that is not open yet is refused.
    QVERIFY(!Vireo::PathPatcher::replaceInBinaryFile(&file, "qt_prfxpath=/build/qt", "qt_prfxpath=/o"));
    QVERIFY(Vireo::PathPatcher::openForPatching(&file));
    // Opening it a second time is refused as well.
    QVERIFY(!Vireo::PathPatcher::openForPatching(&file));
    QVERIFY(Vireo::PathPatcher::replaceInBinaryFile(&file, "qt_prfxpath=/build/qt", "qt_prfxpath=/o"));
    // 72 bytes for a field of 64: refused, and the replacement made before it must survive.
    QVERIFY(!Vireo::PathPatcher::replaceInBinaryFile(&file, "qt_libspath=", QByteArray("qt_libspath=") + QByteArray(60, 'x')));
    // The position is back at the start even after a refused call.
    QCOMPARE(file.pos(), qint64(0));
    file.close();
    QCOMPARE(TestSupport::fileContent(path),
        QByteArray("\x7f" "ELF" + field("qt_prfxpath=/o", 64) + field("qt_libspath=/build/qt/lib", 64)));
}

void tst_PathPatcher::replaceInText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<ReplaceTable>("table");
    QTest::addColumn<QByteArray>("expected");

    // The new path contains the old one, so searching the output again would give
    // "/opt/qt/5.2/5.2".
    QTest::newRow("new path holds the old one") << QByteArray("-L/opt/qt/lib -I/opt/qt/include")
        << ReplaceTable({ { "/opt/qt", "/opt/qt/5.2" }, { "/OPT/QT", "/opt/qt/5.2" } })
        << QByteArray("-L/opt/qt/5.2/lib -I/opt/qt/5.2/include");
    // Applied one after the other, the second entry would also hit the result of the first and
    // give "C:/b/x/x".
    QTest::newRow("one entry's output is not another's input") << QByteArray("c:/b and C:/b")
        << ReplaceTable({ { "c:/b", "C:/b/x" }, { "C:/b", "C:/b/x" } }) << QByteArray("C:/b/x and C:/b/x");
    // Both entries match at the start; the order in the table decides, not the length of the
    // match.
    QTest::newRow("at one place the first entry wins") << QByteArray("/b/qt")
        << ReplaceTable({ { "/b", "1" }, { "/b/qt", "2" } }) << QByteArray("1/qt");
    QTest::newRow("nothing to replace") << QByteArray("plain") << ReplaceTable({ { "/b", "1" } }) << QByteArray("plain");
}

void tst_PathPatcher::replaceInText()
{
    QFETCH(QByteArray, content);
    QFETCH(ReplaceTable, table);
    QFETCH(QByteArray, expected);
    QCOMPARE(Vireo::PathPatcher::replaceInText(content, table), expected);
}

void tst_PathPatcher::replaceInTextFile()
{
    const ReplaceTable table = { { "/build/qt", "/opt/qt" } };
    const QString path = m_dir.filePath(QStringLiteral("Qt5Core.pc"));
    QVERIFY(TestSupport::writeFileContent(path, "prefix=/build/qt\nlibdir=/build/qt/lib\n"));
    QVERIFY(Vireo::PathPatcher::replaceInTextFile(path, table));
    QCOMPARE(TestSupport::fileContent(path), QByteArray("prefix=/opt/qt\nlibdir=/opt/qt/lib\n"));

    // A missing file is reported as a failure and must not be created by the attempt.
    QVERIFY(!Vireo::PathPatcher::replaceInTextFile(m_dir.filePath(QStringLiteral("missing.pc")), table));
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("missing.pc"))));
    // A FIFO is no text file; reading it would wait for ever.
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.prl"));
    // Checked because without the FIFO the next call would fail merely for a missing file.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!Vireo::PathPatcher::replaceInTextFile(fifo, table));
}

QTEST_GUILESS_MAIN(tst_PathPatcher)
#include "tst_pathpatcher.moc"

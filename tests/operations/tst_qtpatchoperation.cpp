/*
 * Checks that an unpacked Qt tree is rewritten to the directory it now lies in, and that a refused
 * or failed run leaves the tree as it was. A typical test builds a small tree in a fresh temporary
 * directory, gets an operation from newOperation(), performs it and compares file contents with
 * expected bytes. The old directory comes either from a fake qmake script or from a value stored
 * on the installer core. That core is shared by the whole run, while directory and operation are
 * replaced, so a test has to set the core values it relies on.
 */
#include "binaryformat.h"
#include "compiledresources.h"
#include "fixturetools.h"
#include "packagemanagercore.h"
#include "qtpatchoperation.h"
#include "testfilecontent.h"
#include "treesnapshot.h"

#include <QTemporaryDir>
#include <QtTest>

using Vireo::PackageManagerCore;
using Vireo::QtPatchOperation;
using TestSupport::fileContent;

namespace {

// Pads text with NULs up to size bytes. With size 256, "qt_prfxpath=/build/qt" is 21 bytes long
// and gets 235 NULs. The result has exactly size bytes only while text is no longer than that.
QByteArray field(const QByteArray &text, int size)
{
    return text + QByteArray(size - text.size(), '\0');
}

// A core library as the build left it: its paths in NUL-padded fields.
QByteArray coreLibrary(const QByteArray &prefix, int fieldSize)
{
    // The literal is split after \x7f because a hex escape takes in the hex digits that follow,
    // and the E of ELF is one. The fields lie back to back, so a rewrite that changed the length
    // of one would shift what follows, down to the trailer.
    return "\x7f" "ELF\x02\x01" + field("qt_prfxpath=" + prefix, fieldSize)
        + field("qt_docspath=" + prefix + "/doc", fieldSize) + field("qt_libspath=" + prefix + "/lib", fieldSize)
        + field("qt_trnspath=" + prefix + "/translations", fieldSize) + "\x01\x02trailer";
}

// Has no line for the translations, which the binaries do contain, so their new path cannot be
// taken from the answer. It must stay free of percent signs and backslashes, as makeInstallation()
// uses it as a printf format.
const QByteArray QueryOutput = "QT_INSTALL_PREFIX:/build/qt\nQT_INSTALL_DOCS:/build/qt/doc\n"
                               "QT_INSTALL_LIBS:/build/qt/lib\nQT_INSTALL_DEMOS:**Unknown**\n";

} // namespace

class tst_QtPatchOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void relocatesAnInstallation();
    void storedQueryOutput();
    void driveLetterForms();
    void lengthOfTheNewDirectory_data();
    void lengthOfTheNewDirectory();
    void failuresChangeNothing_data();
    void failuresChangeNothing();
    void linkedFiles_data();
    void linkedFiles();

private:
    // An installation with a fake qmake that answers QueryOutput and notes its runs.
    void makeInstallation(int fieldSize = 256, const QByteArray &queryOutput = QueryOutput);
    // The result belongs to m_operation and is valid until the next call.
    QtPatchOperation *newOperation(const QStringList &arguments);

    QScopedPointer<QTemporaryDir> m_dir;
    // Lives for the whole run, so a value set by one test is still there in the next.
    QScopedPointer<PackageManagerCore> m_core;
    // Declared after m_core and so destroyed before the core whose pointer it carries.
    QScopedPointer<QtPatchOperation> m_operation;
    QString m_qt;
};

void tst_QtPatchOperation::initTestCase()
{
    Vireo::registerCompiledResources();
    m_core.reset(new PackageManagerCore(Vireo::MagicInstallerMarker, {}));
}

// Runs before each test function and again before each data row. Resetting m_dir deletes the
// previous temporary directory, so no file carries over. m_qt is only a path until a test writes
// files there.
void tst_QtPatchOperation::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_qt = m_dir->filePath(QStringLiteral("Qt"));
}

// The text files hold the old directory with slashes, single backslashes and doubled backslashes.
// fieldSize applies to the core library alone; lrelease keeps 256, so one binary can be made too
// small while the other fits.
void tst_QtPatchOperation::makeInstallation(int fieldSize, const QByteArray &queryOutput)
{
    // The log lies beside the tree, not in it, so running qmake does not alter a snapshot of the
    // tree. The script appends one newline per run, which makes the newline count the number of
    // runs.
    const QByteArray runs = QFile::encodeName(m_dir->filePath(QStringLiteral("qmake.runs")));
    QVERIFY(FixtureTools::writeTree(m_qt, {
        { "bin/qmake", "#!/bin/sh\necho >> '" + runs + "'\nprintf '" + queryOutput + "'\n" },
        { "bin/lrelease", coreLibrary("/build/qt", 256) },
        { "lib/libQt5Core.so", coreLibrary("/build/qt", fieldSize) },
        { "lib/pkgconfig/Qt5Core.pc", "prefix=/build/qt\nlibdir=/build/qt/lib\nother=\\build\\qt\n" },
        { "lib/libQt5Core.prl", "QMAKE_PRL_LIBS = -L/build/qt/lib\n" },
        { "mkspecs/default-host/qmake.conf", "QT=\\\\build\\\\qt\n" },
        { "doc/readme.txt", "/build/qt stays in files the lists do not name\n" },
    }));
    QVERIFY(QFile::setPermissions(m_qt + QLatin1String("/bin/qmake"), QFile::ReadOwner | QFile::ExeOwner));
}

// Data rows are built before init() has made their directory, so they write %qt where the path
// belongs and it is filled in here.
QtPatchOperation *tst_QtPatchOperation::newOperation(const QStringList &arguments)
{
    m_operation.reset(new QtPatchOperation);
    QStringList resolved;
    for (const QString &argument : arguments)
        resolved << QString(argument).replace(QLatin1String("%qt"), m_qt);
    m_operation->setArguments(resolved);
    m_operation->setValue(QStringLiteral("installer"), QVariant::fromValue(m_core.data()));
    return m_operation.data();
}

// No answer is stored for this run, so qmake itself is asked. The argument Qt5 selects the list
// that names lib/libQt5Core.so.
void tst_QtPatchOperation::relocatesAnInstallation()
{
    makeInstallation();
    const QByteArray qt = QFile::encodeName(m_qt);
    QtPatchOperation *operation = newOperation({ QStringLiteral("linux"), m_qt, QStringLiteral("Qt5") });
    QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));

    // Fields keep their size; the docs path and the unnamed translations path
    // (qmake did not say it) point into the new directory.
    const QByteArray expected = "\x7f" "ELF\x02\x01" + field("qt_prfxpath=" + qt, 256)
        + field("qt_docspath=" + qt + "/doc", 256) + field("qt_libspath=" + qt + "/lib", 256)
        + field("qt_trnspath=" + qt + "/translations", 256) + "\x01\x02trailer";
    QCOMPARE(fileContent(m_qt + QLatin1String("/lib/libQt5Core.so")), expected);
    QCOMPARE(fileContent(m_qt + QLatin1String("/bin/lrelease")), expected);

    // For a tree at /tmp/x/Qt this gives \\tmp\\x\\Qt, the form the old path has in qmake.conf.
    QByteArray escaped = qt;
    escaped.replace('/', "\\\\");
    // The old directory is also found with single backslashes, but its replacement has forward
    // slashes: other=\build\qt becomes other=/tmp/x/Qt.
    QCOMPARE(fileContent(m_qt + QLatin1String("/lib/pkgconfig/Qt5Core.pc")),
        "prefix=" + qt + "\nlibdir=" + qt + "/lib\nother=" + qt + "\n");
    QCOMPARE(fileContent(m_qt + QLatin1String("/lib/libQt5Core.prl")), "QMAKE_PRL_LIBS = -L" + qt + "/lib\n");
    QCOMPARE(fileContent(m_qt + QLatin1String("/mkspecs/default-host/qmake.conf")), "QT=" + escaped + "\n");
    QCOMPARE(fileContent(m_qt + QLatin1String("/doc/readme.txt")),
        QByteArray("/build/qt stays in files the lists do not name\n"));
    QCOMPARE(fileContent(m_dir->filePath(QStringLiteral("qmake.runs"))).count('\n'), 1);
    QVERIFY(operation->undoOperation());
}

// With the answer stored on the core, qmake is not run at all. The key argument is recognised with
// a small first letter and between the other two, which remain as type and directory.
void tst_QtPatchOperation::storedQueryOutput()
{
    makeInstallation();
    m_core->setValue(QStringLiteral("QmakeOutput"), QString::fromLatin1(QueryOutput));
    QtPatchOperation *operation = newOperation({ QStringLiteral("linux"),
        QStringLiteral("qmakeOutputInstallerKey=QmakeOutput"), m_qt });
    QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));
    // The list without a variant names bin/lrelease but not lib/libQt5Core.so.
    QVERIFY(fileContent(m_qt + QLatin1String("/bin/lrelease")).contains("qt_prfxpath=" + QFile::encodeName(m_qt) + '\0'));
    QCOMPARE(fileContent(m_qt + QLatin1String("/lib/libQt5Core.so")), coreLibrary("/build/qt", 256));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("qmake.runs"))));
}

void tst_QtPatchOperation::driveLetterForms()
{
    // The drive letter matches in either case. On the b line the old directory becomes the new one
    // with slashes, while the rest, \bin, is kept. The d line shows that a match need not end at a
    // name's end: c:/build/qt2 becomes the new directory followed by 2.
    const QByteArray text = "a=c:/build/qt/lib\nb=C:\\build\\qt\\bin\nc=C:\\\\build\\\\qt\nd=c:/build/qt2\n";
    QVERIFY(FixtureTools::writeTree(m_qt, { { "lib/x.prl", text }, { "bin/qmake.exe", "not patched" } }));
    m_core->setValue(QStringLiteral("WindowsOutput"), QStringLiteral("QT_INSTALL_PREFIX:C:/build/qt\n"));
    QtPatchOperation *operation = newOperation({ QStringLiteral("windows"), m_qt,
        QStringLiteral("QmakeOutputInstallerKey=WindowsOutput") });
    QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));

    const QByteArray qt = QFile::encodeName(m_qt);
    QByteArray escaped = qt;
    escaped.replace('/', "\\\\");
    QCOMPARE(fileContent(m_qt + QLatin1String("/lib/x.prl")),
        "a=" + qt + "/lib\nb=" + qt + "\\bin\nc=" + escaped + "\nd=" + qt + "2\n");
}

void tst_QtPatchOperation::lengthOfTheNewDirectory_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("accepted");
    // The longest path written is the new directory followed by "/translations".
    QTest::newRow("242 bytes") << 242 << true;
    // 242 bytes and the 13 of "/translations" make 255, which is accepted; 243 and 13 make 256,
    // which is refused.
    QTest::newRow("243 bytes") << 243 << false;
}

// Needs no tree: with the answer stored on the core, the operation is expected to succeed even
// though the accepted directory does not exist.
void tst_QtPatchOperation::lengthOfTheNewDirectory()
{
    QFETCH(int, length);
    QFETCH(bool, accepted);
    const QString directory = QLatin1Char('/') + QString(length - 1, QLatin1Char('d'));
    m_core->setValue(QStringLiteral("Output"), QStringLiteral("QT_INSTALL_PREFIX:/b\n"));
    QtPatchOperation *operation = newOperation({ QStringLiteral("linux"), directory,
        QStringLiteral("QmakeOutputInstallerKey=Output") });
    QCOMPARE(operation->performOperation(), accepted);
    if (!accepted) {
        QCOMPARE(operation->errorString(),
            QStringLiteral("Qt patch error: new Qt dir(%1)\nneeds to be less than 255 characters.").arg(directory));
    }
}

// coreValue is put on the core under the key Stored, and fieldSize goes to the core library. A
// message ending in <address> is compared only up to there.
void tst_QtPatchOperation::failuresChangeNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("coreValue");
    QTest::addColumn<int>("fieldSize");
    QTest::addColumn<QString>("message");

    QTest::newRow("one argument") << QStringList({ "linux" }) << QString() << 256
        << "Invalid arguments in QtPatch: 1 arguments given, 3 or 4 expected.";
    QTest::newRow("five arguments") << QStringList({ "linux", "%qt", "qt5", "x", "y" }) << QString() << 256
        << "Invalid arguments in QtPatch: 5 arguments given, 3 or 4 expected.";
    QTest::newRow("unknown type") << QStringList({ "solaris", "%qt" }) << QString() << 256
        << "First argument should be 'linux', 'mac' or 'windows'. No other type is supported at this time.";
    QTest::newRow("stored output missing") << QStringList({ "linux", "%qt", "QmakeOutputInstallerKey=Nothing" })
        << QString() << 256
        << "Could not find the needed QmakeOutputInstallerKey(Nothing) value on the installer object. "
           "The ConsumeOutput operation on the valid qmake needs to be called first.";
    // Linux-x passes the type check that stops solaris, but no file list is found for it, which
    // leaves the file name in the message empty.
    QTest::newRow("no list for the type") << QStringList({ "Linux-x", "%qt" }) << QString() << 256
        << "Qt patch error: Can not open .(No file name specified)";
    // The binaries were once patched before this failure; now nothing is.
    QTest::newRow("old directory unknown") << QStringList({ "linux", "%qt", "qt5", "QmakeOutputInstallerKey=Stored" })
        << "QT_INSTALL_DOCS:/build/qt/doc\n" << 256
        << "The installer was not able to get the unpatched path from \n%qt/bin/qmake.(maybe it is broken or "
           "removed)\nIt tried to patch the Qt binaries, but all other files in Qt are unpatched.\nThis could result "
           "in a broken Qt version.\nSometimes it helps to restart the installer with a switched off antivirus software.";
    // The texts end with the configured bug tracker's address.
    QTest::newRow("qmake missing") << QStringList({ "linux", "%qt/moved" }) << QString() << 256
        << "QMake from the current Qt version \n(%qt/moved/bin/qmake)is not existing. Please file a bugreport with "
           "this dialog at <address>";
    // <silent> makes the test give the script an empty answer. The script still exists and can
    // run, unlike in the row above.
    QTest::newRow("qmake answers nothing") << QStringList({ "linux", "%qt", "qt5" }) << "<silent>" << 256
        << "The output of \n%qt/bin/qmake -query\nis not parseable. Please file a bugreport with this dialog <address>";
    // lrelease, before the core library in the list, fits and stays unpatched too.
    QTest::newRow("a field too small") << QStringList({ "linux", "%qt", "qt5" }) << QString() << 24
        << "Qt patch error: the new Qt dir(%qt) does not fit into the field qt_prfxpath= of %qt/lib/libQt5Core.so.";
}

void tst_QtPatchOperation::failuresChangeNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, coreValue);
    QFETCH(int, fieldSize);
    QFETCH(QString, message);

    // In 24-byte fields the old prefix fits, with 12 bytes of name and 9 of path. A new directory
    // has only those last 12 bytes, fewer than the temporary path takes.
    makeInstallation(fieldSize, coreValue == QLatin1String("<silent>") ? QByteArray() : QueryOutput);
    m_core->setValue(QStringLiteral("Stored"), coreValue);
    m_core->setValue(QStringLiteral("Nothing"), QString());
    const QMap<QString, QString> before = TestSupport::treeSnapshot(m_qt);
    QtPatchOperation *operation = newOperation(arguments);
    QVERIFY(!operation->performOperation());
    message.replace(QLatin1String("%qt"), m_qt);
    // chopped(9) drops the nine characters of <address>.
    if (message.endsWith(QLatin1String("<address>")))
        QVERIFY2(operation->errorString().startsWith(message.chopped(9)), qPrintable(operation->errorString()));
    else
        QCOMPARE(operation->errorString(), message);
    QCOMPARE(TestSupport::treeSnapshot(m_qt), before);
}

// linkPath is the listed path that is turned into a link. A relative linkText counts from the
// link's own folder: from lib, ../../outside climbs past the tree to the folder beside it, and
// from mkspecs/default-host it takes one step more.
void tst_QtPatchOperation::linkedFiles_data()
{
    QTest::addColumn<QString>("linkPath");
    QTest::addColumn<QString>("linkText");
    QTest::addColumn<bool>("patchedInside");

    // The outside files lie in a folder beside the tree.
    QTest::newRow("binary linking outside") << "lib/libQt5Core.so" << "../../outside/libQt5Core.so" << false;
    QTest::newRow("text file linking outside") << "mkspecs/default-host/qmake.conf" << "../../../outside/qmake.conf" << false;
    // The listed qmake.conf is no link itself here; it leads out through its folder, and the
    // outside folder has a file of that name to be found.
    QTest::newRow("folder linking outside") << "mkspecs/default-host" << "../../outside" << false;
    QTest::newRow("pkg-config file linking outside") << "lib/pkgconfig/Qt5Core.pc" << "../../../outside/Qt5Core.pc" << false;
    QTest::newRow("absolute link outside") << "lib/libQt5Core.so" << "%outside/libQt5Core.so" << false;
    // Real trees: lib/libQt5Core.so -> libQt5Core.so.5 -> libQt5Core.so.5.15.2.
    QTest::newRow("link chain inside") << "lib/libQt5Core.so" << "libQt5Core.so.5" << true;
    QTest::newRow("link to a folder inside") << "lib/libQt5Core.so" << "../doc" << false;
}

// A listed path that leads out of the tree, or to no regular file, is
// skipped; one that leads to a file inside is patched there, once.
void tst_QtPatchOperation::linkedFiles()
{
    QFETCH(QString, linkPath);
    QFETCH(QString, linkText);
    QFETCH(bool, patchedInside);

    makeInstallation();
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    // These files contain the old directory too, so a patch made through a link would show up in
    // the snapshot.
    QVERIFY(FixtureTools::writeTree(outside, {
        { "libQt5Core.so", coreLibrary("/build/qt", 256) },
        { "qmake.conf", "QT=/build/qt\n" },
        { "Qt5Core.pc", "prefix=/build/qt\n" },
    }));
    const QString link = m_qt + QLatin1Char('/') + linkPath;
    // The real file or folder has to go first, as a link cannot be made over an existing name.
    QVERIFY(QFileInfo(link).isDir() ? QDir(link).removeRecursively() : QFile::remove(link));
    QVERIFY(QFile::link(QString(linkText).replace(QLatin1String("%outside"), outside), link));
    if (patchedInside) {
        // The first link was made while its target was still absent, which symbolic links allow;
        // this completes the chain.
        QVERIFY(QFile::link(QStringLiteral("libQt5Core.so.5.15.2"), m_qt + QLatin1String("/lib/libQt5Core.so.5")));
        QVERIFY(TestSupport::writeFileContent(m_qt + QLatin1String("/lib/libQt5Core.so.5.15.2"),
            coreLibrary("/build/qt", 256)));
    }
    const QMap<QString, QString> outsideBefore = TestSupport::treeSnapshot(outside);

    QtPatchOperation *operation = newOperation({ QStringLiteral("linux"), m_qt, QStringLiteral("Qt5") });
    QVERIFY2(operation->performOperation(), qPrintable(operation->errorString()));
    QCOMPARE(TestSupport::treeSnapshot(outside), outsideBefore);
    // Replacing the listed path with a patched copy would leave a regular file here; the link has
    // to survive.
    QVERIFY(QFileInfo(link).isSymLink());
    if (patchedInside) {
        const QByteArray patched = fileContent(m_qt + QLatin1String("/lib/libQt5Core.so.5.15.2"));
        QVERIFY(patched.contains("qt_prfxpath=" + QFile::encodeName(m_qt) + '\0'));
        QVERIFY(!patched.contains("/build/qt"));
    }
    // The rest of the tree is still patched.
    QVERIFY(fileContent(m_qt + QLatin1String("/bin/lrelease")).contains("qt_prfxpath=" + QFile::encodeName(m_qt) + '\0'));
}

// The class is declared in this source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(tst_QtPatchOperation)
#include "tst_qtpatchoperation.moc"

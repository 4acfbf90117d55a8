/*
 * Starts keelson as a child process with one command line after another and checks its exit code
 * and the text on both output streams. A copy of the program is made in a temporary folder before
 * the tests begin, and each test passes its arguments through run(), which starts that copy with
 * the home in m_home. Tests with several command lines take them from the table of the matching
 * _data slot, so a new case is usually a new row. initTestCase has to succeed first, because it
 * prepares the home and checks that the copy can be executed.
 */
#include "isolatedhome.h"

#include <QtTest>

// keelson run as a real program: what each mode prints and returns.
class tst_Keelson : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the others and skips them when it fails, so no test runs
    // without a home or a program.
    void initTestCase();

    // Qt Test pairs slots by name: help_data fills the table, then help runs once for each row.
    // Both names of a pair have to change together.
    void help_data();
    void help();
    void version_data();
    void version();
    void dumpArguments_data();
    void dumpArguments();
    void binaryDataFileWithoutValue_data();
    void binaryDataFileWithoutValue();
    void binaryDataFileNamesTheContent();
    void plainStartWithoutBinaryContentFailsCleanly();
    void modeOrder_data();
    void modeOrder();

private:
    using Result = IsolatedHome::Result;
    Result run(const QStringList &arguments) const;

    // Shared by the runs of all tests and deleted with the test object. A file left behind by one
    // run is still there when a later test looks at the folder.
    QTemporaryDir m_home;
};

namespace {

// Compared byte for byte by help() and dumpArguments(), so spacing counts too. Where an option
// reaches or passes the description column, the description follows without a space, as in
// "[arguments...]Perform".
const QByteArray usage =
    "Usage: Kitwarden [OPTIONS]\n"
    "\n"
    "User:\n"
    "  --help                                Show commandline usage\n"
    "  --version                             Show current version\n"
    "  --checkupdates                        Check for updates and return an XML file describing\n"
    "                                        the available updates\n"
    "  --updater                             Start in updater mode.\n"
    "  --manage-packages                     Start in packagemanager mode.\n"
    "  --proxy                               Set system proxy on Win and Mac.\n"
    "                                        This option has no effect on Linux.\n"
    "  --verbose                             Show debug output on the console\n"
    "  --create-offline-repository           Offline installer only: Create a local repository inside the\n"
    "                                        installation directory based on the offline\n"
    "                                        installer's content.\n"
    "\n"
    "Developer:\n"
    "  --runoperation [OPERATION] [arguments...]Perform an operation with a list of arguments\n"
    "  --undooperation [OPERATION] [arguments...]Undo an operation with a list of arguments\n"
    "  --script [scriptName]                 Execute a script\n"
    "  --no-force-installations              Enable deselection of forced components\n"
    "  --addRepository [URI]                 Add a local or remote repo to the list of user defined repos.\n"
    "  --addTempRepository [URI]             Add a local or remote repo to the list of temporary available\n"
    "                                        repos.\n"
    "  --setTempRepository [URI]             Set a local or remote repo as tmp repo, it is the only one\n"
    "                                        used during fetch.\n"
    "                                        Note: URI must be prefixed with the protocol, i.e. file:///\n"
    "                                        http:// or ftp://. It can consist of multiple\n"
    "                                        addresses separated by comma only.\n"
    "  --show-virtual-components             Show virtual components in package manager and updater\n"
    "  --binarydatafile [binary_data_file]   Use the binary data of another installer or maintenance tool.\n"
    "  --update-keelson [new_keelson]        Patch a full installer with a new keelson\n"
    "  --dump-binary-data -i [PATH] -o [PATH]Dumps the binary content into specified output path (offline\n"
    "                                        installer only).\n"
    "                                        Input path pointing to binary data file, if omitted\n"
    "                                        the current application is used as input.\n";

QString privateKeelsonCopy()
{
    // Static, so that the folder outlives this call: QTemporaryDir deletes its folder when
    // destroyed, and the copy would be gone before the first test.
    static QTemporaryDir folder;
    return folder.isValid() ? IsolatedHome::privateCopy(QStringLiteral(KEELSON_PATH), folder.path()) : QString();
}

// Set during static initialization, before main creates the application object. The data tables
// and dumpArguments() also use this path as the expected input, so it must be the very path that
// run() starts.
const QString keelson = privateKeelsonCopy();

} // namespace

void tst_Keelson::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(IsolatedHome::create(m_home.path()));
    // Also catches the empty path that privateKeelsonCopy() returns when its folder could not be
    // made.
    QVERIFY(QFileInfo(keelson).isExecutable());
}

tst_Keelson::Result tst_Keelson::run(const QStringList &arguments) const
{
    return IsolatedHome::run(keelson, arguments, m_home.path());
}

void tst_Keelson::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("after other options") << QStringList{"--verbose", "--checkupdates", "--help"};
    // The help wins wherever it stands: here it comes after another option that would print and
    // quit by itself.
    QTest::newRow("beats --version") << QStringList{"--version", "-h"};
    QTest::newRow("beats the server") << QStringList{"--startserver", "1234", "key", "--help"};
    QTest::newRow("beats the dump") << QStringList{"--dump-binary-data", "-o", "out", "--help"};
    // A run without a value for --binarydatafile fails with exit code 1, as
    // binaryDataFileWithoutValue() checks; with --help that complaint must not appear.
    QTest::newRow("beats a missing value") << QStringList{"--help", "--binarydatafile"};
}

void tst_Keelson::help()
{
    QFETCH(QStringList, arguments);
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, usage);
    QCOMPARE(result.standardError, QByteArray());
    // Nothing else ran: nothing was written where keelson was started.
    const QDir work(m_home.filePath(QStringLiteral("work")));
    // Hidden entries are listed too, while "." and ".." are left out, since they would make every
    // folder look filled.
    QVERIFY(work.isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden));
}

void tst_Keelson::version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--version") << QStringList{"--version"};
    QTest::newRow("beats the modes after it") << QStringList{"--checkupdates", "--runoperation", "--version"};
}

void tst_Keelson::version()
{
    QFETCH(QStringList, arguments);
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardError, QByteArray());
    // The commit is 4 to 40 hex digits or the word unknown. The day takes two characters, so day 5
    // is a space and "5", which [ 1-3][0-9] accepts.
    const QRegularExpression banner(QStringLiteral("Orlo Version: \"1\\.5\\.1\", Keelson SHA1: \"([0-9a-f]{4,40}|unknown)\", "
                                                   "Build date: \"[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\"\\.\n"));
    const QString output = QString::fromUtf8(result.standardOutput);
    const QRegularExpressionMatch match = banner.match(output);
    // The pattern has no anchors, so a match could lie in the middle of other text. Start 0 and
    // the full length prove that the banner is the whole output.
    QVERIFY2(match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == output.size(),
             result.standardOutput.constData());
}

void tst_Keelson::dumpArguments_data()
{
    // When showsUsage is true the test returns before it uses input and output, so those rows
    // leave both empty.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("showsUsage");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");

    QTest::newRow("nothing after it") << QStringList{"--dump-binary-data"} << true << "" << "";
    QTest::newRow("only -o") << QStringList{"--dump-binary-data", "-o"} << true << "" << "";
    QTest::newRow("-i without -o") << QStringList{"--dump-binary-data", "-i", "in.dat"} << true << "" << "";
    QTest::newRow("empty output") << QStringList{"--dump-binary-data", "-o", ""} << true << "" << "";
    // Only four elements after the option are looked at. Here a, b, c and d use them up, -o is the
    // fifth, and the command line counts as having no output.
    QTest::newRow("-o beyond the four kept")
        << QStringList{"--dump-binary-data", "a", "b", "c", "d", "-o", "out"} << true << "" << "";
    QTest::newRow("no -i reads keelson") << QStringList{"--dump-binary-data", "-o", "out"} << false << keelson
                                         << "out";
    // An input equal to the output is not used as input; keelson reads itself, just as it does
    // without -i.
    QTest::newRow("-i equal to -o reads keelson")
        << QStringList{"--dump-binary-data", "-i", "out", "-o", "out"} << false << keelson << "out";
    QTest::newRow("-i names the input") << QStringList{"-v", "--dump-binary-data", "-o", "out", "-i", "in.dat"} << false
                                        << "in.dat" << "out";
    QTest::newRow("-i without value reads keelson")
        << QStringList{"--dump-binary-data", "-o", "out", "-i"} << false << keelson << "out";
}

void tst_Keelson::dumpArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, showsUsage);
    QFETCH(QString, input);
    QFETCH(QString, output);

    const Result result = run(arguments);
    // Both outcomes return 1: the usage after incomplete arguments, and the dump that fails
    // because there is nothing to dump. Only the text tells them apart.
    QCOMPARE(result.exitCode, 1);
    if (showsUsage) {
        QCOMPARE(result.standardOutput, usage);
        return;
    }
    // The runner reads the chosen input (keelson has no binary content), and
    // the operation, finding no metadata, leaves the output path alone.
    const QByteArray readError = input == keelson ? QByteArray("No marker found")
                                                  : QStringLiteral("Could not open binary %1").arg(input).toUtf8();
    // The read error reveals which input was chosen. For the row with in.dat, which is never
    // created, it must be "Could not open binary in.dat"; for keelson itself it is "No marker
    // found".
    QVERIFY2(result.standardError.contains(readError), result.standardError.constData());
    QVERIFY2(result.standardError.endsWith("There was a problem while performing the operation: Could not open "
                                           "file: :/metadata/Updates.xml\n"),
             result.standardError.constData());
    // The output is given as a relative name, so it would appear in the work folder where keelson
    // is started.
    QVERIFY(!QFileInfo::exists(m_home.path() + QStringLiteral("/work/") + output));
}

void tst_Keelson::binaryDataFileWithoutValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("last") << QStringList{"--binarydatafile"};
    // An empty value counts as missing, and the option after it is not taken as the value instead.
    QTest::newRow("empty value") << QStringList{"--binarydatafile", "", "--verbose"};
}

void tst_Keelson::binaryDataFileWithoutValue()
{
    QFETCH(QStringList, arguments);
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    // Only the end is compared, so a folder in front of the program name does not matter.
    QVERIFY2(result.standardError.endsWith("keelson --binarydatafile [missing argument]\n"),
             result.standardError.constData());
}

void tst_Keelson::binaryDataFileNamesTheContent()
{
    // Never created, so the run must fail, and the path in the error proves that the value was
    // taken as the file to read.
    const QString file = m_home.filePath(QStringLiteral("other.dat"));
    const Result result = run({QStringLiteral("--binarydatafile"), file});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.standardError.contains(file.toUtf8()), result.standardError.constData());
    QVERIFY(!result.standardError.contains("[missing argument]"));
}

void tst_Keelson::plainStartWithoutBinaryContentFailsCleanly()
{
    const Result result = run({});
    QCOMPARE(result.exitCode, 1); // -1 would be a crash or a hang
    QVERIFY(!result.standardError.trimmed().isEmpty());
    QVERIFY(result.standardOutput.isEmpty());
}

void tst_Keelson::modeOrder_data()
{
    QTest::addColumn<QStringList>("arguments");
    // mode is text that standard error must contain, notMode is text that it must not contain. An
    // empty value switches off the check in question.
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("notMode");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("server needs three elements") << QStringList{"--startserver"} << QByteArray() << QByteArray("elevated server") << 1;
    QTest::newRow("server only as the first argument")
        << QStringList{"-v", "--startserver", "1234"} << QByteArray() << QByteArray("elevated server") << 1;
    // The modes have a fixed order that does not depend on their place in the command line.
    // --runoperation comes first here, yet the update check runs, seen by exit code 2 where the
    // runner would return 1.
    QTest::newRow("update check before the runner")
        << QStringList{"--runoperation", "Copy", "--checkupdates"} << QByteArray("No marker found")
        << QByteArray("There was a problem while performing the operation") << 2; // the check could not be made
    QTest::newRow("runner before self-update")
        << QStringList{"--update-keelson", "new", "--undooperation", "NoSuchOperation"}
        << QByteArray("Can not find the operation: NoSuchOperation") << QByteArray() << 1;
    // The dump is complete and stands first, but the error comes from the self-update, which
    // cannot use "x" as an address.
    QTest::newRow("self-update before the dump")
        << QStringList{"--dump-binary-data", "-o", "out", "--update-keelson", "x"} << QByteArray("Scheme not supported")
        << QByteArray() << 1;
}

void tst_Keelson::modeOrder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, notMode);
    QFETCH(int, exitCode);
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.standardError.contains(mode), result.standardError.constData());
    // A byte array contains the empty one, so without this test each row with an empty notMode
    // would fail. For the same reason an empty mode passes the check above.
    if (!notMode.isEmpty())
        QVERIFY2(!result.standardError.contains(notMode), result.standardError.constData());
}

// Creates a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(tst_Keelson)
#include "tst_keelson.moc"

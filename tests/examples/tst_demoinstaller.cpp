// The example installer run by keelson offscreen under control scripts: the
// callbacks of every page, in the order the user would meet the pages.
#include "examplepackager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The build passes ORLO_SOURCE_DIR as a string literal, which the compiler joins with the path
// after it.
const QString DemoFolder = QStringLiteral(ORLO_SOURCE_DIR "/examples/orlo-demo");

// Every callback records its page and moves on; the perform page ends the
// run, so the road up to the installation is what is seen.
const char *const ScriptFrame = R"(
function record(text) { print("[page] " + text); }
function Controller()
{
    installer.autoRejectMessageBoxes();
    this.visits = {};
}
Controller.prototype.visit = function(name) {
    this.visits[name] = (this.visits[name] || 0) + 1;
    record(name);
    return this.visits[name];
}
Controller.prototype.IntroductionPageCallback = function() { this.visit("Introduction"); gui.clickButton(buttons.NextButton); }
Controller.prototype.LicenseAgreementPageCallback = function() {
    this.visit("License");
    gui.currentPageWidget().AcceptLicenseRadioButton.checked = true;
    gui.clickButton(buttons.NextButton);
}
Controller.prototype.StartMenuDirectoryPageCallback = function() { this.visit("StartMenu"); gui.clickButton(buttons.NextButton); }
Controller.prototype.DynamicReaderPageCallback = function() { this.visit("Reader"); gui.clickButton(buttons.NextButton); }
Controller.prototype.ReadyForInstallationPageCallback = function() { this.visit("Ready"); gui.rejectWithoutPrompt(); }
%1
)";

} // namespace

// Packs the example once into a real installer and a repository, then starts that installer as a
// separate process for each row, with a control script made from the frame and the row's own
// callbacks. The pages visited are read back from the lines the script prints.
class tst_DemoInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageCallbacks_data();
    void pageCallbacks();
    void unattendedFailureEndsRun_data();
    void unattendedFailureEndsRun();

private:
    // The outcome of one installer process. The log contains the errors as well, so a text found
    // in the log may come from either stream.
    struct Run
    {
        int exitCode = -1; // also when it crashed or did not end in time
        QByteArray log; // everything it printed
        QByteArray errors; // standard error alone
        QStringList pages;
    };
    // Against the example's repository unless other arguments are given.
    Run run(const QString &scriptBody, const QStringList &arguments = QStringList(), int timeoutMsecs = 60000);

    // Holds the installer, the repository and the control script, and is removed with the test
    // object.
    QTemporaryDir m_dir;
    QString m_installer;
    QString m_repository;
};

void tst_DemoInstaller::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ExamplePackager packager(DemoFolder + QLatin1String("/config"), DemoFolder + QLatin1String("/packages"));
    // Run on the repository as well as on what it carries.
    packager.setOfflineOnly(false);
    // Both paths are used by every later run, so they are set and written once, before the first
    // test.
    m_installer = m_dir.filePath(QStringLiteral("installer"));
    m_repository = m_dir.filePath(QStringLiteral("repository"));
    packager.writeRepository(m_repository);
    packager.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), m_installer);
}

// Writes the control script, runs the installer to its end or to the timeout, and sorts out what
// it printed. It reports no error itself: the callers see a run that went wrong by its exit code
// of -1 and its missing pages.
tst_DemoInstaller::Run tst_DemoInstaller::run(const QString &scriptBody, const QStringList &arguments,
                                              int timeoutMsecs)
{
    Run result;
    const QString script = m_dir.filePath(QStringLiteral("control.qs"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return result;
    // The row's code takes the place of %1 at the end of the frame. Assigned later, its callbacks
    // replace those of the same name in the frame, which is how a row changes a single page.
    file.write(QString::fromLatin1(ScriptFrame).arg(scriptBody).toUtf8());
    file.close();

    // A fresh folder for each run, deleted on return. It is the target's parent and the home
    // folder too, so the installer does not use the real home of whoever runs the test.
    QTemporaryDir target;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the installer show its pages on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), target.path());
    process.setProcessEnvironment(environment);
    QStringList options{ QStringLiteral("--verbose"), QStringLiteral("--script"), script };
    // Arguments from the caller replace both the repository and the target folder, so a caller
    // that passes some has to name these itself.
    if (arguments.isEmpty()) {
        options << QStringLiteral("--setTempRepository") << QUrl::fromLocalFile(m_repository).toString()
                << QStringLiteral("TargetDir=") + target.filePath(QStringLiteral("demo"));
    } else {
        options << arguments;
    }
    process.start(m_installer, options);
    // False on a timeout and also if the installer never started. A process that hangs is killed
    // and given five seconds to go away, so that its output can still be read.
    if (!process.waitForFinished(timeoutMsecs)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        // Taken for a normal end alone; a crash leaves -1, which no row expects.
        result.exitCode = process.exitCode();
    }
    result.errors = process.readAllStandardError();
    // What comes before the log is set up reaches standard error first.
    result.log = result.errors + process.readAllStandardOutput();
    for (const QByteArray &line : result.log.split('\n')) {
        // The prefix printed by record() is seven characters long, so "[page] Target" gives
        // "Target". Lines are taken in the order they were printed, and a page visited twice
        // appears twice.
        if (line.startsWith("[page] "))
            result.pages << QString::fromUtf8(line.mid(7));
    }
    return result;
}

// Each row gives the callbacks, the pages expected in order, a text the log must contain, if any,
// and the exit code.
void tst_DemoInstaller::pageCallbacks_data()
{
    QTest::addColumn<QString>("scriptBody");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("exitCode"); // the road ends with a cancel

    // The two callbacks the frame leaves out, in their simplest form. Rows that want something
    // else on these pages write their own.
    const QString forward = QStringLiteral(
        "Controller.prototype.TargetDirectoryPageCallback = function() { this.visit(\"Target\"); gui.clickButton(buttons.NextButton); }\n"
        "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
        "    this.visit(\"Components\"); gui.currentPageWidget().selectAll(); gui.clickButton(buttons.NextButton); }\n");
    // The frame's callback on the last page cancels the wizard, so even a run that went well ends
    // with 3 and not with 0.
    QTest::newRow("whole road")
        << forward
        << QStringList{ "Introduction", "Target", "Components", "License", "StartMenu", "Reader", "Ready" }
        << "Loaded control script" << 3;

    // The first visit to the target page clicks Back and the second one Next, told apart by the
    // count visit() returns. That gives Introduction, Target, Introduction, Target, and then the
    // rest of the road.
    QTest::newRow("back runs the callback again")
        << QStringLiteral(
               "Controller.prototype.TargetDirectoryPageCallback = function() {\n"
               "    gui.clickButton(this.visit(\"Target\") == 1 ? buttons.BackButton : buttons.NextButton); }\n"
               "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
               "    this.visit(\"Components\"); gui.currentPageWidget().selectAll(); gui.clickButton(buttons.NextButton); }\n")
        << QStringList{ "Introduction", "Target", "Introduction", "Target", "Components", "License", "StartMenu",
                        "Reader", "Ready" }
        << QString() << 3;

    // Without the component that brings the licence and the form, their pages
    // are left out.
    QTest::newRow("licence page skipped")
        << QStringLiteral(
               "Controller.prototype.TargetDirectoryPageCallback = function() { this.visit(\"Target\"); gui.clickButton(buttons.NextButton); }\n"
               "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
               "    this.visit(\"Components\"); var page = gui.currentPageWidget();\n"
               "    page.selectAll(); page.deselectComponent(\"org.orlo.demo.docs\"); gui.clickButton(buttons.NextButton); }\n")
        << QStringList{ "Introduction", "Target", "Components", "StartMenu", "Ready" }
        << QString() << 3;

    // The page follows the choice back and forth.
    QTest::newRow("form page back once chosen again")
        << QStringLiteral(
               "Controller.prototype.TargetDirectoryPageCallback = function() { this.visit(\"Target\"); gui.clickButton(buttons.NextButton); }\n"
               "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
               "    var page = gui.currentPageWidget(); page.selectAll();\n"
               "    if (this.visit(\"Components\") == 1) page.deselectComponent(\"org.orlo.demo.docs\");\n"
               "    gui.clickButton(buttons.NextButton); }\n"
               "Controller.prototype.StartMenuDirectoryPageCallback = function() {\n"
               "    gui.clickButton(this.visit(\"StartMenu\") == 1 ? buttons.BackButton : buttons.NextButton); }\n")
        << QStringList{ "Introduction", "Target", "Components", "StartMenu", "Components", "License", "StartMenu",
                        "Reader", "Ready" }
        << QString() << 3;

    // No callback exists for the target page here, so a handler on the page change clicks Next in
    // its place. Without it the run would stay on that page until the timeout. The target page is
    // missing from the list because only callbacks record.
    QTest::newRow("missing callback is only logged")
        << QStringLiteral(
               "Controller.prototype.ComponentSelectionPageCallback = function() { this.visit(\"Components\"); gui.rejectWithoutPrompt(); }\n"
               "gui.currentIdChanged.connect(function(id) { if (id == Vireo.TargetDirectory) gui.clickButton(buttons.NextButton); });\n")
        << QStringList{ "Introduction", "Components" }
        << "Control script callback \"TargetDirectoryPageCallback\" does not exist." << 3;

    // Unattended, nobody would read the error on the page: the run ends
    // before the Next the callback clicked, and says where the script broke.
    QTest::newRow("throwing callback leaves one critical line")
        << QStringLiteral(
               "Controller.prototype.TargetDirectoryPageCallback = function() {\n"
               "    this.visit(\"Target\"); gui.clickButton(buttons.NextButton); throw new Error(\"target callback broke\"); }\n"
               "Controller.prototype.ComponentSelectionPageCallback = function() { this.visit(\"Components\"); gui.rejectWithoutPrompt(); }\n")
        << QStringList{ "Introduction", "Target" }
        << "Critical: Error: target callback broke" << 1;
}

void tst_DemoInstaller::pageCallbacks()
{
    QFETCH(QString, scriptBody);
    QFETCH(QStringList, pages);
    QFETCH(QString, logLine);
    QFETCH(int, exitCode);

    const Run result = run(scriptBody);
    // The comparison below reports just the two lists; the end of the log tells why the run left
    // its road.
    if (result.pages != pages)
        qWarning().noquote() << result.log.right(3000);
    QCOMPARE(result.pages, pages);
    QCOMPARE(result.exitCode, exitCode);
    if (!logLine.isEmpty())
        QVERIFY2(result.log.contains(logLine.toUtf8()), result.log.right(2000).constData());
    // A failing run says "Critical: " exactly once over both streams together, and a cancelled run
    // does not say it at all.
    QCOMPARE(result.log.count("Critical: "), exitCode == 1 ? 1 : 0);
    // The throwing callback is the one row with exit code 1, so its message is written out here.
    // Another row with that code would fail these checks unless it throws the same text.
    if (exitCode == 1) {
        // The script's file and line, on standard error where a calling script looks.
        QVERIFY2(result.errors.contains("target callback broke"), result.errors.constData());
        // The name of the script file that run() writes, followed by the colon before the line
        // number.
        QVERIFY2(result.errors.contains("control.qs:"), result.errors.constData());
    }
}

// The last page in each list is the one that refused to go on: its callback ran and clicked Next,
// but the page after it was never reached.
void tst_DemoInstaller::unattendedFailureEndsRun_data()
{
    QTest::addColumn<QString>("scriptBody");
    QTest::addColumn<QStringList>("arguments"); // %1: a fresh folder
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("reason");

    const QString forward = QStringLiteral(
        "Controller.prototype.TargetDirectoryPageCallback = function() { this.visit(\"Target\"); gui.clickButton(buttons.NextButton); }\n"
        "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
        "    this.visit(\"Components\"); gui.currentPageWidget().selectAll(); gui.clickButton(buttons.NextButton); }\n");
    QTest::newRow("target with a tab")
        << forward << QStringList{ "TargetDir=%1/demo\tfolder" } << QStringList{ "Introduction", "Target" }
        << "must not contain control characters";
    // QProcess passes the arguments as a list without a shell, so the line break reaches the
    // installer inside a single argument.
    QTest::newRow("target with a newline")
        << forward << QStringList{ "TargetDir=%1/demo\nfolder" } << QStringList{ "Introduction", "Target" }
        << "must not contain control characters";
    QTest::newRow("target with a forbidden character")
        << forward << QStringList{ "TargetDir=%1/demo|folder" } << QStringList{ "Introduction", "Target" }
        << "The installation path must not contain";
    // Points at the local machine, so no outside network is needed. The run fails before the
    // target page is met, and the reason must name the host and port that did not answer.
    QTest::newRow("unreachable repository")
        << forward << QStringList{ "--setTempRepository", "http://127.0.0.1:1/missing", "TargetDir=%1/demo" }
        << QStringList{ "Introduction" } << "127.0.0.1:1";
    // Replaces the frame's callback, which would accept the licence, with one that only clicks
    // Next.
    QTest::newRow("licence not accepted")
        << forward + QStringLiteral(
               "Controller.prototype.LicenseAgreementPageCallback = function() { this.visit(\"License\"); gui.clickButton(buttons.NextButton); }\n")
        << QStringList{ "TargetDir=%1/demo" } << QStringList{ "Introduction", "Target", "Components", "License" }
        << "The license agreement has not been accepted.";
}

// Unattended runs that cannot go on end at once with exit code 1 and the
// page's reason on standard error, instead of waiting for a user.
void tst_DemoInstaller::unattendedFailureEndsRun()
{
    QFETCH(QString, scriptBody);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, pages);
    QFETCH(QString, reason);

    QTemporaryDir folder;
    QStringList options;
    // run() adds no repository once it gets arguments, so the example's own is added here unless
    // the row brings another. The row's must stay the only one, or the unreachable repository
    // would not be tested alone.
    const bool hasRepository = arguments.contains(QStringLiteral("--setTempRepository"));
    if (!hasRepository)
        options << QStringLiteral("--setTempRepository") << QUrl::fromLocalFile(m_repository).toString();
    // Works on a copy, because replace() changes the string in place and the row's data is const.
    for (const QString &argument : qAsConst(arguments))
        options << QString(argument).replace(QLatin1String("%1"), folder.path());

    // Shorter than the usual minute: an installer that waits for a user is killed after 20
    // seconds, and its exit code of -1 fails the next check.
    const Run result = run(scriptBody, options, 20000);
    QVERIFY2(result.exitCode == 1, result.log.right(3000).constData());
    QCOMPARE(result.pages, pages);
    // Looked for in standard error alone, where the reason has to appear; finding it in the joined
    // log would not prove that.
    QVERIFY2(result.errors.contains(reason.toUtf8()), result.errors.constData());
    QVERIFY2(result.log.contains("Critical: "), result.log.right(3000).constData());
    // Nothing was installed, and no log was left in a folder that was not made.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// The test itself needs no GUI, as the pages are shown by the installer's own process.
QTEST_GUILESS_MAIN(tst_DemoInstaller)

#include "tst_demoinstaller.moc"

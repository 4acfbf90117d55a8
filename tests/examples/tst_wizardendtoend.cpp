// Whole wizard runs of keelson, offscreen and driven by control scripts, on a
// small product made by the test with the example packager: what the pages
// do, what lands on the disk, and what a cancel leaves behind.
#include "examplepackager.h"
#include "isolatedhome.h"
#include "treesnapshot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The parent folders are made first, so callers can name a file deep in a tree that does not exist
// yet. The result of mkpath is not looked at: if it failed, the open below fails as well and the
// caller's QVERIFY catches it. Existing content is replaced, which is what lets initTestCase turn
// the base package into its newer version.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A file that cannot be opened reads as "(missing)", not as empty bytes. A comparison then fails
// with a telling text, and an absent file cannot pass for an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The first placeholder occurs twice, in the display name and in the description, and one arg()
// call fills both. The second takes raw XML, so the caller's elements go in unescaped. The version
// must keep exactly this spelling: initTestCase finds it by text replacement when it makes the
// update.
const char *const PackageXml = R"(<?xml version="1.0"?>
<Package>
    <DisplayName>%1</DisplayName>
    <Description>%1 of the trail product.</Description>
    <Version>1.0.0</Version>
    <ReleaseDate>2026-12-26</ReleaseDate>
    %2
</Package>
)";

// Asks one question while its operations are made: the answer decides which
// folder it leaves.
const char *const BaseScript = R"(
function Component() {}
Component.prototype.createOperations = function()
{
    component.createOperations();
    var answer = QMessageBox.question("trail.keepNotes", "Notes", "Keep the notes?",
                                      QMessageBox.Yes | QMessageBox.No);
    component.addOperation("Mkdir", "@TargetDir@/" + (answer == QMessageBox.Yes ? "notes-kept" : "notes-dropped"));
}
)";

// Its form is a page of the wizard while the component is chosen; what was
// typed there is written to note.txt.
const char *const ExtraScript = R"(
function Component()
{
    this.pageAdded = false;
    installer.currentPageChanged.connect(this, Component.prototype.followSelection);
}
Component.prototype.followSelection = function()
{
    var wanted = component.installationRequested();
    if (wanted && !this.pageAdded)
        installer.addWizardPage(component, "ExtraForm", Vireo.ReadyForInstallation);
    else if (!wanted && this.pageAdded)
        installer.removeWizardPage(component, "ExtraForm");
    this.pageAdded = wanted;
}
Component.prototype.createOperations = function()
{
    component.createOperations();
    component.addOperation("AppendFile", "@TargetDir@/note.txt", component.userInterface("ExtraForm").NoteEdit.text);
}
)";

// The names in here are used from two scripts. ExtraScript adds the form as "ExtraForm" and reads
// NoteEdit from it; the control script meets the same page as "DynamicExtraForm", in its
// callback's name and in the lookup by object name. Renaming the widget means changing all of
// them.
const char *const ExtraForm = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>ExtraForm</class>
 <widget class="QWidget" name="ExtraForm">
  <property name="windowTitle"><string>Extra notes</string></property>
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QLineEdit" name="NoteEdit"/></item>
  </layout>
 </widget>
 <resources/>
 <connections/>
</ui>
)";

// Installed after the base, and slowly: time for a cancel in the middle.
const char *const SlowScript = R"(
function Component() {}
Component.prototype.createOperations = function()
{
    component.createOperations();
    component.addOperation("Execute", "/bin/sleep", "3");
}
)";

// Every callback records its page; the rows replace the ones they need.
const char *const ScriptFrame = R"(
function record(text) { print("[page] " + text); }
function Controller()
{
    installer.autoRejectMessageBoxes();
    installer.setMessageBoxAutomaticAnswer("OverwriteTargetDirectory", QMessageBox.Yes);
    this.visits = {};
    this.note = "typed on the form";
}
Controller.prototype.runIt = false;
Controller.prototype.visit = function(name) {
    this.visits[name] = (this.visits[name] || 0) + 1;
    record(name);
    return this.visits[name];
}
Controller.prototype.choose = function(page) { page.selectAll(); page.deselectComponent("trail.slow"); }
Controller.prototype.IntroductionPageCallback = function() { this.visit("Introduction"); gui.clickButton(buttons.NextButton); }
Controller.prototype.TargetDirectoryPageCallback = function() { this.visit("Target"); gui.clickButton(buttons.NextButton); }
Controller.prototype.ComponentSelectionPageCallback = function() {
    this.visit("Components");
    this.choose(gui.currentPageWidget());
    gui.clickButton(buttons.NextButton);
}
Controller.prototype.LicenseAgreementPageCallback = function() {
    this.visit("License");
    gui.currentPageWidget().AcceptLicenseRadioButton.checked = true;
    gui.clickButton(buttons.NextButton);
}
Controller.prototype.StartMenuDirectoryPageCallback = function() { this.visit("StartMenu"); gui.clickButton(buttons.NextButton); }
Controller.prototype.DynamicExtraFormCallback = function() {
    this.visit("ExtraForm");
    gui.pageWidgetByObjectName("DynamicExtraForm").NoteEdit.text = this.note;
    gui.clickButton(buttons.NextButton);
}
Controller.prototype.ReadyForInstallationPageCallback = function() { this.visit("Ready"); gui.clickButton(buttons.CommitButton); }
Controller.prototype.PerformInstallationPageCallback = function() { this.visit("Perform"); }
Controller.prototype.FinishedPageCallback = function() {
    this.visit("Finished");
    print("[status] " + installer.status);
    gui.currentPageWidget().RunItCheckBox.checked = this.runIt;
    gui.clickButton(buttons.FinishButton);
}
%1
)";

// What one finished process left to look at. A default-constructed value stands for a run that
// gave nothing: exit code -1, which none of the tests expects, and no pages.
struct Run
{
    int exitCode = -1; // also when it crashed or was killed
    QByteArray log; // everything it printed
    QByteArray errors; // standard error alone
    // The text after each "[page] " in the order printed. Scripts record other facts the same way,
    // such as "Next disabled" or "status 4", so that their place between the pages is checked too.
    QStringList pages;
    QString status; // the core's status on the finished page, empty before it
};

// Names come in the order in which components.xml lists them, and the tests compare the lists
// unsorted, so a changed order in that file fails them.
QStringList installedPackages(const QString &target)
{
    QDomDocument document;
    // An absent file takes this branch too, since the "(missing)" from readFile is no XML
    // document. The one-element answer can never equal an expected list and shows up readable in
    // the failure message.
    if (!document.setContent(readFile(target + QLatin1String("/components.xml"))))
        return { QStringLiteral("(no components.xml)") };
    QStringList names;
    for (QDomElement package = document.documentElement().firstChildElement(QStringLiteral("Package"));
         !package.isNull(); package = package.nextSiblingElement(QStringLiteral("Package")))
        names << package.firstChildElement(QStringLiteral("Name")).text();
    return names;
}

} // namespace

// Qt Test calls initTestCase first, and everything else depends on the product it builds. After
// that each test, and each data row, works in its own target folder but shares the installers, the
// repositories, the home folder and the marker program. A test that leaves something in a shared
// place has to reckon with the next one finding it.
class tst_WizardEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installerRoad_data();
    void installerRoad();
    void messageBoxAnsweredByIdentifier_data();
    void messageBoxAnsweredByIdentifier();
    void cancelOnPerformPageRollsBack();
    void runProgramOnFinishedPage_data();
    void runProgramOnFinishedPage();
    void closingOnFirstPageEndsRun_data();
    void closingOnFirstPageEndsRun();
    void closingBeforeWindowShownEndsCanceled();
    void closingFinishedPageKeepsSuccess_data();
    void closingFinishedPageKeepsSuccess();
    void maintenanceRuns_data();
    void maintenanceRuns();
    void updaterWithoutUpdatesStays();
    void updaterInstallsNewerVersion();
    void uninstallerRemovesEverything();
    void secondInstallerIntoTheSameFolderStops();

private:
    QString freshTarget();
    // Installs the base and the extra component; the maintenance tool's path.
    QString installForMaintenance(const QString &target);
    // Against the first repository unless another is named.
    Run run(const QString &program, const QString &scriptBody, const QString &target,
            const QString &repository = QString());

    // Holds everything the tests create: sources, installers, repositories, home, scripts and
    // targets. It goes away with the test object, so nothing has to be cleaned up one by one.
    QTemporaryDir m_dir;
    // Given to each started process through IsolatedHome::apply. It is also what @HomeDir@ in the
    // configuration is expected to turn into, which runProgramOnFinishedPage checks.
    QString m_home;
    QString m_installer;
    // Written before initTestCase switches the packager's offline-only setting off;
    // closingOnFirstPageEndsRun needs it as the installer that can do without a repository.
    QString m_offlineOnlyInstaller;
    QString m_repository;
    QString m_updateRepository; // the base in a newer version
    QString m_marker; // the program the finished page may start
    // Raised by freshTarget alone, and part of the names of both the sandbox folder and the
    // control script. Call freshTarget before run, or the script takes the name of the round
    // before.
    int m_round = 0;
};

// The order matters here. The package sources are written once at version 1.0.0 and packed into
// the installers and the first repository; only then are the base's sources changed in place to
// feed the second repository. Changing them earlier would put the new version into the installers,
// and the updater would have nothing to find.
void tst_WizardEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(IsolatedHome::create(m_home));

    // A folder name a shell would split and act on.
    m_marker = m_dir.filePath(QStringLiteral("run me; now/marker"));
    // The marker writes each argument it gets on a line of its own, first into a temporary file
    // and then renamed. The test waits for the ".args" file to exist, so the rename makes sure
    // that it never reads a half-written list.
    QVERIFY(writeFile(m_marker, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                                "mv \"$0.args.tmp\" \"$0.args\"\n"));
    // writeFile makes a plain file; without the execute bit the finished page could not start it.
    QVERIFY(QFile::setPermissions(m_marker, QFile::permissions(m_marker) | QFileDevice::ExeOwner));

    const QString product = m_dir.filePath(QStringLiteral("product"));
    // The marker's path is escaped because it becomes XML text. The arguments carry the cases to
    // be checked: two spaces after --flag, which must not give an empty argument, a ';' inside a
    // word, and a command substitution written without a space so that it stays one argument.
    QVERIFY(writeFile(product + QLatin1String("/config/config.xml"),
                      QStringLiteral("<?xml version=\"1.0\"?>\n<Installer>\n<Name>Trail</Name>\n<Version>1.0.0</Version>\n"
                                     "<Title>Trail</Title>\n<Publisher>Orlo tests</Publisher>\n"
                                     "<TargetDir>@HomeDir@/Trail</TargetDir>\n<AllowSpaceInPath>true</AllowSpaceInPath>\n"
                                     "<RunProgram>%1</RunProgram>\n"
                                     "<RunProgramArguments>--flag  a;b $(touch@HomeDir@/injected)</RunProgramArguments>\n"
                                     "</Installer>\n")
                          .arg(m_marker.toHtmlEscaped()).toUtf8()));
    const QString packages = product + QLatin1String("/packages");
    // The base is the one package marked as default. The runs do not lean on that: the choose
    // function in their scripts sets the selection itself.
    QVERIFY(writeFile(packages + QLatin1String("/trail.base/meta/package.xml"),
                      QString::fromLatin1(PackageXml).arg("Base", "<Default>true</Default><Script>installscript.qs</Script>").toUtf8()));
    QVERIFY(writeFile(packages + QLatin1String("/trail.base/meta/installscript.qs"), BaseScript));
    QVERIFY(writeFile(packages + QLatin1String("/trail.base/data/bin/base.txt"), "base\n"));
    QVERIFY(writeFile(packages + QLatin1String("/trail.base/data/share/readme.txt"), "read me\n"));
    // The licence and the form belong to this component alone, so whether the License and
    // ExtraForm pages appear tells whether it was selected. It names no dependency and can be
    // taken out while the base stays.
    QVERIFY(writeFile(packages + QLatin1String("/trail.extra/meta/package.xml"),
                      QString::fromLatin1(PackageXml).arg("Extra",
                          "<Licenses><License name=\"Extra Licence\" file=\"licence.txt\"/></Licenses>"
                          "<UserInterfaces>extraform.ui</UserInterfaces><Script>installscript.qs</Script>").toUtf8()));
    QVERIFY(writeFile(packages + QLatin1String("/trail.extra/meta/installscript.qs"), ExtraScript));
    QVERIFY(writeFile(packages + QLatin1String("/trail.extra/meta/extraform.ui"), ExtraForm));
    QVERIFY(writeFile(packages + QLatin1String("/trail.extra/meta/licence.txt"), "Use it well.\n"));
    QVERIFY(writeFile(packages + QLatin1String("/trail.extra/data/extra/extra.txt"), "extra\n"));
    // The dependency on the base puts this component's sleep after the base's files are in place.
    // The cancel test needs that order, or there would be nothing to roll back.
    QVERIFY(writeFile(packages + QLatin1String("/trail.slow/meta/package.xml"),
                      QString::fromLatin1(PackageXml).arg("Slow",
                          "<Dependencies>trail.base</Dependencies><Script>installscript.qs</Script>").toUtf8()));
    QVERIFY(writeFile(packages + QLatin1String("/trail.slow/meta/installscript.qs"), SlowScript));
    QVERIFY(writeFile(packages + QLatin1String("/trail.slow/data/slow/slow.txt"), "slow\n"));

    ExamplePackager packager(product + QLatin1String("/config"), packages);
    m_installer = m_dir.filePath(QStringLiteral("TrailInstaller"));
    m_offlineOnlyInstaller = m_dir.filePath(QStringLiteral("TrailOfflineOnlyInstaller"));
    m_repository = m_dir.filePath(QStringLiteral("repository"));
    packager.writeRepository(m_repository);
    // This installer has to be written before setOfflineOnly(false) below, because both come from
    // the same packager object and differ in that setting.
    packager.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), m_offlineOnlyInstaller);
    // The runs below go through the repository too.
    packager.setOfflineOnly(false);
    packager.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), m_installer);

    // The installers and the first repository exist by now, so the sources may change. Only the
    // base gets a new version and new file content; the extra component stays at 1.0.0, which lets
    // the updater test tell an update of one component from a reinstallation of both.
    const QString baseXml = packages + QLatin1String("/trail.base/meta/package.xml");
    QVERIFY(writeFile(baseXml, readFile(baseXml).replace("<Version>1.0.0</Version>", "<Version>2.0.0</Version>")));
    QVERIFY(writeFile(packages + QLatin1String("/trail.base/data/bin/base.txt"), "base 2\n"));
    m_updateRepository = m_dir.filePath(QStringLiteral("updates"));
    // A second packager reads the same folders again after the change, while the first one has
    // done its work.
    ExamplePackager(product + QLatin1String("/config"), packages).writeRepository(m_updateRepository);
}

// A folder for one run's target, inside one that holds nothing else; the
// name has a space, as many real ones do.
QString tst_WizardEndToEnd::freshTarget()
{
    // The first call gives "sandbox1", the next "sandbox2" and so on. Only the sandbox is created.
    // The target inside it is left absent, so a test can show that a run never made it, and a
    // snapshot of the sandbox taken now describes the state without an installation.
    const QString sandbox = m_dir.filePath(QStringLiteral("sandbox%1").arg(++m_round));
    QDir().mkpath(sandbox);
    return sandbox + QLatin1String("/Trail Folder");
}

// Blocks until the program has ended or was killed, then sorts its output into the result. It does
// not judge: the tests compare the fields themselves. It cannot be used for a process that has to
// keep going while another one starts, see secondInstallerIntoTheSameFolderStops.
Run tst_WizardEndToEnd::run(const QString &program, const QString &scriptBody, const QString &target,
                            const QString &repository)
{
    Run result;
    // Two runs in one round, such as an installation followed by its maintenance tool, use the
    // same name. The second overwrites the script of the first, which is fine because the first
    // process has ended by then.
    const QString script = m_dir.filePath(QStringLiteral("control%1.qs").arg(m_round));
    // The body lands at the end of the frame, after the default callbacks. A later assignment to
    // the same prototype member wins, so a row states just the callbacks it wants different and
    // keeps the rest. An empty body gives the default road.
    if (!writeFile(script, QString::fromLatin1(ScriptFrame).arg(scriptBody).toUtf8()))
        return result;

    QProcess process;
    // The environment has to be set before start(), since the process takes it over at that
    // moment.
    IsolatedHome::apply(process, m_home);
    // The arguments go over as a list, so the space in the target's name needs no quoting. The
    // repository is passed as a file URL and is given on each call; a test that must run without
    // one has to start its process itself.
    process.start(program, QStringList{ QStringLiteral("--verbose"), QStringLiteral("--script"), script,
                                        QStringLiteral("--setTempRepository"),
                                        QUrl::fromLocalFile(repository.isEmpty() ? m_repository : repository)
                                            .toString(),
                                        QStringLiteral("TargetDir=") + target });
    // False here means that the program did not start or has not ended within 30 seconds. It is
    // killed, and the short second wait collects it so that its output can still be read. The exit
    // code stays -1 then, as it does after a crash, so neither can be taken for a real result.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.errors = process.readAllStandardError();
    // What comes before the log is set up reaches standard error first.
    result.log = result.errors + process.readAllStandardOutput();
    // The markers count only at the start of a line: "[page] " has 7 characters and "[status] "
    // has 9, so "[page] Ready" adds "Ready". Each page line is appended, while a later status line
    // replaces an earlier one.
    for (const QByteArray &line : result.log.split('\n')) {
        if (line.startsWith("[page] "))
            result.pages << QString::fromUtf8(line.mid(7));
        else if (line.startsWith("[status] "))
            result.status = QString::fromUtf8(line.mid(9));
    }
    return result;
}

void tst_WizardEndToEnd::installerRoad_data()
{
    QTest::addColumn<QString>("scriptBody");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("packages");
    QTest::addColumn<QByteArray>("note"); // note.txt; empty: not written

    // In the order installedPackages is expected to return them. The slow component is missing
    // because the frame's choose function selects all and then takes it out again.
    const QStringList everything{ "trail.base", "trail.extra" };
    // The empty body leaves every callback of the frame as it is. This row fixes the full order of
    // the pages that the other rows vary.
    QTest::newRow("whole road")
        << QString()
        << QStringList{ "Introduction", "Target", "Components", "License", "StartMenu", "ExtraForm", "Ready",
                        "Perform", "Finished" }
        << everything << QByteArray("typed on the form");

    // Each page met again runs its callback again, the form's page too; what
    // was typed the second time is what counts.
    QTest::newRow("back runs the callbacks again")
        << QStringLiteral(
               "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
               "    this.choose(gui.currentPageWidget());\n"
               "    gui.clickButton(this.visit(\"Components\") == 1 ? buttons.BackButton : buttons.NextButton); }\n"
               "Controller.prototype.ReadyForInstallationPageCallback = function() {\n"
               "    this.note = \"typed again\";\n"
               "    gui.clickButton(this.visit(\"Ready\") == 1 ? buttons.BackButton : buttons.CommitButton); }\n")
        << QStringList{ "Introduction", "Target", "Components", "Target", "Components", "License", "StartMenu",
                        "ExtraForm", "Ready", "ExtraForm", "Ready", "Perform", "Finished" }
        << everything << QByteArray("typed again");

    // Without the component that brings the licence and the form, neither
    // page is shown.
    QTest::newRow("licence and form left out")
        << QStringLiteral("Controller.prototype.choose = function(page) {\n"
                          "    page.deselectAll(); page.selectComponent(\"trail.base\"); }\n")
        << QStringList{ "Introduction", "Target", "Components", "StartMenu", "Ready", "Perform", "Finished" }
        << QStringList{ "trail.base" } << QByteArray();

    // A licence not accepted keeps Next disabled; once accepted the road goes on.
    QTest::newRow("licence must be accepted")
        << QStringLiteral(
               "Controller.prototype.LicenseAgreementPageCallback = function() {\n"
               "    this.visit(\"License\");\n"
               "    record(gui.isButtonEnabled(buttons.NextButton) ? \"Next enabled\" : \"Next disabled\");\n"
               "    gui.currentPageWidget().AcceptLicenseRadioButton.checked = true;\n"
               "    record(gui.isButtonEnabled(buttons.NextButton) ? \"Next enabled\" : \"Next disabled\");\n"
               "    gui.clickButton(buttons.NextButton); }\n")
        << QStringList{ "Introduction", "Target", "Components", "License", "Next disabled", "Next enabled",
                        "StartMenu", "ExtraForm", "Ready", "Perform", "Finished" }
        << everything << QByteArray("typed on the form");
}

// First the road through the pages, then the disk. Once the road is wrong, the files say little
// about the cause.
void tst_WizardEndToEnd::installerRoad()
{
    QFETCH(QString, scriptBody);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, packages);
    QFETCH(QByteArray, note);

    const QString target = freshTarget();
    const Run result = run(m_installer, scriptBody, target);
    // The log is printed before the comparisons because a failing QCOMPARE leaves the function at
    // once. Its last 4000 bytes are enough to see where the road ended.
    if (result.pages != pages || result.exitCode != 0)
        qWarning().noquote() << result.log.right(4000);
    QCOMPARE(result.pages, pages);
    QCOMPARE(result.exitCode, 0);
    // The status is compared as the text the script printed. An empty string would mean that the
    // finished page was never reached.
    QCOMPARE(result.status, QStringLiteral("0"));

    QCOMPARE(installedPackages(target), packages);
    QCOMPARE(readFile(target + QLatin1String("/bin/base.txt")), QByteArray("base\n"));
    QCOMPARE(readFile(target + QLatin1String("/share/readme.txt")), QByteArray("read me\n"));
    // The row's package list decides whether the file must be there or must not, so leaving a
    // component out is checked as strictly as putting it in.
    QCOMPARE(QFileInfo::exists(target + QLatin1String("/extra/extra.txt")), packages.contains("trail.extra"));
    // An empty note means that the file must not exist at all. Its content is therefore compared
    // only when one is expected.
    QCOMPARE(QFileInfo::exists(target + QLatin1String("/note.txt")), !note.isEmpty());
    if (!note.isEmpty())
        QCOMPARE(readFile(target + QLatin1String("/note.txt")), note);
    QVERIFY(QFileInfo::exists(target + QLatin1String("/InstallationLog.txt")));
    // The maintenance tool is moved into place once the installer has ended.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target + QLatin1String("/uninstall")).isExecutable(), 10000);
    // Polled like the tool itself, since the data file beside it may also arrive after the
    // installer process has ended.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(target + QLatin1String("/uninstall.dat")), 10000);
}

void tst_WizardEndToEnd::messageBoxAnsweredByIdentifier_data()
{
    QTest::addColumn<QString>("scriptBody");
    QTest::addColumn<QString>("folder");

    // The body is a plain statement at the top level of the script, not a callback. The frame's
    // constructor asks for automatic rejection of message boxes, so this row shows that an answer
    // set for the identifier wins over it.
    QTest::newRow("yes") << QStringLiteral("installer.setMessageBoxAutomaticAnswer(\"trail.keepNotes\", QMessageBox.Yes);")
                         << "notes-kept";
    // Gives the same folder as the rejection in the next row would, so "yes" is the row that
    // proves the identifier was used.
    QTest::newRow("no") << QStringLiteral("installer.setMessageBoxAutomaticAnswer(\"trail.keepNotes\", QMessageBox.No);")
                        << "notes-dropped";
    // An answer for another box leaves this one to the automatic rejection.
    QTest::newRow("another box") << QStringLiteral("installer.setMessageBoxAutomaticAnswer(\"trail.other\", QMessageBox.Yes);")
                                 << "notes-dropped";
}

void tst_WizardEndToEnd::messageBoxAnsweredByIdentifier()
{
    QFETCH(QString, scriptBody);
    QFETCH(QString, folder);

    const QString target = freshTarget();
    const Run result = run(m_installer, scriptBody, target);
    QVERIFY2(result.exitCode == 0 && result.status == QLatin1String("0"), result.log.right(3000).constData());
    // The pattern matches both folders the base's script can make. Comparing the whole list shows
    // that the expected one is there and that the other is not, so the question was answered once
    // and one way.
    QStringList made = QDir(target).entryList({ QStringLiteral("notes-*") }, QDir::Dirs);
    QCOMPARE(made, QStringList{ folder });
}

// The timing carries this test. The cancel click is given 1000 as its delay, while the slow
// component sleeps for 3 seconds after the base is installed. The click has to fall into that
// sleep: if the sleep were shortened too far, the installation would finish before the cancel.
void tst_WizardEndToEnd::cancelOnPerformPageRollsBack()
{
    const QString target = freshTarget();
    const QString sandbox = QFileInfo(target).path();
    // A neighbour of the target folder. Should the rollback remove more than the run had made,
    // this file goes missing from the second snapshot.
    QVERIFY(writeFile(sandbox + QLatin1String("/unrelated.txt"), "stays\n"));
    // Taken of the sandbox, not of the target, and before the target exists. The comparison at the
    // end thus also demands that the target folder itself is gone.
    const QMap<QString, QString> before = TestSupport::treeSnapshot(sandbox);

    // The slow component is still running its program when the cancel comes.
    const Run result = run(m_installer, QStringLiteral(
        "Controller.prototype.choose = function(page) { page.selectAll(); }\n"
        "Controller.prototype.PerformInstallationPageCallback = function() {\n"
        "    this.visit(\"Perform\");\n"
        "    installer.setMessageBoxAutomaticAnswer(\"cancelInstallation\", QMessageBox.Yes);\n"
        "    gui.clickButton(buttons.CancelButton, 1000); }\n"), target);
    // A canceled run still comes to the finished page, which is where the script prints the status
    // checked next.
    QVERIFY2(result.pages.endsWith(QStringLiteral("Finished")), result.log.right(4000).constData());
    QCOMPARE(result.status, QStringLiteral("3")); // canceled
    QCOMPARE(result.exitCode, 3);
    // The base was in place when the cancel came: the rollback had work to do.
    QVERIFY2(result.log.contains("Execution canceled: \"/bin/sleep 3\""), result.log.right(3000).constData());

    // Nothing of the run is left, not even a log; the maintenance tool may
    // not appear later either.
    QTest::qWait(500);
    // The wait before this gives a late file the time to appear; a check straight after the exit
    // could pass too early.
    QCOMPARE(TestSupport::treeSnapshot(sandbox), before);
}

void tst_WizardEndToEnd::runProgramOnFinishedPage_data()
{
    QTest::addColumn<bool>("runIt");
    QTest::newRow("checked") << true;
    QTest::newRow("unchecked") << false;
}

// The program and its arguments go to the system as a list: the marker
// program's folder name, with a space and a ';', reaches it whole, the
// argument text is split at its spaces only, and nothing a shell would act
// on runs.
void tst_WizardEndToEnd::runProgramOnFinishedPage()
{
    QFETCH(bool, runIt);

    // The marker is shared by both rows. A file left by the "checked" row would make the
    // "unchecked" row fail, and one left by an earlier run would let the "checked" row pass
    // without the program having started.
    QFile::remove(m_marker + QLatin1String(".args"));
    const QString target = freshTarget();
    // Only the base is selected, which keeps the road short: no licence and no form page. The
    // second override sets the flag that the frame's finished page copies into its check box.
    const Run result = run(m_installer,
                           QStringLiteral("Controller.prototype.choose = function(page) {\n"
                                          "    page.deselectAll(); page.selectComponent(\"trail.base\"); }\n"
                                          "Controller.prototype.runIt = %1;\n")
                               .arg(runIt ? QStringLiteral("true") : QStringLiteral("false")),
                           target);
    QVERIFY2(result.exitCode == 0 && result.status == QLatin1String("0"), result.log.right(3000).constData());

    const QString arguments = m_marker + QLatin1String(".args");
    // There is nothing to wait for when the program must not start, so half a second is allowed to
    // pass before the file's absence is accepted.
    if (!runIt) {
        QTest::qWait(500);
        QVERIFY(!QFileInfo::exists(arguments));
        return;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(arguments), result.log.right(3000).constData(), 10000);
    // Three lines for three arguments. The double space after --flag left no empty line, "a;b" is
    // still one word, and @HomeDir@ became the path while the characters around it stayed as
    // written.
    QCOMPARE(QString::fromUtf8(readFile(arguments)),
             QStringLiteral("--flag\na;b\n$(touch%1/injected)\n").arg(m_home));
    QVERIFY(!QFileInfo::exists(m_home + QLatin1String("/injected")));
}

void tst_WizardEndToEnd::closingOnFirstPageEndsRun_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("offlineOnly");
    QTest::addColumn<bool>("withRepository");
    // Read inside the callback, directly after the call, not on a finished page, which these runs
    // do not reach.
    QTest::addColumn<QString>("status");

    // With a repository the page lets the wizard close: the run is not
    // canceled and leaves its log. Without one the page of an installer
    // that needs repositories refuses; the run ends canceled instead of
    // waiting for a user who is not there. An offline-only installer needs
    // none.
    QTest::newRow("accept") << "gui.accept()" << false << true << "0";
    // 1 is the value of QDialog::Accepted, so this asks for the same as accept() by another way
    // and must end the same.
    QTest::newRow("done(1)") << "gui.done(1)" << false << true << "0";
    QTest::newRow("accept refused") << "gui.accept()" << false << false << "3";
    QTest::newRow("done(1) refused") << "gui.done(1)" << false << false << "3";
    QTest::newRow("accept offline-only") << "gui.accept()" << true << false << "0";
}

// The process is started here and not through run(), because run() passes a repository each time
// and two of the three situations need none.
void tst_WizardEndToEnd::closingOnFirstPageEndsRun()
{
    QFETCH(QString, call);
    QFETCH(bool, offlineOnly);
    QFETCH(bool, withRepository);
    QFETCH(QString, status);
    // True for the two rows with neither an offline-only installer nor a repository. Exit code,
    // log file and message below all follow from this one value.
    const bool refused = !offlineOnly && !withRepository;

    const QString target = freshTarget();
    // Nothing gets installed in these runs, so nothing else would create the folder in which the
    // installation log is looked for at the end.
    QVERIFY(QDir().mkpath(target));
    // The inner placeholder takes the row's call first; the finished callback then goes into the
    // frame. The status is printed after the call in the same callback, so it shows what the call
    // left behind.
    const QString script = QStringLiteral(
        "Controller.prototype.IntroductionPageCallback = function() {\n"
        "    this.visit(\"Introduction\"); %1; print(\"[status] \" + installer.status); }\n").arg(call);
    QProcess process;
    const QString path = m_dir.filePath(QStringLiteral("close%1.qs").arg(m_round));
    QVERIFY(writeFile(path, QString::fromLatin1(ScriptFrame).arg(script).toUtf8()));
    IsolatedHome::apply(process, m_home);
    // Both channels in one stream: a single read gets the log as well as what was printed before
    // the log was set up.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{ QStringLiteral("--verbose"), QStringLiteral("--script"), path,
                           QStringLiteral("TargetDir=") + target };
    if (withRepository)
        arguments << QStringLiteral("--setTempRepository") << QUrl::fromLocalFile(m_repository).toString();
    process.start(offlineOnly ? m_offlineOnlyInstaller : m_installer, arguments);
    const bool ended = process.waitForFinished(30000);
    // The outcome is kept and checked only after the output has been read. A run that hangs then
    // fails with its log in the message.
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QByteArray log = process.readAll();
    QVERIFY2(ended, log.right(3000).constData());
    QCOMPARE(process.exitCode(), refused ? 3 : 0);
    QVERIFY2(log.contains("[page] Introduction\n"), log.constData());
    QVERIFY2(log.contains("[status] " + status.toLatin1() + '\n'), log.right(3000).constData());
    // Checked in both directions: a run that closed leaves its log even though nothing was
    // installed, and a refused one leaves none in the folder made above.
    QCOMPARE(QFileInfo::exists(target + QLatin1String("/InstallationLog.txt")), !refused);
    QCOMPARE(log.contains("did not let the control script close the wizard"), refused);
}

// The first page's callback runs before the window is shown: closing the
// window then ends the run as a cancel, instead of waiting for ever.
void tst_WizardEndToEnd::closingBeforeWindowShownEndsCanceled()
{
    // The target is not created beforehand here, so its absence at the end shows that the canceled
    // run did not touch the disk there.
    const QString target = freshTarget();
    QElapsedTimer timer;
    timer.start();
    const Run result = run(m_installer, QStringLiteral(
        "Controller.prototype.IntroductionPageCallback = function() { this.visit(\"Introduction\"); gui.close(); }\n"),
        target);
    QVERIFY2(result.exitCode == 3, result.log.right(3000).constData());
    // Less than the 30 seconds after which run() would kill the process, so the program has to end
    // by itself and reasonably soon.
    QVERIFY(timer.elapsed() < 20000);
    QCOMPARE(result.pages, QStringList{ "Introduction" });
    QVERIFY(!QFileInfo::exists(target));
}

// The last row has an empty call. It leaves an empty statement in the script, so the callback
// returns without closing anything and the run has to end on its own.
void tst_WizardEndToEnd::closingFinishedPageKeepsSuccess_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("window closed") << "gui.close()";
    QTest::newRow("escape") << "gui.reject()"; // what the key does
    QTest::newRow("cancel") << "gui.clickButton(buttons.CancelButton)";
    QTest::newRow("no click") << "";
}

// The installation is done when the finished page shows: however the window
// is closed then, the run succeeded and leaves its log.
void tst_WizardEndToEnd::closingFinishedPageKeepsSuccess()
{
    QFETCH(QString, call);
    const QString target = freshTarget();
    // The check box is cleared in each row, so that none of these ways of closing starts the
    // marker program.
    const Run result = run(m_installer, QStringLiteral(
        "Controller.prototype.choose = function(page) { page.deselectAll(); page.selectComponent(\"trail.base\"); }\n"
        "Controller.prototype.FinishedPageCallback = function() {\n"
        "    this.visit(\"Finished\"); print(\"[status] \" + installer.status);\n"
        "    gui.currentPageWidget().RunItCheckBox.checked = false; %1; }\n").arg(call), target);
    if (result.exitCode != 0)
        qWarning().noquote() << result.log.right(3000);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.status, QStringLiteral("0"));
    // Safe to take the last entry only because of the order of the checks: a status of "0" was
    // printed after the visit was recorded, so the list has at least one page here.
    QCOMPARE(result.pages.last(), QStringLiteral("Finished"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(target + QLatin1String("/InstallationLog.txt")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target + QLatin1String("/uninstall")).isExecutable(), 10000);
}

// Runs the installer with the default script, which selects the base and the extra component and
// leaves the slow one out. An empty path reports a failure; callers check it before they go on,
// since a test cannot be failed from inside a function that returns a value with QVERIFY.
QString tst_WizardEndToEnd::installForMaintenance(const QString &target)
{
    const Run result = run(m_installer, QString(), target);
    const QString tool = target + QLatin1String("/uninstall");
    if (result.status != QLatin1String("0")) {
        qWarning().noquote() << result.log.right(3000);
        return QString();
    }
    // The tool is moved into place once the installer has ended.
    QDeadlineTimer deadline(10000);
    // Both files are waited for, "uninstall" as an executable and "uninstall.dat" beside it. A
    // tool started between the two would run without its data.
    while (!QFileInfo(tool).isExecutable() || !QFileInfo::exists(tool + QLatin1String(".dat"))) {
        if (deadline.hasExpired())
            return QString();
        QTest::qWait(50);
    }
    return tool;
}

// The introduction page's radio buttons choose the mode; the choice holds for
// the rest of the run.
const char *const ChoosePackageManager =
    "Controller.prototype.IntroductionPageCallback = function() {\n"
    "    this.visit(\"Introduction\");\n"
    "    gui.currentPageWidget().findChild(\"PackageManagerRadioButton\").checked = true;\n"
    "    gui.clickButton(buttons.NextButton); }\n"
    "Controller.prototype.choose = function(page) { page.deselectComponent(\"trail.extra\"); }\n";

// Each body starts with ChoosePackageManager and may add to it. As the later assignment wins, the
// restart row can replace the introduction callback again and tell its first visit from its second
// by the count that visit() returns.
void tst_WizardEndToEnd::maintenanceRuns_data()
{
    QTest::addColumn<QString>("scriptBody");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<int>("exitCode");

    // The choose function takes out the extra component and does not touch the base. The road is
    // shorter than an installer's: no target folder, licence or start menu page.
    QTest::newRow("package manager removes a component")
        << QString::fromLatin1(ChoosePackageManager)
        << QStringList{ "Introduction", "Components", "Ready", "Perform", "Finished" } << 0;

    // Restart on the finished page leads through the restart page back to
    // the introduction, with the core reset; Quit there ends the tool.
    QTest::newRow("restart loop")
        << QString::fromLatin1(ChoosePackageManager) + QStringLiteral(
               "Controller.prototype.FinishedPageCallback = function() {\n"
               "    this.visit(\"Finished\"); print(\"[status] \" + installer.status);\n"
               "    gui.clickButton(buttons.CommitButton); }\n"
               "Controller.prototype.RestartPageCallback = function() { this.visit(\"Restart\"); }\n"
               "Controller.prototype.IntroductionPageCallback = function() {\n"
               "    if (this.visit(\"Introduction\") == 2) {\n"
               "        record(\"status \" + installer.status);\n"
               "        gui.clickButton(buttons.CancelButton); return; }\n"
               "    gui.currentPageWidget().findChild(\"PackageManagerRadioButton\").checked = true;\n"
               "    gui.clickButton(buttons.NextButton); }\n")
        << QStringList{ "Introduction", "Components", "Ready", "Perform", "Finished", "Restart", "Introduction",
                        "status 4" }
        << 0; // the run before the restart changed the installation

    // Unattended, only Restart leads round again: Next, like Finish, ends
    // the run, and so does a callback that clicks nothing.
    QTest::newRow("next on the finished page ends the run")
        << QString::fromLatin1(ChoosePackageManager) + QStringLiteral(
               "Controller.prototype.FinishedPageCallback = function() {\n"
               "    this.visit(\"Finished\"); print(\"[status] \" + installer.status);\n"
               "    gui.clickButton(buttons.NextButton); }\n")
        << QStringList{ "Introduction", "Components", "Ready", "Perform", "Finished" } << 0;
    // The callback prints the status and returns. Without a rule for unattended runs the tool
    // would stay on the finished page until run() killed it, and the exit code would be -1.
    QTest::newRow("no click on the finished page ends the run")
        << QString::fromLatin1(ChoosePackageManager) + QStringLiteral(
               "Controller.prototype.FinishedPageCallback = function() {\n"
               "    this.visit(\"Finished\"); print(\"[status] \" + installer.status); }\n")
        << QStringList{ "Introduction", "Components", "Ready", "Perform", "Finished" } << 0;
}

void tst_WizardEndToEnd::maintenanceRuns()
{
    QFETCH(QString, scriptBody);
    QFETCH(QStringList, pages);
    QFETCH(int, exitCode);

    const QString target = freshTarget();
    const QString tool = installForMaintenance(target);
    QVERIFY(!tool.isEmpty());
    // Makes sure there is something to remove. Without it the checks after the run could pass on
    // an installation that never had the extra component.
    QCOMPARE(installedPackages(target), QStringList({ "trail.base", "trail.extra" }));

    const Run result = run(tool, scriptBody, target);
    if (result.pages != pages)
        qWarning().noquote() << result.log.right(4000);
    QCOMPARE(result.pages, pages);
    // The status from the finished page. In the restart row the second introduction reports its
    // "status 4" through record(), so it lands among the pages and does not replace this value.
    QCOMPARE(result.status, QStringLiteral("0"));
    QCOMPARE(result.exitCode, exitCode);

    QCOMPARE(installedPackages(target), QStringList{ "trail.base" });
    QVERIFY(!QFileInfo::exists(target + QLatin1String("/extra/extra.txt")));
    // The note was written by an operation of the component's script, not unpacked from its data,
    // so its absence shows that the scripted operation was undone as well.
    QVERIFY(!QFileInfo::exists(target + QLatin1String("/note.txt")));
    QCOMPARE(readFile(target + QLatin1String("/bin/base.txt")), QByteArray("base\n"));
    // The rewritten tool still knows the base: it runs again.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tool).isExecutable() && !QFileInfo::exists(tool + QLatin1String(".new")), 10000);
}

// With nothing newer in the repository the updater's first page shows its
// notice and does not let Next move on. Unattended, the run ends there with
// exit code 1 and the notice on standard error; the clicks the script still
// had planned do not come, and nothing changes.
void tst_WizardEndToEnd::updaterWithoutUpdatesStays()
{
    const QString target = freshTarget();
    const QString tool = installForMaintenance(target);
    QVERIFY(!tool.isEmpty());
    // Taken once the tool and its data file are in place; an earlier snapshot would count their
    // arrival as a change.
    QMap<QString, QString> before = TestSupport::treeSnapshot(target);

    // No repository is named, so run() passes the first one, which holds the versions already
    // installed. The handler on the rejected signal searches the page's children for a text with
    // "update" in it and records it, which puts the notice into the page list at the moment the
    // wizard gives up.
    const Run result = run(tool, QStringLiteral(
        "Controller.prototype.IntroductionPageCallback = function() {\n"
        "    this.visit(\"Introduction\");\n"
        "    var page = gui.currentPageWidget();\n"
        "    page.findChild(\"UpdaterRadioButton\").checked = true;\n"
        "    gui.rejected.connect(function() {\n"
        "        var walk = function(object) {\n"
        "            var children = object.findChildren(/.*/);\n"
        "            for (var i = 0; i < children.length; ++i) {\n"
        "                if (typeof children[i].text == \"string\" && children[i].text.indexOf(\"update\") >= 0)\n"
        "                    record(\"notice: \" + children[i].text);\n"
        "                walk(children[i]);\n"
        "            } };\n"
        "        walk(page); });\n"
        "    gui.clickButton(buttons.NextButton); }\n"
        "Controller.prototype.UpdaterSelectedCallback = function() {\n"
        "    this.visit(\"UpdaterSelected\");\n"
        "    gui.clickButton(buttons.NextButton, 300);\n"
        "    gui.clickButton(buttons.CancelButton, 600); }\n"), target);
    // Nothing follows the notice: the clicks planned at 300 and 600 would otherwise have led to
    // further pages or to a cancel.
    QCOMPARE(result.pages, QStringList({ "Introduction", "UpdaterSelected", "notice: <b>No updates available.</b>" }));
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.errors.contains("No updates available."), result.errors.constData());
    // The page shows the notice in bold, as the recorded text above has it, while standard error
    // is meant for plain reading and must come without the markup.
    QVERIFY2(!result.errors.contains("<b>"), result.errors.constData());
    // Only the log grows: a maintenance run appends to it even when it ends
    // without a change.
    QMap<QString, QString> after = TestSupport::treeSnapshot(target);
    // Taken out of both maps, so neither the log's new content nor its mere presence counts as a
    // difference.
    after.remove(QStringLiteral("InstallationLog.txt"));
    before.remove(QStringLiteral("InstallationLog.txt"));
    QCOMPARE(after, before);
}

// Like installedPackages, but each entry is the name and the version with a space between, for
// example "trail.base 2.0.0". A file that cannot be parsed leaves the document empty, the loop
// finds no element and the list is empty, which fails the caller's comparison.
QStringList installedVersions(const QString &target)
{
    QDomDocument document;
    document.setContent(readFile(target + QLatin1String("/components.xml")));
    QStringList versions;
    for (QDomElement package = document.documentElement().firstChildElement(QStringLiteral("Package"));
         !package.isNull(); package = package.nextSiblingElement(QStringLiteral("Package")))
        versions << package.firstChildElement(QStringLiteral("Name")).text() + QLatin1Char(' ')
                        + package.firstChildElement(QStringLiteral("Version")).text();
    return versions;
}

void tst_WizardEndToEnd::updaterInstallsNewerVersion()
{
    const QString target = freshTarget();
    const QString tool = installForMaintenance(target);
    QVERIFY(!tool.isEmpty());

    // The same tool as in the test before, but pointed at the repository with the newer base.
    // Everything the updater offers is selected.
    const Run result = run(tool, QStringLiteral(
        "Controller.prototype.IntroductionPageCallback = function() {\n"
        "    this.visit(\"Introduction\");\n"
        "    gui.currentPageWidget().findChild(\"UpdaterRadioButton\").checked = true;\n"
        "    gui.clickButton(buttons.NextButton); }\n"
        "Controller.prototype.choose = function(page) { page.selectAll(); }\n"), target, m_updateRepository);
    if (result.status != QLatin1String("0"))
        qWarning().noquote() << result.log.right(4000);
    // Next moves on this time, because there is something to update: the component page follows
    // the introduction.
    QCOMPARE(result.pages, QStringList({ "Introduction", "Components", "Ready", "Perform", "Finished" }));
    QCOMPARE(result.status, QStringLiteral("0"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(target + QLatin1String("/bin/base.txt")), QByteArray("base 2\n"));
    QStringList versions = installedVersions(target);
    // Sorted because the update may change the order of the entries, and only names and versions
    // matter here.
    versions.sort();
    // The update repository is written from all three packages, yet the slow one must not turn up:
    // an update does not bring in what was not installed. The extra component keeps its version,
    // as its sources did not change.
    QCOMPARE(versions, QStringList({ "trail.base 2.0.0", "trail.extra 1.0.0" }));
    QCOMPARE(readFile(target + QLatin1String("/extra/extra.txt")), QByteArray("extra\n"));
}

// Everything the installation made goes, the folder too; what was beside it
// stays.
void tst_WizardEndToEnd::uninstallerRemovesEverything()
{
    const QString target = freshTarget();
    const QString sandbox = QFileInfo(target).path();
    QVERIFY(writeFile(sandbox + QLatin1String("/unrelated.txt"), "stays\n"));
    // Before the installation, so that equality at the end means the installation and its removal
    // cancel each other out.
    const QMap<QString, QString> before = TestSupport::treeSnapshot(sandbox);
    const QString tool = installForMaintenance(target);
    QVERIFY(!tool.isEmpty());

    const Run result = run(tool, QStringLiteral(
        "Controller.prototype.IntroductionPageCallback = function() {\n"
        "    this.visit(\"Introduction\");\n"
        "    gui.currentPageWidget().findChild(\"UninstallerRadioButton\").checked = true;\n"
        "    gui.clickButton(buttons.NextButton); }\n"), target);
    if (result.status != QLatin1String("0"))
        qWarning().noquote() << result.log.right(4000);
    // No component page: this mode removes everything and goes from the introduction straight to
    // the confirmation.
    QCOMPARE(result.pages, QStringList({ "Introduction", "Ready", "Perform", "Finished" }));
    QCOMPARE(result.status, QStringLiteral("0"));
    QCOMPARE(result.exitCode, 0);
    // Polled, since the tool lives in the folder it removes and the last of it may go after the
    // process has ended. The snapshot below has to wait for this, or it could catch the folder
    // half removed.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(target), 10000);
    QCOMPARE(TestSupport::treeSnapshot(sandbox), before);
}

// Two installer files started into one folder: the run that holds the folder
// wins, the other stops at once, and the one tool left uninstalls cleanly.
void tst_WizardEndToEnd::secondInstallerIntoTheSameFolderStops()
{
    const QString target = freshTarget();
    const QString sandbox = QFileInfo(target).path();
    const QString second = m_dir.filePath(QStringLiteral("SecondInstaller"));
    // QFile::copy does not overwrite, so a copy from an earlier call has to go first. On the first
    // call there is nothing to remove, and the result does not matter.
    QFile::remove(second);
    QVERIFY(QFile::copy(m_installer, second));

    // The first one stays in its run for a while: its slow component sleeps.
    const QString script = m_dir.filePath(QStringLiteral("control-first.qs"));
    // The script has a name of its own. The run() call below writes the round's script while this
    // process is still going and must not overwrite the one it was started with.
    QVERIFY(writeFile(script, QString::fromLatin1(ScriptFrame).arg(QStringLiteral(
        "Controller.prototype.choose = function(page) {\n"
        "    page.deselectAll(); page.selectComponent(\"trail.base\"); page.selectComponent(\"trail.slow\"); }\n"))
                                  .toUtf8()));
    // Started directly, since run() would return only after this process had ended, and the two
    // have to overlap.
    QProcess first;
    IsolatedHome::apply(first, m_home);
    first.start(m_installer, QStringList{ QStringLiteral("--script"), script, QStringLiteral("--setTempRepository"),
                                          QUrl::fromLocalFile(m_repository).toString(),
                                          QStringLiteral("TargetDir=") + target });
    QVERIFY(first.waitForStarted(10000));
    // The lock file is the sign that the first run holds the folder. Starting the second before it
    // exists would leave it to chance which of the two wins.
    const QString lock = target + QLatin1String("/uninstall.lock");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lock), 20000);

    // The default script would carry the second installer through a whole installation. Exit code
    // 1 and the message show that it was turned away, not canceled, which would give 3.
    const Run loser = run(second, QString(), target);
    QCOMPARE(loser.exitCode, 1);
    QVERIFY2(loser.log.contains("is being changed by another run"), loser.log.right(3000).constData());

    QVERIFY(first.waitForFinished(30000));
    // The attempt of the second run must not have disturbed the first.
    QCOMPARE(first.exitCode(), 0);
    // One tool, put in place by the winner's scripts.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target + QLatin1String("/uninstall")).isExecutable()
                                 && !QFileInfo::exists(target + QLatin1String("/uninstall.new"))
                                 && !QFileInfo::exists(target + QLatin1String("/uninstall.dat.new")),
                             10000);
    QVERIFY(!QFileInfo::exists(lock));
    // The winner's selection. The loser's script would have chosen the extra component, so a trace
    // of it here would mean that both had written to the folder.
    QCOMPARE(installedPackages(target), (QStringList{ "trail.base", "trail.slow" }));

    const Run removal = run(target + QLatin1String("/uninstall"), QStringLiteral(
        "Controller.prototype.IntroductionPageCallback = function() {\n"
        "    this.visit(\"Introduction\");\n"
        "    gui.currentPageWidget().findChild(\"UninstallerRadioButton\").checked = true;\n"
        "    gui.clickButton(buttons.NextButton); }\n"), target);
    QCOMPARE(removal.exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(target), 10000);
    // No neighbour file is placed in this sandbox, so it can be required to be empty. Hidden
    // entries count too, which also catches leftovers that a plain listing would not show.
    QVERIFY(QDir(sandbox).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The test process needs no window system of its own, as the wizards run in child processes. It
// still has an application object, which the waiting macros use to process events.
QTEST_GUILESS_MAIN(tst_WizardEndToEnd)

#include "tst_wizardendtoend.moc"

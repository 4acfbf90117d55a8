// The example installer run by keelson offscreen under control scripts: the
// callbacks of every page, in the order the user would meet the pages.
#include "examplepackager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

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

class tst_DemoInstaller : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageCallbacks_data();
    void pageCallbacks();

private:
    QStringList run(const QString &scriptBody, QByteArray *log);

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
    m_installer = m_dir.filePath(QStringLiteral("installer"));
    m_repository = m_dir.filePath(QStringLiteral("repository"));
    packager.writeRepository(m_repository);
    packager.writeOfflineInstaller(QStringLiteral(KEELSON_PATH), m_installer);
}

QStringList tst_DemoInstaller::run(const QString &scriptBody, QByteArray *log)
{
    const QString script = m_dir.filePath(QStringLiteral("control.qs"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return { QStringLiteral("cannot write the script") };
    file.write(QString::fromLatin1(ScriptFrame).arg(scriptBody).toUtf8());
    file.close();

    QTemporaryDir target;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), target.path());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_installer, { QStringLiteral("--verbose"), QStringLiteral("--script"), script,
                                 QStringLiteral("--setTempRepository"), QUrl::fromLocalFile(m_repository).toString(),
                                 QStringLiteral("TargetDir=") + target.filePath(QStringLiteral("demo")) });
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    *log = process.readAll();
    QStringList pages;
    for (const QByteArray &line : log->split('\n')) {
        if (line.startsWith("[page] "))
            pages << QString::fromUtf8(line.mid(7));
    }
    return pages;
}

void tst_DemoInstaller::pageCallbacks_data()
{
    QTest::addColumn<QString>("scriptBody");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("logLine");

    const QString forward = QStringLiteral(
        "Controller.prototype.TargetDirectoryPageCallback = function() { this.visit(\"Target\"); gui.clickButton(buttons.NextButton); }\n"
        "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
        "    this.visit(\"Components\"); gui.currentPageWidget().selectAll(); gui.clickButton(buttons.NextButton); }\n");
    QTest::newRow("whole road")
        << forward
        << QStringList{ "Introduction", "Target", "Components", "License", "StartMenu", "Reader", "Ready" }
        << "Loaded control script";

    QTest::newRow("back runs the callback again")
        << QStringLiteral(
               "Controller.prototype.TargetDirectoryPageCallback = function() {\n"
               "    gui.clickButton(this.visit(\"Target\") == 1 ? buttons.BackButton : buttons.NextButton); }\n"
               "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
               "    this.visit(\"Components\"); gui.currentPageWidget().selectAll(); gui.clickButton(buttons.NextButton); }\n")
        << QStringList{ "Introduction", "Target", "Introduction", "Target", "Components", "License", "StartMenu",
                        "Reader", "Ready" }
        << QString();

    // Without the component that brings the licence and the form, their pages
    // are left out.
    QTest::newRow("licence page skipped")
        << QStringLiteral(
               "Controller.prototype.TargetDirectoryPageCallback = function() { this.visit(\"Target\"); gui.clickButton(buttons.NextButton); }\n"
               "Controller.prototype.ComponentSelectionPageCallback = function() {\n"
               "    this.visit(\"Components\"); var page = gui.currentPageWidget();\n"
               "    page.selectAll(); page.deselectComponent(\"org.orlo.demo.docs\"); gui.clickButton(buttons.NextButton); }\n")
        << QStringList{ "Introduction", "Target", "Components", "StartMenu", "Ready" }
        << QString();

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
        << QString();

    QTest::newRow("missing callback is only logged")
        << QStringLiteral(
               "Controller.prototype.ComponentSelectionPageCallback = function() { this.visit(\"Components\"); gui.rejectWithoutPrompt(); }\n"
               "gui.currentIdChanged.connect(function(id) { if (id == Vireo.TargetDirectory) gui.clickButton(buttons.NextButton); });\n")
        << QStringList{ "Introduction", "Components" }
        << "Control script callback \"TargetDirectoryPageCallback\" does not exist.";

    QTest::newRow("throwing callback leaves one critical line")
        << QStringLiteral(
               "Controller.prototype.TargetDirectoryPageCallback = function() {\n"
               "    this.visit(\"Target\"); gui.clickButton(buttons.NextButton); throw new Error(\"target callback broke\"); }\n"
               "Controller.prototype.ComponentSelectionPageCallback = function() { this.visit(\"Components\"); gui.rejectWithoutPrompt(); }\n")
        << QStringList{ "Introduction", "Target", "Components" }
        << "target callback broke";
}

void tst_DemoInstaller::pageCallbacks()
{
    QFETCH(QString, scriptBody);
    QFETCH(QStringList, pages);
    QFETCH(QString, logLine);

    QByteArray log;
    const QStringList seen = run(scriptBody, &log);
    if (seen != pages)
        qWarning().noquote() << log.right(3000);
    QCOMPARE(seen, pages);
    if (!logLine.isEmpty())
        QVERIFY2(log.contains(logLine.toUtf8()), log.right(2000).constData());
}

QTEST_GUILESS_MAIN(tst_DemoInstaller)

#include "tst_demoinstaller.moc"

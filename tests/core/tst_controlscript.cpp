/*
 * Runs a JavaScript controller against a core and checks what both sides see afterwards. The
 * single test writes the script into the fixture's directory, loads it through the core's control
 * script engine, then reads back the values the constructor stored in the core and the answer it
 * kept on its own object. The message box answers set by the script live in the shared
 * MessageBoxHandler, so the later calls from C++ depend on the script having run first, and
 * cleanupTestCase() takes the default action back at the end.
 */
#include "error.h"
#include "corefixture.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "scriptengine.h"

#include <QtTest>

#include <QMessageBox>

using Vireo::MessageBoxHandler;
using Vireo::PackageManagerCore;

// A control script driving a core made from an installer's binary content,
// as an unattended installation uses one.
class tst_ControlScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unattendedRun();

private:
    // Gives TargetDir a known start value, so that the test can tell it from the one the script
    // sets.
    CoreFixture m_fixture{ QStringLiteral("<TargetDir>/opt/fixture</TargetDir>\n") };
};

void tst_ControlScript::initTestCase()
{
    QVERIFY(m_fixture.isValid());
}

void tst_ControlScript::cleanupTestCase()
{
    MessageBoxHandler::instance()->setDefaultAction(MessageBoxHandler::None);
}

void tst_ControlScript::unattendedRun()
{
    const QString target = m_fixture.filePath(QStringLiteral("target"));
    // The path reaches the script through the environment, so it needs no quoting inside the
    // script source.
    qputenv("ORLO_TEST_TARGET", QFile::encodeName(target));
    const QString scriptPath = m_fixture.filePath(QStringLiteral("controller.js"));
    QFile script(scriptPath);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("function Controller()\n"
                 "{\n"
                 "    installer.autoRejectMessageBoxes();\n"
                 "    installer.setMessageBoxAutomaticAnswer('installationErrorWithRetry', QMessageBox.Ignore);\n"
                 "    installer.setValue('TargetDir', installer.environmentVariable('ORLO_TEST_TARGET'));\n"
                 "    var run = installer.execute('/bin/sh', ['-c', 'printf \"%s\" \"$1\"; exit 4', 'sh',\n"
                 "                                            '@ProductName@ in @TargetDir@: gr\xc3\xbcn']);\n"
                 "    installer.setValue('ProgramOutput', run[0]);\n"
                 "    installer.setValue('ProgramExit', run[1]);\n"
                 "    this.answer = QMessageBox.question('scriptQuestion', 'Question', 'Go on?',\n"
                 "                                       QMessageBox.Yes | QMessageBox.No);\n"
                 "}\n"
                 "\n"
                 "Controller.prototype.TargetDirectoryPageCallback = function()\n"
                 "{\n"
                 "    installer.noSuchFunction();\n"
                 "}\n");
    // Closing flushes the buffered text, which the engine reads by path further down.
    script.close();

    const std::unique_ptr<PackageManagerCore> owner(m_fixture.newCore());
    PackageManagerCore &core = *owner;
    QCOMPARE(core.value(QStringLiteral("TargetDir")), QStringLiteral("/opt/fixture"));
    Vireo::ScriptEngine *engine = core.controlScriptEngine();
    QCOMPARE(core.controlScriptEngine(), engine);

    const QScriptValue controller = engine->loadInContext(QStringLiteral("Controller"), scriptPath);
    QCOMPARE(core.value(QStringLiteral("TargetDir")), target);
    QCOMPARE(core.value(QStringLiteral("ProgramOutput")),
             QStringLiteral("Fixture in %1: gr\u00fcn").arg(target));
    QCOMPARE(core.value(QStringLiteral("ProgramExit")), QStringLiteral("4"));
    QCOMPARE(controller.property(QStringLiteral("answer")).toInt32(), int(QMessageBox::No));

    // The boxes of the program answer themselves.
    QCOMPARE(MessageBoxHandler::warning(nullptr, QStringLiteral("installationErrorWithRetry"),
                                        QStringLiteral("Installer Error"), QStringLiteral("failed"),
                                        QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel,
                                        QMessageBox::Retry),
             QMessageBox::Ignore);
    // The script set no answer for this identifier, so the general rejection decides and picks No.
    QCOMPARE(MessageBoxHandler::question(nullptr, QStringLiteral("cancelInstallation"), QStringLiteral("Question"),
                                         QStringLiteral("Abort?"), QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::NoButton),
             QMessageBox::No);

    // A failing page callback is reported with its place in the script.
    try {
        engine->callScriptMethod(controller, QStringLiteral("TargetDirectoryPageCallback"));
        QFAIL("no error");
    } catch (const Vireo::Error &error) {
        QVERIFY2(error.message().contains(QLatin1String("TypeError")), qPrintable(error.message()));
        QVERIFY2(error.message().contains(QLatin1String("controller.js:16")), qPrintable(error.message()));
    }
    // A callback the script does not define is no error; the call just returns an invalid value.
    QVERIFY(!engine->callScriptMethod(controller, QStringLiteral("IntroductionPageCallback")).isValid());
}

QTEST_MAIN(tst_ControlScript)
#include "tst_controlscript.moc"

/*
 * Checks that a script asking for a file dialog without a GUI application gets an ordinary error
 * it can catch, with a fixed text.
 */
#include "corefixture.h"
#include "packagemanagercore.h"
#include "scriptengine.h"

#include <QtTest>

#include <memory>

using Vireo::PackageManagerCore;
using Vireo::ScriptEngine;

// Scripts in the console modes, where no GUI application exists.
class tst_ScriptConsole : public QObject
{
    Q_OBJECT

private slots:
    void fileDialogsFailAsScriptErrors_data();
    void fileDialogsFailAsScriptErrors();
};

void tst_ScriptConsole::fileDialogsFailAsScriptErrors_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("getOpenFileName") << QStringLiteral("QFileDialog.getOpenFileName('Pick', '/tmp', '*.txt')");
    QTest::newRow("getExistingDirectory") << QStringLiteral("QFileDialog.getExistingDirectory()");
}

void tst_ScriptConsole::fileDialogsFailAsScriptErrors()
{
    QFETCH(QString, call);
    CoreFixture fixture;
    QVERIFY(fixture.isValid());
    std::unique_ptr<PackageManagerCore> core(fixture.newCore());
    ScriptEngine *engine = core->controlScriptEngine();

    // The program's value is that of the last expression run, so the result tells which branch was
    // taken: 'no error' would mean that the dialog call returned.
    const QScriptValue result = engine->evaluate(
        QStringLiteral("try { %1; 'no error' } catch (e) { 'caught ' + e.message }").arg(call));
    QCOMPARE(result.toString(),
             QStringLiteral("caught File dialogs are not available without a graphical interface."));
    QVERIFY(!engine->hasUncaughtException());
}

// The guiless main creates a QCoreApplication, which is the very condition under test; QTEST_MAIN
// would take it away.
QTEST_GUILESS_MAIN(tst_ScriptConsole)
#include "tst_scriptconsole.moc"

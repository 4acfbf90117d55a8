/*
 * Runs the script engine against a real core: the globals scripts see, the loading of script
 * files, calls into script methods, and the way errors cross between scripts and C++. Many tests
 * write a script file, load it with loadInContext(), which yields the object built by the named
 * constructor, and then use callScriptMethod() on it. An error reaches the program as Vireo::Error
 * when no script is waiting for the call, and the calling script as an exception when one is.
 * After an error the engine must still work, so the tests often evaluate something more at the
 * end.
 */
#include "error.h"
#include "messageboxhandler.h"
#include "corefixture.h"
#include "packagemanagercore.h"
#include "scriptengine.h"

#include <QtTest>

#include <QMessageBox>
#include <QScriptEngine>

using Vireo::PackageManagerCore;
using Vireo::ScriptEngine;

// Stands in for a program object whose method a script hook overrides: its
// default implementation asks the script for the hook of the same name.
class HookedObject : public QObject
{
    Q_OBJECT

public:
    // The test sets the engine and the script object before the script runs; createOperations()
    // uses both unchecked.
    ScriptEngine *engine = nullptr;
    QScriptValue scriptObject;
    // Counts entries into the C++ method. A count of one shows that the hook was not run again
    // from inside itself.
    int calls = 0;
    // Starts as true, so the false the test expects can come from nowhere but the inner call.
    bool innerResultValid = true;

    Q_INVOKABLE void createOperations()
    {
        ++calls;
        innerResultValid = engine->callScriptMethod(scriptObject, QStringLiteral("createOperations")).isValid();
    }
};

// A program method that a script calls and that calls back into a script,
// possibly in the other engine.
class CallingBack : public QObject
{
    Q_OBJECT

public:
    // The engine called back into, which need not be the one whose script calls callBack().
    ScriptEngine *engine = nullptr;
    QScriptValue scriptObject;
    // Filled in after the inner call. It would stay empty if that call left by a C++ exception,
    // which is how the test tells a normal return from a throw.
    QString afterCall;

    Q_INVOKABLE QString callBack(const QString &method)
    {
        const QScriptValue result = engine->callScriptMethod(scriptObject, method);
        afterCall = QStringLiteral("returned");
        return result.toString();
    }
};

class tst_ScriptEngine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, but init() and cleanup() around every test function and
    // every data row, so rows do not share a core.
    void initTestCase();
    void init();
    void cleanup();

    void numberGlobals_data();
    void numberGlobals();
    void installerAndTranslations();
    void guiFollowsTheCore();

    void loadInContext();
    void injectionRunsFirst();
    void scriptEncodings_data();
    void scriptEncodings();
    void loadFailures_data();
    void loadFailures();

    void callScriptMethod();
    void missingMethodIsNoError();
    void throwingMethodReportsAndRecovers();
    void recursionGuard();

    void signalHandlerErrorOutsideScripts();
    void signalHandlerErrorInsideScripts_data();
    void signalHandlerErrorInsideScripts();

    void nestedCallThrows_data();
    void nestedCallThrows();
    void eventLoopSignalHandlerErrorIsReported();
    void programErrorReachesTheRunningEngine();
    void programObjectsStayOutOfReach();
    void syntaxErrorNamesTheLine();

    void messageBoxAnswersFromScript();

private:
    QString writeScript(const QString &name, const QByteArray &text);
    // Runs the statement in a script of the engine twice: inside try and
    // catch, where the script must catch the message, and bare, where the
    // program's call into the script must fail with it.
    void expectCatchableError(ScriptEngine *engine, const QString &statement, const QString &message);
    QScriptValue evaluate(const QString &program);

    // One fixture serves the whole run, so script files of the same name are overwritten from test
    // to test.
    CoreFixture m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    // Made on the current core, and usable just between init() and cleanup().
    ScriptEngine *m_engine = nullptr;
};

void tst_ScriptEngine::initTestCase()
{
    QVERIFY(m_fixture.isValid());
}

void tst_ScriptEngine::init()
{
    m_core.reset(m_fixture.newCore());
    m_engine = new ScriptEngine(m_core.get());
}

// The core goes first, and the pointer to the engine made on it is dropped rather than deleted
// here. The message box handler is shared by the whole process, so a default action chosen by a
// script would otherwise carry over into the next test.
void tst_ScriptEngine::cleanup()
{
    m_core.reset();
    m_engine = nullptr;
    Vireo::MessageBoxHandler::instance()->setDefaultAction(Vireo::MessageBoxHandler::None);
}

// Truncating lets a test write the same name again with shorter text. Failure ends the program
// through qFatal(), because QVERIFY would return without a value and so cannot be used in a
// function that returns a string.
QString tst_ScriptEngine::writeScript(const QString &name, const QByteArray &text)
{
    const QString path = m_fixture.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The statement lands in both methods, since arg() replaces each occurrence of %1. It therefore
// runs twice and must raise its error both times. A statement that raises nothing shows up as
// 'nothing' in the first method and as a normal return in the second. Failed checks return from
// this helper alone, and the calling test goes on with its next line.
void tst_ScriptEngine::expectCatchableError(ScriptEngine *engine, const QString &statement, const QString &message)
{
    const QString path = writeScript(QStringLiteral("catching.js"), QStringLiteral(
        "function Component() {}\n"
        "Component.prototype.caught = function() {\n"
        "    try { %1; } catch (e) { return 'caught ' + e.message; }\n"
        "    return 'nothing';\n"
        "};\n"
        "Component.prototype.uncaught = function() { %1; return 'went on'; };\n").arg(statement).toUtf8());
    const QScriptValue object = engine->loadInContext(QStringLiteral("Component"), path);
    QCOMPARE(engine->callScriptMethod(object, QStringLiteral("caught")).toString(), QStringLiteral("caught ") + message);
    try {
        engine->callScriptMethod(object, QStringLiteral("uncaught"));
        // QFAIL records the failure and returns; it does not throw, so the catch below cannot
        // swallow it.
        QFAIL("no error");
    } catch (const Vireo::Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("Error: %1\n\nBacktrace:\n\t").arg(message)),
                 qPrintable(error.message()));
    }
    QVERIFY(!engine->hasUncaughtException());
}

QScriptValue tst_ScriptEngine::evaluate(const QString &program)
{
    return evaluateScript(m_engine, program);
}

// The numbers are written out instead of taken from the C++ enums, so that renumbering an enum
// makes a row fail. Scripts may rely on these values.
void tst_ScriptEngine::numberGlobals_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("value");

    QTest::newRow("buttons.NextButton") << "buttons.NextButton" << 1;
    QTest::newRow("buttons.CustomButton3") << "buttons.CustomButton3" << 8;
    QTest::newRow("QDesktopServices.CacheLocation") << "QDesktopServices.CacheLocation" << 10;
    QTest::newRow("Vireo.Introduction") << "Vireo.Introduction" << 0x1000;
    QTest::newRow("Vireo.ReadyForInstallation") << "Vireo.ReadyForInstallation" << 0x6000;
    QTest::newRow("Vireo.InstallationFinished") << "Vireo.InstallationFinished" << 0x8000;
    QTest::newRow("Vireo.End") << "Vireo.End" << 0xffff;
    QTest::newRow("Vireo.Success") << "Vireo.Success" << 0;
    QTest::newRow("Vireo.Canceled") << "Vireo.Canceled" << 3;
    QTest::newRow("Vireo.ForceUpdate") << "Vireo.ForceUpdate" << 5;
}

void tst_ScriptEngine::numberGlobals()
{
    QFETCH(QString, expression);
    QFETCH(int, value);
    QCOMPARE(evaluate(expression).toInt32(), value);
}

void tst_ScriptEngine::installerAndTranslations()
{
    QCOMPARE(evaluate(QStringLiteral("installer.isInstaller()")).toBool(), true);
    QCOMPARE(evaluate(QStringLiteral("installer.status")).toInt32(), int(PackageManagerCore::Unfinished));
    // A script can call the core's own methods, but the deleteLater() slot inherited from QObject
    // is hidden, so it cannot destroy the core.
    QCOMPARE(evaluate(QStringLiteral("typeof installer.deleteLater")).toString(), QStringLiteral("undefined"));
    // With no translation loaded, qsTr() hands back its source text. The first arg() fills %1 with
    // 1 and the second fills %2 with "two".
    QCOMPARE(evaluate(QStringLiteral("qsTr('%1 of %2').arg(1).arg('two')")).toString(), QStringLiteral("1 of two"));
    for (const char *function : { "qsTranslate", "QT_TRANSLATE_NOOP", "qsTr", "QT_TR_NOOP", "qsTrId", "QT_TRID_NOOP" })
        QCOMPARE(evaluate(QStringLiteral("typeof %1").arg(QLatin1String(function))).toString(), QStringLiteral("function"));
}

void tst_ScriptEngine::guiFollowsTheCore()
{
    // Without a GUI object the name still exists and is null, so a script can test it without a
    // ReferenceError.
    QVERIFY(evaluate(QStringLiteral("gui")).isNull());

    QObject wizard;
    wizard.setObjectName(QStringLiteral("theWizard"));
    // The engine was made in init(), before there was a wizard, so the core has to pass the new
    // object on to engines that already exist.
    m_core->setGuiObject(&wizard);
    QCOMPARE(evaluate(QStringLiteral("gui.objectName")).toString(), QStringLiteral("theWizard"));
    QCOMPARE(evaluate(QStringLiteral("typeof gui.deleteLater")).toString(), QStringLiteral("undefined"));

    // An engine made later starts with the core's current object.
    ScriptEngine later(m_core.get());
    QCOMPARE(later.evaluate(QStringLiteral("gui.objectName")).toString(), QStringLiteral("theWizard"));

    // The wizard is a local object, so it is withdrawn before it goes out of scope; the script's
    // global must turn back into null.
    m_core->setGuiObject(nullptr);
    QVERIFY(evaluate(QStringLiteral("gui")).isNull());
}

void tst_ScriptEngine::loadInContext()
{
    const QString path = writeScript(QStringLiteral("component.js"),
        "function Component()\n"
        "{\n"
        "    this.made = true;\n"
        "}\n"
        "Component.prototype.createOperations = function(prefix)\n"
        "{\n"
        "    return prefix + installer.value('Answer', '42');\n"
        "}\n");
    // The result is the object the constructor built, as its own property "made" shows, and not
    // the constructor function.
    const QScriptValue object = m_engine->loadInContext(QStringLiteral("Component"), path);
    QVERIFY(object.isObject());
    QCOMPARE(object.property(QStringLiteral("made")).toBool(), true);
    // The argument "x" arrives as prefix. "Answer" was never set, so installer.value() falls back
    // to '42' and the method returns "x42".
    const QScriptValue result = m_engine->callScriptMethod(object, QStringLiteral("createOperations"),
                                                           QScriptValueList() << QScriptValue(QStringLiteral("x")));
    QCOMPARE(result.toString(), QStringLiteral("x42"));
}

void tst_ScriptEngine::injectionRunsFirst()
{
    // The injection shares the script's scope, and being one line it keeps
    // the script's line numbers.
    const QString path = writeScript(QStringLiteral("controller.js"),
        "function Controller()\n"
        "{\n"
        "    this.seen = component;\n"
        "    this.percent = '%1 %2 %3';\n"
        "}\n"
        "Controller.prototype.fail = function() { throw new Error('on line six'); }\n");
    // The constructor reads component while the file is being loaded, so the variable has to exist
    // by then.
    const QScriptValue object = m_engine->loadInContext(QStringLiteral("Controller"), path,
                                                        QStringLiteral("var component = 'injected';"));
    QCOMPARE(object.property(QStringLiteral("seen")).toString(), QStringLiteral("injected"));
    try {
        m_engine->callScriptMethod(object, QStringLiteral("fail"));
        QFAIL("no error");
    } catch (const Vireo::Error &error) {
        QVERIFY2(error.message().contains(QLatin1String("controller.js:6\n")), qPrintable(error.message()));
    }
    // The script's own placeholders are left alone, and its names stay in its scope.
    QCOMPARE(object.property(QStringLiteral("percent")).toString(), QStringLiteral("%1 %2 %3"));
    // Evaluated in the global scope, where the injected variable must not have leaked.
    QCOMPARE(m_engine->evaluate(QStringLiteral("typeof component")).toString(), QStringLiteral("undefined"));
}

void tst_ScriptEngine::scriptEncodings_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("value");

    // The letter e is written as \x65 because a plain e after \x9f would be read as another hex
    // digit of the same escape.
    QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac") << QStringLiteral("Gr\u00fc\u00dfe \u20ac");
    // The bytes fc and df do not form valid UTF-8 here, so the loader has to fall back to Latin-1
    // to get the same two letters.
    QTest::newRow("Latin-1") << QByteArray("Gr\xfc\xdf\x65") << QStringLiteral("Gr\u00fc\u00dfe");
    QTest::newRow("ASCII") << QByteArray("plain") << QStringLiteral("plain");
}

void tst_ScriptEngine::scriptEncodings()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, value);
    // Joined as bytes and not as a QString, so the row's encoding reaches the file unchanged.
    const QString path = writeScript(QStringLiteral("encoded.js"),
        "function Component() { this.text = '" + text + "'; }\n");
    QCOMPARE(m_engine->loadInContext(QStringLiteral("Component"), path).property(QStringLiteral("text")).toString(),
             value);
}

// Every part listed in a row must occur in the error message. They are split where the path of the
// script stands, since that depends on the fixture's directory.
void tst_ScriptEngine::loadFailures_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("parts");

    QTest::newRow("throws while loading")
        << QByteArray("function Component() {}\nthrow new Error('broken at load');\n")
        << QStringList{ "Exception while loading the component script: '", "failing.js\n\nError: broken at load\n\n"
                        "Backtrace:\n\t", "failing.js:2\n" };
    // The file itself runs without error; the failure comes when the named constructor is looked
    // up.
    QTest::newRow("no constructor")
        << QByteArray("function Other() {}\n")
        << QStringList{ "Exception while loading the component script: '", "ReferenceError", "Component" };
    QTest::newRow("syntax error")
        << QByteArray("function Component() {\n")
        << QStringList{ "Exception while loading the component script: '", "SyntaxError" };
    // The zero byte is appended separately, because a QByteArray made from a literal ends at the
    // first zero. Were the rest read as well, the second declaration would replace the first and
    // loading would succeed; the error "first part" proves that reading stopped.
    QTest::newRow("code after a zero byte is not read")
        << QByteArray("function Component() { throw new Error('first part'); }").append('\0').append(
               "function Component() {}\n")
        << QStringList{ "first part" };
}

void tst_ScriptEngine::loadFailures()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, parts);

    const QString path = writeScript(QStringLiteral("failing.js"), text);
    try {
        m_engine->loadInContext(QStringLiteral("Component"), path);
        QFAIL("no error");
    } catch (const Vireo::Error &error) {
        for (const QString &part : parts)
            QVERIFY2(error.message().contains(part), qPrintable(error.message()));
        // Holds for each row, whatever went wrong: the message names the script by its absolute
        // path.
        QVERIFY(error.message().contains(QFileInfo(path).absoluteFilePath()));
    }
    // The engine goes on working.
    QVERIFY(!m_engine->hasUncaughtException());
    QCOMPARE(evaluate(QStringLiteral("1 + 1")).toInt32(), 2);

    const QString missing = m_fixture.filePath(QStringLiteral("missing.js"));
    try {
        m_engine->loadInContext(QStringLiteral("Component"), missing);
        QFAIL("no error");
    } catch (const Vireo::Error &error) {
        // Opening the same missing file here fetches the system's own error text, which varies
        // with platform and language, so the whole message can be compared.
        QFile file(missing);
        file.open(QIODevice::ReadOnly);
        QCOMPARE(error.message(), QStringLiteral("Could not open the requested script file at %1: %2.")
                                      .arg(missing, file.errorString()));
    }
}

// The method sits two steps up the prototype chain: the object inherits from a Base instance, and
// that from Base.prototype, where sum is found. The arguments keep their order and number type, so
// 2 and 3 give 5 and not "23".
void tst_ScriptEngine::callScriptMethod()
{
    const QString path = writeScript(QStringLiteral("inherited.js"),
        "function Base() {}\n"
        "Base.prototype.sum = function(a, b) { return a + b; };\n"
        "function Component() {}\n"
        "Component.prototype = new Base();\n");
    const QScriptValue object = m_engine->loadInContext(QStringLiteral("Component"), path);
    QCOMPARE(m_engine->callScriptMethod(object, QStringLiteral("sum"), QScriptValueList() << 2 << 3).toInt32(), 5);
}

// Hooks are optional, so a missing method yields an invalid value instead of an error. A property
// that exists but is no function, such as number with its value 3, is treated the same way.
void tst_ScriptEngine::missingMethodIsNoError()
{
    const QString path = writeScript(QStringLiteral("empty.js"), "function Component() { this.number = 3; }\n");
    const QScriptValue object = m_engine->loadInContext(QStringLiteral("Component"), path);
    QVERIFY(!m_engine->callScriptMethod(object, QStringLiteral("createOperations")).isValid());
    QVERIFY(!m_engine->callScriptMethod(object, QStringLiteral("number")).isValid());
    QVERIFY(!m_engine->hasUncaughtException());
}

void tst_ScriptEngine::throwingMethodReportsAndRecovers()
{
    const QString path = writeScript(QStringLiteral("thrower.js"),
        "function Component() {}\n"
        "Component.prototype.fail = function() { throw new Error('method failed'); };\n"
        "Component.prototype.work = function() { return 'worked'; };\n");
    const QScriptValue object = m_engine->loadInContext(QStringLiteral("Component"), path);
    try {
        m_engine->callScriptMethod(object, QStringLiteral("fail"));
        QFAIL("no error");
    } catch (const Vireo::Error &error) {
        // The message starts with blank lines because this kind of call puts no heading before the
        // error, unlike a failure while loading or in a signal handler.
        QVERIFY2(error.message().startsWith(QLatin1String("\n\nError: method failed\n\nBacktrace:\n\t")),
                 qPrintable(error.message()));
    }
    // No stale exception makes the next call fail.
    QCOMPARE(m_engine->callScriptMethod(object, QStringLiteral("work")).toString(), QStringLiteral("worked"));
}

// The call goes from the program into the script hook, from there into the C++ method, and from
// that back to the hook of the same name. This last call must return an invalid value without
// running the hook, or the two would call each other without end. So hookCalls reaches 1, and
// calls does too.
void tst_ScriptEngine::recursionGuard()
{
    HookedObject hooked;
    hooked.engine = m_engine;
    // With the default ownership the engine does not delete the wrapped object, which it must not,
    // as it is a local variable.
    m_engine->globalObject().setProperty(QStringLiteral("hooked"), m_engine->newQObject(&hooked));
    const QString path = writeScript(QStringLiteral("hook.js"),
        "function Component() { this.hookCalls = 0; }\n"
        "Component.prototype.createOperations = function() {\n"
        "    ++this.hookCalls;\n"
        "    hooked.createOperations();\n"
        "    return this.hookCalls;\n"
        "};\n");
    hooked.scriptObject = m_engine->loadInContext(QStringLiteral("Component"), path);

    QCOMPARE(m_engine->callScriptMethod(hooked.scriptObject, QStringLiteral("createOperations")).toInt32(), 1);
    QCOMPARE(hooked.calls, 1);
    QCOMPARE(hooked.innerResultValid, false);
}

// No script is running when the program sets the value. The signal handler runs inside setValue(),
// so its error can come out of that very call as a Vireo::Error.
void tst_ScriptEngine::signalHandlerErrorOutsideScripts()
{
    evaluate(QStringLiteral("installer.valueChanged.connect(function(key, value) {"
                            " if (key == 'Bad') throw new Error('handler refused ' + value); })"));
    try {
        m_core->setValue(QStringLiteral("Bad"), QStringLiteral("this"));
        QFAIL("no error");
    } catch (const Vireo::Error &error) {
        QVERIFY2(error.message().startsWith(QLatin1String("Fatal error while evaluating a script.\n\n"
                                                          "Error: handler refused this\n\nBacktrace:\n\t")),
                 qPrintable(error.message()));
    }
    // The program goes on, the value was stored, and the handler still runs.
    QCOMPARE(m_core->value(QStringLiteral("Bad")), QStringLiteral("this"));
    // The handler runs for this key as well, but throws for 'Bad' alone.
    m_core->setValue(QStringLiteral("Good"), QStringLiteral("1"));
    QCOMPARE(evaluate(QStringLiteral("installer.value('Good')")).toString(), QStringLiteral("1"));
}

void tst_ScriptEngine::signalHandlerErrorInsideScripts_data()
{
    QTest::addColumn<bool>("otherEngine");
    QTest::newRow("handler in the running engine") << false;
    // A component's handler throws while the control script runs.
    QTest::newRow("handler in the other engine") << true;
}

void tst_ScriptEngine::signalHandlerErrorInsideScripts()
{
    // A script sets a value whose handler throws: the error travels through
    // the core's C++ call back to the script, which may catch it ...
    QFETCH(bool, otherEngine);
    // Without the other engine, m_engine both runs the script and holds the handler. Otherwise the
    // control engine runs the script, and the handler belongs to the component engine.
    ScriptEngine *running = otherEngine ? m_core->controlScriptEngine() : m_engine;
    ScriptEngine *handlers = otherEngine ? m_core->componentScriptEngine() : m_engine;
    QVERIFY(evaluateScript(handlers, QStringLiteral(
        "installer.valueChanged.connect(function(key, value) {"
        " if (key == 'Bad') throw new Error('handler refused'); })")).isValid());
    // ... or else the program's call that started the script fails. Each
    // call stores a new value, so that the signal comes each time.
    expectCatchableError(running, QStringLiteral("installer.setValue('Bad', String(Math.random()))"),
                         QStringLiteral("handler refused"));
    // The error reaches the script in spite of the value having been stored; it does not take the
    // change back.
    QVERIFY(!m_core->value(QStringLiteral("Bad")).isEmpty());
    QVERIFY(!running->hasUncaughtException());
    // The handler's engine must not keep the exception after it was passed on, or its next
    // evaluation would seem to fail.
    QVERIFY(!handlers->hasUncaughtException());
    QCOMPARE(evaluateScript(handlers, QStringLiteral("2 * 21")).toInt32(), 42);
}

void tst_ScriptEngine::nestedCallThrows_data()
{
    QTest::addColumn<bool>("otherEngine");
    QTest::newRow("same engine") << false;
    QTest::newRow("other engine") << true;
}

void tst_ScriptEngine::nestedCallThrows()
{
    // A script calls a program method that calls back into a script that
    // throws: the calling script may catch it, and the program's method
    // returns normally.
    QFETCH(bool, otherEngine);
    ScriptEngine *outer = m_core->controlScriptEngine();
    ScriptEngine *inner = otherEngine ? m_core->componentScriptEngine() : outer;
    CallingBack program;
    program.engine = inner;
    // Made known to the outer engine alone, whose script makes the call; the inner engine merely
    // supplies the method that throws.
    outer->globalObject().setProperty(QStringLiteral("program"), outer->newQObject(&program));
    const QString innerPath = writeScript(QStringLiteral("inner.js"),
        "function Component() {}\n"
        "Component.prototype.fail = function() { throw new Error('inner failed'); };\n");
    program.scriptObject = inner->loadInContext(QStringLiteral("Component"), innerPath);
    expectCatchableError(outer, QStringLiteral("program.callBack('fail')"), QStringLiteral("inner failed"));
    // So callScriptMethod() came back normally although the inner script threw. The error waits
    // for the calling script, which meets it when callBack() returns; a C++ exception would have
    // skipped the assignment.
    QCOMPARE(program.afterCall, QStringLiteral("returned"));
    QVERIFY(!inner->hasUncaughtException());
    QVERIFY(!outer->hasUncaughtException());
}

// In contrast to a direct setValue() call from the test, the error must not leave setValue() here,
// as it would then travel through the event loop.
void tst_ScriptEngine::eventLoopSignalHandlerErrorIsReported()
{
    // The signal comes from the event loop, with no caller in the program to
    // take an error: it is logged and shown, and the program goes on.
    Vireo::MessageBoxHandler::instance()->setAutomaticAnswer(QStringLiteral("ScriptError"), QMessageBox::Ok);
    evaluate(QStringLiteral("installer.valueChanged.connect(function(key, value) {"
                            " if (key == 'Bad') throw new Error('handler refused ' + value); })"));
    // Besides hiding the output, ignoreMessage() makes the test fail if the message never comes,
    // so this also checks that the error is logged.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("handler refused late")));
    // The dot has to match line breaks too, because the error text may stand several lines below
    // the identifier.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(
        QStringLiteral("created critical message box ScriptError: .*handler refused late"),
        QRegularExpression::DotMatchesEverythingOption));

    QEventLoop loop;
    // A timer of zero milliseconds fires once the loop runs, so no call of the test's own is there
    // to receive the error. The loop ends by quit() if setValue() returns normally.
    QTimer::singleShot(0, m_core.get(), [this, &loop]() {
        m_core->setValue(QStringLiteral("Bad"), QStringLiteral("late"));
        loop.quit();
    });
    // Ends the wait after five seconds should the first timer never get to its quit(), so that a
    // failure cannot hang the test.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();

    QCOMPARE(m_core->value(QStringLiteral("Bad")), QStringLiteral("late"));
    QVERIFY(!m_engine->hasUncaughtException());
    QCOMPARE(evaluate(QStringLiteral("installer.value('Bad')")).toString(), QStringLiteral("late"));
}

void tst_ScriptEngine::programErrorReachesTheRunningEngine()
{
    // A program error raised while a script of the other engine runs goes
    // to that script.
    m_core->componentScriptEngine();
    // Both engines exist by now, so the error has to be led to the one that is running a script.
    ScriptEngine *controlEngine = m_core->controlScriptEngine();
    struct Raiser : QObject {
        PackageManagerCore *core = nullptr;
        bool raise()
        {
            // Throws when no script is running. When one is, it leaves the error with that script
            // and returns, and just then is the return below reached.
            ScriptEngine::raiseError(core, Vireo::Error(QStringLiteral("program refused")));
            return false;
        }
    };
    Raiser raiser;
    raiser.core = m_core.get();
    try {
        raiser.raise();
        QFAIL("no error outside scripts");
    } catch (const Vireo::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("program refused"));
    }

    bool raised = false;
    // The raiser is the context object, so the connection ends when it is destroyed. As raise()
    // returns false, raised becomes true if raiseError() came back without throwing.
    connect(m_core.get(), &PackageManagerCore::valueChanged, &raiser, [&](const QString &key) {
        if (key == QLatin1String("Raise"))
            raised = !raiser.raise();
    });
    // The script's setValue() emits valueChanged, the connected function raises the error, and the
    // script catches it once setValue() returns to it.
    QCOMPARE(evaluateScript(controlEngine, QStringLiteral(
        "try { installer.setValue('Raise', '1'); 'nothing' } catch (e) { 'caught ' + e.message }")).toString(),
             QStringLiteral("caught program refused"));
    QVERIFY(raised);
}

void tst_ScriptEngine::programObjectsStayOutOfReach()
{
    QObject wizard;
    // A named child, which a QObject wrapped without restrictions would offer to scripts both as a
    // property and through findChild().
    QObject page(&wizard);
    page.setObjectName(QStringLiteral("page"));
    m_core->setGuiObject(&wizard);
    m_core->componentScriptEngine();
    m_core->controlScriptEngine();

    for (const char *object : { "installer", "gui", "QMessageBox" }) {
        const QString name = QLatin1String(object);
        // The search methods can still be called, but they find nothing: an empty list without an
        // argument as well as with a pattern that matches any name.
        QCOMPARE(evaluate(name + QStringLiteral(".findChildren().length")).toInt32(), 0);
        QCOMPARE(evaluate(name + QStringLiteral(".findChildren(/.*/).length")).toInt32(), 0);
        QVERIFY(evaluate(name + QStringLiteral(".findChild('page')")).isNull());
        QCOMPARE(evaluate(QStringLiteral("typeof %1.page").arg(name)).toString(), QStringLiteral("undefined"));
        QCOMPARE(evaluate(QStringLiteral("typeof %1.deleteLater").arg(name)).toString(),
                 QStringLiteral("undefined"));
    }
    // deleteLater() takes effect when its event is delivered, so any pending deletion is carried
    // out now. The checks after it show that the core and its engine are still alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_core->componentScriptEngine());
    QCOMPARE(evaluate(QStringLiteral("installer.isInstaller()")).toBool(), true);
    m_core->setGuiObject(nullptr);
}

void tst_ScriptEngine::syntaxErrorNamesTheLine()
{
    const QString path = writeScript(QStringLiteral("syntax.js"),
        "function Component() {}\n"
        "\n"
        "Component.prototype.broken = function() { return (1 + ; };\n");
    try {
        m_engine->loadInContext(QStringLiteral("Component"), path);
        QFAIL("no error");
    } catch (const Vireo::Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("SyntaxError")), qPrintable(error.message()));
        // The stray semicolon is on the third line, and a syntax error has to give path and line
        // although none of the script ever ran.
        QVERIFY2(error.message().contains(QStringLiteral("%1:3").arg(path)), qPrintable(error.message()));
    }
}

void tst_ScriptEngine::messageBoxAnswersFromScript()
{
    // The value is that of the last statement, the question. Its answer comes from the identifier,
    // so no box waits for a user.
    QCOMPARE(evaluate(QStringLiteral("installer.setMessageBoxAutomaticAnswer('ScriptQuestion', QMessageBox.No);"
                                     "QMessageBox.question('ScriptQuestion', 'Title', 'Text',"
                                     " QMessageBox.Yes | QMessageBox.No)")).toInt32(),
             int(QMessageBox::No));
    evaluate(QStringLiteral("installer.autoAcceptMessageBoxes()"));
    // No buttons are passed, so the box's default set applies, and accepting it gives Yes.
    QCOMPARE(evaluate(QStringLiteral("QMessageBox.question('OtherQuestion', 'Title', 'Text')")).toInt32(),
             int(QMessageBox::Yes));
    // Accepting picks Retry even though the script names Cancel as the default button: the
    // automatic action goes by the meaning of the buttons.
    QCOMPARE(evaluate(QStringLiteral("QMessageBox.critical('Failure', 'Title', 'Text',"
                                     " QMessageBox.Retry | QMessageBox.Cancel, QMessageBox.Cancel)")).toInt32(),
             int(QMessageBox::Retry));
    evaluate(QStringLiteral("installer.autoRejectMessageBoxes()"));
    QCOMPARE(evaluate(QStringLiteral("QMessageBox.warning('Failure', 'Title', 'Text',"
                                     " QMessageBox.Retry | QMessageBox.Cancel)")).toInt32(),
             int(QMessageBox::Cancel));
    // The answer per identifier wins over the default action.
    QCOMPARE(evaluate(QStringLiteral("QMessageBox.question('ScriptQuestion', 'Title', 'Text')")).toInt32(),
             int(QMessageBox::No));
    // Asked from C++ this time. The answer a script has set holds for the program's own boxes too,
    // since both use the same handler.
    QCOMPARE(Vireo::MessageBoxHandler::question(nullptr, QStringLiteral("ScriptQuestion"), QString(), QString(),
                                                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton),
             QMessageBox::No);
}

// Message boxes are widgets, so this test needs the full application rather than the guiless main.
QTEST_MAIN(tst_ScriptEngine)
#include "tst_scriptengine.moc"

#include "scriptengine.h"

#include "component.h"
#include "error.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "scriptglobals.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QScriptContext>
#include <QSet>
#include <QStringList>
#include <QTextCodec>
#include <QThread>
#include <QWidget>

#include <atomic>

namespace Vireo {

namespace {

// Scripts are read as UTF-8; a file that is not valid UTF-8 is taken as
// Latin-1, as scripts written for older versions were. A zero byte ends it.
QString scriptText(QByteArray bytes)
{
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QString::fromLatin1(bytes);
}

template <typename Enum>
QScriptValue enumToScript(QScriptEngine *, const Enum &value)
{
    return QScriptValue(static_cast<int>(value));
}

template <typename Enum>
void enumFromScript(const QScriptValue &value, Enum &result)
{
    result = static_cast<Enum>(value.toInt32());
}

// Components are the program's: a script never deletes one.
QScriptValue componentToScript(QScriptEngine *engine, Component *const &component)
{
    return wrapProgramObject(engine, component);
}

void componentFromScript(const QScriptValue &value, Component *&component)
{
    component = qobject_cast<Component *>(value.toQObject());
}

// A set of names as scripts write it: an array.
QScriptValue nameSetToScript(QScriptEngine *engine, const QSet<QString> &names)
{
    return qScriptValueFromSequence(engine, QStringList(names.cbegin(), names.cend()));
}

void nameSetFromScript(const QScriptValue &value, QSet<QString> &names)
{
    const QStringList list = qscriptvalue_cast<QStringList>(value);
    names = QSet<QString>(list.cbegin(), list.cend());
}

// Paths to remove at uninstallation as scripts read them: [path, wipe] pairs.
using UninstallPaths = QList<QPair<QString, bool>>;

QScriptValue uninstallPathsToScript(QScriptEngine *engine, const UninstallPaths &paths)
{
    QScriptValue array = engine->newArray(quint32(paths.size()));
    for (int i = 0; i < paths.size(); ++i) {
        QScriptValue pair = engine->newArray(2);
        pair.setProperty(0, paths.at(i).first);
        pair.setProperty(1, paths.at(i).second);
        array.setProperty(quint32(i), pair);
    }
    return array;
}

void uninstallPathsFromScript(const QScriptValue &value, UninstallPaths &paths)
{
    paths.clear();
    const quint32 length = value.property(QStringLiteral("length")).toUInt32();
    for (quint32 i = 0; i < length; ++i) {
        const QScriptValue pair = value.property(i);
        paths.append(qMakePair(pair.property(0).toString(), pair.property(1).toBool()));
    }
}

// The core's enums as scripts see them: numbers; components as their objects.
void registerScriptConversions(QScriptEngine *engine)
{
    qScriptRegisterMetaType<PackageManagerCore::Status>(engine, enumToScript, enumFromScript);
    qScriptRegisterMetaType<PackageManagerCore::WizardPage>(engine, enumToScript, enumFromScript);
    qRegisterMetaType<QWidget *>();
    qScriptRegisterMetaType<Component *>(engine, componentToScript, componentFromScript);
    qScriptRegisterSequenceMetaType<QList<Component *>>(engine);
    qScriptRegisterMetaType<QSet<QString>>(engine, nameSetToScript, nameSetFromScript);
    qScriptRegisterMetaType<UninstallPaths>(engine, uninstallPathsToScript, uninstallPathsFromScript);
}

QScriptValue componentByName(QScriptContext *context, QScriptEngine *engine)
{
    if (!checkArguments(context, 1, 1))
        return engine->undefinedValue();
    const auto *core = qobject_cast<PackageManagerCore *>(context->callee().data().toQObject());
    if (!core)
        return engine->nullValue();
    return componentToScript(engine, core->componentByName(context->argument(0).toString()));
}

// "Vireo": the wizard's page identifiers and the status values.
QScriptValue pagesAndStatusObject(QScriptEngine *engine)
{
    QScriptValue object = engine->newArray();
    for (const QMetaEnum &numbers : { QMetaEnum::fromType<PackageManagerCore::WizardPage>(),
                                      QMetaEnum::fromType<PackageManagerCore::Status>() }) {
        for (int i = 0; i < numbers.keyCount(); ++i)
            object.setProperty(QLatin1String(numbers.key(i)), numbers.value(i));
    }
    return object;
}

// What a script's catch block sees as the message of an exception.
QString exceptionMessage(const QScriptValue &exception)
{
    if (exception.isError())
        return exception.property(QStringLiteral("message")).toString();
    return exception.toString();
}

} // namespace

// Marks a call of the program into the engine, so that the innermost running
// engine can be told when scripts of two engines call each other.
class ScriptEngine::Entry
{
public:
    explicit Entry(ScriptEngine *engine)
        : m_engine(engine)
    {
        static std::atomic<quint64> serial(0);
        m_engine->m_entries.append(++serial);
    }
    ~Entry() { m_engine->m_entries.removeLast(); }

private:
    Q_DISABLE_COPY(Entry)
    ScriptEngine *const m_engine;
};

ScriptEngine::ScriptEngine(PackageManagerCore *core)
    : QScriptEngine(core)
    , m_core(core)
{
    registerScriptConversions(this);

    installTranslatorFunctions();
    QScriptValue global = globalObject();
    global.setProperty(QStringLiteral("QMessageBox"), messageBoxObject(this));
    global.setProperty(QStringLiteral("buttons"), wizardButtonsObject(this));
    global.setProperty(QStringLiteral("QDesktopServices"), desktopServicesObject(this));
    global.setProperty(QStringLiteral("Vireo"), pagesAndStatusObject(this));
    global.setProperty(QStringLiteral("installer"), installerObject());
    global.setProperty(QStringLiteral("QFileDialog"), fileDialogObject(this));

    connect(this, &QScriptEngine::signalHandlerException, this, &ScriptEngine::handleException);
    connect(core, &PackageManagerCore::guiObjectChanged, this, &ScriptEngine::setGuiQObject);
    setGuiQObject(core->guiObject());
}

QScriptValue ScriptEngine::loadInContext(const QString &context, const QString &fileName,
                                         const QString &scriptInjection)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(tr("Could not open the requested script file at %1: %2.").arg(fileName, file.errorString()));

    // One pass, so that placeholders inside the script stay as they are.
    const QString program = QStringLiteral("(function() { %1 %3 ; return new %2; })();")
                                .arg(scriptInjection, context, scriptText(file.readAll()));
    const QString absolutePath = QFileInfo(file).absoluteFilePath();

    QScriptValue scriptContext;
    {
        Entry entry(this);
        scriptContext = evaluate(program, fileName, 1);
    }
    if (hasUncaughtException()) {
        if (passExceptionToRunningScript())
            return QScriptValue();
        const QString report = uncaughtExceptionString(absolutePath, absolutePath);
        clearExceptions();
        throw Error(tr("Exception while loading the component script: '%1'").arg(report));
    }
    if (!scriptContext.isValid())
        throw Error(tr("Could not load the component script inside a script context: '%1'").arg(absolutePath));
    return scriptContext;
}

QScriptValue ScriptEngine::callScriptMethod(const QScriptValue &scriptContext, const QString &methodName,
                                            const QScriptValueList &arguments)
{
    // A script method that calls the program's method of the same name (a
    // script hook asking for the default behaviour) must not be called again.
    const QStringList backtrace = currentContext()->backtrace();
    if (!backtrace.isEmpty() && backtrace.first().startsWith(methodName))
        return QScriptValue();

    QScriptValue method = scriptContext.property(methodName);
    if (!method.isValid())
        return QScriptValue();

    QScriptValue result;
    {
        Entry entry(this);
        result = method.call(scriptContext, arguments);
    }
    if (hasUncaughtException()) {
        if (passExceptionToRunningScript())
            return QScriptValue();
        const QString report = uncaughtExceptionString(QString());
        clearExceptions();
        throw Error(report);
    }
    return result;
}

void ScriptEngine::handleException(const QScriptValue &value)
{
    if (!value.engine())
        return;
    // Inside a running script the exception goes on to that script, which may
    // catch it, and else to the program's call that started it.
    if (passExceptionToRunningScript())
        return;
    const QString report = uncaughtExceptionString(tr("Fatal error while evaluating a script."));
    clearExceptions();
    // A signal the event loop sent has no caller in the program that could
    // handle the error: the user learns of it and the program goes on.
    if (QThread::currentThread()->loopLevel() > 0) {
        reportScriptError(report);
        return;
    }
    throw Error(report);
}

QScriptValue ScriptEngine::newProgramObject(QObject *object)
{
    return wrapProgramObject(this, object);
}

ScriptEngine *ScriptEngine::runningEngine(const PackageManagerCore *core, QScriptEngine *caller)
{
    ScriptEngine *callingEngine = qobject_cast<ScriptEngine *>(caller);
    if (callingEngine && callingEngine->isEvaluating())
        return callingEngine;
    if (!core)
        return nullptr;
    ScriptEngine *running = nullptr;
    quint64 latestEntry = 0;
    const auto engines = core->findChildren<ScriptEngine *>(QString(), Qt::FindDirectChildrenOnly);
    for (ScriptEngine *engine : engines) {
        if (!engine->isEvaluating())
            continue;
        const quint64 entry = engine->m_entries.isEmpty() ? 0 : engine->m_entries.last();
        if (!running || entry > latestEntry) {
            running = engine;
            latestEntry = entry;
        }
    }
    return running;
}

void ScriptEngine::raiseError(const PackageManagerCore *core, const Error &error, QScriptEngine *caller)
{
    QScriptEngine *engine = runningEngine(core, caller);
    if (!engine && caller && caller->isEvaluating())
        engine = caller;
    if (!engine)
        throw error;
    engine->currentContext()->throwError(error.message());
}

bool ScriptEngine::passExceptionToRunningScript()
{
    ScriptEngine *running = runningEngine(m_core);
    if (!running)
        return false;
    if (running != this) {
        const QString message = exceptionMessage(uncaughtException());
        clearExceptions();
        running->currentContext()->throwError(message);
    }
    return true;
}

void ScriptEngine::reportScriptError(const QString &report)
{
    qCritical().noquote() << report;
    MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), QStringLiteral("ScriptError"),
                                tr("Script error"), report, QMessageBox::Ok, QMessageBox::Ok);
}

void ScriptEngine::setGuiQObject(QObject *guiQObject)
{
    globalObject().setProperty(QStringLiteral("gui"), newProgramObject(guiQObject));
}

QString ScriptEngine::uncaughtExceptionString(const QString &context, const QString &sourceName) const
{
    QStringList backtrace = uncaughtExceptionBacktrace();
    // A syntax error stops the script before any frame exists: name the line.
    if (backtrace.isEmpty() && uncaughtExceptionLineNumber() > 0)
        backtrace << QStringLiteral("<global>() at %1:%2").arg(sourceName).arg(uncaughtExceptionLineNumber());
    return context + QStringLiteral("\n\n%1\n\nBacktrace:\n\t%2")
                         .arg(uncaughtException().toString(), backtrace.join(QStringLiteral("\n\t")));
}

QScriptValue ScriptEngine::installerObject()
{
    QScriptValue installer = newProgramObject(m_core);
    QScriptValue lookup = newFunction(componentByName);
    lookup.setData(installer);
    installer.setProperty(QStringLiteral("componentByName"), lookup);
    // The components the core has now; those made later are not in it.
    installer.setProperty(QStringLiteral("components"), qScriptValueFromSequence(this,
                                                                              m_core->availableComponents()));
    return installer;
}

} // namespace Vireo

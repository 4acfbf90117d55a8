#include "scriptengine.h"

#include "component.h"
#include "error.h"
#include "packagemanagercore.h"
#include "scriptglobals.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QScriptContext>
#include <QSet>
#include <QStringList>
#include <QTextCodec>
#include <QWidget>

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
    if (!component)
        return engine->nullValue();
    return engine->newQObject(component, QScriptEngine::QtOwnership, QScriptEngine::ExcludeDeleteLater);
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

// The core's enums as scripts see them: numbers; components as their objects.
void registerScriptConversions(QScriptEngine *engine)
{
    qScriptRegisterMetaType<PackageManagerCore::Status>(engine, enumToScript, enumFromScript);
    qScriptRegisterMetaType<PackageManagerCore::WizardPage>(engine, enumToScript, enumFromScript);
    qRegisterMetaType<QWidget *>();
    qScriptRegisterMetaType<Component *>(engine, componentToScript, componentFromScript);
    qScriptRegisterSequenceMetaType<QList<Component *>>(engine);
    qScriptRegisterMetaType<QSet<QString>>(engine, nameSetToScript, nameSetFromScript);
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

} // namespace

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

    const QScriptValue scriptContext = evaluate(program, fileName, 1);
    if (hasUncaughtException()) {
        const QString report = uncaughtExceptionString(absolutePath);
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

    const QScriptValue result = method.call(scriptContext, arguments);
    if (result.isValid() && hasUncaughtException()) {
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
    // catch it, and else to the program's call that started it. A C++
    // exception must not cross the script's own frames: it would end the
    // process.
    if (isEvaluating())
        return;
    const QString report = uncaughtExceptionString(tr("Fatal error while evaluating a script."));
    clearExceptions();
    throw Error(report);
}

void ScriptEngine::setGuiQObject(QObject *guiQObject)
{
    globalObject().setProperty(QStringLiteral("gui"),
                               guiQObject ? newQObject(guiQObject, QtOwnership, ExcludeDeleteLater) : nullValue());
}

QString ScriptEngine::uncaughtExceptionString(const QString &context) const
{
    return context + QStringLiteral("\n\n%1\n\nBacktrace:\n\t%2")
                         .arg(uncaughtException().toString(),
                              uncaughtExceptionBacktrace().join(QStringLiteral("\n\t")));
}

QScriptValue ScriptEngine::installerObject()
{
    QScriptValue installer = newQObject(m_core, QtOwnership, ExcludeDeleteLater);
    QScriptValue lookup = newFunction(componentByName);
    lookup.setData(installer);
    installer.setProperty(QStringLiteral("componentByName"), lookup);
    // The components the core has now; those made later are not in it.
    installer.setProperty(QStringLiteral("components"), qScriptValueFromSequence(this,
                                                                              m_core->availableComponents()));
    return installer;
}

} // namespace Vireo

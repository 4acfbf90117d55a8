#ifndef VIREO_SCRIPTENGINE_H
#define VIREO_SCRIPTENGINE_H

#include <QScriptEngine>
#include <QScriptValue>
#include <QString>
#include <QVector>

class QObject;

namespace Vireo {

class Error;
class PackageManagerCore;

// The engine in which component scripts and the control script run. It
// installs the globals scripts see ("installer", "gui", "QMessageBox" and the
// rest), loads a script so that it yields the object its constructor builds,
// calls methods of such objects, and turns script exceptions into Errors.
class ScriptEngine : public QScriptEngine
{
    Q_OBJECT
    Q_DISABLE_COPY(ScriptEngine)

public:
    // The core is the engine's parent.
    explicit ScriptEngine(PackageManagerCore *core);

    // Evaluates the script file so that it returns "new <context>", with the
    // injection run first in the same scope. Throws Vireo::Error.
    QScriptValue loadInContext(const QString &context, const QString &fileName,
                               const QString &scriptInjection = QString());
    // Invalid when the object has no such method, or when the method is the
    // one that called back into the program. Throws Vireo::Error when the
    // script throws.
    QScriptValue callScriptMethod(const QScriptValue &scriptContext, const QString &methodName,
                                  const QScriptValueList &arguments = QScriptValueList());

    // A program object as scripts see it: the program keeps it, and scripts
    // can neither delete it nor reach the objects it owns.
    QScriptValue newProgramObject(QObject *object);

    // One policy for errors of the program while scripts run. The engine of
    // the core that runs a script now (the innermost when scripts of two
    // engines call each other through the program), or null; a caller that
    // knows the engine of the script calling it names it.
    static ScriptEngine *runningEngine(const PackageManagerCore *core, QScriptEngine *caller = nullptr);
    // While one of the core's engines runs a script, the error becomes a
    // script exception there, which the script may catch; otherwise it is
    // thrown. A C++ exception never crosses a script's frames.
    static void raiseError(const PackageManagerCore *core, const Error &error, QScriptEngine *caller = nullptr);

public slots:
    void handleException(const QScriptValue &value);
    void setGuiQObject(QObject *guiQObject);

private:
    class Entry;

    QString uncaughtExceptionString(const QString &context, const QString &sourceName = QString()) const;
    QScriptValue installerObject();
    // Hands the exception of this engine, which has stopped, to the script
    // that runs in another engine; false when no script runs.
    bool passExceptionToRunningScript();
    void reportScriptError(const QString &report);

    PackageManagerCore *const m_core;
    // The program's calls into this engine that have not returned, by the
    // order in which they began across all engines.
    QVector<quint64> m_entries;
};

} // namespace Vireo

#endif // VIREO_SCRIPTENGINE_H

#ifndef VIREO_SCRIPTENGINE_H
#define VIREO_SCRIPTENGINE_H

#include <QScriptEngine>
#include <QScriptValue>
#include <QString>

class QObject;

namespace Vireo {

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

public slots:
    void handleException(const QScriptValue &value);
    void setGuiQObject(QObject *guiQObject);

private:
    QString uncaughtExceptionString(const QString &context) const;
    QScriptValue installerObject();

    PackageManagerCore *const m_core;
};

} // namespace Vireo

#endif // VIREO_SCRIPTENGINE_H

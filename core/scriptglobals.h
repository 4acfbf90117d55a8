#ifndef VIREO_SCRIPTGLOBALS_H
#define VIREO_SCRIPTGLOBALS_H

#include <QScriptEngine>
#include <QScriptValue>

class QObject;
class QScriptContext;

namespace Vireo {

// The script globals that stand on their own (wizard buttons, desktop
// services, file dialogs, message boxes). The script engine installs them
// beside "installer" and "gui".

// Throws a script error in the calling context and returns false when the
// call's argument count lies outside minimum..maximum.
bool checkArguments(QScriptContext *context, int minimum, int maximum);

// A program object as scripts see it (null for null): the program owns it,
// and a script can neither delete it nor reach the objects it owns.
QScriptValue wrapProgramObject(QScriptEngine *engine, QObject *object,
                               QScriptEngine::QObjectWrapOptions options = QScriptEngine::QObjectWrapOptions());

// "buttons": the wizard's button numbers.
QScriptValue wizardButtonsObject(QScriptEngine *engine);
// "QDesktopServices": the standard locations and "openUrl", "displayName",
// "storageLocation".
QScriptValue desktopServicesObject(QScriptEngine *engine);
// "QFileDialog": "getExistingDirectory" and "getOpenFileName".
QScriptValue fileDialogObject(QScriptEngine *engine);
// "QMessageBox": the process-wide message-box handler with one number per
// standard button. Also teaches the engine the button types of its functions.
QScriptValue messageBoxObject(QScriptEngine *engine);

} // namespace Vireo

#endif // VIREO_SCRIPTGLOBALS_H

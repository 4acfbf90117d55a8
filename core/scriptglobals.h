#ifndef VIREO_SCRIPTGLOBALS_H
#define VIREO_SCRIPTGLOBALS_H

#include <QScriptValue>

class QScriptContext;
class QScriptEngine;

namespace Vireo {

// The script globals that stand on their own (wizard buttons, desktop
// services, file dialogs, message boxes). The script engine installs them
// beside "installer" and "gui".

// Throws a script error in the calling context and returns false when the
// call's argument count lies outside minimum..maximum.
bool checkArguments(QScriptContext *context, int minimum, int maximum);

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

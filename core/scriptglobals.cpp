/*
 * Builds the values that installer scripts use for wizard buttons, standard folders, file dialogs
 * and message boxes. Functions named ...Object assemble a script value from named numbers and
 * native callbacks, and the script engine later calls those callbacks with the script's arguments.
 * A callback checks its argument count first, and a file dialog also checks for a GUI; on failure
 * an error is already pending in the context and the undefined return value carries no meaning.
 * Program objects go through one wrapper that limits what scripts can reach, and the message box
 * value is built on it.
 */
#include "scriptglobals.h"

#include "messageboxhandler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaEnum>
#include <QScriptContext>
#include <QScriptEngine>
#include <QStandardPaths>
#include <QUrl>
#include <QWizard>

#include <initializer_list>
#include <utility>

// qScriptRegisterMetaType needs a metatype id for the single-button enum. The macro specialises a
// global Qt template, so it has to stand outside namespace Vireo.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace Vireo {

namespace {

using NamedNumber = std::pair<const char *, int>;

// Scripts see these as empty arrays that carry named numbers.
QScriptValue namedNumbers(QScriptEngine *engine, std::initializer_list<NamedNumber> numbers)
{
    QScriptValue object = engine->newArray();
    for (const NamedNumber &number : numbers)
        object.setProperty(QLatin1String(number.first), number.second);
    return object;
}

// Missing optional arguments read as empty strings, not as "undefined".
QString optionalString(QScriptContext *context, int index)
{
    return index < context->argumentCount() ? context->argument(index).toString() : QString();
}

// Callers check the argument count first. An argument that is no number converts to 0, which is
// the value of DesktopLocation.
QStandardPaths::StandardLocation locationArgument(QScriptContext *context)
{
    return static_cast<QStandardPaths::StandardLocation>(context->argument(0).toInt32());
}

QScriptValue openUrl(QScriptContext *context, QScriptEngine *engine)
{
    if (!checkArguments(context, 1, 1))
        return engine->undefinedValue();
    QString location = context->argument(0).toString();
    location.replace(QLatin1String("\\\\"), QLatin1String("/"));
    location.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // fromUserInput accepts both local absolute paths and web addresses typed without a scheme.
    // The script receives the boolean result of openUrl.
    return QDesktopServices::openUrl(QUrl::fromUserInput(location));
}

QScriptValue displayName(QScriptContext *context, QScriptEngine *engine)
{
    if (!checkArguments(context, 1, 1))
        return engine->undefinedValue();
    return QStandardPaths::displayName(locationArgument(context));
}

QScriptValue storageLocation(QScriptContext *context, QScriptEngine *engine)
{
    if (!checkArguments(context, 1, 1))
        return engine->undefinedValue();
    return QStandardPaths::writableLocation(locationArgument(context));
}

// A file dialog needs a GUI application; in a console mode it would end the
// process, so the script gets an error instead.
bool dialogsAvailable(QScriptContext *context)
{
    // A console run has a plain QCoreApplication, for which the cast gives null; so does having no
    // application object at all.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    // Free functions have no tr() of their own, so the texts here name the translation context
    // "Vireo::ScriptEngine" explicitly. Changing that name would detach them from their catalogue
    // entries.
    context->throwError(QCoreApplication::translate("Vireo::ScriptEngine",
                                                    "File dialogs are not available without a graphical interface."));
    return false;
}

QScriptValue getExistingDirectory(QScriptContext *context, QScriptEngine *engine)
{
    // The order matters: a wrong argument count stops the evaluation, so a single error is thrown
    // and the GUI check runs for well-formed calls alone.
    if (!checkArguments(context, 0, 2) || !dialogsAvailable(context))
        return engine->undefinedValue();
    // The script passes caption, then start directory. Without a caption or directory the dialog
    // uses its own defaults, and a cancelled dialog gives the script an empty string.
    return QFileDialog::getExistingDirectory(nullptr, optionalString(context, 0), optionalString(context, 1),
                                             QFileDialog::ShowDirsOnly);
}

QScriptValue getOpenFileName(QScriptContext *context, QScriptEngine *engine)
{
    if (!checkArguments(context, 0, 3) || !dialogsAvailable(context))
        return engine->undefinedValue();
    // Arguments are caption, start directory and name filter, in that order; cancelling gives an
    // empty string here too.
    return QFileDialog::getOpenFileName(nullptr, optionalString(context, 0), optionalString(context, 1),
                                        optionalString(context, 2));
}

// Stands in for QObject's findChild on wrapped objects. Null is what a search without a match
// returns, so a script that tests the result takes its "not found" branch.
QScriptValue findNoChild(QScriptContext *, QScriptEngine *engine)
{
    return engine->nullValue();
}

// The counterpart for findChildren: an empty array lets a script loop over the result without a
// special case.
QScriptValue findNoChildren(QScriptContext *, QScriptEngine *engine)
{
    return engine->newArray();
}

// Buttons cross into scripts as plain numbers, so a result can be compared directly with the
// constants that messageBoxObject sets.
QScriptValue buttonToScript(QScriptEngine *, const QMessageBox::StandardButton &button)
{
    return QScriptValue(static_cast<int>(button));
}

void buttonFromScript(const QScriptValue &value, QMessageBox::StandardButton &button)
{
    button = static_cast<QMessageBox::StandardButton>(value.toInt32());
}

// A combination becomes the sum of its bits: Ok (0x400) with Cancel (0x400000) reaches the script
// as 0x400400, which is 4195328.
QScriptValue buttonsToScript(QScriptEngine *, const QMessageBox::StandardButtons &buttons)
{
    return QScriptValue(static_cast<int>(buttons));
}

void buttonsFromScript(const QScriptValue &value, QMessageBox::StandardButtons &buttons)
{
    // QFlags takes a raw integer through QFlag; the number a script builds with "|" is taken over
    // bit by bit.
    buttons = QMessageBox::StandardButtons(QFlag(value.toInt32()));
}

} // namespace

bool checkArguments(QScriptContext *context, int minimum, int maximum)
{
    // Both bounds are inclusive. A call with 3 arguments against 0 to 2 takes the range message
    // below, while equal bounds take the shorter text. After false the caller should return at
    // once, since the error is already thrown.
    const int count = context->argumentCount();
    if (count >= minimum && count <= maximum)
        return true;
    if (minimum == maximum) {
        context->throwError(QCoreApplication::translate("Vireo::ScriptEngine",
                                                        "Invalid arguments: %1 arguments given, %2 expected.")
                                .arg(count).arg(minimum));
    } else {
        context->throwError(QCoreApplication::translate("Vireo::ScriptEngine",
                                                        "Invalid arguments: %1 arguments given, %2 to %3 expected.")
                                .arg(count).arg(minimum).arg(maximum));
    }
    return false;
}

QScriptValue wrapProgramObject(QScriptEngine *engine, QObject *object, QScriptEngine::QObjectWrapOptions options)
{
    if (!object)
        return engine->nullValue();
    // QtOwnership keeps the script garbage collector from deleting the object together with its
    // wrapper. The two exclusions are added to the caller's options, so a caller can tighten
    // access but not drop them.
    QScriptValue wrapper = engine->newQObject(object, QScriptEngine::QtOwnership,
        options | QScriptEngine::ExcludeDeleteLater | QScriptEngine::ExcludeChildObjects);
    // The script engines are children of the core; what a script found of
    // them it could delete.
    wrapper.setProperty(QStringLiteral("findChild"), engine->newFunction(findNoChild));
    // Properties set on the wrapper itself hide the functions of the same name that it would
    // inherit from the engine's QObject prototype.
    wrapper.setProperty(QStringLiteral("findChildren"), engine->newFunction(findNoChildren));
    return wrapper;
}

QScriptValue wizardButtonsObject(QScriptEngine *engine)
{
    return namedNumbers(engine, {
        { "BackButton", QWizard::BackButton },
        { "NextButton", QWizard::NextButton },
        { "CommitButton", QWizard::CommitButton },
        { "FinishButton", QWizard::FinishButton },
        { "CancelButton", QWizard::CancelButton },
        { "HelpButton", QWizard::HelpButton },
        { "CustomButton1", QWizard::CustomButton1 },
        { "CustomButton2", QWizard::CustomButton2 },
        { "CustomButton3", QWizard::CustomButton3 },
    });
}

QScriptValue desktopServicesObject(QScriptEngine *engine)
{
    // These numbers are the arguments that displayName and storageLocation expect, as in
    // storageLocation(HomeLocation). The script name "DataLocation" stands for
    // AppLocalDataLocation.
    QScriptValue object = namedNumbers(engine, {
        { "DesktopLocation", QStandardPaths::DesktopLocation },
        { "DocumentsLocation", QStandardPaths::DocumentsLocation },
        { "FontsLocation", QStandardPaths::FontsLocation },
        { "ApplicationsLocation", QStandardPaths::ApplicationsLocation },
        { "MusicLocation", QStandardPaths::MusicLocation },
        { "MoviesLocation", QStandardPaths::MoviesLocation },
        { "PicturesLocation", QStandardPaths::PicturesLocation },
        { "TempLocation", QStandardPaths::TempLocation },
        { "HomeLocation", QStandardPaths::HomeLocation },
        { "DataLocation", QStandardPaths::AppLocalDataLocation },
        { "CacheLocation", QStandardPaths::CacheLocation },
    });
    object.setProperty(QStringLiteral("openUrl"), engine->newFunction(openUrl));
    object.setProperty(QStringLiteral("displayName"), engine->newFunction(displayName));
    object.setProperty(QStringLiteral("storageLocation"), engine->newFunction(storageLocation));
    return object;
}

QScriptValue fileDialogObject(QScriptEngine *engine)
{
    // Both functions are present in console runs as well; the GUI is tested when a script calls
    // them, not here.
    QScriptValue object = engine->newArray();
    object.setProperty(QStringLiteral("getExistingDirectory"), engine->newFunction(getExistingDirectory));
    object.setProperty(QStringLiteral("getOpenFileName"), engine->newFunction(getOpenFileName));
    return object;
}

QScriptValue messageBoxObject(QScriptEngine *engine)
{
    // Registration belongs to one engine, so each engine that gets this object needs it. It lets
    // handler functions take and return buttons, which scripts hold as numbers.
    qScriptRegisterMetaType<QMessageBox::StandardButton>(engine, buttonToScript, buttonFromScript);
    qScriptRegisterMetaType<QMessageBox::StandardButtons>(engine, buttonsToScript, buttonsFromScript);

    // Its slots stay hidden: deleteLater() would take the handler, with the
    // answers scripts gave it, from the whole process.
    QScriptValue object = wrapProgramObject(engine, MessageBoxHandler::instance(), QScriptEngine::ExcludeSlots);
    // The keys come in the order of their declaration in Qt, and the loop relies on it. NoButton
    // (0) lies below Ok and is skipped; RestoreDefaults is the last real button, and stopping
    // there leaves out the aliases and masks declared after it, such as FirstButton.
    const QMetaEnum buttons = QMetaEnum::fromType<QMessageBox::StandardButtons>();
    for (int i = 0; i < buttons.keyCount(); ++i) {
        const int value = buttons.value(i);
        if (value < QMessageBox::Ok)
            continue;
        // Lands on this engine's wrapper, not on the shared handler.
        object.setProperty(QLatin1String(buttons.key(i)), value);
        if (value == QMessageBox::RestoreDefaults)
            break;
    }
    return object;
}

} // namespace Vireo

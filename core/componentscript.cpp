// The tests a component may hand to its script, and its dependency lists.
#include "component.h"

#include "commaregexp.h"
#include "component_p.h"
#include "error.h"
#include "messageboxhandler.h"
#include "packagemanagercore.h"
#include "packagemanagercore_p.h"

#include <QDebug>

namespace Vireo {

namespace {

// Stored in place of a plain value, this word hands the decision to the component's script.
const QString ScriptText = QStringLiteral("script");

} // namespace

QStringList Component::dependencies() const
{
    return splitCommaList(d->values.value(QStringLiteral("Dependencies")));
}

// The marker is no component name, so it is removed: "script,a" leaves a.
QStringList Component::autoDependencies() const
{
    QStringList result = splitCommaList(d->values.value(QStringLiteral("AutoDependOn")));
    result.removeAll(ScriptText);
    return result;
}

// The first entry is stored without a separator, which would otherwise leave an empty entry in
// front. Names are not compared with those present, so adding one twice stores it twice.
void Component::addDependency(const QString &newDependency)
{
    const QString stored = d->values.value(QStringLiteral("Dependencies"));
    if (stored.isEmpty())
        setValue(QStringLiteral("Dependencies"), newDependency);
    else
        setValue(QStringLiteral("Dependencies"), stored + QLatin1String(", ") + newDependency);
}

// Gives false both for an invalid result and for a script that throws an Error; only the latter is
// shown to the user. The title needs a %1, which takes the component's name.
bool Component::askScriptForBool(const QString &function, const QString &identifier, const QString &title) const
{
    try {
        const QScriptValue result = callScriptMethod(function);
        if (result.isValid())
            return result.toBool();
        qDebug() << "value from script is not valid";
    } catch (const Error &error) {
        MessageBoxHandler::critical(MessageBoxHandler::bestParentWidget(), identifier, title.arg(d->name),
                                    error.message(), QMessageBox::Ok, QMessageBox::NoButton);
    }
    return false;
}

// A virtual component is not a default one whatever is stored, and its script is not asked. Other
// than the script marker, only "true" in any case counts, so "1" or "yes" gives false.
bool Component::isDefault() const
{
    if (isVirtual())
        return false;
    const QString stored = d->values.value(QStringLiteral("Default"));
    if (stored.compare(ScriptText, Qt::CaseInsensitive) == 0) {
        return askScriptForBool(QStringLiteral("isDefault"), QStringLiteral("isDefaultError"),
                                tr("Cannot resolve isDefault in %1"));
    }
    return stored.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// With the script marker as first entry the script alone decides. Otherwise every name must hold:
// for "a,b", with a about to be installed and b installed and staying, the result is true, but
// once b is to be removed it is false.
bool Component::isAutoDependOn(const QSet<QString> &componentsToInstall) const
{
    const QStringList entries = splitCommaList(d->values.value(QStringLiteral("AutoDependOn")));
    // Without this test the loop below would find nothing missing and report true for a component
    // that names no one.
    if (entries.isEmpty())
        return false;
    if (entries.first().compare(ScriptText, Qt::CaseInsensitive) == 0) {
        return askScriptForBool(QStringLiteral("isAutoDependOn"), QStringLiteral("isAutoDependOnError"),
                                tr("Cannot resolve isAutoDependOn in %1"));
    }

    // Satisfied only by what is there after the run: what it installs, and
    // what is installed and not being removed.
    const PackageManagerCorePrivate *engine = d->core ? PackageManagerCorePrivate::get(d->core) : nullptr;
    const QStringList wanted = autoDependencies();
    // Without a core there is no knowledge of what is installed, so only componentsToInstall can
    // satisfy a name.
    for (const QString &name : wanted) {
        if (!componentsToInstall.contains(name) && !(engine && engine->staysInstalled(name)))
            return false;
    }
    return true;
}

} // namespace Vireo

#include "environmentvariableoperation.h"

#include "environmentchange.h"
#include "environmentoverrides.h"
#include "qsettingswrapper.h"

#include <QDebug>
#include <QProcessEnvironment>

namespace Vireo {

namespace {

// Absent when the variable was not defined before: undo then removes it
// instead of leaving it defined as empty.
const QString OldValueKey = QStringLiteral("oldvalue");

const QString UserEnvironmentKey = QStringLiteral("HKEY_CURRENT_USER\\Environment");
const QString SystemEnvironmentKey =
    QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");

} // namespace

EnvironmentVariableOperation::EnvironmentVariableOperation()
{
    setName(QStringLiteral("EnvironmentVariable"));
}

bool EnvironmentVariableOperation::hasValidArgumentCount()
{
    const int count = arguments().count();
    if (count >= 2 && count <= 4)
        return true;
    setInvalidArgumentsError(tr("2 to 4"));
    return false;
}

bool EnvironmentVariableOperation::isPersistent() const
{
    const QStringList args = arguments();
    return args.count() < 3 || args.at(2) == QLatin1String("true");
}

QString EnvironmentVariableOperation::registryKey() const
{
    const QStringList args = arguments();
    return args.count() > 3 && args.at(3) == QLatin1String("true") ? SystemEnvironmentKey : UserEnvironmentKey;
}

bool EnvironmentVariableOperation::performOperation()
{
    if (!hasValidArgumentCount())
        return false;
    const QString name = arguments().at(0);
    const QString newValue = arguments().at(1);

    if (!isPersistent()) {
        EnvironmentOverrides &overrides = EnvironmentOverrides::instance();
        const bool defined = overrides.contains(name) || QProcessEnvironment::systemEnvironment().contains(name);
        if (defined)
            setValue(OldValueKey, overrides.value(name));
        else
            clearValue(OldValueKey);
        overrides.setValue(name, newValue);
        return true;
    }

    const QString key = registryKey();
    QSettingsWrapper registry(key, QSettings::NativeFormat);
    if (!registry.isWritable()) {
        setError(UserDefinedError, tr("Registry path %1 is not writable").arg(key));
        return false;
    }
    const bool defined = registry.contains(name);
    const QString oldValue = registry.value(name).toString();
    registry.setValue(name, newValue);
    registry.sync();
    if (registry.status() != QSettings::NoError) {
        setError(UserDefinedError, tr("Could not write to registry path %1").arg(key));
        return false;
    }

    if (!Platform::broadcastEnvironmentChange())
        qWarning() << "Failed to broadcast the WM_SETTINGCHANGE message.";

    if (defined)
        setValue(OldValueKey, oldValue);
    else
        clearValue(OldValueKey);
    return true;
}

bool EnvironmentVariableOperation::undoOperation()
{
    if (!hasValidArgumentCount())
        return false;
    const QString name = arguments().at(0);
    const QString setValueText = arguments().at(1);
    const bool restore = hasValue(OldValueKey);
    const QString oldValue = value(OldValueKey).toString();

    if (!isPersistent()) {
        EnvironmentOverrides &overrides = EnvironmentOverrides::instance();
        if (overrides.value(name) != setValueText)
            return false;
        if (restore)
            overrides.setValue(name, oldValue);
        else
            overrides.remove(name);
        return true;
    }

    const QString key = registryKey();
    QSettingsWrapper registry(key, QSettings::NativeFormat);
    if (registry.value(name).toString() != setValueText) {
        // Someone changed it since: theirs stays.
        setError(UserDefinedError, QStringLiteral(""));
        return false;
    }
    if (!registry.isWritable()) {
        setError(UserDefinedError, tr("Registry path %1 is not writable").arg(key));
        return false;
    }
    if (restore)
        registry.setValue(name, oldValue);
    else
        registry.remove(name);
    registry.sync();
    if (registry.status() != QSettings::NoError) {
        setError(UserDefinedError, tr("Could not write to registry path %1").arg(key));
        return false;
    }
    return true;
}

} // namespace Vireo

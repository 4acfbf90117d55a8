#include "globalsettingsoperation.h"

#include "qsettingswrapper.h"

namespace Vireo {

namespace {
const QString OldValueKey = QStringLiteral("oldvalue");
}

GlobalSettingsOperation::GlobalSettingsOperation()
{
    setName(QStringLiteral("GlobalConfig"));
}

std::unique_ptr<QSettingsWrapper> GlobalSettingsOperation::openSettings(QString *key, QString *value)
{
    const QStringList args = arguments();
    switch (args.count()) {
    case 3:
        *key = args.at(1);
        *value = args.at(2);
        return std::make_unique<QSettingsWrapper>(args.at(0), QSettings::NativeFormat);
    case 4:
        *key = args.at(2);
        *value = args.at(3);
        return std::make_unique<QSettingsWrapper>(args.at(0), args.at(1));
    default:
        setInvalidArgumentsError(tr("3 or 4"));
        return nullptr;
    }
}

bool GlobalSettingsOperation::performOperation()
{
    QString key;
    QString newValue;
    const std::unique_ptr<QSettingsWrapper> settings = openSettings(&key, &newValue);
    if (!settings)
        return false;
    if (!settings->isWritable()) {
        setError(UserDefinedError, tr("Settings are not writable"));
        return false;
    }
    const QVariant oldValue = settings->value(key);
    settings->setValue(key, newValue);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        setError(UserDefinedError, tr("Failed to write settings"));
        return false;
    }
    setValue(OldValueKey, oldValue);
    return true;
}

bool GlobalSettingsOperation::undoOperation()
{
    QString key;
    QString writtenValue;
    const std::unique_ptr<QSettingsWrapper> settings = openSettings(&key, &writtenValue);
    if (!settings)
        return false;
    // A value someone set since stays.
    if (settings->value(key) != QVariant(writtenValue))
        return true;
    const QVariant oldValue = value(OldValueKey);
    if (oldValue.isNull())
        settings->remove(key);
    else
        settings->setValue(key, oldValue);
    settings->sync();
    return true;
}

} // namespace Vireo

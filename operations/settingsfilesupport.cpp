#include "settingsfilesupport.h"

#include "qsettingswrapper.h"
#include "updateoperation.h"

#include <QFileInfo>

namespace Vireo {

bool isSettingsFilePath(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && (!info.exists() || info.isFile());
}

bool settingsAreSound(const QSettingsWrapper &settings, const QString &path, QString *errorText)
{
    switch (settings.status()) {
    case QSettings::NoError:
        return true;
    case QSettings::FormatError:
        *errorText = Operation::tr("The settings file %1 is damaged.").arg(path);
        return false;
    default:
        *errorText = Operation::tr("Could not access the settings file %1.").arg(path);
        return false;
    }
}

bool editSettingsFile(Operation *operation, const QString &path, const QString &group,
    const std::function<void(QSettingsWrapper &)> &edit)
{
    if (!isSettingsFilePath(path)) {
        operation->setError(Operation::UserDefinedError, Operation::tr("The settings file %1 is no file.").arg(path));
        return false;
    }
    QSettingsWrapper settings(path, QSettings::IniFormat);
    QString errorText;
    if (!settingsAreSound(settings, path, &errorText)) {
        operation->setError(Operation::UserDefinedError, errorText);
        return false;
    }
    const bool grouped = !group.isEmpty() && group != QLatin1String("General");
    if (grouped)
        settings.beginGroup(group);
    edit(settings);
    if (grouped)
        settings.endGroup();
    if (!syncSettings(&settings, path, &errorText)) {
        operation->setError(Operation::UserDefinedError, errorText);
        return false;
    }
    return true;
}

bool syncSettings(QSettingsWrapper *settings, const QString &path, QString *errorText)
{
    settings->sync();
    return settingsAreSound(*settings, path, errorText);
}

} // namespace Vireo

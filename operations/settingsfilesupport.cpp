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

bool syncSettings(QSettingsWrapper *settings, const QString &path, QString *errorText)
{
    settings->sync();
    return settingsAreSound(*settings, path, errorText);
}

} // namespace Vireo

#include "configurationinterface.h"

#include <QSettings>

namespace WrenUpdater {

namespace {
const char settingsGroup[] = "WrenUpdater";
}

ConfigurationInterface::~ConfigurationInterface() = default;

QVariant ConfigurationInterface::value(const QString &key) const
{
    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    return settings.value(key);
}

void ConfigurationInterface::setValue(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    settings.setValue(key, value);
}

} // namespace WrenUpdater

#include "configurationinterface.h"

#include <QDebug>
#include <QSettings>

#include <new>

namespace WrenUpdater {

namespace {
const char settingsGroup[] = "WrenUpdater";
}

ConfigurationInterface::~ConfigurationInterface() = default;

// Qt makes room for a stored list before reading it: a damaged length asks
// for more memory than there is. Such a store is neither read nor rewritten.
QVariant ConfigurationInterface::value(const QString &key) const
{
    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    try {
        return settings.value(key);
    } catch (const std::bad_alloc &) {
        qWarning().noquote() << "Could not read" << settings.fileName() << "- the file is damaged.";
        return QVariant();
    }
}

void ConfigurationInterface::setValue(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    try {
        settings.setValue(key, value);
        settings.sync();
    } catch (const std::bad_alloc &) {
        qWarning().noquote() << "Could not write" << settings.fileName() << "- the file is damaged.";
    }
}

} // namespace WrenUpdater

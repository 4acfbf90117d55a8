#ifndef WRENUPDATER_CONFIGURATIONINTERFACE_H
#define WRENUPDATER_CONFIGURATIONINTERFACE_H

#include <QString>
#include <QVariant>

namespace WrenUpdater {

// The key/value store of the updater application. This base keeps the values
// in the user's settings of the running application, group "WrenUpdater";
// the engine may hand in a store of its own.
class ConfigurationInterface
{
public:
    ConfigurationInterface() = default;
    ConfigurationInterface(const ConfigurationInterface &) = delete;
    ConfigurationInterface &operator=(const ConfigurationInterface &) = delete;
    virtual ~ConfigurationInterface();

    virtual QVariant value(const QString &key) const;
    virtual void setValue(const QString &key, const QVariant &value);
};

} // namespace WrenUpdater

#endif // WRENUPDATER_CONFIGURATIONINTERFACE_H

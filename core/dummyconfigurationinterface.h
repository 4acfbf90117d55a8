#ifndef VIREO_DUMMYCONFIGURATIONINTERFACE_H
#define VIREO_DUMMYCONFIGURATIONINTERFACE_H

#include "configurationinterface.h"

namespace Vireo {

// The engine's store for the updater application: keeps nothing, so that no
// state of the updater library outlives a run or leaks into the user's settings.
class DummyConfigurationInterface : public WrenUpdater::ConfigurationInterface
{
public:
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
};

} // namespace Vireo

#endif // VIREO_DUMMYCONFIGURATIONINTERFACE_H

#ifndef VIREO_GAINEDRIGHTS_H
#define VIREO_GAINEDRIGHTS_H

#include "packagemanagercore.h"

namespace Vireo {

// Drops the rights a write gained, however the write ends.
class GainedRights
{
public:
    explicit GainedRights(PackageManagerCore *core) : m_core(core) {}
    ~GainedRights() { drop(); }
    // Throws Vireo::Error when the rights cannot be had.
    void gain() { m_gained = m_core->gainAdminRights(); }
    void drop()
    {
        if (m_gained)
            m_core->dropAdminRights();
        m_gained = false;
    }

private:
    Q_DISABLE_COPY(GainedRights)
    PackageManagerCore *const m_core;
    bool m_gained = false;
};

} // namespace Vireo

#endif // VIREO_GAINEDRIGHTS_H

#ifndef ORLO_GUI_DISKSPACECHECK_H
#define ORLO_GUI_DISKSPACECHECK_H

#include "volumeinfo.h"

#include <QString>

namespace Vireo {

// Whether the target and temporary volumes hold an installation of the given
// sizes, with a safety margin; the message says what is short or low.
class DiskSpaceCheck
{
public:
    static constexpr quint64 MarginThreshold = 268435456; // 256 MiB
    static constexpr double PercentageMargin = 0.1;
    static constexpr double LowSpaceFraction = 0.01;
    static constexpr quint64 LowSpaceAmount = 104857600; // 100 MiB

    DiskSpaceCheck(const WrenUpdater::VolumeInfo &target, const WrenUpdater::VolumeInfo &temporary,
                   quint64 required, quint64 requiredTemporary, quint64 localRepositorySize);

    bool isSufficient() const { return m_sufficient; }
    // Empty when all is well; `readyText` is what a warning is put before.
    QString message(const QString &readyText) const;
    quint64 required() const { return m_required; }
    quint64 requiredTemporary() const { return m_requiredTemporary; }

private:
    bool m_sufficient = true;
    QString m_error;
    QString m_warning;
    quint64 m_required = 0;
    quint64 m_requiredTemporary = 0;
};

} // namespace Vireo

#endif // ORLO_GUI_DISKSPACECHECK_H

/*
 * Passes each fraction it receives to the coordinator together with itself, so the part is known
 * without looking up a sender.
 */
#include "progresspart.h"

#include "progresscoordinator.h"

namespace Vireo {

ProgressPart::ProgressPart(QObject *partSender, double partShare, ProgressCoordinator *coordinator)
    : QObject(coordinator)
    , sender(partSender)
    , share(partShare)
    , m_coordinator(coordinator)
{
}

void ProgressPart::relayProgress(double fraction)
{
    m_coordinator->updatePartProgress(this, fraction);
}

} // namespace Vireo

#ifndef PLATFORM_ENVIRONMENTCHANGE_H
#define PLATFORM_ENVIRONMENTCHANGE_H

namespace Platform {

// Tells running programs that the stored environment changed. Linux desktops
// have no such message: programs read the environment when they start, so
// there is nobody to tell and this always succeeds.
bool broadcastEnvironmentChange();

} // namespace Platform

#endif // PLATFORM_ENVIRONMENTCHANGE_H

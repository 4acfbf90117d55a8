#ifndef VIREO_INIT_H
#define VIREO_INIT_H

namespace Vireo {

// Sets up the run-time state that the modes reading binary content or
// running operations rely on. Calling it again repeats it without harm.
void init();

} // namespace Vireo

#endif // VIREO_INIT_H

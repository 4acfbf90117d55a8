#ifndef VIREO_FILECREATIONMASK_H
#define VIREO_FILECREATIONMASK_H

namespace Vireo {

// The process's file-creation mask (umask), read without changing it.
int fileCreationMask();

} // namespace Vireo

#endif // VIREO_FILECREATIONMASK_H

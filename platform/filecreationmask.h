#ifndef VIREO_FILECREATIONMASK_H
#define VIREO_FILECREATIONMASK_H

namespace Platform {

// The process's file-creation mask (umask), read without changing it.
int fileCreationMask();

} // namespace Platform

#endif // VIREO_FILECREATIONMASK_H

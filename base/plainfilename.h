#ifndef VIREO_PLAINFILENAME_H
#define VIREO_PLAINFILENAME_H

#include <QString>

namespace Vireo {

// Whether a name that came from outside (metadata, a saved operation) can be
// joined to a folder and still name something inside it: not empty, not "."
// or "..", and without "/", "\" or NUL.
bool isPlainFileName(const QString &name);

} // namespace Vireo

#endif // VIREO_PLAINFILENAME_H

#ifndef VIREO_REGULARFILE_H
#define VIREO_REGULARFILE_H

#include <QString>

namespace Vireo {

// True, with a warning naming the path, when something other than a regular
// file stands at the path (also behind a link): a FIFO or a device would block
// a reader or feed it without end, a folder cannot be read. Nothing at the
// path, or a regular file, gives false.
bool isIrregularFile(const QString &path);

} // namespace Vireo

#endif // VIREO_REGULARFILE_H

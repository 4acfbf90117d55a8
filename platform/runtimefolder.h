#ifndef PLATFORM_RUNTIMEFOLDER_H
#define PLATFORM_RUNTIMEFOLDER_H

#include <QString>

namespace Platform {

// The folder where copies of one executable meet, wherever they were started:
// a folder of the user's runtime folder ($XDG_RUNTIME_DIR, else a private
// folder under the temporary folder) named after a hash of the executable's
// path. Created 0700 when missing; refused unless it is a real folder of the
// effective user that nobody else may write. Empty, with errorString set, on failure.
QString runOnceFolder(const QString &executablePath, QString *errorString);

} // namespace Platform

#endif // PLATFORM_RUNTIMEFOLDER_H

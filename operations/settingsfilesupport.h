#ifndef VIREO_SETTINGSFILESUPPORT_H
#define VIREO_SETTINGSFILESUPPORT_H

#include "updateoperation.h"

#include <QString>

#include <functional>

class QSettingsWrapper;

namespace Vireo {

// The INI files that settings operations edit: a path that names a folder,
// a FIFO or a device is no settings file (reading a FIFO would never end).
bool isSettingsFilePath(const QString &path);

// False, with a text saying why, when the file could not be read (a damaged
// file is never written over) or written.
bool settingsAreSound(const QSettingsWrapper &settings, const QString &path, QString *errorText);

// Writes the settings to disk, then checks them as above.
bool syncSettings(QSettingsWrapper *settings, const QString &path, QString *errorText);

// Opens the INI file, enters the group when there is one ("General" being
// the top level, as QSettings writes it), applies the edit and writes the
// file. On failure the operation's error says why and nothing was written.
bool editSettingsFile(Operation *operation, const QString &path, const QString &group,
    const std::function<void(QSettingsWrapper &)> &edit);

} // namespace Vireo

#endif // VIREO_SETTINGSFILESUPPORT_H

#ifndef VIREO_SETTINGSFILESUPPORT_H
#define VIREO_SETTINGSFILESUPPORT_H

#include <QString>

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

} // namespace Vireo

#endif // VIREO_SETTINGSFILESUPPORT_H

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

// False, with a text saying why, when the INI file holds a line that writing
// it through QSettings would drop: a comment, or any line that is not blank,
// not a [section] header and not key=value. Such a file is refused before
// anything is written. A missing file holds nothing to lose.
bool keepsEveryLine(const QString &path, QString *errorText);

// False, with a text saying why, when the file could not be read (a damaged
// file is never written over) or written.
bool settingsAreSound(const QSettingsWrapper &settings, const QString &path, QString *errorText);

// Writes the settings to disk, then checks them as above.
bool syncSettings(QSettingsWrapper *settings, const QString &path, QString *errorText);

// Opens the INI file, enters the group when there is one ("General" being
// the top level, as QSettings writes it), applies the edit and writes the
// file. On failure the operation's error says why and nothing was written.
// With `empty`, tells whether the file holds no key any more.
bool editSettingsFile(Operation *operation, const QString &path, const QString &group,
    const std::function<void(QSettingsWrapper &)> &edit, bool *empty = nullptr);

// Undo's form of editSettingsFile: a file that writing would make lose lines
// (the user edited it since) is left as it is, with a warning, and counts as
// done. A file that perform made (the value `createdFileKey`) goes again once
// it holds no key.
bool undoSettingsFileEdit(Operation *operation, const QString &path, const QString &group,
    const std::function<void(QSettingsWrapper &)> &edit, const QString &createdFileKey);

} // namespace Vireo

#endif // VIREO_SETTINGSFILESUPPORT_H

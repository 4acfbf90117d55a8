#ifndef VIREO_KEYFILE_H
#define VIREO_KEYFILE_H

#include <QByteArray>
#include <QString>

namespace Platform {

// The file through which the elevated server learns its authorisation key: the client writes the key as
// hexadecimal text into a fresh 0700 folder under the temporary folder, mode 0600; the server reads it once and
// removes it. Written with plain system calls, so that it never goes through the elevated file engine.
namespace KeyFile {

// Writes the key and returns the file's path; throws Vireo::Error when the file cannot be made.
QString write(const QByteArray &key);

// Reads the key from an absolute path and removes the file and its folder. The file must be a regular file
// that only its owner can read, in a folder that only that owner can enter. Returns an empty key (and leaves
// the file alone) when any of that does not hold; errorString then says why, without the key. The owner of the
// file, the user the server works for, lands in *ownerId.
QByteArray readAndRemove(const QString &path, QString *errorString, uint *ownerId = nullptr);

// Removes a key file the server did not take, and its folder.
void remove(const QString &path);

} // namespace KeyFile
} // namespace Platform

#endif // VIREO_KEYFILE_H

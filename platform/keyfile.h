#ifndef VIREO_KEYFILE_H
#define VIREO_KEYFILE_H

#include <QByteArray>
#include <QString>

namespace Platform {

// The file through which the elevated server learns its authorisation key: the client writes the key as
// hexadecimal text into a fresh 0700 folder under the temporary folder, mode 0600; the server reads it once and
// removes it. The server answers through the same private folder with the port the system gave it (the port
// file), which the client reads once and removes with the folder. Written with plain system calls, so that they
// never go through the elevated file engine.
namespace KeyFile {

// Writes the key and returns the file's path; throws Vireo::Error when the file cannot be made.
QString write(const QByteArray &key);

// Reads the key from an absolute path and removes the file; its folder stays for the port file. The file must be a regular file
// that only its owner can read, in a folder that only that owner can enter. Returns an empty key (and leaves
// the file alone) when any of that does not hold; errorString then says why, without the key. The owner of the
// file, the user the server works for, lands in *ownerId.
QByteArray readAndRemove(const QString &path, QString *errorString, uint *ownerId = nullptr);

// Removes a key file the server did not take, a port file nobody took, and their folder.
void remove(const QString &path);

// On the server's side: creates the port file beside the key file exclusively (never through a link, mode
// 0600), gives it to the key file's owner and writes the port into it as decimal text. False, with the reason,
// when that cannot be done.
bool writePort(const QString &keyFile, quint16 port, uint ownerId, QString *errorString);

// On the client's side: the port once the server has written it whole, 0 until then. A port that was read is
// taken: the port file and its folder are removed.
quint16 takePort(const QString &keyFile);

} // namespace KeyFile
} // namespace Platform

#endif // VIREO_KEYFILE_H

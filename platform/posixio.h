#ifndef VIREO_POSIXIO_H
#define VIREO_POSIXIO_H

#include <QByteArray>
#include <QString>

namespace Platform {

// Plain system-call file work for the files platform/ keeps in the user's own folders (registry hives, the
// elevation key file): Qt's file classes would ask the file-engine handlers, which forward to the elevated
// server while it is active.
namespace PosixIo {

// Writes every byte, retrying after interruptions; false on an error.
bool writeAll(int fd, const QByteArray &bytes);
// Reads up to maxSize bytes until the end of the file; false on an error.
bool readAll(int fd, qint64 maxSize, QByteArray *bytes);
// Reads a whole file that may report no size (a /proc file) to its end, at
// most maxSize bytes; empty when it cannot be opened.
QByteArray readToEnd(const char *path, qint64 maxSize);
// The folder part of an absolute path, without asking a file engine.
QString parentFolder(const QString &path);
// The text of errno.
QString errorText();

} // namespace PosixIo
} // namespace Platform

#endif // VIREO_POSIXIO_H

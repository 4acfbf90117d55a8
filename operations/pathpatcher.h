#ifndef VIREO_PATHPATCHER_H
#define VIREO_PATHPATCHER_H

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

class QFile;

// Relocating a Qt installation: learning the paths it was built with from
// qmake and overwriting them in its binaries and build-system text files.
namespace Vireo {
namespace PathPatcher {

// qmake's "-query" lines: key to value bytes.
using QmakeValues = QHash<QString, QByteArray>;

// Search bytes to replacement bytes. The order counts: at each place of a
// text the first entry that matches there wins.
using ReplaceTable = QVector<QPair<QByteArray, QByteArray>>;

QmakeValues parseQmakeQuery(const QByteArray &output);

// Runs qmake with "-query" (three tries while it answers nothing). The
// buffer receives its output and the reasons it could not be run.
QmakeValues queryQmake(const QString &qmakePath, QByteArray *output);

// One entry per path that qmake names, each pointing into the new directory
// (native separators, UTF-8).
ReplaceTable binaryReplaceTable(const QByteArray &newDirectory, const QmakeValues &values);

// Opens the file for reading and writing, retrying for about 30 s while
// another program holds it.
bool openForPatching(QFile *file);

// Replaces every occurrence of the search bytes in a binary's content. A
// path field in a binary is NUL-terminated and NUL-padded: the replacement
// must leave room for a terminating NUL in the field (the found string and
// the NULs after it), and the rest of the old string is cleared. False, with
// the content unchanged, when an occurrence's field cannot take it.
bool replaceInBinary(QByteArray *content, const QByteArray &search, const QByteArray &replacement);

// The whole table applied to a binary's content, entry by entry; false, and
// the failing entry's search bytes in `misfit`, when one does not fit.
bool patchBinary(QByteArray *content, const ReplaceTable &table, QByteArray *misfit = nullptr);

// The same on a file open for reading and writing; false when it is not
// open so, or the replacement does not fit (the file is then unchanged).
bool replaceInBinaryFile(QFile *file, const QByteArray &search, const QByteArray &replacement);

// Replaces in one pass: text put in by one entry is not searched again.
QByteArray replaceInText(const QByteArray &content, const ReplaceTable &table);

// Rewrites a text file with the table applied; true when it was rewritten.
bool replaceInTextFile(const QString &fileName, const ReplaceTable &table);

} // namespace PathPatcher
} // namespace Vireo

#endif // VIREO_PATHPATCHER_H

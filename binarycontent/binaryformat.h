#ifndef VIREO_BINARYFORMAT_H
#define VIREO_BINARYFORMAT_H

#include "range.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The constants and the field encodings of binary content. Every reader and
// writer of the content (installer, maintenance tool, data file) goes
// through these, so that all of them agree byte for byte.
namespace Vireo {

const qint64 MagicCookie = qint64(0xc2630a1c99d668f8ULL);
const qint64 MagicCookieDataFile = qint64(0xc2630a1c99d668f9ULL);

const qint64 MagicInstallerMarker = 0x12023233;
const qint64 MagicUninstallerMarker = 0x12023234;
const qint64 MagicUpdaterMarker = 0x12023235;
const qint64 MagicPackageManagerMarker = 0x12023236;

// Size of the trailer: six numbers in front of the end of the content.
const qint64 BinaryTrailerSize = 6 * sizeof(qint64);

void appendInt64(QIODevice *out, qint64 value);
void appendInt64Range(QIODevice *out, const Range &range);
void appendByteArray(QIODevice *out, const QByteArray &data);
void appendString(QIODevice *out, const QString &text);
void appendData(QIODevice *out, QIODevice *in, qint64 size);

qint64 retrieveInt64(QIODevice *in);
Range retrieveInt64Range(QIODevice *in);
QByteArray retrieveByteArray(QIODevice *in);
QString retrieveString(QIODevice *in);
QByteArray retrieveBytes(QIODevice *in, qint64 size);

// A count of entries that each take at least entrySize bytes; a count that
// cannot fit in the rest of the device is refused as a failed read.
qint64 retrieveCount(QIODevice *in, qint64 entrySize);

} // namespace Vireo

#endif // VIREO_BINARYFORMAT_H

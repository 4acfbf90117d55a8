/*
 * Encodes and decodes the fields of binary content: integers as eight little-endian bytes, byte
 * arrays and strings as a length followed by that many bytes. The larger encodings are built from
 * the smaller ones. Nothing in the stream tells what a field is, so readers must ask for fields in
 * exactly the order they were written.
 */
#include "binaryformat.h"

#include "error.h"
#include "fileutils.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QtEndian>

#include <limits>

namespace Vireo {

namespace {

const qint64 AppendDataChunkSize = 16384;

// Lengths come from the file: refuse one that cannot be there before
// allocating for it, so a corrupt field fails instead of exhausting memory.
void checkLengthFits(QIODevice *in, qint64 size)
{
    // With 10 bytes left a length of 10 passes and 11 is refused. A sequential device cannot tell
    // what is left, so there only the sign and the int limit of QByteArray count.
    if (size < 0 || size >= std::numeric_limits<int>::max() || (!in->isSequential() && size > in->size() - in->pos())) {
        throw Error(QCoreApplication::translate("Vireo", "Read failed after %1 bytes: %2")
            .arg(0).arg(QCoreApplication::translate("Vireo", "invalid length %1").arg(size)));
    }
}

} // namespace

void appendInt64(QIODevice *out, qint64 value)
{
    const qint64 onDisk = qToLittleEndian(value);
    blockingWrite(out, reinterpret_cast<const char *>(&onDisk), sizeof(onDisk));
}

void appendInt64Range(QIODevice *out, const Range &range)
{
    appendInt64(out, range.start());
    appendInt64(out, range.length());
}

void appendByteArray(QIODevice *out, const QByteArray &data)
{
    appendInt64(out, data.size());
    blockingWrite(out, data.constData(), data.size());
}

void appendString(QIODevice *out, const QString &text)
{
    appendByteArray(out, text.toUtf8());
}

void appendData(QIODevice *out, QIODevice *in, qint64 size)
{
    // One buffer for the process: copies of large payloads allocate nothing.
    static QByteArray buffer;
    // A size of 40000 is copied as 16384, 16384 and 7232 bytes; zero copies nothing.
    while (size > 0) {
        const qint64 chunk = qMin(AppendDataChunkSize, size);
        if (buffer.size() < chunk)
            buffer.resize(int(chunk));
        const qint64 read = blockingRead(in, buffer.data(), chunk);
        // Chunks before the failing one have already reached the output, so after this error it
        // holds a partial copy.
        if (read != chunk) {
            throw Error(QCoreApplication::translate("Vireo", "Read failed after %1 bytes: %2")
                .arg(read).arg(in->errorString()));
        }
        blockingWrite(out, buffer.constData(), chunk);
        size -= chunk;
    }
}

qint64 retrieveInt64(QIODevice *in)
{
    qint64 onDisk = 0;
    blockingRead(in, reinterpret_cast<char *>(&onDisk), sizeof(onDisk));
    return qFromLittleEndian(onDisk);
}

Range retrieveInt64Range(QIODevice *in)
{
    // Two statements fix the reading order; as arguments of one call the two reads could happen in
    // either order.
    const qint64 start = retrieveInt64(in);
    const qint64 length = retrieveInt64(in);
    return Range::fromStartAndLength(start, length);
}

QByteArray retrieveByteArray(QIODevice *in)
{
    return retrieveBytes(in, retrieveInt64(in));
}

QString retrieveString(QIODevice *in)
{
    const QByteArray data = retrieveByteArray(in);
    // The text ends at the first zero byte, if there is one, whereas retrieveByteArray keeps all
    // bytes.
    return QString::fromUtf8(data.constData(), int(qstrnlen(data.constData(), uint(data.size()))));
}

QByteArray retrieveBytes(QIODevice *in, qint64 size)
{
    checkLengthFits(in, size);
    QByteArray data(int(size), Qt::Uninitialized);
    if (size > 0 && blockingRead(in, data.data(), size) != size) {
        throw Error(QCoreApplication::translate("Vireo", "Read failed after %1 bytes: %2")
            .arg(0).arg(in->errorString()));
    }
    return data;
}

qint64 retrieveCount(QIODevice *in, qint64 entrySize)
{
    const qint64 count = retrieveInt64(in);
    // Dividing the space left avoids the overflow that count times entrySize could cause. With 100
    // bytes left and entries of 24, a count of 4 passes and 5 is refused. The entry size must not
    // be zero.
    if (count < 0 || (!in->isSequential() && count > (in->size() - in->pos()) / entrySize)) {
        throw Error(QCoreApplication::translate("Vireo", "Read failed after %1 bytes: %2")
            .arg(0).arg(QCoreApplication::translate("Vireo", "invalid count %1").arg(count)));
    }
    return count;
}

} // namespace Vireo

/*
 * Moves whole blocks through Qt devices, which may transfer less than asked in one call, and
 * formats sizes for people. The verbose flag is one value for the whole process.
 */
#include "interimfileutils.h"

#include "error.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QStringList>

namespace Vireo {

static bool s_verbose = false;

// Returns either 0, when the device is already at its end, or the full size. Data that runs out
// midway throws, so a caller never gets a partly filled buffer as a success.
qint64 blockingRead(QIODevice *in, char *buffer, qint64 size)
{
    if (in->atEnd())
        return 0;
    qint64 left = size;
    while (left > 0) {
        const qint64 n = in->read(buffer + (size - left), left);
        if (n <= 0) {
            throw Error(QCoreApplication::translate("Vireo", "Read failed after %1 bytes: %2")
                .arg(size - left).arg(n == 0 ? QStringLiteral("unexpected end of data") : in->errorString()));
        }
        left -= n;
    }
    return size;
}

qint64 blockingWrite(QIODevice *out, const char *data, qint64 size)
{
    qint64 left = size;
    while (left > 0) {
        const qint64 n = out->write(data + (size - left), left);
        if (n < 0) {
            throw Error(QCoreApplication::translate("Vireo", "Write failed after %1 bytes: %2")
                .arg(size - left).arg(out->errorString()));
        }
        left -= n;
    }
    return size;
}

QString humanReadableSize(const qint64 &size, int precision)
{
    static const QStringList units = { QStringLiteral("bytes"), QStringLiteral("KiB"), QStringLiteral("MiB"),
        QStringLiteral("GiB"), QStringLiteral("TiB"), QStringLiteral("PiB"), QStringLiteral("EiB") };
    double value = double(size);
    int unit = 0;
    // 1536 is divided once and gives "1.50 KiB" at precision 2. The bound on unit keeps the
    // largest values in EiB instead of running past the list.
    while (value >= 1024.0 && unit < units.size() - 1) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', precision).arg(units.at(unit));
}

bool isVerbose()
{
    return s_verbose;
}

void setVerbose(bool verbose)
{
    s_verbose = verbose;
}

} // namespace Vireo

namespace Lib7z {

void createArchive(QIODevice *, const QStringList &)
{
    throw SevenZipException(QStringLiteral("Archive creation is not available yet"));
}

bool isSupportedArchive(QIODevice *)
{
    return false;
}

} // namespace Lib7z

#include "fileutils.h"

#include "error.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <cstring>

namespace Vireo {

void openForRead(QIODevice *device, const QString &name)
{
    if (!device->open(QIODevice::ReadOnly)) {
        throw Error(QCoreApplication::translate("QObject", "Cannot open file %1 for reading: %2")
            .arg(name, device->errorString()));
    }
}

void openForWrite(QIODevice *device, const QString &name)
{
    if (!device->open(QIODevice::WriteOnly)) {
        throw Error(QCoreApplication::translate("QObject", "Cannot open file %1 for writing: %2")
            .arg(name, device->errorString()));
    }
}

qint64 blockingRead(QIODevice *in, char *buffer, qint64 size)
{
    if (in->atEnd())
        return 0;
    qint64 done = 0;
    while (done < size) {
        const qint64 read = in->read(buffer + done, size - done);
        // A device that ends early must not spin here for ever.
        if (read <= 0) {
            throw Error(QCoreApplication::translate("QObject", "Read failed after %1 bytes: %2")
                .arg(QString::number(done), in->errorString()));
        }
        done += read;
    }
    return size;
}

qint64 blockingWrite(QIODevice *out, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 written = out->write(data + done, size - done);
        if (written < 0) {
            throw Error(QCoreApplication::translate("QObject", "Write failed after %1 bytes: %2")
                .arg(QString::number(done), out->errorString()));
        }
        done += written;
    }
    return size;
}

void blockingCopy(QIODevice *in, QIODevice *out, qint64 size)
{
    char buffer[4096];
    while (size > 0) {
        const qint64 chunk = qMin<qint64>(size, sizeof(buffer));
        blockingRead(in, buffer, chunk);
        blockingWrite(out, buffer, chunk);
        size -= chunk;
    }
}

void removeSystemGeneratedFiles(const QString &folder)
{
    if (folder.isEmpty())
        return;
    QFile::remove(folder + QLatin1String("/Thumbs.db"));
}

QString errnoToQString(int errnum)
{
    char buffer[128];
    const char *text = strerror_r(errnum, buffer, sizeof(buffer));
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace Vireo

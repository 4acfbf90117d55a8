#ifndef VIREO_FILEUTILS_H
#define VIREO_FILEUTILS_H

#include <QtGlobal>

class QIODevice;
class QString;

namespace Vireo {

void openForRead(QIODevice *device, const QString &name);
void openForWrite(QIODevice *device, const QString &name);

qint64 blockingRead(QIODevice *in, char *buffer, qint64 size);
qint64 blockingWrite(QIODevice *out, const char *data, qint64 size);
void blockingCopy(QIODevice *in, QIODevice *out, qint64 size);

void removeSystemGeneratedFiles(const QString &folder);
QString errnoToQString(int errnum);

} // namespace Vireo

#endif // VIREO_FILEUTILS_H

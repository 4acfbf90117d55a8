#ifndef VIREO_INTERIMFILEUTILS_H
#define VIREO_INTERIMFILEUTILS_H

// Stand-ins for the file utilities and the verbose flag, until those land.
// Same names and behaviour, so callers need no change when they are dropped.

#include <QString>

class QIODevice;

namespace Vireo {

qint64 blockingRead(QIODevice *in, char *buffer, qint64 size);
qint64 blockingWrite(QIODevice *out, const char *data, qint64 size);
QString humanReadableSize(const qint64 &size, int precision = 2);
bool isVerbose();
void setVerbose(bool verbose);

} // namespace Vireo

#include <QStringList>
#include <stdexcept>

namespace Lib7z {

class SevenZipException : public std::runtime_error
{
public:
    explicit SevenZipException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

void createArchive(QIODevice *out, const QStringList &paths);
bool isSupportedArchive(QIODevice *in);

} // namespace Lib7z

#endif // VIREO_INTERIMFILEUTILS_H

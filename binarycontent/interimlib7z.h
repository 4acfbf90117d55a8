#ifndef LIB7Z_INTERIM_H
#define LIB7Z_INTERIM_H

// Stand-ins for the archive facade until it lands: same names, so callers
// need no change when this file is dropped.

#include <QString>

class QIODevice;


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

#endif // LIB7Z_INTERIM_H

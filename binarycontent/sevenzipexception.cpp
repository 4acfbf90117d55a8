/*
 * Keeps the message twice: in the local 8-bit encoding for what(), which may lose characters, and
 * unchanged as a QString.
 */
#include "sevenzipexception.h"

namespace Lib7z {

SevenZipException::SevenZipException(const QString &message)
    : std::runtime_error(message.toLocal8Bit().toStdString())
    , m_message(message)
{
}

SevenZipException::SevenZipException(const char *message)
    : SevenZipException(QString::fromLocal8Bit(message))
{
}

SevenZipException::~SevenZipException() = default;

} // namespace Lib7z

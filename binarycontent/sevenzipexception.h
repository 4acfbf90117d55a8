#ifndef LIB7Z_SEVENZIPEXCEPTION_H
#define LIB7Z_SEVENZIPEXCEPTION_H

#include <QString>

#include <stdexcept>

namespace Lib7z {

// The one exception of the archive facade: a message text for people.
class SevenZipException : public std::runtime_error
{
public:
    explicit SevenZipException(const QString &message);
    explicit SevenZipException(const char *message);
    SevenZipException(const SevenZipException &other) = default;
    ~SevenZipException() override;

    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace Lib7z

#endif // LIB7Z_SEVENZIPEXCEPTION_H

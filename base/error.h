#ifndef VIREO_ERROR_H
#define VIREO_ERROR_H

#include <QString>

#include <stdexcept>

namespace Vireo {

// The one exception type of the program. Thrown by value, caught by reference;
// catch sites show message(), never what() (which is Latin-1 only).
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message);
    Error(const Error &other) = default;
    ~Error() override;

    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace Vireo

#endif // VIREO_ERROR_H

#ifndef LIB7Z_UPDATECALLBACK_H
#define LIB7Z_UPDATECALLBACK_H

#include <QString>

namespace Lib7z {

// The base a caller derives from to follow the creation of an archive;
// hears of every path as it is added.
class UpdateCallback
{
public:
    UpdateCallback() = default;
    virtual ~UpdateCallback();

    virtual void setCurrentFile(const QString &absolutePath);

private:
    Q_DISABLE_COPY(UpdateCallback)
};

} // namespace Lib7z

#endif // LIB7Z_UPDATECALLBACK_H

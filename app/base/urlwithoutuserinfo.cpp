/*
 * Formats with Qt's RemoveUserInfo, leaving the passed URL itself unchanged.
 */
#include "urlwithoutuserinfo.h"

namespace Vireo {

QString urlWithoutUserInfo(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

} // namespace Vireo

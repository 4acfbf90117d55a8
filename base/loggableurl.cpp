#include "loggableurl.h"

#include <QUrl>

namespace Vireo {

QString loggableUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

QString loggableUrl(const QString &address)
{
    const QUrl url(address);
    // Only text that really carries user info is rewritten; anything else
    // (plain paths, odd text) is shown as given.
    if (!url.isValid() || url.userInfo().isEmpty())
        return address;
    return loggableUrl(url);
}

} // namespace Vireo

#ifndef VIREO_URLWITHOUTUSERINFO_H
#define VIREO_URLWITHOUTUSERINFO_H

#include <QString>
#include <QUrl>

namespace Vireo {

// The text of a URL for logs and messages: user names and passwords stay out.
QString urlWithoutUserInfo(const QUrl &url);

} // namespace Vireo

#endif // VIREO_URLWITHOUTUSERINFO_H

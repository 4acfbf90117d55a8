#ifndef VIREO_LOGGABLEURL_H
#define VIREO_LOGGABLEURL_H

#include <QString>

class QUrl;

namespace Vireo {

// A URL as it may appear in the log or an error text: without its user name
// and password.
QString loggableUrl(const QUrl &url);
QString loggableUrl(const QString &address);

} // namespace Vireo

#endif // VIREO_LOGGABLEURL_H

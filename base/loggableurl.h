#ifndef VIREO_LOGGABLEURL_H
#define VIREO_LOGGABLEURL_H

#include <QString>

class QUrl;

namespace Vireo {

// A URL as it may appear in the log, a message or a file: without its user
// name and password, also when it is mistyped or invalid.
QString loggableUrl(const QUrl &url);
QString loggableUrl(const QString &address);
// Any text, such as a command line argument or a list of addresses, with the
// user-info part of every address in it removed.
QString loggableText(const QString &text);

} // namespace Vireo

#endif // VIREO_LOGGABLEURL_H

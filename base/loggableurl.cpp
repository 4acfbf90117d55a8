#include "loggableurl.h"

#include <QRegularExpression>
#include <QUrl>

namespace Vireo {

namespace {

// The user-info part behind "//", whatever comes before it: a scheme, a
// mistyped scheme, or nothing.
const QRegularExpression &authorityCredentials()
{
    static const QRegularExpression pattern(QStringLiteral("//[^\\s/?#\"']*@"));
    return pattern;
}

// "user:password@host" without any scheme, at the start of a word or a list
// entry.
const QRegularExpression &barePasswordCredentials()
{
    static const QRegularExpression pattern(QStringLiteral("(^|[\\s,;=\"'(/:])[^\\s,;=\"'(/@:]+:[^\\s,;=\"'(/]*@"));
    return pattern;
}

} // namespace

QString loggableUrl(const QUrl &url)
{
    return loggableText(url.isValid() ? url.toString(QUrl::RemoveUserInfo) : url.toString());
}

QString loggableUrl(const QString &address)
{
    return loggableText(address);
}

QString loggableText(const QString &text)
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    QString result = text;
    result.replace(authorityCredentials(), QStringLiteral("//"));
    result.replace(barePasswordCredentials(), QStringLiteral("\\1"));
    return result;
}

} // namespace Vireo

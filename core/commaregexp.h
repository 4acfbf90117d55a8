#ifndef VIREO_COMMAREGEXP_H
#define VIREO_COMMAREGEXP_H

#include <QRegularExpression>
#include <QStringList>

namespace Vireo {

// The separator of the comma lists in metadata (dependencies, auto-dependencies,
// forms, translations): a comma, or a comma and one blank, between two word
// characters. Word characters are Unicode letters, digits and the underscore.
// Safe to call from any thread; callers get their own copy.
QRegularExpression commaRegExp();

// The entries of such a list, empty ones dropped.
QStringList splitCommaList(const QString &text);

} // namespace Vireo

#endif // VIREO_COMMAREGEXP_H

#include "commaregexp.h"

namespace Vireo {

QRegularExpression commaRegExp()
{
    // A function-local static is built once, also when threads race on the first call.
    static const QRegularExpression pattern = [] {
        QRegularExpression expression(QStringLiteral("\\b(,|, )\\b"),
                                      QRegularExpression::UseUnicodePropertiesOption);
        expression.optimize();
        return expression;
    }();
    return pattern;
}

QStringList splitCommaList(const QString &text)
{
    return text.split(commaRegExp(), Qt::SkipEmptyParts);
}

} // namespace Vireo

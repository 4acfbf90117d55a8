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
    // Most lists hold one entry: no need for the expression then.
    if (!text.contains(QLatin1Char(',')))
        return text.isEmpty() ? QStringList() : QStringList(text);
    return text.split(commaRegExp(), Qt::SkipEmptyParts);
}

} // namespace Vireo

/*
 * Walks two version strings part by part until a differing pair, a wildcard or the end of a list
 * settles the order.
 */
#include "compareversion.h"

#include <QRegularExpression>
#include <QStringList>

namespace WrenUpdater {

int compareVersion(const QString &a, const QString &b)
{
    if (a == b)
        return 0;

    static const QRegularExpression separators(QStringLiteral("\\.|-"));
    const QStringList aParts = a.split(separators);
    const QStringList bParts = b.split(separators);

    for (int i = 0;; ++i) {
        if (i == aParts.size() && i == bParts.size())
            return 0;
        // 1.0 against 1.0.0 ends here. So does 1.0 against 1.0.x, because the wildcard is never
        // reached.
        if (i == aParts.size())
            return -1;
        if (i == bParts.size())
            return 1;

        const QString &aPart = aParts.at(i);
        const QString &bPart = bParts.at(i);
        bool aNumeric = false;
        bool bNumeric = false;
        const int aValue = aPart.toInt(&aNumeric, 10);
        const int bValue = bPart.toInt(&bNumeric, 10);

        // 1.x equals both 1.5 and 1.6 although those two differ, so wildcards do not give a
        // consistent sort order.
        if (!aNumeric && aPart == QLatin1String("x"))
            return 0;
        if (!bNumeric && bPart == QLatin1String("x"))
            return 0;

        if (!aNumeric && !bNumeric) {
            // Equal words such as the "beta" of 1.0-beta.2 and 1.0-beta.3
            // leave the order to the parts after them.
            const int result = aPart.compare(bPart, Qt::CaseSensitive);
            if (result != 0)
                return result;
            continue;
        }

        // A word has the value 0 here: 1.beta is older than 1.2 but equal to 1.0.
        if (aValue < bValue)
            return -1;
        if (aValue > bValue)
            return 1;
    }
}

} // namespace WrenUpdater

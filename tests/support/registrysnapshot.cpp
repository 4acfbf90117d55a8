/*
 * Reads or empties the two hives listed here through one Platform::RegistrySettings object for
 * each.
 */
#include "registrysnapshot.h"

#include "registrysettings.h"

namespace TestSupport {

namespace {

const QString Hives[] = { QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("HKEY_LOCAL_MACHINE") };

} // namespace

// The hive is put before each key, so a key present in both hives gives two entries instead of one
// overwriting the other.
QMap<QString, QString> registrySnapshot()
{
    QMap<QString, QString> snapshot;
    for (const QString &hive : Hives) {
        Platform::RegistrySettings settings(hive);
        for (const QString &key : settings.allKeys())
            snapshot.insert(hive + QLatin1Char('/') + key, settings.value(key).toString());
    }
    return snapshot;
}

void clearRegistry()
{
    for (const QString &hive : Hives)
        Platform::RegistrySettings(hive).clear();
}

} // namespace TestSupport

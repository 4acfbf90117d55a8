#ifndef ORLO_TESTS_REGISTRYSNAPSHOT_H
#define ORLO_TESTS_REGISTRYSNAPSHOT_H

#include <QMap>
#include <QString>

namespace TestSupport {

// Every value of the current user's and the machine's hive, by its full key,
// with its text: equal snapshots, equal stores as far as values go.
QMap<QString, QString> registrySnapshot();

// Empties both hives.
void clearRegistry();

} // namespace TestSupport

#endif // ORLO_TESTS_REGISTRYSNAPSHOT_H

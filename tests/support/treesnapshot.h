#ifndef ORLO_TEST_TREESNAPSHOT_H
#define ORLO_TEST_TREESNAPSHOT_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Everything below a folder that an undo or an extraction must get right:
// each entry's relative path with its type, permissions and content (a
// file's SHA-1, a link's target). Two equal snapshots mean equal trees.
QMap<QString, QString> treeSnapshot(const QString &root);

// Runs a program to its end in a folder; false (with its output in the
// test log) when it cannot start or exits with an error.
bool runProgram(const QString &program, const QStringList &arguments, const QString &workingDirectory,
    QByteArray *output = nullptr);

#endif // ORLO_TEST_TREESNAPSHOT_H

#ifndef ORLO_TESTS_TOOLPROGRAM_H
#define ORLO_TESTS_TOOLPROGRAM_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TestSupport {

// Runs a tool (7zz, bsdtar, ...) to its end in a folder; false, with its
// output in the test log, when it cannot start or exits with an error.
bool runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory,
    QByteArray *output = nullptr);

} // namespace TestSupport

#endif // ORLO_TESTS_TOOLPROGRAM_H

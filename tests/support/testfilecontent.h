#ifndef ORLO_TESTS_TESTFILECONTENT_H
#define ORLO_TESTS_TESTFILECONTENT_H

#include <QByteArray>
#include <QString>

namespace TestSupport {

// Writes a fixture file whole; false when it cannot be written.
bool writeFileContent(const QString &path, const QByteArray &content);
// The whole content of a file; empty when it cannot be read.
QByteArray fileContent(const QString &path);

} // namespace TestSupport

#endif // ORLO_TESTS_TESTFILECONTENT_H

#ifndef ORLO_TESTS_PROCESSGONE_H
#define ORLO_TESTS_PROCESSGONE_H

#include <QList>
#include <QString>

namespace TestSupport {

// The process ids written one a line into a file by a test's script.
QList<qint64> processIdsIn(const QString &file);

// Whether the process has ended (gone, or a zombie waiting for its reaper)
// within the time given.
bool processEnds(qint64 pid, int msecs);

} // namespace TestSupport

#endif // ORLO_TESTS_PROCESSGONE_H

#ifndef ORLO_TESTS_TREESNAPSHOT_H
#define ORLO_TESTS_TREESNAPSHOT_H

#include <QMap>
#include <QString>
#include <QStringList>

namespace TestSupport {

// Everything below a folder that an undo or an extraction must get right:
// each entry's relative path with its type, permissions and content (a
// file's SHA-1, a link's text), and the modification time of files and links.
// Two equal snapshots mean equal trees. The entries named in `rewritten`
// (relative paths) leave their time out: files a step writes anew on purpose.
QMap<QString, QString> treeSnapshot(const QString &root, const QStringList &rewritten = QStringList());

} // namespace TestSupport

#endif // ORLO_TESTS_TREESNAPSHOT_H

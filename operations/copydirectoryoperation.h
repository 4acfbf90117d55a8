#ifndef VIREO_COPYDIRECTORYOPERATION_H
#define VIREO_COPYDIRECTORYOPERATION_H

#include "updateoperation.h"

#include <QObject>

namespace Vireo {

// "CopyDirectory": copies a tree, links included, into an existing folder.
// Undo removes the copied files, puts back the files a forced overwrite
// replaced, and removes only the folders the copy created.
class CopyDirectoryOperation : public QObject, public Operation
{
    Q_OBJECT

public:
    CopyDirectoryOperation();
    ~CopyDirectoryOperation() override;

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new CopyDirectoryOperation; }
    QDomDocument toXml() const override;

Q_SIGNALS:
    void outputTextChanged(const QString &text);

private:
    bool copyEntries(const QString &source, const QString &target, bool overwrite, QStringList *files);
    bool ensureFolder(const QString &path);
    bool restoreReplacedFiles();
};

} // namespace Vireo

#endif // VIREO_COPYDIRECTORYOPERATION_H

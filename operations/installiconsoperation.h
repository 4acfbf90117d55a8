#ifndef VIREO_INSTALLICONSOPERATION_H
#define VIREO_INSTALLICONSOPERATION_H

#include "updateoperation.h"

#include <QObject>

namespace Vireo {

// "InstallIcons": moves a tree of icons into the user's or the system's icon
// folder, optionally giving each file a new vendor prefix, and records what
// it moved, made and overwrote so that undo can put everything back.
class InstallIconsOperation : public QObject, public Operation
{
    Q_OBJECT

public:
    InstallIconsOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new InstallIconsOperation; }

    // The value "targetdirectory", or the first XDG data folder (or fallback)
    // that can take files; stored in "directory".
    QString targetDirectory();

Q_SIGNALS:
    void outputTextChanged(const QString &text);
};

} // namespace Vireo

#endif // VIREO_INSTALLICONSOPERATION_H

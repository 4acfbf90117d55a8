#ifndef VIREO_SIMPLEMOVEFILEOPERATION_H
#define VIREO_SIMPLEMOVEFILEOPERATION_H

#include "updateoperation.h"

#include <QObject>

namespace Vireo {

// "SimpleMoveFile": renames a file or folder to a new path. A file already
// at the target is moved aside, and undo puts it back after moving the
// source home. The moved-aside file stays, named in the saved form, for as
// long as the operation can be undone: an uninstall undoes a restored copy.
class SimpleMoveFileOperation : public QObject, public Operation
{
    Q_OBJECT

public:
    SimpleMoveFileOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new SimpleMoveFileOperation; }

Q_SIGNALS:
    void outputTextChanged(const QString &text);
};

} // namespace Vireo

#endif // VIREO_SIMPLEMOVEFILEOPERATION_H

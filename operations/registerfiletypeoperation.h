#ifndef VIREO_REGISTERFILETYPEOPERATION_H
#define VIREO_REGISTERFILETYPEOPERATION_H

#include "updateoperation.h"

#include <QObject>

namespace Vireo {

// "RegisterFileType": associates a file extension with an open command: a
// MIME type, a desktop entry and a default application for the desktop, and
// a copy in the registry's classes key; undo puts the extension's earlier
// registration back when nobody changed it since.
class RegisterFileTypeOperation : public QObject, public Operation
{
    Q_OBJECT

public:
    RegisterFileTypeOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new RegisterFileTypeOperation; }
};

} // namespace Vireo

#endif // VIREO_REGISTERFILETYPEOPERATION_H

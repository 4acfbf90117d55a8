#ifndef VIREO_CREATESHORTCUTOPERATION_H
#define VIREO_CREATESHORTCUTOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "CreateShortcut": makes a shortcut to a program, usually in a programs
// folder, creating the folders on its way; what stood at its path is moved
// aside. Undo removes the shortcut while it is still the link made here, puts
// back what it replaced, and removes those folders and folders of a programs
// folder that it left empty.
class CreateShortcutOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(CreateShortcutOperation)

public:
    CreateShortcutOperation();

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new CreateShortcutOperation; }

private:
    QString expectedTarget() const;
};

} // namespace Vireo

#endif // VIREO_CREATESHORTCUTOPERATION_H

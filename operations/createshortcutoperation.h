#ifndef VIREO_CREATESHORTCUTOPERATION_H
#define VIREO_CREATESHORTCUTOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "CreateShortcut": makes a shortcut to a program, usually in a programs
// folder, creating the folders on its way; undo removes the shortcut, those
// folders, and folders of a programs folder that it left empty.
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
};

} // namespace Vireo

#endif // VIREO_CREATESHORTCUTOPERATION_H

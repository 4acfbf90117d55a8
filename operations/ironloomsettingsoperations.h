#ifndef VIREO_IRONLOOMSETTINGSOPERATIONS_H
#define VIREO_IRONLOOMSETTINGSOPERATIONS_H

#include "updateoperation.h"

namespace Vireo {

// The IDE installed with the product keeps its settings in an INI file that
// the core value "IronloomInstallerSettingsFile" names. The group "General"
// stands for the top level.

// "SetIronloomValue": sets one key (a value with commas becomes a list);
// undo puts the earlier value back, or removes the key.
class SetIronloomValueOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    SetIronloomValueOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new SetIronloomValueOperation; }
};

// "AddIronloomArrayValue": adds a value to an array of entries unless it is
// there already; undo removes it again.
class AddIronloomArrayValueOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    AddIronloomArrayValueOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new AddIronloomArrayValueOperation; }
};

} // namespace Vireo

#endif // VIREO_IRONLOOMSETTINGSOPERATIONS_H

#ifndef VIREO_SETTINGSOPERATION_H
#define VIREO_SETTINGSOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "Settings": sets or removes one entry of an INI file, or adds a value to
// or removes it from a list entry. The keyed arguments "path", "method",
// "key" and "value" say what. Undo takes a set or an added value back and
// removes the file, and the folders made for it, when perform created it and
// it holds nothing any more.
class SettingsOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    SettingsOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new SettingsOperation; }

private:
    bool verifyKeyedArguments();
};

} // namespace Vireo

#endif // VIREO_SETTINGSOPERATION_H

#ifndef VIREO_ENVIRONMENTVARIABLEOPERATION_H
#define VIREO_ENVIRONMENTVARIABLEOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "EnvironmentVariable": sets a variable in the user's or the machine's
// environment (a line in the product's environment.d file, with a copy in
// the registry store), or only for the programs this installer starts. Undo
// restores the earlier state while the variable still holds what was set.
class EnvironmentVariableOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(EnvironmentVariableOperation)

public:
    EnvironmentVariableOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new EnvironmentVariableOperation; }

private:
    bool hasValidArgumentCount();
    bool isPersistent() const;
    QString registryKey() const;
    bool isSystemWide() const;
    QString environmentFilePath();
    bool writeEnvironmentFile(const QString &name, const QString &newValue);
};

} // namespace Vireo

#endif // VIREO_ENVIRONMENTVARIABLEOPERATION_H

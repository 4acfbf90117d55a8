#ifndef VIREO_CONSUMEOUTPUTOPERATION_H
#define VIREO_CONSUMEOUTPUTOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "ConsumeOutput": runs a program and keeps what it printed on its standard
// output as a core value, for later operations and scripts. A program that
// prints nothing is tried three times. Nothing to undo.
class ConsumeOutputOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    ConsumeOutputOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    Operation *clone() const override { return new ConsumeOutputOperation; }
};

} // namespace Vireo

#endif // VIREO_CONSUMEOUTPUTOPERATION_H

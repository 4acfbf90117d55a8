#ifndef VIREO_CREATELINKOPERATION_H
#define VIREO_CREATELINKOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "CreateLink": makes a directory link to an existing folder; undo removes
// the link and never what it points to.
class CreateLinkOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(CreateLinkOperation)

public:
    CreateLinkOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    Operation *clone() const override { return new CreateLinkOperation; }
};

} // namespace Vireo

#endif // VIREO_CREATELINKOPERATION_H

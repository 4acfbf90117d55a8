#ifndef WRENUPDATER_COPYOPERATION_H
#define WRENUPDATER_COPYOPERATION_H

#include "updateoperation.h"

namespace WrenUpdater {

// "Copy": copies a file over a file or into a directory; an existing
// destination is moved aside and put back by undo.
class CopyOperation : public UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    CopyOperation();
    ~CopyOperation() override;

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new CopyOperation; }
    QDomDocument toXml() const override;

    QString sourcePath() const;
    QString destinationPath() const;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_COPYOPERATION_H

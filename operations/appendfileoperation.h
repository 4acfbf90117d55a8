#ifndef WRENUPDATER_APPENDFILEOPERATION_H
#define WRENUPDATER_APPENDFILEOPERATION_H

#include "updateoperation.h"

namespace WrenUpdater {

// "AppendFile": adds a text at the end of a file, creating the file when
// missing; a copy next to the file, kept on disk, lets undo bring it back.
class AppendFileOperation : public UpdateOperation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    AppendFileOperation();

    void backup() override;
    bool performOperation() override;
    bool undoOperation() override;
    bool testOperation() override { return true; }
    UpdateOperation *clone() const override { return new AppendFileOperation; }
};

} // namespace WrenUpdater

#endif // WRENUPDATER_APPENDFILEOPERATION_H

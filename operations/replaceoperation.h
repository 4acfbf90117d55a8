#ifndef VIREO_REPLACEOPERATION_H
#define VIREO_REPLACEOPERATION_H

#include "updateoperation.h"

namespace Vireo {

// "Replace": replaces every occurrence of a text in a file. Nothing to undo.
class ReplaceOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    ReplaceOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    Operation *clone() const override { return new ReplaceOperation; }
};

// "LineReplace": replaces every line that starts with a text, once trimmed,
// by a new line. Nothing to undo.
class LineReplaceOperation : public Operation
{
    Q_DECLARE_TR_FUNCTIONS(UpdateOperation)

public:
    LineReplaceOperation();

    void backup() override {}
    bool performOperation() override;
    bool undoOperation() override { return true; }
    bool testOperation() override { return true; }
    Operation *clone() const override { return new LineReplaceOperation; }
};

} // namespace Vireo

#endif // VIREO_REPLACEOPERATION_H

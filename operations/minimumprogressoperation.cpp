/*
 * Perform and undo alike emit progressChanged with 1.0 and return true; no file is touched and no
 * value recorded.
 */
#include "minimumprogressoperation.h"

namespace Vireo {

MinimumProgressOperation::MinimumProgressOperation()
{
    setName(QStringLiteral("MinimumProgress"));
}

bool MinimumProgressOperation::performOperation()
{
    emit progressChanged(1.0);
    return true;
}

bool MinimumProgressOperation::undoOperation()
{
    emit progressChanged(1.0);
    return true;
}

} // namespace Vireo

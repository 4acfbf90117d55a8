/*
 * Fills the process-wide registry with the creators of the file and folder operations, so that
 * create() with a name such as "Copy" returns a new CopyOperation. The registry keeps no pointer
 * to what it creates.
 */
#include "updateoperationfactory.h"

#include "appendfileoperation.h"
#include "copyoperation.h"
#include "deleteoperation.h"
#include "mkdiroperation.h"
#include "moveoperation.h"
#include "prependfileoperation.h"
#include "rmdiroperation.h"

namespace WrenUpdater {

UpdateOperationFactory &UpdateOperationFactory::instance()
{
    // Built on the first call, once even when several threads make it together, so no caller sees
    // a half-filled registry.
    static UpdateOperationFactory factory;
    return factory;
}

UpdateOperationFactory::UpdateOperationFactory()
{
    registerOperation<CopyOperation>(QStringLiteral("Copy"));
    registerOperation<MoveOperation>(QStringLiteral("Move"));
    registerOperation<DeleteOperation>(QStringLiteral("Delete"));
    registerOperation<MkdirOperation>(QStringLiteral("Mkdir"));
    registerOperation<RmdirOperation>(QStringLiteral("Rmdir"));
    registerOperation<AppendFileOperation>(QStringLiteral("AppendFile"));
    registerOperation<PrependFileOperation>(QStringLiteral("PrependFile"));
}

} // namespace WrenUpdater

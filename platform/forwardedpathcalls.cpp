#include "forwardedpathcalls.h"

#include <private/qabstractfileengine_p.h>

#include <memory>

namespace Platform {

bool withForwardedPathCalls(const QString &path, const std::function<void(ForwardedPathCalls &)> &call)
{
    // The engine Qt would use for any other access to the path: the file
    // engine handlers decide where it is served.
    const std::unique_ptr<QAbstractFileEngine> engine(QAbstractFileEngine::create(path));
    auto *forwarded = dynamic_cast<ForwardedPathCalls *>(engine.get());
    if (!forwarded)
        return false;
    call(*forwarded);
    return true;
}

} // namespace Platform

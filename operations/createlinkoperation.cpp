#include "createlinkoperation.h"

#include "link.h"

#include <QFileInfo>

namespace Vireo {

CreateLinkOperation::CreateLinkOperation()
{
    setName(QStringLiteral("CreateLink"));
}

bool CreateLinkOperation::performOperation()
{
    const QStringList args = arguments();
    if (args.count() != 2) {
        setInvalidArgumentsError(tr("exactly 2"));
        return false;
    }
    const QString &linkPath = args.at(0);
    const QString &targetPath = args.at(1);
    const Link link = Link::create(linkPath, targetPath);
    // Something already at the link path is no link made here: a folder or
    // another link left in place must not count as success.
    if (!link.exists() || link.target() != QFileInfo(targetPath).absoluteFilePath()) {
        setError(UserDefinedError, tr("Could not create link from %1 to %2.").arg(linkPath, targetPath));
        return false;
    }
    return true;
}

bool CreateLinkOperation::undoOperation()
{
    const QStringList args = arguments();
    Link link(args.value(0));
    if (!link.exists())
        return true;
    if (!link.remove()) {
        setError(UserDefinedError, tr("Could not remove link from %1 to %2.").arg(link.path(), args.value(1)));
        return false;
    }
    return !link.exists();
}

} // namespace Vireo

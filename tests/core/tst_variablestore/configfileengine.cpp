/*
 * Hands out a disk-file engine when the requested name exactly matches the resource path.
 */
#include "configfileengine.h"

#include <private/qfsfileengine_p.h>

QAbstractFileEngine *ConfigFileEngineHandler::create(const QString &fileName) const
{
    if (m_filePath.isEmpty() || fileName != m_resourcePath)
        return nullptr;
    return new QFSFileEngine(m_filePath);
}

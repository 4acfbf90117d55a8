/*
 * Stores a package record with its source's priority and address, unchanged after construction;
 * data() returns the given default when the record has no such key.
 */
#include "update.h"

namespace WrenUpdater {

Update::Update(int priority, const QUrl &sourceInfoUrl, const UpdateInfo &updateInfo)
    : m_priority(priority)
    , m_sourceInfoUrl(sourceInfoUrl)
    , m_updateInfo(updateInfo)
{
}

int Update::priority() const
{
    return m_priority;
}

QUrl Update::sourceInfoUrl() const
{
    return m_sourceInfoUrl;
}

QVariant Update::data(const QString &key, const QVariant &defaultValue) const
{
    return m_updateInfo.data.value(key, defaultValue);
}

} // namespace WrenUpdater

/*
 * Every read answers with an invalid QVariant, whatever was set before; a write at most prints a
 * debug line.
 */
#include "dummyconfigurationinterface.h"

#include <QDebug>

namespace Vireo {

QVariant DummyConfigurationInterface::value(const QString &key) const
{
    Q_UNUSED(key)
    return QVariant();
}

void DummyConfigurationInterface::setValue(const QString &key, const QVariant &value)
{
    if (value.isNull())
        qDebug() << "DummyConfigurationInterface called with key:" << key << "and value:" << value;
}

} // namespace Vireo

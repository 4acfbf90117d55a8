/*
 * Builds a component for tests, setting its name first, so a "Name" entry in the values replaces
 * it, and its check state last.
 */
#include "componenttree.h"

#include "component.h"

Vireo::Component *newComponent(Vireo::PackageManagerCore *core, const QString &name,
                               const QHash<QString, QString> &values, bool checked)
{
    auto *component = new Vireo::Component(core);
    component->setValue(QStringLiteral("Name"), name);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        component->setValue(it.key(), it.value());
    if (checked)
        component->setCheckState(Qt::Checked);
    return component;
}

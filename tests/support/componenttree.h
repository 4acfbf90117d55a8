#ifndef ORLO_TESTS_COMPONENTTREE_H
#define ORLO_TESTS_COMPONENTTREE_H

#include <QHash>
#include <QString>

namespace Vireo {
class Component;
class PackageManagerCore;
}

// A component with a name and further values, checked when asked; the
// caller (or the parent it is appended to) owns it.
Vireo::Component *newComponent(Vireo::PackageManagerCore *core, const QString &name,
                               const QHash<QString, QString> &values = QHash<QString, QString>(),
                               bool checked = false);

#endif // ORLO_TESTS_COMPONENTTREE_H

/*
 * Keeps a component's item data in one hash from role to value, with the item flags and the check
 * state as entries like the rest. The setters for single flags go through one read-and-write step
 * on the flags entry, so each leaves the other flags as they were. The child queries read the
 * lists of the ComponentPrivate given to setPrivate, which must therefore be called before them.
 */
#include "componentmodelhelper.h"

#include "component.h"
#include "component_p.h"
#include "packagemanagercore.h"

namespace Vireo {

namespace {
const int defaultFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;

// Display and edit data share one entry, so a value set under Qt::EditRole is read back under
// Qt::DisplayRole and the other way round.
int storedRole(int role)
{
    return role == Qt::EditRole ? Qt::DisplayRole : role;
}
} // namespace

ComponentModelHelper::ComponentModelHelper()
{
    m_roles.insert(Qt::CheckStateRole, Qt::Unchecked);
    m_roles.insert(FlagsRole, defaultFlags);
}

ComponentModelHelper::~ComponentModelHelper() = default;

void ComponentModelHelper::setPrivate(ComponentPrivate *d)
{
    m_d = d;
}

QVariant ComponentModelHelper::data(int role) const
{
    return m_roles.value(storedRole(role));
}

void ComponentModelHelper::setData(const QVariant &value, int role)
{
    m_roles.insert(storedRole(role), value);
}

Qt::ItemFlags ComponentModelHelper::flags() const
{
    return Qt::ItemFlags(m_roles.value(FlagsRole, defaultFlags).toInt());
}

Qt::CheckState ComponentModelHelper::checkState() const
{
    return Qt::CheckState(m_roles.value(Qt::CheckStateRole, Qt::Unchecked).toInt());
}

void ComponentModelHelper::setCheckState(Qt::CheckState state)
{
    m_roles.insert(Qt::CheckStateRole, state);
}

bool ComponentModelHelper::isEnabled() const
{
    return flags().testFlag(Qt::ItemIsEnabled);
}

void ComponentModelHelper::setEnabled(bool enabled)
{
    changeFlag(Qt::ItemIsEnabled, enabled);
}

bool ComponentModelHelper::isCheckable() const
{
    return flags().testFlag(Qt::ItemIsUserCheckable);
}

void ComponentModelHelper::setCheckable(bool checkable)
{
    if (checkable && !isCheckable() && !m_roles.contains(Qt::CheckStateRole))
        m_roles.insert(Qt::CheckStateRole, Qt::Unchecked);
    changeFlag(Qt::ItemIsUserCheckable, checkable);
}

bool ComponentModelHelper::isTristate() const
{
    return flags().testFlag(Qt::ItemIsAutoTristate);
}

void ComponentModelHelper::setTristate(bool tristate)
{
    changeFlag(Qt::ItemIsAutoTristate, tristate);
}

void ComponentModelHelper::setSelectable(bool selectable)
{
    changeFlag(Qt::ItemIsSelectable, selectable);
}

void ComponentModelHelper::changeFlag(Qt::ItemFlag flag, bool on)
{
    Qt::ItemFlags current = flags();
    current.setFlag(flag, on);
    m_roles.insert(FlagsRole, int(current));
}

// The list is picked anew at each call, so counts and positions taken earlier no longer hold once
// the visibility of virtual components changes.
const QList<Component *> &ComponentModelHelper::visibleChildren() const
{
    return PackageManagerCore::virtualComponentsVisible() ? m_d->allChildren : m_d->children;
}

int ComponentModelHelper::childCount() const
{
    return visibleChildren().size();
}

// An index outside the list, a negative one included, gives nullptr.
Component *ComponentModelHelper::childAt(int index) const
{
    return visibleChildren().value(index, nullptr);
}

// With the children A and B, where A has the child A1, the result is A, A1, B.
QList<Component *> ComponentModelHelper::visibleDescendants() const
{
    QList<Component *> result;
    for (Component *child : visibleChildren()) {
        result.append(child);
        result.append(child->visibleDescendants());
    }
    return result;
}

} // namespace Vireo

/*
 * Presents a tree of components as a Qt item model and keeps their check states, subtree sizes and
 * an overall state in step. setRootComponents() resets the model, and the modelReset signal runs
 * slotModelReset(), which records the initial states. Later changes through setData() or
 * setCheckedState() follow one path: applyCheckState() sets the states, updateSizes() renews the
 * sums, reportChanges() signals the indexes and updateModelState() signals the whole. That order
 * matters, as each step reads what the one before it stored.
 */
#include "componentmodel.h"

#include "component.h"
#include "fileutils.h"
#include "packagemanagercore.h"

#include <algorithm>

namespace Vireo {

namespace {

// A partly checked child clears both flags, so it makes the parent partly checked too. Without
// children both flags stay true and the result is Checked, because that case is tested first.
Qt::CheckState childCheckState(const Component *component)
{
    bool allChecked = true;
    bool allUnchecked = true;
    for (int i = 0; i < component->childCount(); ++i) {
        const Qt::CheckState state = component->childAt(i)->checkState();
        allChecked = allChecked && state == Qt::Checked;
        allUnchecked = allUnchecked && state == Qt::Unchecked;
    }
    if (allChecked)
        return Qt::Checked;
    return allUnchecked ? Qt::Unchecked : Qt::PartiallyChecked;
}

// Counts the steps up to a component without a parent: a root is 0, its child 1.
int depth(const Component *component)
{
    int result = 0;
    for (const Component *parent = component->parentComponent(); parent; parent = parent->parentComponent())
        ++result;
    return result;
}

// A missing value or text that is not a number counts as 0, which is what toULongLong() returns on
// failure.
quint64 storedSize(const Component *component, const QString &key)
{
    return component->value(key).toULongLong();
}

} // namespace

ComponentModel::ComponentModel(int columns, PackageManagerCore *core)
    : QAbstractItemModel(core)
    , m_core(core)
    , m_headerData(columns)
{
    qRegisterMetaType<ModelState>("Vireo::ComponentModel::ModelState");
    qRegisterMetaType<ModelStateFlag>("Vireo::ComponentModel::ModelStateFlag");
    // endResetModel() emits modelReset, so the states are built as part of each reset. Connected
    // in the constructor, this slot runs ahead of those that views connect later, as Qt calls
    // slots in connection order.
    connect(this, &QAbstractItemModel::modelReset, this, &ComponentModel::slotModelReset);
}

// One set for each check state. A component sits in at most one of the three, which is why
// stateIn() can stop at the first hit.
ComponentModel::CheckStates ComponentModel::emptyCheckStates()
{
    CheckStates states;
    states.insert(Qt::Checked, QSet<Component *>());
    states.insert(Qt::Unchecked, QSet<Component *>());
    states.insert(Qt::PartiallyChecked, QSet<Component *>());
    return states;
}

// Only column 0 has children: the other columns show values of the same row.
int ComponentModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() > 0)
        return 0;
    if (Component *component = componentFromIndex(parent))
        return component->childCount();
    return m_rootComponents.size();
}

int ComponentModel::columnCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent)
    return m_headerData.size();
}

QModelIndex ComponentModel::index(int row, int column, const QModelIndex &parent) const
{
    // rowCount() is 0 for a parent beyond column 0, so such a parent never gets a child index.
    // Rows at the top level are checked against m_rootComponents further down.
    if (parent.isValid() && (row >= rowCount(parent) || column >= columnCount()))
        return QModelIndex();
    if (row < 0 || column < 0 || column >= columnCount())
        return QModelIndex();
    if (Component *component = componentFromIndex(parent)) {
        if (Component *child = component->childAt(row))
            return createIndex(row, column, child);
        return QModelIndex();
    }
    if (row < m_rootComponents.size())
        return createIndex(row, column, m_rootComponents.at(row));
    return QModelIndex();
}

// Goes through the cache by name, so component names have to be unique within the model. The index
// found lies in column 0, the only one with children; a root has no parent and gives an invalid
// index.
QModelIndex ComponentModel::parent(const QModelIndex &child) const
{
    if (Component *component = componentFromIndex(child)) {
        if (Component *parent = component->parentComponent())
            return indexFromComponentName(parent->name());
    }
    return QModelIndex();
}

QVariant ComponentModel::data(const QModelIndex &index, int role) const
{
    Component *component = componentFromIndex(index);
    if (!component)
        return QVariant();
    if (index.column() > 0) {
        // Without this the fall-through below would give every column a check box of its own.
        if (role == Qt::CheckStateRole)
            return QVariant();
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
            return component->data(Qt::UserRole + index.column());
    }
    return component->data(role);
}

bool ComponentModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Component *component = componentFromIndex(index);
    if (!component)
        return false;
    if (role != Qt::CheckStateRole) {
        component->setData(value, role);
        emit dataChanged(index, index);
        return true;
    }

    // A check goes down to the visible descendants here; the ancestors are added by
    // applyCheckState().
    QList<Component *> descendants = component->visibleDescendants();
    QSet<Component *> components(descendants.cbegin(), descendants.cend());
    components.insert(component);
    const QList<Component *> changed = applyCheckState(components, Qt::CheckState(value.toInt()));
    // Sizes come before the signals, so that a listener reading the component on dataChanged finds
    // the new sum.
    updateSizes(changed);
    reportChanges(changed);
    updateModelState();
    return true;
}

QVariant ComponentModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section >= 0 && section < columnCount() && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_headerData.at(section);
    return QVariant();
}

bool ComponentModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    // EditRole is the default role of setHeaderData() in Qt; both roles write the one value that
    // headerData() returns for DisplayRole.
    if (section >= 0 && section < columnCount() && orientation == Qt::Horizontal
        && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        m_headerData[section] = value;
        emit headerDataChanged(orientation, section, section);
        return true;
    }
    return false;
}

Qt::ItemFlags ComponentModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (Component *component = componentFromIndex(index))
        return component->flags();
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

Component *ComponentModel::componentFromIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    return static_cast<Component *>(index.internalPointer());
}

QModelIndex ComponentModel::indexFromComponentName(const QString &name) const
{
    // Filled on the first request after a reset. The indexes hold row numbers, so they stay right
    // only while the tree keeps its shape; setRootComponents() empties the cache.
    if (m_indexCache.isEmpty()) {
        for (int row = 0; row < m_rootComponents.size(); ++row)
            cacheIndexes(m_rootComponents.at(row), index(row, 0));
    }
    return m_indexCache.value(name);
}

void ComponentModel::cacheIndexes(Component *component, const QModelIndex &index) const
{
    m_indexCache.insert(component->name(), index);
    // The index just cached serves as the parent of the next level. The parameter hides the method
    // index(), hence this->.
    for (int i = 0; i < component->childCount(); ++i)
        cacheIndexes(component->childAt(i), this->index(i, 0, index));
}

QSet<Component *> ComponentModel::checkedComponents() const
{
    return m_currentCheckState.value(Qt::Checked);
}

QSet<Component *> ComponentModel::partiallyCheckedComponents() const
{
    return m_currentCheckState.value(Qt::PartiallyChecked);
}

QSet<Component *> ComponentModel::uncheckedComponents() const
{
    return m_currentCheckState.value(Qt::Unchecked);
}

QSet<Component *> ComponentModel::uncheckableComponents() const
{
    return m_uncheckable;
}

void ComponentModel::setRootComponents(QList<Component *> rootComponents)
{
    // All old state goes between the begin and end calls, while views hold back. endResetModel()
    // then runs slotModelReset(), so the sets are filled again before this method returns.
    beginResetModel();
    m_uncheckable.clear();
    m_indexCache.clear();
    m_rootComponents.clear();
    m_modelState = DefaultChecked;
    m_initialCheckState = emptyCheckStates();
    m_currentCheckState = m_initialCheckState;
    m_differingFromInitial = 0;

    // An updater keeps virtual components at the top level in any case; null entries are dropped
    // in both modes.
    const bool keepVirtual = m_core->isUpdater() || PackageManagerCore::virtualComponentsVisible();
    for (Component *component : qAsConst(rootComponents)) {
        if (component && (keepVirtual || !component->isVirtual()))
            m_rootComponents.append(component);
    }
    endResetModel();
}

void ComponentModel::setCheckedState(ModelStateFlag state)
{
    QList<Component *> changed;
    switch (state) {
    case AllChecked:
        // Only the unchecked ones are passed on. Partly checked parents follow as their ancestors
        // and are worked out from the children.
        changed = applyCheckState(m_currentCheckState.value(Qt::Unchecked), Qt::Checked);
        break;
    case AllUnchecked:
        changed = applyCheckState(m_currentCheckState.value(Qt::Checked), Qt::Unchecked);
        break;
    case DefaultChecked:
        // Two passes: everything checked is cleared, then the initial choice is set again. A
        // component checked before and after can change twice and stand twice in the list; the
        // sets in updateSizes() and reportChanges() drop the repeat.
        changed = applyCheckState(m_currentCheckState.value(Qt::Checked), Qt::Unchecked);
        changed += applyCheckState(m_initialCheckState.value(Qt::Checked), Qt::Checked);
        break;
    default:
        break;
    }
    if (changed.isEmpty())
        return;
    updateSizes(changed);
    reportChanges(changed);
    updateModelState();
}

void ComponentModel::slotModelReset()
{
    QList<Component *> components = m_rootComponents;
    // For an updater only the roots take part, with no descent into their descendants.
    if (!m_core->isUpdater()) {
        for (Component *root : qAsConst(m_rootComponents))
            components.append(root->visibleDescendants());
    }

    // Settles every tristate ancestor of a checked component from its
    // children. A checked one that is not tristate would keep its state:
    // only its ancestors need working out.
    QSet<Component *> checked;
    for (Component *component : qAsConst(components)) {
        if (component->checkState() != Qt::Checked)
            continue;
        if (component->isTristate())
            checked.insert(component);
        else if (Component *parent = component->parentComponent())
            checked.insert(parent);
    }
    applyCheckState(checked, Qt::Checked);
    // The sizes stored before may be from other states: all of them again.
    for (Component *root : qAsConst(m_rootComponents))
        root->updateUncompressedSize();

    // Taken after the states have settled, because these sets are the baseline that DefaultChecked
    // returns to and that later changes are counted against.
    for (Component *component : qAsConst(components)) {
        if (!component->isCheckable())
            m_uncheckable.insert(component);
        // Components that cannot be checked are filed as well, so one that is unchecked keeps
        // AllChecked from being reported.
        m_initialCheckState[component->checkState()].insert(component);
    }
    // applyCheckState() above ran with empty initial sets, where each change counts as a
    // difference. Copying the sets and zeroing the counter replaces those interim results.
    m_currentCheckState = m_initialCheckState;
    m_differingFromInitial = 0;
    updateModelState();
}

// With the ancestors of each, deepest first: a tristate parent is worked out
// from children that already have their new states.
QList<Component *> ComponentModel::applyCheckState(const QSet<Component *> &components, Qt::CheckState state)
{
    QSet<Component *> nodes;
    nodes.reserve(components.size());
    // Index is the depth. A component at depth 2 lands in byDepth[2], its parent in [1] and the
    // root in [0]; a sibling taken next adds only itself.
    QVector<QVector<Component *>> byDepth;
    for (Component *component : components) {
        // Every node taken has its ancestors taken too: stop at the first one.
        int level = depth(component);
        for (Component *node = component; node && !nodes.contains(node); node = node->parentComponent(), --level) {
            nodes.insert(node);
            if (byDepth.size() <= level)
                byDepth.resize(level + 1);
            byDepth[level].append(node);
        }
    }

    QList<Component *> changed;
    // Example: a tristate root has unchecked children A and B, and A gets checked. Level 1 sets A,
    // then level 0 sees one checked and one unchecked child and makes the root partly checked.
    for (int level = byDepth.size() - 1; level >= 0; --level) {
        for (Component *node : qAsConst(byDepth.at(level))) {
            // Keeps its state, but still counts when its parent is worked out from the children.
            if (!node->isCheckable())
                continue;
            // The state asked for applies only to nodes that are not tristate, and that includes
            // ancestors.
            const Qt::CheckState newState = node->isTristate() ? childCheckState(node) : state;
            if (node->checkState() == newState)
                continue;
            node->setCheckState(newState);
            changed.append(node);
            setCurrentCheckState(node, newState);
        }
    }
    return changed;
}

// Returns -1 for a component in none of the sets; no Qt::CheckState has that value, so it differs
// from each real state.
int ComponentModel::stateIn(const CheckStates &states, Component *component)
{
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (it.value().contains(component))
            return it.key();
    }
    return -1;
}

void ComponentModel::setCurrentCheckState(Component *component, Qt::CheckState state)
{
    // m_differingFromInitial counts the components whose state is not their initial one. The old
    // share is taken off before the move and the new one added after. Initially checked, then
    // unchecked: 0 to 1; checked again: 1 to 0.
    const int initial = stateIn(m_initialCheckState, component);
    if (stateIn(m_currentCheckState, component) != initial)
        --m_differingFromInitial;
    m_currentCheckState[Qt::Checked].remove(component);
    m_currentCheckState[Qt::Unchecked].remove(component);
    m_currentCheckState[Qt::PartiallyChecked].remove(component);
    m_currentCheckState[state].insert(component);
    if (state != initial)
        ++m_differingFromInitial;
}

// The size column shows the checked part of each subtree. Only the changed
// components and their ancestors can show another sum; each is summed
// again from its own size and its children's stored sums, deepest first, so
// a click costs what it changed, not the whole tree.
void ComponentModel::updateSizes(const QList<Component *> &changed)
{
    QSet<Component *> affected;
    for (Component *component : changed) {
        for (Component *node = component; node && !affected.contains(node); node = node->parentComponent())
            affected.insert(node);
    }
    // Negated depths make an ascending sort put depth 2 (-2) before the root (0). Order within one
    // level does not matter, as no sum there depends on another.
    QVector<QPair<int, Component *>> deepestFirst;
    deepestFirst.reserve(affected.size());
    for (Component *node : qAsConst(affected))
        deepestFirst.append(qMakePair(-depth(node), node));
    std::sort(deepestFirst.begin(), deepestFirst.end());

    const QString sumKey = QStringLiteral("UncompressedSizeSum");
    for (const QPair<int, Component *> &entry : qAsConst(deepestFirst)) {
        Component *node = entry.second;
        // A partly checked node counts its own size too: with 100 of its own and children's sums
        // of 50 and 0 it comes to 150.
        quint64 sum = node->checkState() != Qt::Unchecked ? storedSize(node, QStringLiteral("UncompressedSize")) : 0;
        const QList<Component *> children = node->childComponents(Component::DirectChildren);
        // Children that were not affected contribute the sum stored earlier, which
        // slotModelReset() had computed for the whole tree.
        for (const Component *child : children)
            sum += storedSize(child, sumKey);
        const QString text = QString::number(sum);
        // An equal sum is skipped only if the readable size is there already; otherwise a node
        // whose sum never changed would be left without one.
        if (node->value(sumKey) == text && node->data(ComponentModelHelper::SizeRole).isValid())
            continue;
        node->setValue(sumKey, text);
        node->setData(humanReadableSize(qint64(sum), 2), ComponentModelHelper::SizeRole);
    }
}

void ComponentModel::reportChanges(const QList<Component *> &changed)
{
    // A set, so that a component listed twice is signalled once. A name outside the model gives an
    // invalid index, skipped below.
    QSet<QModelIndex> indexes;
    for (const Component *component : changed)
        indexes.insert(indexFromComponentName(component->name()));
    for (const QModelIndex &index : qAsConst(indexes)) {
        if (!index.isValid())
            continue;
        emit dataChanged(index, index);
        emit checkStateChanged(index);
    }
}

void ComponentModel::updateModelState()
{
    ModelState state = DefaultChecked;
    // A counter of 0 means that each component is back in its initial state, so no sets need
    // comparing.
    if (m_differingFromInitial > 0)
        state = PartiallyChecked;
    const auto emptySet = [this](Qt::CheckState checkState) {
        return m_currentCheckState.value(checkState).isEmpty();
    };
    // Flags can combine: if nothing was checked initially and nothing is now, the result is
    // DefaultChecked with AllUnchecked. If some were checked initially, PartiallyChecked is taken
    // out and AllUnchecked stands alone.
    if (emptySet(Qt::Checked) && emptySet(Qt::PartiallyChecked)) {
        state |= AllUnchecked;
        state &= ~ModelState(PartiallyChecked);
    }
    // With no components at all both tests hold, and AllChecked and AllUnchecked are set together.
    if (emptySet(Qt::Unchecked) && emptySet(Qt::PartiallyChecked)) {
        state |= AllChecked;
        state &= ~ModelState(PartiallyChecked);
    }
    m_modelState = state;
    // Sent on each call, even when the state is the same as before.
    emit checkStateChanged(state);
}

} // namespace Vireo

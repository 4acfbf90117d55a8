#ifndef VIREO_COMPONENTMODEL_H
#define VIREO_COMPONENTMODEL_H

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QSet>
#include <QVector>

namespace Vireo {

class Component;
class PackageManagerCore;

// The item model over the component tree. It owns the check-state rules: a
// change spreads to the visible descendants and every ancestor is worked out
// again from its children. It remembers the states found at the last reset
// and reports whether the current ones are all checked, all unchecked, the
// initial ones, or something else. It does not own the components.
class ComponentModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentModel)

public:
    enum ModelStateFlag {
        AllChecked = 0x01,
        AllUnchecked = 0x02,
        DefaultChecked = 0x04,
        PartiallyChecked = 0x08
    };
    Q_DECLARE_FLAGS(ModelState, ModelStateFlag)
    Q_FLAG(ModelState)

    ComponentModel(int columns, PackageManagerCore *core);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    Component *componentFromIndex(const QModelIndex &index) const;
    QModelIndex indexFromComponentName(const QString &name) const;

    QSet<Component *> checkedComponents() const;
    QSet<Component *> partiallyCheckedComponents() const;
    QSet<Component *> uncheckedComponents() const;
    QSet<Component *> uncheckableComponents() const;

    ModelState checkedState() const { return m_modelState; }

signals:
    void checkStateChanged(const QModelIndex &index);
    void checkStateChanged(Vireo::ComponentModel::ModelState state);

public slots:
    void setRootComponents(QList<Vireo::Component *> rootComponents);
    void setCheckedState(Vireo::ComponentModel::ModelStateFlag state);

private slots:
    void slotModelReset();

private:
    using CheckStates = QHash<Qt::CheckState, QSet<Component *>>;

    // The components whose state changed.
    QList<Component *> applyCheckState(const QSet<Component *> &components, Qt::CheckState state);
    void setCurrentCheckState(Component *component, Qt::CheckState state);
    static int stateIn(const CheckStates &states, Component *component);
    void updateSizes(const QList<Component *> &changed);
    void reportChanges(const QList<Component *> &changed);
    void updateModelState();
    void cacheIndexes(Component *component, const QModelIndex &index) const;
    static CheckStates emptyCheckStates();

    PackageManagerCore *const m_core;
    ModelState m_modelState = DefaultChecked;
    QSet<Component *> m_uncheckable;
    QVector<QVariant> m_headerData;
    QList<Component *> m_rootComponents;
    CheckStates m_initialCheckState;
    CheckStates m_currentCheckState;
    // How many components the current check state holds elsewhere than the
    // initial one: the sets are the initial ones when none does.
    int m_differingFromInitial = 0;
    mutable QHash<QString, QPersistentModelIndex> m_indexCache;
};

} // namespace Vireo

Q_DECLARE_OPERATORS_FOR_FLAGS(Vireo::ComponentModel::ModelState)

#endif // VIREO_COMPONENTMODEL_H

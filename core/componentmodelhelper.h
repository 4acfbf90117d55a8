#ifndef VIREO_COMPONENTMODELHELPER_H
#define VIREO_COMPONENTMODELHELPER_H

#include <QHash>
#include <QList>
#include <QVariant>

namespace Vireo {

class Component;
class ComponentPrivate;

// What the component model shows of a component: its item data by role, its
// item flags and check state, and its visible children.
class ComponentModelHelper
{
public:
    enum Roles {
        FlagsRole = 31,
        LocalDisplayVersionRole = Qt::UserRole + 1,
        RemoteDisplayVersionRole = Qt::UserRole + 2,
        ReleaseDateRole = Qt::UserRole + 3,
        SizeRole = Qt::UserRole + 4
    };

    ComponentModelHelper();
    virtual ~ComponentModelHelper();

    QVariant data(int role = Qt::UserRole + 1) const;
    void setData(const QVariant &value, int role = Qt::UserRole + 1);

    Qt::ItemFlags flags() const;

    Qt::CheckState checkState() const;
    void setCheckState(Qt::CheckState state);

    bool isEnabled() const;
    void setEnabled(bool enabled);
    bool isCheckable() const;
    void setCheckable(bool checkable);
    bool isTristate() const;
    void setTristate(bool tristate);
    void setSelectable(bool selectable);

    // Over the children the model shows: virtual children count only while
    // virtual components are visible.
    int childCount() const;
    Component *childAt(int index) const;
    // Each visible child followed by its own visible descendants.
    QList<Component *> visibleDescendants() const;

protected:
    void setPrivate(ComponentPrivate *d);

private:
    Q_DISABLE_COPY(ComponentModelHelper)
    void changeFlag(Qt::ItemFlag flag, bool on);
    const QList<Component *> &visibleChildren() const;

    QHash<int, QVariant> m_roles;
    ComponentPrivate *m_d = nullptr;
};

} // namespace Vireo

#endif // VIREO_COMPONENTMODELHELPER_H

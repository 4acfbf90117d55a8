#ifndef ORLO_GUI_COMPONENTSELECTIONPAGE_H
#define ORLO_GUI_COMPONENTSELECTIONPAGE_H

#include "packagemanagerpage.h"

#include <QScopedPointer>

namespace Vireo {

// The component tree as a checkable view, with what the selected component
// is and takes, and buttons to check all, none or the initial choice.
class ComponentSelectionPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(ComponentSelectionPage)

public:
    explicit ComponentSelectionPage(PackageManagerCore *core);
    ~ComponentSelectionPage() override;

    bool isComplete() const override;

    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAll();
    Q_INVOKABLE void selectDefault();
    Q_INVOKABLE void selectComponent(const QString &id);
    Q_INVOKABLE void deselectComponent(const QString &id);

public slots:
    void setModified(bool modified);

protected:
    void showEvent(QShowEvent *event) override;
    void entering() override;

private:
    class Private;
    QScopedPointer<Private> d;
};

} // namespace Vireo

#endif // ORLO_GUI_COMPONENTSELECTIONPAGE_H

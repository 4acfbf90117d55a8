/*
 * Holds the working state behind ComponentSelectionPage, meaning its models, view, labels and
 * buttons, in a QObject of its own so that its slots can be connected to signals.
 */
#ifndef ORLO_GUI_COMPONENTSELECTIONPAGE_P_H
#define ORLO_GUI_COMPONENTSELECTIONPAGE_P_H

#include "componentmodel.h"
#include "componentselectionpage.h"

#include <QModelIndex>
#include <QObject>

class QLabel;
class QPushButton;
class QTreeView;

namespace Vireo {

// The page owns this object through a QScopedPointer, which needs the complete class wherever the
// page's destructor is defined.
class ComponentSelectionPage::Private : public QObject
{
    Q_OBJECT

public:
    Private(ComponentSelectionPage *page, PackageManagerCore *core);

    void setupTreeView();

public slots:
    void currentSelectedChanged(const QModelIndex &current);
    void selectAll();
    void deselectAll();
    void selectDefault();
    void onModelStateChanged(Vireo::ComponentModel::ModelState state);

public:
    ComponentSelectionPage *q;
    PackageManagerCore *m_core;
    QTreeView *m_treeView;
    ComponentModel *m_allModel;
    ComponentModel *m_updaterModel;
    ComponentModel *m_currentModel;
    QLabel *m_sizeLabel;
    QLabel *m_descriptionLabel;
    QPushButton *m_checkAll;
    QPushButton *m_uncheckAll;
    QPushButton *m_checkDefault;
};

} // namespace Vireo

#endif // ORLO_GUI_COMPONENTSELECTIONPAGE_P_H

/*
 * Shows the components in a tree with a description, a size and three selection buttons, and lets
 * the user move on once the selection is usable. The check states live in the component models;
 * buttons and public methods change the model, and its checkStateChanged signal brings the new
 * state back to the widgets through onModelStateChanged. There is one model for updates and one
 * for the other modes, and m_currentModel points to the one in use. entering() must call
 * setupTreeView before it asks isComplete, because that is where the model is chosen.
 */
#include "componentselectionpage.h"
#include "componentselectionpage_p.h"

#include "component.h"
#include "fileutils.h"
#include "packagemanagercore.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace Vireo {

// Both models are connected once, here, so setupTreeView can switch between them without touching
// these connections. The handler uses the three buttons, so no check state may change before they
// are created below.
ComponentSelectionPage::Private::Private(ComponentSelectionPage *page, PackageManagerCore *core)
    : q(page)
    , m_core(core)
    , m_treeView(new QTreeView(page))
    , m_allModel(core->defaultComponentModel())
    , m_updaterModel(core->updaterComponentModel())
    , m_currentModel(m_allModel)
{
    m_treeView->setObjectName(QStringLiteral("ComponentsTreeView"));
    using StateSignal = void (ComponentModel::*)(ComponentModel::ModelState);
    // The cast selects the signature that carries a ModelState, the argument onModelStateChanged
    // takes.
    connect(m_allModel, static_cast<StateSignal>(&ComponentModel::checkStateChanged), this,
            &Private::onModelStateChanged);
    connect(m_updaterModel, static_cast<StateSignal>(&ComponentModel::checkStateChanged), this,
            &Private::onModelStateChanged);

    auto *upper = new QHBoxLayout;
    // The stretch factors 3 and 2 give the tree about three fifths of the width and the labels two
    // fifths, as far as their size hints allow.
    upper->addWidget(m_treeView, 3);

    m_descriptionLabel = new QLabel(page);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setObjectName(QStringLiteral("ComponentDescriptionLabel"));
    m_sizeLabel = new QLabel(page);
    m_sizeLabel->setWordWrap(true);
    m_sizeLabel->setObjectName(QStringLiteral("ComponentSizeLabel"));
    auto *side = new QVBoxLayout;
    side->addWidget(m_descriptionLabel);
    side->addWidget(m_sizeLabel);
    // Takes up the spare height so that both labels stay at the top.
    side->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding));
    upper->addLayout(side, 2);

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(upper, 1);

    m_checkDefault = new QPushButton(page);
    connect(m_checkDefault, &QAbstractButton::clicked, this, &Private::selectDefault);
    // Text and object name are settled once, at construction, while setupTreeView decides at each
    // entry whether the button is visible.
    if (m_core->isInstaller()) {
        m_checkDefault->setObjectName(QStringLiteral("SelectDefaultComponentsButton"));
        //: select default components
        m_checkDefault->setShortcut(QKeySequence(ComponentSelectionPage::tr("Alt+A")));
        // Setting the text also sets the shortcut from its ampersand, here Alt+A again. A
        // translated text therefore needs an ampersand of its own; the same goes for the other
        // buttons.
        m_checkDefault->setText(ComponentSelectionPage::tr("Def&ault"));
    } else {
        // There is nothing to reset until the selection differs from the default;
        // onModelStateChanged enables the button then.
        m_checkDefault->setEnabled(false);
        m_checkDefault->setObjectName(QStringLiteral("ResetComponentsButton"));
        //: reset to already installed components
        m_checkDefault->setShortcut(QKeySequence(ComponentSelectionPage::tr("Alt+R")));
        m_checkDefault->setText(ComponentSelectionPage::tr("&Reset"));
    }

    m_checkAll = new QPushButton(page);
    m_checkAll->setObjectName(QStringLiteral("SelectAllComponentsButton"));
    connect(m_checkAll, &QAbstractButton::clicked, this, &Private::selectAll);
    //: select all components
    m_checkAll->setShortcut(QKeySequence(ComponentSelectionPage::tr("Alt+S")));
    m_checkAll->setText(ComponentSelectionPage::tr("&Select All"));

    m_uncheckAll = new QPushButton(page);
    m_uncheckAll->setObjectName(QStringLiteral("DeselectAllComponentsButton"));
    connect(m_uncheckAll, &QAbstractButton::clicked, this, &Private::deselectAll);
    //: deselect all components
    m_uncheckAll->setShortcut(QKeySequence(ComponentSelectionPage::tr("Alt+D")));
    m_uncheckAll->setText(ComponentSelectionPage::tr("&Deselect All"));

    auto *lower = new QHBoxLayout;
    lower->addWidget(m_checkDefault);
    lower->addWidget(m_checkAll);
    lower->addWidget(m_uncheckAll);
    lower->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding));
    layout->addLayout(lower);
}

// Runs at each entry of the page, so it must undo or overwrite what the previous entry set.
void ComponentSelectionPage::Private::setupTreeView()
{
    m_checkDefault->setVisible(m_core->isInstaller() || m_core->isPackageManager());
    // Before the first setModel there is no selection model. Later, setting the same model again
    // keeps the old one, and without this disconnect currentSelectedChanged would be connected
    // twice and run twice for each change.
    if (QItemSelectionModel *selection = m_treeView->selectionModel())
        disconnect(selection, &QItemSelectionModel::currentChanged, this, &Private::currentSelectedChanged);

    m_currentModel = m_core->isUpdater() ? m_updaterModel : m_allModel;
    m_treeView->setModel(m_currentModel);
    m_treeView->setExpanded(m_currentModel->index(0, 0), true);

    const bool installer = m_core->isInstaller();
    m_treeView->header()->setVisible(!installer);
    // Starts at 1 because column 0 holds the component tree itself. Passing the flag, instead of
    // only hiding, also shows the columns again outside an installer.
    for (int column = 1; column < m_currentModel->columnCount(); ++column)
        m_treeView->setColumnHidden(column, installer);
    if (!installer) {
        m_treeView->header()->setStretchLastSection(true);
        for (int column = 0; column < m_currentModel->columnCount(); ++column)
            m_treeView->resizeColumnToContents(column);
    }

    // Space for expand arrows is kept only if some top-level row has children; a flat list goes
    // without. The loop ends at the first such row.
    bool hasChildren = false;
    for (int row = 0; row < m_currentModel->rowCount() && !hasChildren; ++row)
        hasChildren = m_currentModel->hasChildren(m_currentModel->index(row, 0));
    m_treeView->setRootIsDecorated(hasChildren);

    // Must follow setModel, which may have created a new selection model, and precede
    // setCurrentIndex, whose change of row fills the labels.
    connect(m_treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &Private::currentSelectedChanged);
    m_treeView->setCurrentIndex(m_currentModel->index(0, 0));
}

// Called for a new current row and also after each change of check state, because the size text
// depends on both.
void ComponentSelectionPage::Private::currentSelectedChanged(const QModelIndex &current)
{
    if (!current.isValid())
        return;
    // Cleared first so that the early return below can't leave the previous component's size on
    // display.
    m_sizeLabel->setText(QString());
    // The current index may lie in any column, so the description is read from column 0 of the
    // same row.
    m_descriptionLabel->setText(
        m_currentModel->data(m_currentModel->index(current.row(), 0, current.parent()), Qt::ToolTipRole).toString());

    Component *component = m_currentModel->componentFromIndex(current);
    if (m_core->isUninstaller() || !component)
        return;
    bool isNumber = false;
    const qint64 size = component->value(QStringLiteral("UncompressedSizeSum")).toLongLong(&isNumber);
    // A partially checked component counts as well. A missing or non-numeric value fails the
    // conversion, and it shows no size, just like a value of 0.
    if (component->checkState() != Qt::Unchecked && isNumber && size > 0) {
        m_sizeLabel->setText(ComponentSelectionPage::tr(
            "This component will occupy approximately %1 on your hard disk drive.").arg(humanReadableSize(size)));
    }
}

// Leaves the buttons alone: they follow when the model reports its new state.
void ComponentSelectionPage::Private::selectAll()
{
    m_currentModel->setCheckedState(ComponentModel::AllChecked);
}

void ComponentSelectionPage::Private::deselectAll()
{
    m_currentModel->setCheckedState(ComponentModel::AllUnchecked);
}

void ComponentSelectionPage::Private::selectDefault()
{
    m_currentModel->setCheckedState(ComponentModel::DefaultChecked);
}

void ComponentSelectionPage::Private::onModelStateChanged(ComponentModel::ModelState state)
{
    // Any departure from the default selection counts as a change. isComplete doesn't read this
    // value but works out its answer from the model.
    q->setComplete(!state.testFlag(ComponentModel::DefaultChecked));

    // With forced installations, checking only what cannot be unchecked
    // leaves nothing to deselect.
    if (!PackageManagerCore::noForceInstallation()
        && m_currentModel->checkedComponents() == m_currentModel->uncheckableComponents()) {
        // Changes only this call's copy of the state, which disables the deselect button. If two
        // of five components are forced and just those two are checked, the button is off although
        // the model still has checked components.
        state |= ComponentModel::AllUnchecked;
    }
    // Each button is off when its state is already reached. Flags can combine: if the default is
    // everything, both the select and the default button are off.
    m_checkAll->setEnabled(!state.testFlag(ComponentModel::AllChecked));
    m_uncheckAll->setEnabled(!state.testFlag(ComponentModel::AllUnchecked));
    m_checkDefault->setEnabled(!state.testFlag(ComponentModel::DefaultChecked));

    // The model can change before the page is first entered, when the view has no selection model
    // yet.
    if (QItemSelectionModel *selection = m_treeView->selectionModel())
        currentSelectedChanged(selection->currentIndex());
}

ComponentSelectionPage::ComponentSelectionPage(PackageManagerCore *core)
    : PackageManagerPage(core)
    , d(new Private(this, core))
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setObjectName(QStringLiteral("ComponentSelectionPage"));
    setTitle(tr("Select Components"));
}

ComponentSelectionPage::~ComponentSelectionPage() = default;

void ComponentSelectionPage::showEvent(QShowEvent *event)
{
    // A spontaneous event comes from the window system, for example when a minimized window
    // returns. The check state is left alone then, so the user's choices on the open page survive.
    if (!event->spontaneous())
        packageManagerCore()->restoreCheckState();
    PackageManagerPage::showEvent(event);
}

void ComponentSelectionPage::entering()
{
    PackageManagerCore *core = packageManagerCore();
    if (core->isPackageManager())
        setSubTitle(tr("Select the components to install. Deselect installed components to uninstall them."));
    else if (core->isUninstaller())
        setSubTitle(tr("Please select the components you want to uninstall."));
    else if (core->isInstaller())
        setSubTitle(tr("Please select the components you want to install."));
    else
        setSubTitle(tr("Please select the components you want to update."));

    // The order matters: isComplete reads the model that setupTreeView picks.
    d->setupTreeView();
    setComplete(isComplete());
}

// An installer or updater needs at least one checked component, so an untouched default selection
// will do. The other modes need a difference from the default: an untouched package manager is
// incomplete, while unchecking one installed component there completes it.
bool ComponentSelectionPage::isComplete() const
{
    PackageManagerCore *core = packageManagerCore();
    if (core->isInstaller() || core->isUpdater())
        return !d->m_currentModel->checkedComponents().isEmpty();
    return !d->m_currentModel->checkedState().testFlag(ComponentModel::DefaultChecked);
}

void ComponentSelectionPage::setModified(bool modified)
{
    setComplete(modified);
}

// Works on the model directly, so it takes effect even while the matching button is disabled.
void ComponentSelectionPage::selectAll()
{
    d->m_currentModel->setCheckedState(ComponentModel::AllChecked);
}

void ComponentSelectionPage::deselectAll()
{
    d->m_currentModel->setCheckedState(ComponentModel::AllUnchecked);
}

// Outside an installer the call is ignored, unlike the button's own handler, which resets in any
// mode.
void ComponentSelectionPage::selectDefault()
{
    if (packageManagerCore()->isInstaller())
        d->m_currentModel->setCheckedState(ComponentModel::DefaultChecked);
}

// Looks only in the model in use, and a name it doesn't find is ignored without a message. Setting
// the check state role takes the same path as a click on the check box in the tree.
void ComponentSelectionPage::selectComponent(const QString &id)
{
    const QModelIndex index = d->m_currentModel->indexFromComponentName(id);
    if (index.isValid())
        d->m_currentModel->setData(index, Qt::Checked, Qt::CheckStateRole);
}

void ComponentSelectionPage::deselectComponent(const QString &id)
{
    const QModelIndex index = d->m_currentModel->indexFromComponentName(id);
    if (index.isValid())
        d->m_currentModel->setData(index, Qt::Unchecked, Qt::CheckStateRole);
}

} // namespace Vireo

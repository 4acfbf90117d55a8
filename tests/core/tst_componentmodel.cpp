/*
 * Drives a ComponentModel with check-state changes and compares what the model reports (sets,
 * state flags, signals, cell data) with the states and size sums kept by the components
 * themselves. Each test starts from the new core and empty model made in init(), fills the model
 * with its own tree, mostly through buildTree(), and leaves the teardown to cleanup(). Clicks are
 * imitated by setData() with the check-state role on an index looked up by component name. The
 * last test turns to the two models the core supplies, which are filled by emitting the core's own
 * signals.
 */
#include "component.h"
#include "componentmodel.h"
#include "componenttree.h"
#include "corefixture.h"
#include "fileutils.h"
#include "packagemanagercore.h"

#include <QtTest>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

using Vireo::Component;
using Vireo::ComponentModel;
using Vireo::PackageManagerCore;

// The check-state model over a small tree, watched by Qt's model tester:
//   r (tristate)            x (leaf, checked)
//     r.a  (checked)
//     r.b  (checked)
//     r.c  (forced: checked, not checkable)
//     r.v  (virtual)
class tst_ComponentModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyModel();
    void shapeAndData();
    void stateAfterReset();
    void uncheckingALeafMakesAncestorsPartial();
    void checkingAParentSpreadsButSparesForced();
    void allUncheckedKeepsUncheckable();
    void defaultCheckedReturnsToTheReset();
    void hiddenVirtualChildrenTakeNoPart();
    void shownVirtualChildrenTakePart();
    void sizesFollowEveryClick_data();
    void sizesFollowEveryClick();
    void coreModels();

private:
    void buildTree(bool withForced = true);
    bool setChecked(Component *component, Qt::CheckState state);
    QModelIndex indexOf(Component *component) const;

    CoreFixture m_fixture;
    std::unique_ptr<PackageManagerCore> m_core;
    std::unique_ptr<Component> m_root;
    std::unique_ptr<Component> m_leaf;
    // Plain pointers into the tree below m_root, valid only after the running test has built that
    // tree. cleanup() does not clear them, and buildTree(false) leaves m_forced untouched.
    Component *m_a = nullptr;
    Component *m_b = nullptr;
    Component *m_forced = nullptr;
    Component *m_virtual = nullptr;
    ComponentModel *m_model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void tst_ComponentModel::initTestCase()
{
    // When this fails, Qt Test runs none of the test functions, as each needs a core from the
    // fixture.
    QVERIFY(m_fixture.isValid());
}

void tst_ComponentModel::init()
{
    m_core.reset(m_fixture.newCore());
    // The model gets no parent, so cleanup() has to delete it. With 5 columns the valid ones are 0
    // to 4, and the tests use 5 as the first column out of range.
    m_model = new ComponentModel(5, m_core.get());
    // Attached while the model is still empty, so the tester also watches the resets the tests
    // make. In QtTest mode a broken model rule fails the running test.
    m_tester.reset(new QAbstractItemModelTester(m_model, QAbstractItemModelTester::FailureReportingMode::QtTest));
}

void tst_ComponentModel::cleanup()
{
    // Taken down in reverse order of use: the tester watches the model, the model refers to the
    // components, and the components were made with the core.
    m_tester.reset();
    delete m_model;
    m_root.reset();
    m_leaf.reset();
    m_core.reset();
    // The switch is static and outlives the core, so a test that shows virtual components would
    // otherwise change the row counts and states of those after it.
    PackageManagerCore::setVirtualComponentsVisible(false);
}

// Makes the tree sketched above the class and hands it to the model. The last argument of
// newComponent() sets the initial check; r and r.v go without it, so r can only become checked
// through its children. Without withForced the caller adds its own r.c and must reset the model
// again.
void tst_ComponentModel::buildTree(bool withForced)
{
    m_root.reset(newComponent(m_core.get(), QStringLiteral("r"), { { "DisplayName", "Root" } }));
    m_a = newComponent(m_core.get(), QStringLiteral("r.a"), { { "RemoteDisplayVersion", "2.0" } }, true);
    m_b = newComponent(m_core.get(), QStringLiteral("r.b"), {}, true);
    m_virtual = newComponent(m_core.get(), QStringLiteral("r.v"), { { "Virtual", "true" } });
    m_root->appendComponent(m_a);
    m_root->appendComponent(m_b);
    m_root->appendComponent(m_virtual);
    if (withForced) {
        m_forced = newComponent(m_core.get(), QStringLiteral("r.c"), {}, true);
        // Checked first and then locked, so r.c stays checked whatever is done to its parent.
        m_forced->setCheckable(false);
        m_root->appendComponent(m_forced);
    }
    m_leaf.reset(newComponent(m_core.get(), QStringLiteral("x"), {}, true));
    // The reset comes after the last append, because the model takes its initial check sets from
    // the tree as it stands at this call.
    m_model->setRootComponents({ m_root.get(), m_leaf.get() });
}

bool tst_ComponentModel::setChecked(Component *component, Qt::CheckState state)
{
    return m_model->setData(indexOf(component), state, Qt::CheckStateRole);
}

// Goes by name through the model, so a component the model does not show, such as the hidden r.v,
// gives an invalid index.
QModelIndex tst_ComponentModel::indexOf(Component *component) const
{
    return m_model->indexFromComponentName(component->name());
}

void tst_ComponentModel::emptyModel()
{
    QCOMPARE(int(m_model->checkedState()), int(ComponentModel::DefaultChecked));
    // checkStateChanged has two overloads, one for an index and one for the state of the whole
    // model, so a spy has to name the one it counts.
    QSignalSpy states(m_model, qOverload<ComponentModel::ModelState>(&ComponentModel::checkStateChanged));
    m_model->setRootComponents(QList<Component *>());
    // With no components several states hold at once: the three lowest bits are set together,
    // where the model had only DefaultChecked before its first reset. The signal is sent even
    // though the new list is empty.
    QCOMPARE(int(m_model->checkedState()), 0x07);
    QCOMPARE(states.count(), 1);
    QCOMPARE(m_model->rowCount(), 0);
    QVERIFY(!m_model->index(0, 0).isValid());
}

void tst_ComponentModel::shapeAndData()
{
    buildTree();
    QCOMPARE(m_model->rowCount(), 2);
    QCOMPARE(m_model->columnCount(), 5);
    const QModelIndex root = m_model->index(0, 0);
    QCOMPARE(m_model->componentFromIndex(root), m_root.get());
    // r has four children, but r.v is virtual and hidden, which leaves rows 0 to 2 and makes row 3
    // below an invalid index.
    QCOMPARE(m_model->rowCount(root), 3);
    QVERIFY(!m_model->index(-1, 0).isValid());
    QVERIFY(!m_model->index(3, 0, root).isValid());
    QVERIFY(!m_model->index(0, 5, root).isValid());
    QCOMPARE(m_model->parent(indexOf(m_a)), root);
    QVERIFY(!m_model->parent(root).isValid());
    QVERIFY(!m_model->indexFromComponentName(QStringLiteral("nobody")).isValid());
    QVERIFY(!m_model->indexFromComponentName(m_virtual->name()).isValid());

    QCOMPARE(m_model->data(root, Qt::DisplayRole).toString(), QStringLiteral("Root"));
    // Column 2 shows RemoteDisplayVersion, which only r.a sets. The row is asked from the model
    // instead of being assumed from the order of appending.
    const QModelIndex remote = m_model->index(indexOf(m_a).row(), 2, root);
    QCOMPARE(m_model->data(remote, Qt::ToolTipRole).toString(), QStringLiteral("2.0"));
    QCOMPARE(m_model->data(remote, Qt::DisplayRole).toString(), QStringLiteral("2.0"));
    // The check state belongs to the first column; in the others the role gives an invalid value,
    // so no second check box appears.
    QVERIFY(!m_model->data(remote, Qt::CheckStateRole).isValid());
    QCOMPARE(m_model->data(indexOf(m_a), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(!m_model->data(QModelIndex(), Qt::DisplayRole).isValid());

    QCOMPARE(m_model->flags(QModelIndex()), Qt::NoItemFlags);
    // 49 is 1 + 16 + 32, in Qt's terms selectable, user checkable and enabled. The forced child
    // lacks the 16.
    QCOMPARE(int(m_model->flags(indexOf(m_a))), 49);
    QVERIFY(!(m_model->flags(indexOf(m_forced)) & Qt::ItemIsUserCheckable));

    QVERIFY(m_model->setHeaderData(1, Qt::Horizontal, QStringLiteral("Installed"), Qt::EditRole));
    QCOMPARE(m_model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Installed"));
    // Header texts are kept for horizontal sections 0 to 4 only. Section 5 and the vertical header
    // are refused with false, not ignored silently.
    QVERIFY(!m_model->setHeaderData(5, Qt::Horizontal, QStringLiteral("x")));
    QVERIFY(!m_model->setHeaderData(1, Qt::Vertical, QStringLiteral("x")));
    QVERIFY(!m_model->headerData(1, Qt::Vertical).isValid());
    QVERIFY(!m_model->setData(QModelIndex(), Qt::Checked, Qt::CheckStateRole));
}

void tst_ComponentModel::stateAfterReset()
{
    buildTree();
    // The reset settled the tristate root from its children.
    QCOMPARE(m_root->checkState(), Qt::Checked);
    QCOMPARE(int(m_model->checkedState()), int(ComponentModel::DefaultChecked | ComponentModel::AllChecked));
    // Being uncheckable is a separate property from the check state: r.c is in this set and in the
    // checked set below as well.
    QCOMPARE(m_model->uncheckableComponents(), QSet<Component *>{ m_forced });
    QCOMPARE(m_model->checkedComponents(),
             (QSet<Component *>{ m_root.get(), m_a, m_b, m_forced, m_leaf.get() }));
    QVERIFY(m_model->uncheckedComponents().isEmpty());
}

void tst_ComponentModel::uncheckingALeafMakesAncestorsPartial()
{
    buildTree();
    QSignalSpy indexes(m_model, qOverload<const QModelIndex &>(&ComponentModel::checkStateChanged));
    QSignalSpy states(m_model, qOverload<ComponentModel::ModelState>(&ComponentModel::checkStateChanged));

    QVERIFY(setChecked(m_a, Qt::Unchecked));
    QCOMPARE(m_a->checkState(), Qt::Unchecked);
    QCOMPARE(m_root->checkState(), Qt::PartiallyChecked);
    // One signal for r.a and one for its parent r, whose state changed as a result. The state of
    // the whole model is signalled just once for the click.
    QCOMPARE(indexes.count(), 2);
    QCOMPARE(m_model->partiallyCheckedComponents(), QSet<Component *>{ m_root.get() });
    QCOMPARE(m_model->uncheckedComponents(), QSet<Component *>{ m_a });
    QCOMPARE(states.count(), 1);
    // DefaultChecked is gone too, since the checked set no longer equals the one recorded at the
    // reset.
    QCOMPARE(int(m_model->checkedState()), int(ComponentModel::PartiallyChecked));

    QVERIFY(setChecked(m_a, Qt::Checked));
    QCOMPARE(m_root->checkState(), Qt::Checked);
    // Back at the initial sets.
    QCOMPARE(int(m_model->checkedState()), int(ComponentModel::DefaultChecked | ComponentModel::AllChecked));
}

void tst_ComponentModel::checkingAParentSpreadsButSparesForced()
{
    buildTree(false);
    // This r.c is made without the initial check, unlike the one in buildTree(), so it is locked
    // in the unchecked state. It joins after the first reset, hence the second one.
    m_forced = newComponent(m_core.get(), QStringLiteral("r.c"));
    m_forced->setCheckable(false);
    m_root->appendComponent(m_forced);
    m_model->setRootComponents({ m_root.get(), m_leaf.get() });
    QCOMPARE(m_root->checkState(), Qt::PartiallyChecked);

    QVERIFY(setChecked(m_root.get(), Qt::Unchecked));
    QCOMPARE(m_a->checkState(), Qt::Unchecked);
    QCOMPARE(m_b->checkState(), Qt::Unchecked);
    QCOMPARE(m_root->checkState(), Qt::Unchecked);

    // The click is accepted and returns true, yet the root does not end up as asked: r.a and r.b
    // are checked and r.c is not, so two of three children give a partial state.
    QVERIFY(setChecked(m_root.get(), Qt::Checked));
    QCOMPARE(m_a->checkState(), Qt::Checked);
    QCOMPARE(m_b->checkState(), Qt::Checked);
    // The forced child keeps its state, and the parent follows its children.
    QCOMPARE(m_forced->checkState(), Qt::Unchecked);
    QCOMPARE(m_root->checkState(), Qt::PartiallyChecked);
}

void tst_ComponentModel::allUncheckedKeepsUncheckable()
{
    buildTree();
    QSignalSpy indexes(m_model, qOverload<const QModelIndex &>(&ComponentModel::checkStateChanged));
    m_model->setCheckedState(ComponentModel::AllUnchecked);
    QCOMPARE(m_a->checkState(), Qt::Unchecked);
    QCOMPARE(m_leaf->checkState(), Qt::Unchecked);
    // The locked child is still checked, so the root cannot go below partly checked, and the model
    // reports PartiallyChecked in place of the AllUnchecked that was asked for.
    QCOMPARE(m_forced->checkState(), Qt::Checked);
    QCOMPARE(m_root->checkState(), Qt::PartiallyChecked);
    QVERIFY(!(m_model->checkedState() & ComponentModel::AllUnchecked));
    QVERIFY(m_model->checkedState() & ComponentModel::PartiallyChecked);
    // Four components change state: r.a, r.b and x become unchecked and r becomes partly checked.
    // r.c does not change and sends nothing.
    QCOMPARE(indexes.count(), 4);

    m_model->setCheckedState(ComponentModel::AllChecked);
    QCOMPARE(m_a->checkState(), Qt::Checked);
    QCOMPARE(m_root->checkState(), Qt::Checked);

    // Nothing left to change: no signal at all.
    QSignalSpy states(m_model, qOverload<ComponentModel::ModelState>(&ComponentModel::checkStateChanged));
    m_model->setCheckedState(ComponentModel::AllChecked);
    // Partly checked is a result and not a target: asking for it changes no component.
    m_model->setCheckedState(ComponentModel::PartiallyChecked);
    QCOMPARE(states.count(), 0);
}

void tst_ComponentModel::defaultCheckedReturnsToTheReset()
{
    buildTree();
    // Three single clicks move the tree away from its initial state. The root is still partly
    // checked afterwards because the locked r.c stays checked.
    QVERIFY(setChecked(m_leaf.get(), Qt::Unchecked));
    QVERIFY(setChecked(m_b, Qt::Unchecked));
    QVERIFY(setChecked(m_a, Qt::Unchecked));
    QCOMPARE(m_root->checkState(), Qt::PartiallyChecked);

    m_model->setCheckedState(ComponentModel::DefaultChecked);
    QCOMPARE(m_leaf->checkState(), Qt::Checked);
    QCOMPARE(m_a->checkState(), Qt::Checked);
    QCOMPARE(m_b->checkState(), Qt::Checked);
    QCOMPARE(m_root->checkState(), Qt::Checked);
    QVERIFY(m_model->checkedState() & ComponentModel::DefaultChecked);
}

void tst_ComponentModel::hiddenVirtualChildrenTakeNoPart()
{
    buildTree();
    QVERIFY(setChecked(m_root.get(), Qt::Unchecked));
    // r.v began unchecked, so this alone shows little; the same check after the root is checked
    // again is the one that shows it was passed over.
    QCOMPARE(m_virtual->checkState(), Qt::Unchecked);
    QVERIFY(setChecked(m_root.get(), Qt::Checked));
    // Not changed by checking the parent, and not counted in its state.
    QCOMPARE(m_virtual->checkState(), Qt::Unchecked);
    QCOMPARE(m_root->checkState(), Qt::Checked);
    // A hidden component is in neither set, so the two sets together do not have to cover the
    // whole tree.
    QVERIFY(!m_model->checkedComponents().contains(m_virtual));
    QVERIFY(!m_model->uncheckedComponents().contains(m_virtual));

    // A virtual root is left out of the model.
    const std::unique_ptr<Component> virtualRoot(newComponent(m_core.get(), QStringLiteral("vr"),
                                                              { { "Virtual", "true" } }));
    m_model->setRootComponents({ virtualRoot.get(), m_leaf.get() });
    QCOMPARE(m_model->rowCount(), 1);
}

void tst_ComponentModel::shownVirtualChildrenTakePart()
{
    // Has to be set before buildTree(), whose reset decides which children are shown and counted.
    PackageManagerCore::setVirtualComponentsVisible(true);
    buildTree();
    // The unchecked virtual child keeps the root partly checked from the start.
    QCOMPARE(m_root->checkState(), Qt::PartiallyChecked);
    QCOMPARE(m_model->rowCount(m_model->index(0, 0)), 4);
    QVERIFY(setChecked(m_root.get(), Qt::Checked));
    QCOMPARE(m_virtual->checkState(), Qt::Checked);
    QCOMPARE(m_root->checkState(), Qt::Checked);
}

// Sizes (own, all checked at first):
//   r 1:  r.a 1000 (r.a.1 5, r.a.2 50), r.b 20, r.v 3 (virtual, hidden)
//   x 7
void tst_ComponentModel::sizesFollowEveryClick_data()
{
    // The digits are Qt::CheckState values, 0 for unchecked and 2 for checked, and go to setData()
    // as they are.
    QTest::addColumn<QStringList>("clicks"); // "name=state", in order
    QTest::addColumn<QStringList>("sums");   // "name=UncompressedSizeSum" afterwards

    // r is 1 + 1000 + 5 + 50 + 20 + 3 = 1079 and r.a is 1000 + 5 + 50 = 1055. The hidden r.v
    // counts in the sum although it has no row.
    QTest::newRow("after the reset") << QStringList() << QStringList { "r=1079", "r.a=1055", "x=7" };
    QTest::newRow("a leaf off: its parent partly checked still counts")
        << QStringList { "r.a.1=0" } << QStringList { "r=1074", "r.a=1050", "r.a.1=0", "x=7" };
    QTest::newRow("a leaf off and on again")
        << QStringList { "r.a.1=0", "r.a.1=2" } << QStringList { "r=1079", "r.a=1055", "r.a.1=5" };
    // Switching r.a off removes its own 1000 and both leaves: 1 + 20 + 3 = 24 remain for r.
    QTest::newRow("a parent off") << QStringList { "r.a=0" } << QStringList { "r=24", "r.a=0", "r.a.2=0" };
    // The 1 of r itself goes as well. Only r.v is left, because a click on the root does not reach
    // a hidden child.
    QTest::newRow("a root off keeps the hidden virtual child")
        << QStringList { "r=0" } << QStringList { "r=3", "r.a=0", "r.b=0", "x=7" };
    // A leaf switched on makes its ancestors partly checked, and their own sizes count again: 50 +
    // 1000 for r.a, then 1 and the 3 of r.v for r, 1054 in all.
    QTest::newRow("a root off, then a leaf on")
        << QStringList { "r=0", "r.a.2=2" } << QStringList { "r=1054", "r.a=1050", "r.a.2=50" };
    QTest::newRow("the other root") << QStringList { "x=0" } << QStringList { "r=1079", "x=0" };
}

void tst_ComponentModel::sizesFollowEveryClick()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, sums);

    // Makes a checked component of the given size and appends it to its parent. The two roots pass
    // no parent and go into the smart pointers instead.
    const auto sized = [this](const QString &name, const char *size, Component *parent, bool isVirtual = false) {
        QHash<QString, QString> values { { "UncompressedSize", size } };
        if (isVirtual)
            values.insert(QStringLiteral("Virtual"), QStringLiteral("true"));
        Component *component = newComponent(m_core.get(), name, values, true);
        if (parent)
            parent->appendComponent(component);
        return component;
    };
    m_root.reset(sized(QStringLiteral("r"), "1", nullptr));
    Component *a = sized(QStringLiteral("r.a"), "1000", m_root.get());
    sized(QStringLiteral("r.a.1"), "5", a);
    sized(QStringLiteral("r.a.2"), "50", a);
    sized(QStringLiteral("r.b"), "20", m_root.get());
    sized(QStringLiteral("r.v"), "3", m_root.get(), true);
    m_leaf.reset(sized(QStringLiteral("x"), "7", nullptr));
    m_model->setRootComponents({ m_root.get(), m_leaf.get() });

    for (const QString &click : qAsConst(clicks)) {
        // Splits at the equals sign: "r.a.1=0" gives the name "r.a.1" and the state 0. The names
        // contain dots but no equals sign.
        const QModelIndex index = m_model->indexFromComponentName(click.section(QLatin1Char('='), 0, 0));
        QVERIFY2(m_model->setData(index, click.section(QLatin1Char('='), 1).toInt(), Qt::CheckStateRole),
                 qPrintable(click));
    }
    for (const QString &sum : qAsConst(sums)) {
        const QString name = sum.section(QLatin1Char('='), 0, 0);
        const QString expected = sum.section(QLatin1Char('='), 1);
        const QModelIndex index = m_model->indexFromComponentName(name);
        Component *component = m_model->componentFromIndex(index);
        QVERIFY2(component, qPrintable(name));
        // The sum is stored as a string of plain digits, so it is compared as text and turned into
        // a number only for the size column.
        QCOMPARE(component->value(QStringLiteral("UncompressedSizeSum")), expected);
        // The size column shows the same.
        QCOMPARE(m_model->data(index.siblingAtColumn(4)).toString(), Vireo::humanReadableSize(expected.toLongLong(), 2));
    }
}

void tst_ComponentModel::coreModels()
{
    // The core makes this model once and returns the same pointer on later calls, so header texts
    // and check states set on it last.
    ComponentModel *model = m_core->defaultComponentModel();
    QCOMPARE(m_core->defaultComponentModel(), model);
    QCOMPARE(model->objectName(), QStringLiteral("AllComponentsModel"));
    QCOMPARE(model->columnCount(), 5);
    QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Size"));
    ComponentModel *updates = m_core->updaterComponentModel();
    QVERIFY(updates != model);
    QCOMPARE(updates->objectName(), QStringLiteral("UpdaterComponentsModel"));
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    buildTree();
    // Emitting the signal stands in for a finished fetch. Each of the two signals fills only its
    // own model, which is why the updater model is still empty here.
    emit m_core->finishAllComponentsReset({ m_root.get() });
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(updates->rowCount(), 0);
    emit m_core->finishUpdaterComponentsReset({ m_leaf.get() });
    QCOMPARE(updates->rowCount(), 1);
    // Clearing leaves the models empty before the components go.
    emit m_core->finishAllComponentsReset(QList<Component *>());
    QCOMPARE(model->rowCount(), 0);
}

QTEST_MAIN(tst_ComponentModel)
#include "tst_componentmodel.moc"

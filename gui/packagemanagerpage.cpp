/*
 * Gives the wizard's pages their common behaviour and wraps a component's form as a page of its
 * own. Showing or hiding a page goes through setVisible(), which, apart from the very first hide,
 * runs the entering() or leaving() hook and then emits the matching signal. The Next button
 * depends on isComplete() and validatePage(), and nextId() passes over the license page when
 * nothing to be installed has a license. The dynamic page takes its state from properties of the
 * form, which it watches through an event filter.
 */
#include "packagemanagerpage.h"

#include "component.h"
#include "packagemanagercore.h"
#include "packagemanagergui.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVariant>

namespace Vireo {

PackageManagerPage::PackageManagerPage(PackageManagerCore *core)
    : m_core(core)
{
    // Virtual calls in a constructor stop at this class, so overrides of these pixmap methods in a
    // subclass have no effect here; a subclass that wants other pictures sets them again in its
    // own constructor.
    setPixmap(QWizard::WatermarkPixmap, watermarkPixmap());
    setPixmap(QWizard::BannerPixmap, bannerPixmap());
    setPixmap(QWizard::LogoPixmap, logoPixmap());
}

QPixmap PackageManagerPage::pixmapFromValue(const QString &key) const
{
    const QString fileName = m_core->value(key);
    return fileName.isEmpty() ? QPixmap() : QPixmap(fileName);
}

QPixmap PackageManagerPage::logoPixmap() const
{
    return pixmapFromValue(QStringLiteral("LogoPixmap"));
}

QString PackageManagerPage::productName() const
{
    return m_core->value(QStringLiteral("ProductName"));
}

QPixmap PackageManagerPage::watermarkPixmap() const
{
    return pixmapFromValue(QStringLiteral("WatermarkPixmap"));
}

QPixmap PackageManagerPage::bannerPixmap() const
{
    return pixmapFromValue(QStringLiteral("BannerPixmap"));
}

PackageManagerGui *PackageManagerPage::gui() const
{
    return qobject_cast<PackageManagerGui *>(wizard());
}

void PackageManagerPage::setVisible(bool visible)
{
    QWizardPage::setVisible(visible);
    if (m_fresh && !visible) {
        // The toolkit hides every page once while it sets the wizard up.
        m_fresh = false;
        return;
    }
    if (visible) {
        entering();
        emit entered();
    } else {
        leaving();
        emit left();
    }
}

bool PackageManagerPage::validatePage()
{
    return m_validatePageComponent ? m_validatePageComponent->validatePage() : true;
}

bool PackageManagerPage::isComplete() const
{
    return m_complete;
}

void PackageManagerPage::setComplete(bool complete)
{
    // Stored before completeChanged() goes out, because the wizard answers that signal by asking
    // isComplete() again.
    m_complete = complete;
    if (QWizard *w = wizard()) {
        // A focused Cancel would take the next press of the space bar or Enter, so the focus moves
        // on to Next.
        QAbstractButton *cancel = w->button(QWizard::CancelButton);
        if (cancel && cancel->hasFocus())
            w->button(QWizard::NextButton)->setFocus(Qt::OtherFocusReason);
    }
    emit completeChanged();
}

int PackageManagerPage::nextId() const
{
    const int next = QWizardPage::nextId();
    if (next != PackageManagerCore::LicenseCheck)
        return next;

    const QList<int> ids = wizard()->pageIds();
    const int index = ids.indexOf(PackageManagerCore::LicenseCheck);
    // With ids 1, 4, 7 and 4 as the license page, this is 7; with the license page last it is -1,
    // which QWizard takes as no next page.
    const int followingId = (index >= 0 && index + 1 < ids.size()) ? ids.at(index + 1) : -1;
    if (m_core->isUninstaller())
        return followingId;

    // Run first, so that the list read below reflects the current selection.
    m_core->calculateComponentsToInstall();
    const bool skipInstalled = m_core->isPackageManager() || m_core->isUpdater();
    const QList<Component *> components = m_core->orderedComponentsToInstall();
    for (const Component *component : components) {
        if (skipInstalled && component->isInstalled())
            continue;
        if (!component->licenses().isEmpty())
            return PackageManagerCore::LicenseCheck;
    }
    return followingId;
}

QString PackageManagerPage::refusalReason() const
{
    QString reason = m_refusalReason;
    if (Qt::mightBeRichText(reason))
        reason = QTextDocumentFragment::fromHtml(reason).toPlainText();
    reason = reason.trimmed();
    // Markup without any text also ends up empty here; the fallback then names the page by its
    // title or, lacking that, by its object name.
    if (reason.isEmpty())
        return tr("The page \"%1\" does not let the installation go on.").arg(title().isEmpty() ? objectName() : title());
    return reason;
}

void PackageManagerPage::insertWidget(QWidget *widget, const QString &siblingName, int offset)
{
    QWidget *sibling = findChild<QWidget *>(siblingName);
    QWidget *parent = sibling ? sibling->parentWidget() : nullptr;
    auto *layout = parent ? qobject_cast<QBoxLayout *>(parent->layout()) : nullptr;
    if (!layout)
        return;
    layout->insertWidget(layout->indexOf(sibling) + offset, widget);
}

QWidget *PackageManagerPage::findWidget(const QString &objectName) const
{
    return findChild<QWidget *>(objectName);
}

DynamicInstallerPage::DynamicInstallerPage(QWidget *widget, PackageManagerCore *core)
    : PackageManagerPage(core)
    , m_widget(widget)
{
    setObjectName(QLatin1String("Dynamic") + widget->objectName());
    setPixmap(QWizard::LogoPixmap, logoPixmap());
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    setPixmap(QWizard::BannerPixmap, QPixmap());

    setLayout(new QVBoxLayout);
    // QWizard's classic and modern styles show the header only for a page with a subtitle, hence
    // the blank one.
    setSubTitle(QStringLiteral(" "));
    setTitle(widget->windowTitle());

    // Set before the event filter is installed, so these defaults do not emit completeChanged()
    // from a half-built page.
    widget->setProperty("complete", true);
    widget->setProperty("final", false);
    widget->installEventFilter(this);
    layout()->addWidget(widget);
}

bool DynamicInstallerPage::isComplete() const
{
    return m_widget->property("complete").toBool();
}

bool DynamicInstallerPage::eventFilter(QObject *object, QEvent *event)
{
    if (object == m_widget) {
        switch (event->type()) {
        case QEvent::WindowTitleChange:
            setTitle(m_widget->windowTitle());
            break;
        case QEvent::DynamicPropertyChange: {
            emit completeChanged();
            const bool final = m_widget->property("final").toBool();
            if (final != isFinalPage())
                setFinalPage(final);
            break;
        }
        default:
            break;
        }
    }
    return PackageManagerPage::eventFilter(object, event);
}

} // namespace Vireo

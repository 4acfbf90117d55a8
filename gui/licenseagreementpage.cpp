/*
 * Gathers the licences of the components to be installed and holds the wizard back until the user
 * accepts them. On each entry the page has the core work out the components again and puts one
 * list item per licence, each carrying its text and file name. Selecting an item fills the
 * browser, as HTML or as plain text. The accept button alone decides whether the page is complete,
 * and links go to the desktop after a check of their scheme.
 */
#include "licenseagreementpage.h"

#include "component.h"
#include "packagemanagercore.h"

#include <QAbstractButton>
#include <QDebug>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace Vireo {

namespace {

// A licence is outside input: its text must not make the page load anything
// (images, style sheets, other files) from the disk or the network.
// The document itself would read local files that the browser does not give.
class LicenseDocument : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// Both the browser and its document answer each resource request with an empty variant, so an
// image tag in a licence stays without its picture.
class LicenseTextBrowser : public QTextBrowser
{
public:
    explicit LicenseTextBrowser(QWidget *parent)
        : QTextBrowser(parent)
    {
        // The browser is the document's parent, so the two are destroyed together.
        setDocument(new LicenseDocument(this));
    }

    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// Each list item carries the licence text under Qt::UserRole and its file name here;
// looksLikeHtml() needs both.
const int FileNameRole = Qt::UserRole + 1;

} // namespace

class LicenseAgreementPage::ClickForwarder : public QObject
{
public:
    // The button is also the parent, so the forwarder cannot outlive the pointer it holds.
    explicit ClickForwarder(QAbstractButton *button)
        : QObject(button)
        , m_button(button)
    {
    }

protected:
    // Acts on the release, as a button does, and returns true so that the label does not handle
    // the event as well.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            m_button->click();
            return true;
        }
        return QObject::eventFilter(object, event);
    }

private:
    QAbstractButton *m_button;
};

LicenseAgreementPage::LicenseAgreementPage(PackageManagerCore *core)
    : PackageManagerPage(core)
{
    setPixmap(QWizard::WatermarkPixmap, QPixmap());
    // The control script callback takes its name from this: LicenseAgreementPageCallback.
    setObjectName(QStringLiteral("LicenseAgreementPage"));
    setTitle(tr("License Agreement"));

    m_licenseListWidget = new QListWidget(this);
    m_licenseListWidget->setObjectName(QStringLiteral("LicenseListWidget"));
    m_licenseListWidget->setSizePolicy(QSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding));
    connect(m_licenseListWidget, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem *current, QListWidgetItem *) { currentItemChanged(current); });

    m_textBrowser = new LicenseTextBrowser(this);
    m_textBrowser->setReadOnly(true);
    // The browser must not follow links by itself; a click arrives as anchorClicked and passes
    // through openLicenseUrl().
    m_textBrowser->setOpenLinks(false);
    m_textBrowser->setOpenExternalLinks(false);
    m_textBrowser->setObjectName(QStringLiteral("LicenseTextBrowser"));
    m_textBrowser->setSizePolicy(QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding));
    connect(m_textBrowser, &QTextBrowser::anchorClicked, this, &LicenseAgreementPage::openLicenseUrl);

    auto licenseBoxLayout = new QHBoxLayout();
    licenseBoxLayout->addWidget(m_licenseListWidget);
    licenseBoxLayout->addWidget(m_textBrowser);

    auto layout = new QVBoxLayout(this);
    layout->addLayout(licenseBoxLayout);

    m_acceptRadioButton = new QRadioButton(this);
    // The visible text is on the label and the button has none, so the shortcut cannot come from
    // an "&" in the text and is set by hand.
    m_acceptRadioButton->setShortcut(QKeySequence(tr("Alt+A", "agree license")));
    m_acceptRadioButton->setObjectName(QStringLiteral("AcceptLicenseRadioButton"));
    auto acceptForwarder = new ClickForwarder(m_acceptRadioButton);
    m_acceptLabel = new QLabel(this);
    m_acceptLabel->setWordWrap(true);
    m_acceptLabel->installEventFilter(acceptForwarder);
    m_acceptLabel->setObjectName(QStringLiteral("AcceptLicenseLabel"));

    m_rejectRadioButton = new QRadioButton(this);
    m_rejectRadioButton->setShortcut(QKeySequence(tr("Alt+D", "do not agree license")));
    m_rejectRadioButton->setObjectName(QStringLiteral("RejectLicenseRadioButton"));
    auto rejectForwarder = new ClickForwarder(m_rejectRadioButton);
    m_rejectLabel = new QLabel(this);
    m_rejectLabel->setWordWrap(true);
    m_rejectLabel->installEventFilter(rejectForwarder);
    m_rejectLabel->setObjectName(QStringLiteral("RejectLicenseLabel"));

    auto gridLayout = new QGridLayout();
    gridLayout->setColumnStretch(1, 1);
    gridLayout->addWidget(m_acceptRadioButton, 0, 0);
    gridLayout->addWidget(m_acceptLabel, 0, 1);
    gridLayout->addWidget(m_rejectRadioButton, 1, 0);
    gridLayout->addWidget(m_rejectLabel, 1, 1);
    layout->addLayout(gridLayout);

    // The wizard asks isComplete() again on completeChanged; without these connections Next would
    // not follow the choice.
    connect(m_acceptRadioButton, &QRadioButton::toggled, this, &QWizardPage::completeChanged);
    connect(m_rejectRadioButton, &QRadioButton::toggled, this, &QWizardPage::completeChanged);

    // The buttons share a parent and so exclude each other: the page starts as refused.
    m_rejectRadioButton->setChecked(true);
}

bool LicenseAgreementPage::isComplete() const
{
    return m_acceptRadioButton->isChecked();
}

// In an unattended run this text becomes the reason for the failure when Next is refused here.
QString LicenseAgreementPage::refusalReason() const
{
    if (!isComplete())
        return tr("The license agreement has not been accepted.");
    return PackageManagerPage::refusalReason();
}

bool LicenseAgreementPage::isOpenableLicenseUrl(const QUrl &url)
{
    // A relative link has an empty scheme and is turned down like any scheme not listed.
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

bool LicenseAgreementPage::looksLikeHtml(const QString &fileName, const QString &text)
{
    // A file named "LICENSE.HTM" counts as HTML whatever its text holds.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return true;
    // A plain licence may well hold a "<" or a tag-like word; only a whole
    // document counts as HTML.
    const QString start = text.trimmed().left(15).toLower();
    // Fifteen characters are enough, as the longer prefix has 14. "  <HTML>" matches after
    // trimming and lowering; "See <html>" does not.
    return start.startsWith(QLatin1String("<!doctype html")) || start.startsWith(QLatin1String("<html"));
}

void LicenseAgreementPage::openLicenseUrl(const QUrl &url)
{
    // Anything else (file, a program's own scheme) could start a program.
    if (!isOpenableLicenseUrl(url)) {
        qWarning().noquote() << "Not opening the licence link with the scheme" << url.scheme();
        return;
    }
    QDesktopServices::openUrl(url);
}

void LicenseAgreementPage::currentItemChanged(QListWidgetItem *current)
{
    // Clearing the list in entering() leaves no current item.
    if (!current)
        return;
    const QString text = current->data(Qt::UserRole).toString();
    if (looksLikeHtml(current->data(FileNameRole).toString(), text))
        m_textBrowser->setHtml(text);
    else
        m_textBrowser->setPlainText(text);
}

// The list is built anew on each entry, since the selection of components may have changed. The
// radio buttons are left alone, so an earlier answer stands when the user comes back.
void LicenseAgreementPage::entering()
{
    m_licenseListWidget->clear();
    m_textBrowser->setText(QString());
    m_licenseListWidget->setVisible(false);

    PackageManagerCore *core = packageManagerCore();
    // Must come before the ordered list is read, so that the list matches the present selection.
    core->calculateComponentsToInstall();
    const QList<Component *> components = core->orderedComponentsToInstall();
    for (Component *component : components) {
        const QHash<QString, QPair<QString, QString>> licenses = component->licenses();
        for (auto it = licenses.cbegin(); it != licenses.cend(); ++it) {
            // Giving the list widget as parent adds the item at once. The same licence name in two
            // components makes two items.
            auto item = new QListWidgetItem(it.key(), m_licenseListWidget);
            item->setData(Qt::UserRole, it.value().second);
            item->setData(FileNameRole, it.value().first);
        }
    }

    const int count = m_licenseListWidget->count();
    if (count > 0) {
        // A single licence needs no list to choose from, so the list stays hidden, yet its item
        // still feeds the browser.
        m_licenseListWidget->setVisible(count > 1);
        // Making the first item current is what fills the browser, through currentItemChanged().
        // Both data roles must be set by then.
        m_licenseListWidget->setCurrentItem(m_licenseListWidget->item(0));
    }

    // A count of zero takes the plural texts too.
    if (count == 1) {
        setSubTitle(tr("Please read the following license agreement. You must accept the terms contained in this "
                       "agreement before continuing with the installation."));
        m_acceptLabel->setText(tr("I accept the license."));
        m_rejectLabel->setText(tr("I do not accept the license."));
    } else {
        setSubTitle(tr("Please read the following license agreements. You must accept the terms contained in these "
                       "agreements before continuing with the installation."));
        m_acceptLabel->setText(tr("I accept the licenses."));
        m_rejectLabel->setText(tr("I do not accept the licenses."));
    }
}

} // namespace Vireo

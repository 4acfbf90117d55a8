#ifndef ORLO_GUI_LICENSEAGREEMENTPAGE_H
#define ORLO_GUI_LICENSEAGREEMENTPAGE_H

#include "packagemanagerpage.h"

class QAbstractButton;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
class QTextBrowser;
class QUrl;

namespace Vireo {

// Shows the licences of the components about to be installed; the user goes
// on only after accepting them.
class LicenseAgreementPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(LicenseAgreementPage)

public:
    explicit LicenseAgreementPage(PackageManagerCore *core);

    bool isComplete() const override;
    QString refusalReason() const override;

    // Whether a link in a licence may be handed to the desktop.
    static bool isOpenableLicenseUrl(const QUrl &url);
    // HTML is shown as rich text, everything else as it stands.
    static bool looksLikeHtml(const QString &fileName, const QString &text);

public slots:
    void openLicenseUrl(const QUrl &url);
    void currentItemChanged(QListWidgetItem *current);

protected:
    void entering() override;

private:
    // Lets a click on a label choose the radio button beside it.
    class ClickForwarder;

    QTextBrowser *m_textBrowser;
    QListWidget *m_licenseListWidget;
    QRadioButton *m_acceptRadioButton;
    QRadioButton *m_rejectRadioButton;
    QLabel *m_acceptLabel;
    QLabel *m_rejectLabel;
};

} // namespace Vireo

#endif // ORLO_GUI_LICENSEAGREEMENTPAGE_H

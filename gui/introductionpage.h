#ifndef ORLO_GUI_INTRODUCTIONPAGE_H
#define ORLO_GUI_INTRODUCTIONPAGE_H

#include "packagemanagerpage.h"

class QLabel;

namespace Vireo {

// The page that opens every run of the wizard.
class IntroductionPage : public PackageManagerPage
{
    Q_OBJECT
    Q_DISABLE_COPY(IntroductionPage)

public:
    explicit IntroductionPage(PackageManagerCore *core);

    // Replaces the widget below the message; the old one is destroyed.
    void setWidget(QWidget *widget);

private:
    QLabel *m_msgLabel;
    QWidget *m_widget = nullptr;
};

} // namespace Vireo

#endif // ORLO_GUI_INTRODUCTIONPAGE_H

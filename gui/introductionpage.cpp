/*
 * Shows a welcome message with room below it for one exchangeable widget, which a derived page can
 * supply through setWidget().
 */
#include "introductionpage.h"

#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Vireo {

IntroductionPage::IntroductionPage(PackageManagerCore *core)
    : PackageManagerPage(core)
    , m_msgLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("IntroductionPage"));
    setTitle(tr("Setup - %1").arg(productName()));

    m_msgLabel->setObjectName(QStringLiteral("MessageLabel"));
    m_msgLabel->setWordWrap(true);
    m_msgLabel->setText(tr("Welcome to the %1 Setup Wizard.").arg(productName()));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_msgLabel);
    layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// Passing null just clears the slot. The widget already set must not be passed again, since it is
// deleted before the new one is added.
void IntroductionPage::setWidget(QWidget *widget)
{
    if (m_widget) {
        layout()->removeWidget(m_widget);
        delete m_widget;
    }
    m_widget = widget;
    if (m_widget)
        static_cast<QVBoxLayout *>(layout())->addWidget(m_widget, 1);
}

} // namespace Vireo

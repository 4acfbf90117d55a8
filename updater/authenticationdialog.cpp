/*
 * Builds a login form in code: a two-column grid with a notice, the site description, the two
 * input fields and the buttons. The constructor creates the widgets that the accessors use, so
 * these need no null checks. Text goes straight to and from the widgets, with no separate copy
 * kept in the dialog.
 */
#include "authenticationdialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>

namespace WrenUpdater {

namespace {

// Looks texts up under the fixed context "Dialog", not the class name, so translation files must
// use that context too.
QString dialogText(const char *text)
{
    return QCoreApplication::translate("Dialog", text);
}

QLabel *newLabel(const QString &objectName, const QString &text, QWidget *parent)
{
    auto label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

} // namespace

AuthenticationDialog::AuthenticationDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Dialog"));
    setWindowTitle(dialogText("Http authentication required"));
    resize(389, 243);

    auto layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));

    layout->addWidget(newLabel(QStringLiteral("label"),
        dialogText("You need to supply a Username and Password to access this site."), this), 0, 0, 1, 2);
    // An empty label fills the first column, so the site description lines up with the input
    // fields below it.
    layout->addWidget(newLabel(QStringLiteral("label_4"), QString(), this), 1, 0);

    m_siteDescription = newLabel(QStringLiteral("siteDescription"), QString(), this);
    QFont bold = m_siteDescription->font();
    bold.setBold(true);
    m_siteDescription->setFont(bold);
    m_siteDescription->setWordWrap(true);
    // The realm comes from the server: never let it render as markup.
    m_siteDescription->setTextFormat(Qt::PlainText);
    layout->addWidget(m_siteDescription, 1, 1);

    layout->addWidget(newLabel(QStringLiteral("label_2"), dialogText("Username:"), this), 2, 0);
    m_userEdit = new QLineEdit(this);
    m_userEdit->setObjectName(QStringLiteral("userEdit"));
    layout->addWidget(m_userEdit, 2, 1);

    layout->addWidget(newLabel(QStringLiteral("label_3"), dialogText("Password:"), this), 3, 0);
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    layout->addWidget(m_passwordEdit, 3, 1);

    // This row takes up the spare height when the dialog grows, which keeps the fields together at
    // the top and the buttons at the bottom.
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);

    auto buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // Both buttons only close the dialog with a result code. The typed text stays readable after a
    // cancel as well, so callers must check the result before they use user() and password().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 5, 0, 1, 2);
}

void AuthenticationDialog::setSiteDescription(const QString &description)
{
    m_siteDescription->setText(description);
}

QString AuthenticationDialog::user() const
{
    return m_userEdit->text();
}

void AuthenticationDialog::setUser(const QString &user)
{
    m_userEdit->setText(user);
}

QString AuthenticationDialog::password() const
{
    return m_passwordEdit->text();
}

void AuthenticationDialog::setPassword(const QString &password)
{
    m_passwordEdit->setText(password);
}

} // namespace WrenUpdater

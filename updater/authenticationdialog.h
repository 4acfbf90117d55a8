#ifndef WRENUPDATER_AUTHENTICATIONDIALOG_H
#define WRENUPDATER_AUTHENTICATIONDIALOG_H

#include <QDialog>

class QLabel;
class QLineEdit;

namespace WrenUpdater {

// Asks for the user name and password a server wants. The HTTP downloader
// shows it when the stored credentials were refused or there were none.
class AuthenticationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AuthenticationDialog(QWidget *parent = nullptr);

    void setSiteDescription(const QString &description);
    QString user() const;
    void setUser(const QString &user);
    QString password() const;
    void setPassword(const QString &password);

private:
    QLabel *m_siteDescription;
    QLineEdit *m_userEdit;
    QLineEdit *m_passwordEdit;
};

} // namespace WrenUpdater

#endif // WRENUPDATER_AUTHENTICATIONDIALOG_H

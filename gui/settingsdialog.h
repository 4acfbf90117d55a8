#ifndef ORLO_GUI_SETTINGSDIALOG_H
#define ORLO_GUI_SETTINGSDIALOG_H

#include "repository.h"
#include "testrepository.h"

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeWidgetItem>

#include <memory>

namespace Vireo {
class PackageManagerCore;
class Settings;
}

// One row of the settings dialog's repository tree. The row shows and edits
// the repository it holds: the "Use" check box, the login and the address.
// A row made from a label text is the root of a group and is never edited.
class RepositoryItem : public QTreeWidgetItem
{
    Q_DECLARE_TR_FUNCTIONS(RepositoryItem)

public:
    enum { Type = 1000 };

    explicit RepositoryItem(const QString &label);
    explicit RepositoryItem(const Vireo::Repository &repository);

    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant &value) override;

    Vireo::Repository storedRepository() const { return m_repository; }
    void setRepository(const Vireo::Repository &repository);
    QSet<Vireo::Repository> childRepositories() const;

private:
    Vireo::Repository m_repository;
};

// Draws a column's text as it is or as one black circle per character, and
// gives it a line edit only when editing is allowed.
class PasswordDelegate : public QStyledItemDelegate
{
public:
    explicit PasswordDelegate(QWidget *parent = nullptr);

    void showPasswords(bool show) { m_showPasswords = show; }
    void disableEditing(bool disable) { m_disabledEditor = disable; }

    QString displayText(const QVariant &value, const QLocale &locale) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

private:
    bool m_showPasswords = true;
    bool m_disabledEditor = true;
};

// Lets the user change the proxies and the repositories while the wizard
// runs, and test a repository on the spot. It changes nothing in the core:
// on OK it hands the new settings to whoever listens, when they differ.
class SettingsDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(SettingsDialog)

public:
    explicit SettingsDialog(Vireo::PackageManagerCore *core, QWidget *parent = nullptr);
    ~SettingsDialog() override;

signals:
    void networkSettingsChanged(const Vireo::Settings &settings);

public slots:
    void accept() override;

private slots:
    void addRepository();
    void testRepository();
    void updatePasswords();
    void removeRepository();
    void useTmpRepositoriesOnly(bool use);
    void currentRepositoryChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);

private:
    struct Form;
    struct ProxyWidgets;

    void buildForm();
    QWidget *buildNetworkTab();
    QWidget *buildRepositoriesTab();
    QWidget *buildProxyWidgets(ProxyWidgets &widgets, const QString &prefix, const QString &proxyText,
                               const QString &needsAuthText);
    void buildRepositoryTree();
    void addRepositoryRows(QTreeWidgetItem *root, const QSet<Vireo::Repository> &repositories);
    bool isRootItem(const QTreeWidgetItem *item) const;

    std::unique_ptr<Form> m_ui;
    PasswordDelegate *m_delegate = nullptr;
    Vireo::PackageManagerCore *m_core;
    bool m_showPasswords = false;
    Vireo::TestRepository m_testRepository;
    QList<QTreeWidgetItem *> m_rootItems;
};

#endif // ORLO_GUI_SETTINGSDIALOG_H

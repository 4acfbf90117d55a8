#ifndef VIREO_MESSAGEBOXHANDLER_H
#define VIREO_MESSAGEBOXHANDLER_H

#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QScriptable>
#include <QString>

namespace Vireo {

// Every message box of the program goes through this one object. Each box is
// named by an identifier, so that scripts can answer it ahead of time or let
// all boxes answer themselves; without a GUI application no box is shown and
// the caller's default button is returned.
class MessageBoxHandler : public QObject, private QScriptable
{
    Q_OBJECT

public:
    enum DefaultAction {
        None = 0,
        Accept = 1,
        Reject = 2
    };
    Q_ENUM(DefaultAction)

    enum BoxType {
        Critical = 0,
        Information = 1,
        Question = 2,
        Warning = 3
    };
    Q_ENUM(BoxType)

    static MessageBoxHandler *instance();
    static QWidget *bestParentWidget();

    static QMessageBox::StandardButton critical(QWidget *parent, const QString &identifier, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &identifier, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &identifier, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);

    static QMessageBox::StandardButton execStandardMessageBox(QWidget *parent, QMessageBox::Icon icon,
        const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton);

    // The order in which an automatic answer looks for a button when accepting;
    // rejecting walks it backwards.
    static const QList<QMessageBox::StandardButton> &buttonPreferenceOrder();

    DefaultAction defaultAction() const { return m_defaultAction; }
    void setDefaultAction(DefaultAction action);
    void setAutomaticAnswer(const QString &identifier, QMessageBox::StandardButton button);
    QMessageBox::StandardButton autoPress(QMessageBox::StandardButtons buttons) const;
    // True when a box of this identifier gets its answer without the user: there is
    // no graphical interface, a script answered it ahead, or every box answers itself.
    bool answersAutomatically(const QString &identifier) const;

    QMessageBox::StandardButton showMessageBox(BoxType type, QWidget *parent, const QString &identifier,
        const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton);

    // Script side: the parent is always the best parent widget.
    Q_INVOKABLE int critical(const QString &identifier, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    Q_INVOKABLE int information(const QString &identifier, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    Q_INVOKABLE int question(const QString &identifier, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    Q_INVOKABLE int warning(const QString &identifier, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

public slots:
    void deleteLater();

private:
    explicit MessageBoxHandler(QObject *parent);

    DefaultAction m_defaultAction = None;
    QList<QMessageBox::StandardButton> m_buttonOrder;
    QHash<QString, QMessageBox::StandardButton> m_automaticAnswers;
};

} // namespace Vireo

#endif // VIREO_MESSAGEBOXHANDLER_H

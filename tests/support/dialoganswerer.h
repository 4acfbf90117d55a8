#ifndef ORLO_TESTS_DIALOGANSWERER_H
#define ORLO_TESTS_DIALOGANSWERER_H

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the modal dialogs a test provokes, one action per dialog in the
// order they appear, and remembers what each dialog said. A dialog for which
// no action is left is rejected, so a test never hangs on one.
class DialogAnswerer : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void(QWidget *dialog)>;

    explicit DialogAnswerer(QObject *parent = nullptr);

    void addAction(const Action &action);
    int dialogsSeen() const { return m_seen; }
    QStringList texts() const { return m_texts; }

    // Common actions.
    static Action fillLogin(const QString &user, const QString &password);
    static Action reject();
    static Action clickButtonWithText(const QString &text);

private:
    void poll();

    QTimer m_timer;
    QList<Action> m_actions;
    // Guarded: the next dialog may well be built at the address of the last one.
    QPointer<QWidget> m_last;
    int m_seen = 0;
    QStringList m_texts;
};

#endif // ORLO_TESTS_DIALOGANSWERER_H

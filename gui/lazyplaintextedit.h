#ifndef ORLO_GUI_LAZYPLAINTEXTEDIT_H
#define ORLO_GUI_LAZYPLAINTEXTEDIT_H

#include <QPlainTextEdit>

// A plain-text view for many short lines: appended lines wait in a buffer and
// are shown in one block at most every 20 ms, and only while visible.
class LazyPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY(LazyPlainTextEdit)

public:
    explicit LazyPlainTextEdit(QWidget *parent = nullptr);

public slots:
    void append(const QString &text);
    virtual void clear();
    void setVisible(bool visible) override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void stopFlushTimer();

    QString m_buffer;
    int m_flushTimerId = 0;
};

#endif // ORLO_GUI_LAZYPLAINTEXTEDIT_H

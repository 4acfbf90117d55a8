#include "lazyplaintextedit.h"

#include <QScrollBar>
#include <QTimerEvent>

namespace {
const int FlushInterval = 20;
}

LazyPlainTextEdit::LazyPlainTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

void LazyPlainTextEdit::append(const QString &text)
{
    m_buffer += text + QLatin1Char('\n');
    if (isVisible() && m_flushTimerId == 0)
        m_flushTimerId = startTimer(FlushInterval);
}

void LazyPlainTextEdit::clear()
{
    // Lines waiting for the next flush belong to the text being cleared, and
    // so do lines collected while hidden: a reset must not bring them back.
    stopFlushTimer();
    m_buffer.clear();
    QPlainTextEdit::clear();
}

void LazyPlainTextEdit::setVisible(bool visible)
{
    stopFlushTimer();
    if (visible)
        m_flushTimerId = startTimer(FlushInterval);
    QPlainTextEdit::setVisible(visible);
}

void LazyPlainTextEdit::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_flushTimerId || m_flushTimerId == 0)
        return;
    stopFlushTimer();
    m_buffer.chop(1);
    if (!m_buffer.isEmpty())
        appendPlainText(m_buffer);
    horizontalScrollBar()->setValue(0);
    m_buffer.clear();
}

void LazyPlainTextEdit::stopFlushTimer()
{
    if (m_flushTimerId != 0) {
        killTimer(m_flushTimerId);
        m_flushTimerId = 0;
    }
}

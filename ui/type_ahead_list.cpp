#include "type_ahead_list.h"

#include <QApplication>
#include <QKeyEvent>

void TypeAheadList::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint() || event->modifiers() & ~Qt::ShiftModifier) {
        QComboBox::keyPressEvent(event);
        return;
    }
    if (!lastKey.isValid() || lastKey.elapsed() >= QApplication::keyboardInputInterval())
        prefix.clear();
    lastKey.start();
    prefix += text;
    const int match = findText(prefix, Qt::MatchStartsWith);
    if (match >= 0 && match != currentIndex()) {
        setCurrentIndex(match);
        emit activated(match);
    }
    event->accept();
}

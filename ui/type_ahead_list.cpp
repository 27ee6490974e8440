/*
 * A combo box that selects by typed prefix and paints its own highlight while it has the focus.
 */
#include "type_ahead_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

void TypeAheadList::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Enter, arrows and Ctrl or Alt combinations stay with QComboBox; Shift alone passes, so that
    // capitals can be typed.
    if (text.isEmpty() || !text.at(0).isPrint() || event->modifiers() & ~Qt::ShiftModifier) {
        QComboBox::keyPressEvent(event);
        return;
    }
    // Typing 1 and then 2 quickly searches for "12"; after a pause of the input interval, the 2
    // starts a new prefix.
    if (!lastKey.isValid() || lastKey.elapsed() >= QApplication::keyboardInputInterval())
        prefix.clear();
    lastKey.start();
    prefix += text;
    const int match = findText(prefix, Qt::MatchStartsWith);
    // setCurrentIndex() does not emit activated, so it is sent by hand, as for a choice by the
    // user.
    if (match >= 0 && match != currentIndex()) {
        setCurrentIndex(match);
        emit activated(match);
    }
    event->accept();
}

void TypeAheadList::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (!hasFocus() || isEditable()) {
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        return;
    }
    // Styles draw their focus frame only after keyboard navigation, so where typing goes would
    // not show until Tab.
    const QRect field
        = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.fillRect(field, palette().color(QPalette::Highlight));
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.drawText(field.adjusted(1, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter, currentText());
    painter.setPen(QPen(palette().color(QPalette::HighlightedText), 1, Qt::DotLine));
    // A one-pixel outline extends a pixel past the rectangle's width and height, hence the
    // shrinking.
    painter.drawRect(field.adjusted(0, 0, -1, -1));
}

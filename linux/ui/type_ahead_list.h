#pragma once

// The hour and minute lists, which pick an item as digits are typed.

#include "type_ahead.h"

#include <QComboBox>
#include <QElapsedTimer>

// A drop-down list that picks, as the user types, the first item that begins with the characters
// typed so far, by the core's rule (type_ahead.h): a pause of 500 ms starts the prefix afresh.
// (QComboBox's own search cycles through the items on a repeated character, so "00" would not
// find "00".) While it has the keyboard focus its closed field shows the selection in the
// highlight colours inside a focus rectangle, from the first activation on, not only once the
// user has pressed Tab. A screen reader gets its accessible name and, as its text, the current
// item (Qt's own combo box gives the item as its name and loses the list's name).
class TypeAheadList : public QComboBox
{
    Q_OBJECT
public:
    explicit TypeAheadList(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    TypeAhead typing;
    QElapsedTimer clock; // the keys' times
    QString shownItem; // the current item as a screen reader last heard of it
};

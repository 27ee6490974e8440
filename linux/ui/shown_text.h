#pragma once

// The read-only text that a display or a closed list shows, as a screen reader reads it.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRect>
#include <QString>

// The text interface of a control that shows a few characters nobody can edit. Screen readers
// read an object's text where they would not read its name: in flat review, and as a combo box's
// current item. The characters share the control's text area evenly; the whole text is selected
// where the control draws it selected, and the caret stays at its start.
class ShownText : public QAccessibleTextInterface
{
public:
    virtual QString shownText() const = 0;
    // Where the text is drawn, in screen coordinates.
    virtual QRect shownTextRect() const = 0;
    virtual bool shownSelected() const { return false; }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override { return shownSelected() ? 1 : 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override { return int(shownText().size()); }
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override;
};

// A widget's accessible object that offers its shown text as its text interface.
class ShownTextWidget : public QAccessibleWidget, public ShownText
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
};

#include "type_ahead_list.h"

#include "shown_text.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QKeyEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <string>
#include <utility>
#include <vector>

// A combo box named by the layout ("Hour", "Minute") whose text is its current item, which screen
// readers speak after the name. The item is selected text while the list has the focus, as it is
// drawn, so that a new item reads out as it comes.
class TypeAheadListAccessible : public ShownTextWidget
{
public:
    explicit TypeAheadListAccessible(TypeAheadList *list)
        : ShownTextWidget(list, QAccessible::ComboBox)
    { }

    QString shownText() const override { return list()->currentText(); }
    QRect shownTextRect() const override
    {
        QStyleOptionComboBox option;
        option.initFrom(list());
        const QRect field = list()->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                            QStyle::SC_ComboBoxEditField, list());
        return field.translated(list()->mapToGlobal(QPoint(0, 0)));
    }
    bool shownSelected() const override { return list()->hasFocus(); }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = list()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }

    // The items, in the list that opens.
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    void doAction(const QString &name) override
    {
        if (name == showMenuAction() || name == pressAction())
            list()->showPopup();
    }

private:
    TypeAheadList *list() const { return static_cast<TypeAheadList *>(widget()); }
};

static QAccessibleInterface *typeAheadListAccessible(const QString &className, QObject *object)
{
    if (className == u"TypeAheadList")
        return new TypeAheadListAccessible(static_cast<TypeAheadList *>(object));
    return nullptr;
}

TypeAheadList::TypeAheadList(QWidget *parent)
    : QComboBox(parent)
{
    static const bool accessible = (QAccessible::installFactory(typeAheadListAccessible), true);
    Q_UNUSED(accessible)
    // The new item goes in before the old one goes out: a screen reader reads out inserted text
    // that is selected, and takes the removal of what it last knew as selected for the user
    // deleting a selection.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        const QString old = std::exchange(shownItem, currentText());
        if (!QAccessible::isActive())
            return;
        QAccessibleTextInsertEvent inserted(this, 0, shownItem);
        QAccessible::updateAccessibility(&inserted);
        if (!old.isEmpty()) {
            QAccessibleTextRemoveEvent removed(this, int(shownItem.size()), old);
            QAccessible::updateAccessibility(&removed);
        }
    });
}

void TypeAheadList::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint() || event->modifiers() & ~Qt::ShiftModifier) {
        QComboBox::keyPressEvent(event);
        return;
    }
    if (!clock.isValid())
        clock.start();
    std::vector<std::string> items;
    items.reserve(count());
    for (int i = 0; i < count(); ++i)
        items.push_back(itemText(i).toStdString());
    const std::optional<int> match = typing.type(text.toStdString(), clock.elapsed(), items);
    if (match && *match != currentIndex()) {
        setCurrentIndex(*match);
        emit activated(*match);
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
    painter.setPen(QPen(palette().color(QPalette::HighlightedText), 1, Qt::DotLine));
    painter.drawRect(field.adjusted(0, 0, -1, -1));
    // The text where the style puts it when the list is not focused.
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
        option.palette.setColor(role, palette().color(QPalette::HighlightedText));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

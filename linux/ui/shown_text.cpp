/*
 * Answers a screen reader's offset and point queries from the text, rectangle and selected state
 * that a subclass supplies, asking for them on each call and keeping nothing.
 */
#include "shown_text.h"

void ShownText::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    const bool selected = selectionIndex == 0 && shownSelected();
    *startOffset = 0;
    *endOffset = selected ? characterCount() : 0;
}

QString ShownText::text(int startOffset, int endOffset) const
{
    const QString shown = shownText();
    // The end is settled first because it bounds the start: for "05", (1, -1) gives "5" and (5, 1)
    // gives an empty string.
    if (endOffset < 0 || endOffset > shown.size())
        endOffset = int(shown.size());
    startOffset = qBound(0, startOffset, endOffset);
    return shown.mid(startOffset, endOffset - startOffset);
}

QRect ShownText::characterRect(int offset) const
{
    const int count = characterCount();
    if (offset < 0 || offset >= count)
        return {};
    const QRect area = shownTextRect();
    // Both edges come from the whole width, so neighbours meet without gaps: 25 pixels over two
    // characters give 12 and 13.
    const int left = area.left() + area.width() * offset / count;
    const int right = area.left() + area.width() * (offset + 1) / count;
    return {left, area.top(), right - left, area.height()};
}

int ShownText::offsetAtPoint(const QPoint &point) const
{
    const QRect area = shownTextRect();
    if (!area.contains(point) || characterCount() == 0)
        return -1;
    return (point.x() - area.left()) * characterCount() / area.width();
}

QString ShownText::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = offset < 0 ? 0 : characterCount();
    return {};
}

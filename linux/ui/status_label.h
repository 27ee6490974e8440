#pragma once

// The status line under the displays, as a screen reader sees it.

#include <QLabel>

// The countdown's status line. A screen reader sees a notification that it reads out when the
// line appears and whenever announce() is called; it reads nothing while the line is hidden: the
// text it holds then is only the layout's placeholder.
class StatusLabel : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLabel(QWidget *parent = nullptr);

    void setVisible(bool visible) override;
    // Has a screen reader read the shown line out again, as if it had just appeared. Screen
    // readers follow a notification when it shows, not each change of its text.
    void announce();
};

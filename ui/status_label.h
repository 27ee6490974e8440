#pragma once

// The status line under the displays, as a screen reader sees it.

#include <QLabel>

// The countdown's status line. A screen reader reads the text it shows, and nothing while it is
// hidden: the text it holds then is only the layout's placeholder.
class StatusLabel : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLabel(QWidget *parent = nullptr);

    void setVisible(bool visible) override;
};

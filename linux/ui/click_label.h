#pragma once

// "[X]" and "[M]": labels that act as buttons.

#include <QLabel>

// A label that reports a click: a left press and release on the label itself. A screen reader
// sees a button named by its tool tip, whose press action clicks it.
class ClickLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClickLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool pressed = false;
};

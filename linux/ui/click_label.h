#pragma once

// "[X]" and "[M]": labels that act as buttons.

#include <QLabel>

// A label that reports a click: a left press and release on the label itself, or from the
// keyboard, as on a push button, Space or Enter. It takes the focus with Tab and
// shows it as a check box does. A screen reader sees a button named by its tool tip, whose press
// action clicks it.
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
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool pressed = false;
    int keyDown = 0; // Space or Enter pressed on the label, whose release clicks
};

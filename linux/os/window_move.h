#pragma once

// Dragging the borderless window: the seam and the X11/Wayland/by-hand move behind it.

#include <QPoint>
#include <Qt>

#include <memory>

class QWidget;
class PressPosition;
class MoveEnd;

// Moves a window with the pointer, as a drag on its background does.
class WindowMover
{
public:
    virtual ~WindowMover() = default;
    // Moves the window with the pointer until the button that is pressed now is released: by the
    // window system's own move where it offers one, else by following the pointer itself. The
    // window keeps under the pointer the point that was pressed, at pressedAt on the screen, even
    // where the pointer has travelled on before the program got to the press.
    virtual bool startWindowMove(QWidget *window, Qt::MouseButton button, const QPointF &pressedAt)
        = 0;
};

// The window manager's move on X11 (_NET_WM_MOVERESIZE), the compositor's on Wayland, and the
// pointer followed by hand where neither is there.
class DesktopWindowMover final : public WindowMover
{
public:
    // Made once the application is, so that it sees every press.
    DesktopWindowMover();
    ~DesktopWindowMover() override;

    bool startWindowMove(QWidget *window, Qt::MouseButton button,
                         const QPointF &pressedAt) override;

private:
    std::unique_ptr<PressPosition> lastPress;
    std::unique_ptr<MoveEnd> moveEnd;
};

#pragma once

// A turn of the mouse wheel as the window system delivers it: Qt hands the focus to a widget that
// takes it by wheel, and what ignores the wheel passes it on to its parents.
#include <QCoreApplication>
#include <QPoint>
#include <QPointF>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace gui_test {

// `notches` > 0 turns away from the user (up), < 0 towards the user (down); over the middle of
// `widget`, whose window is shown.
inline void turn_wheel(QWidget* widget, int notches) {
    QWidget* window = widget->window();
    const QPointF middle = QRectF(widget->rect()).center();
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), widget->mapTo(window, middle),
                                             widget->mapToGlobal(middle), QPoint(), QPoint(0, 120 * notches));
    QWindowSystemInterface::flushWindowSystemEvents();
    QCoreApplication::processEvents();
}

}  // namespace gui_test

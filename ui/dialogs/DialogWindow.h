#pragma once
// What the dialogs share about their windows: they are tool windows without a
// Qt parent (disabling the window below them must not disable them), centred
// on the screen, kept above the window that opened them, and they take a box's
// value when the focus leaves it for another control of the same dialog.

#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QObject>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <utility>

namespace DialogWindow {

inline constexpr Qt::WindowFlags kToolWindowFlags =
    Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

inline void CentreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    window.adjustSize();
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

// Shows window on top of below. The window system keeps a transient window
// above its parent window without the Qt parenting that would pass on
// below's disabled state.
inline void ShowAbove(QWidget& window, QWidget& below) {
    window.winId();
    if (QWindow* handle = window.windowHandle()) {
        handle->setTransientParent(below.isWindow() && below.windowHandle() ? below.windowHandle() : nullptr);
    }
    window.show();
    window.raise();
    window.activateWindow();
}

// Escape closes window as its close button does, which every dialog takes as
// Cancel. A disabled window (one waiting for a dialog over it) ignores it.
inline void CloseOnEscape(QWidget& window) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(escape, &QShortcut::activated, &window, [&window] { window.close(); });
}

// Runs a handler whenever a box loses the focus to another control. A focus
// taken by a context menu or by another window does not count: the box is
// left when the user moves on inside the dialog.
class FocusOutFilter final : public QObject {
public:
    FocusOutFilter(QLineEdit* box, std::function<void()> onExit) : QObject(box), onExit_(std::move(onExit)) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) onExit_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onExit_;
};

// Calls onExit when box is left (the filter belongs to the box).
inline void OnExit(QLineEdit* box, std::function<void()> onExit) { new FocusOutFilter(box, std::move(onExit)); }

}  // namespace DialogWindow

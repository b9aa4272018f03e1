// Top-level windows and panels: a content view in a toolkit window, frames in y-up screen
// coordinates (the content rectangle; decorations lie outside), the single entry point for events
// (sendEvent), the first responder and key state. Made with std::make_shared; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/graphics/Geometry.h"
#include "platform/appkit/views/Event.h"
#include "platform/appkit/views/Responder.h"

namespace zarn::kit {

class View;
class Window;

enum WindowStyleMask : unsigned {
    BorderlessWindowMask = 0,
    TitledWindowMask = 1u << 0,
    ClosableWindowMask = 1u << 1,
    MiniaturizableWindowMask = 1u << 2,
    ResizableWindowMask = 1u << 3,
    UtilityWindowMask = 1u << 4,
    NonactivatingPanelMask = 1u << 7,
};

enum class WindowLevel { Normal, Floating, Status };

// What a window tells its delegate (every method optional). The delegate is not retained.
class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    // A close asked by the user or the window manager (not close()); NO keeps the window open.
    virtual bool windowShouldClose(Window& window);
    virtual void windowWillClose(Window& window);
    virtual void windowDidBecomeKey(Window& window);
    virtual void windowDidResignKey(Window& window);
    virtual void windowDidBecomeMain(Window& window);
    virtual void windowDidResignMain(Window& window);
    virtual void windowDidResize(Window& window);
    virtual void windowDidMove(Window& window);
};

class Window : public Responder {
public:
    // `contentRect` in y-up screen coordinates. The window starts hidden, with an empty content
    // view that follows its size.
    explicit Window(Rect contentRect, unsigned styleMask = TitledWindowMask | ClosableWindowMask);
    ~Window() override;

    // ---- frame (screen, y-up from the primary screen's bottom-left) ----
    Rect frame() const { return m_frame; }
    void setFrame(const Rect& frame, bool display = true);
    void setFrameOrigin(Point origin);
    void setContentSize(Size size);
    // The smallest content size a user can resize the window to ({0, 0}: no limit).
    void setContentMinSize(Size size);
    Size contentMinSize() const { return m_contentMinSize; }
    // Horizontally centred in the visible screen; the free height split 1:2 above:below.
    void center();
    Point convertPointToScreen(Point p) const;
    Point convertPointFromScreen(Point p) const;
    Rect convertRectToScreen(const Rect& r) const;
    Rect convertRectFromScreen(const Rect& r) const;
    // The primary screen, and the part of it windows may use (y-up).
    static Rect screenFrame();
    static Rect screenVisibleFrame();

    // ---- content ----
    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    // Replaces the content view; it is sized to the window.
    void setContentView(const std::shared_ptr<View>& view);
    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    // Whether the window's document has unsaved changes: the window system's title shows the
    // toolkit's edited mark after the document's part of the title (the text before the first
    // " — ", else the whole title).
    bool isDocumentEdited() const { return m_documentEdited; }
    void setDocumentEdited(bool edited);
    unsigned styleMask() const { return m_styleMask; }

    // ---- appearance ----
    WindowLevel level() const { return m_level; }
    void setLevel(WindowLevel level);
    Color backgroundColor() const { return m_background; }
    void setBackgroundColor(const Color& c);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque);
    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);
    bool ignoresMouseEvents() const { return m_ignoresMouse; }
    void setIgnoresMouseEvents(bool ignores);
    bool hasShadow() const { return m_hasShadow; }
    void setHasShadow(bool shadow) { m_hasShadow = shadow; }
    // Paints every view of the window now.
    void display();

    // ---- ordering and key state ----
    // Both bring a minimised window back first.
    void orderFront();
    void makeKeyAndOrderFront();
    void orderOut();
    void makeKeyWindow();
    // Hides the window, posts "NSWindowWillCloseNotification" and tells the delegate.
    virtual void close();
    // A close as the user's close button does it: asks the delegate first.
    void performClose();
    bool isVisible() const;
    // Minimising (to the window system's task bar or icons) and back; only a window whose style
    // has MiniaturizableWindowMask is minimised.
    void miniaturize();
    void deminiaturize();
    bool isMiniaturized() const;
    // Zoom: between the size the user gave the window and the largest the screen allows (the
    // window system's maximised state), for a resizable window.
    void zoom();
    bool isZoomed() const;
    bool isKeyWindow() const;
    bool isMainWindow() const;
    // Borderless and status-level windows never become key unless a subclass says so.
    virtual bool canBecomeKeyWindow() const;
    virtual bool canBecomeMainWindow() const;

    // ---- events ----
    // The first responder (the window itself when none or when it is gone).
    Responder* firstResponder() const;
    // Makes `responder` (null: the window) the first responder if the current one resigns and
    // the new one accepts; false otherwise.
    bool makeFirstResponder(Responder* responder);
    // Every event a view of this window receives comes here first. The default sends mouse events
    // to their target view (tracking events to the rectangle's owner) and keys to the first
    // responder; a down makes the window key when it can. An override may consume an event; a
    // consumed mouse-down drops the rest of its press.
    virtual void sendEvent(Event& event);
    // Routes the current press's remaining drags and its up to `fn` instead of the pressed view.
    void captureMouse(std::function<void(Event&)> fn);

    void setDelegate(WindowDelegate* delegate) { m_delegate = delegate; }
    WindowDelegate* delegate() const { return m_delegate; }

    Responder* nextResponder() const override { return nullptr; }
    void keyDown(Event& event) override;

    struct Impl;
    Impl& impl() const { return *m_impl; }

private:
    friend class View;
    void applyFlags();
    void applyGeometry();
    void applyTitle();
    // The toolkit moved or resized the window (the user, the window manager).
    void applyFrameFromToolkit();

    std::unique_ptr<Impl> m_impl;
    Size m_contentMinSize{0, 0};
    std::shared_ptr<View> m_contentView;
    Rect m_frame;
    std::string m_title;
    unsigned m_styleMask;
    WindowLevel m_level = WindowLevel::Normal;
    Color m_background = Color::gray8(236);
    bool m_opaque = true;
    double m_alpha = 1;
    bool m_ignoresMouse = false;
    bool m_hasShadow = true;
    bool m_documentEdited = false;
    std::weak_ptr<Object> m_firstResponderRef;
    Responder* m_firstResponder = nullptr;
    bool m_firstResponderShared = false;
    WindowDelegate* m_delegate = nullptr;
};

// A utility window: floating when asked, may become key only when needed.
class Panel : public Window {
public:
    explicit Panel(Rect contentRect, unsigned styleMask = TitledWindowMask | ClosableWindowMask | UtilityWindowMask);

    bool isFloatingPanel() const { return level() == WindowLevel::Floating; }
    void setFloatingPanel(bool floating) { setLevel(floating ? WindowLevel::Floating : WindowLevel::Normal); }
    bool becomesKeyOnlyIfNeeded() const { return m_keyOnlyIfNeeded; }
    void setBecomesKeyOnlyIfNeeded(bool on) { m_keyOnlyIfNeeded = on; }

private:
    bool m_keyOnlyIfNeeded = false;
};

}  // namespace zarn::kit

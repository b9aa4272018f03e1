// The GraphicsContext over a QPainter, and the scope that makes a context current (private to the
// kit's Qt half: views and canvases create contexts this way).
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/graphics/GraphicsContext.h"

namespace zarn::kit {

struct GraphicsContext::Impl {
    struct State {
        double lineWidth = 1;
        QColor stroke = Qt::black;
        QColor fill = Qt::black;
        std::vector<double> dash;
        double dashPhase = 0;
        std::optional<Shadow> shadow;
        CompositeOp op = CompositeOp::SourceOver;
        double alpha = 1;
        bool antialias = true;
    };

    Impl(QPainter& p, bool isFlipped, const QTransform& userToDevice)
        : painter(&p),
          flipped(isFlipped),
          user(userToDevice),
          painterTransform(p.worldTransform()),
          unitPixels(devicePixelRatio(p) == 1) {}

    // The ratio of what the painter really draws into (a widget's backing store, an image): a
    // widget's own answer goes through its window and screen each time it is asked.
    static qreal devicePixelRatio(QPainter& p) {
        QPaintEngine* engine = p.paintEngine();
        QPaintDevice* device = engine && engine->paintDevice() ? engine->paintDevice() : p.device();
        return device ? device->devicePixelRatio() : 0;
    }

    // The painter in user space (for paths, text, scaled images), or in device space (images at
    // their pixel size, rectangle clips): set only when it changes, as each set re-derives the
    // engine's state, so a view that only places images and clips to rectangles sets none.
    void userSpace() { setPainterTransform(user); }
    void deviceSpace() { setPainterTransform(QTransform()); }
    void setPainterTransform(const QTransform& t) {
        if (painterTransform == t) return;
        painter->setWorldTransform(t);
        painterTransform = t;
    }

    QPainter* painter;
    bool flipped;
    QTransform user;             // user space to device pixels
    QTransform painterTransform;  // what the painter has now: `user` or the identity
    bool unitPixels;              // one device pixel per point
    State state;
    struct Saved {
        State state;
        QTransform user, painterTransform;
    };
    std::vector<Saved> stack;
};

namespace qt {

// A context drawing through `painter` whose current transform maps user space (y-up unless
// `flipped`) to the device.
std::unique_ptr<GraphicsContext> makeContext(QPainter& painter, bool flipped);
// The same with user space given: the painter's transform is set only once something needs it.
std::unique_ptr<GraphicsContext> makeContext(QPainter& painter, bool flipped, const QTransform& userToDevice);

// Makes `ctx` GraphicsContext::current() for its lifetime, then restores the previous one.
class CurrentContextScope {
public:
    explicit CurrentContextScope(GraphicsContext& ctx);
    ~CurrentContextScope();
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;

private:
    GraphicsContext* m_previous;
};

}  // namespace qt
}  // namespace zarn::kit

// The GraphicsContext over a QPainter, and the scope that makes a context current (private to the
// kit's Qt half: views and canvases create contexts this way).
#pragma once

#include <QPainter>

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

    Impl(QPainter& p, bool isFlipped) : painter(&p), flipped(isFlipped) {}

    QPainter* painter;
    bool flipped;
    State state;
    std::vector<State> stack;
};

namespace qt {

// A context drawing through `painter` whose current transform maps user space (y-up unless
// `flipped`) to the device.
std::unique_ptr<GraphicsContext> makeContext(QPainter& painter, bool flipped);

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

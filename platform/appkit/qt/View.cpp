// View over its widget: the tree mirrored by widget parents, placement by the kit's transforms,
// drawing through a GraphicsContext, invalidation records, tracking rectangles.
#include "platform/appkit/views/View.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <exception>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/KitLog.h"
#include "platform/appkit/qt/GraphicsContextImpl.h"
#include "platform/appkit/qt/QtConvert.h"
#include "platform/appkit/qt/ViewImpl.h"
#include "platform/appkit/qt/WindowImpl.h"
#include "platform/appkit/views/ScrollView.h"
#include "platform/foundation/NotificationCenter.h"

namespace zarn::kit {

namespace {
const char* const kViewProperty = "zarnView";
std::atomic<TrackingRectTag> g_nextTrackingTag{1};

void postAbout(View& v, const char* name) {
    if (auto self = v.weak_from_this().lock()) NotificationCenter::defaultCenter().post(name, Value(self));
}
}  // namespace

namespace qt {

void prepareViewWidget(QWidget* w) {
    w->setMouseTracking(true);
    w->setFocusPolicy(Qt::NoFocus);
    w->setAutoFillBackground(false);
    w->setAttribute(Qt::WA_NoMousePropagation, true);
}

View* viewForWidget(const QWidget* w) {
    if (!w) return nullptr;
    return static_cast<View*>(w->property(kViewProperty).value<void*>());
}

KitWidget::KitWidget(View* view) : m_view(view) {
    prepareViewWidget(this);
    setProperty(kViewProperty, QVariant::fromValue<void*>(view));
}

void KitWidget::paintEvent(QPaintEvent* e) {
    if (m_view) paintView(*m_view, *this, e);
}
void KitWidget::mousePressEvent(QMouseEvent* e) { routeMouse(this, reinterpret_cast<QEvent*>(e)); }
void KitWidget::mouseDoubleClickEvent(QMouseEvent* e) { routeMouse(this, reinterpret_cast<QEvent*>(e)); }
void KitWidget::mouseMoveEvent(QMouseEvent* e) { routeMouse(this, reinterpret_cast<QEvent*>(e)); }
void KitWidget::mouseReleaseEvent(QMouseEvent* e) { routeMouse(this, reinterpret_cast<QEvent*>(e)); }
void KitWidget::wheelEvent(QWheelEvent* e) { routeMouse(this, reinterpret_cast<QEvent*>(e)); }

namespace {
// The widgets marked opaque now: the toolkit leaves them out of their ancestors' repaints.
std::vector<QPointer<QWidget>>& opaqueWidgets() {
    static std::vector<QPointer<QWidget>> widgets;
    return widgets;
}
}  // namespace

bool syncOpaque(QWidget& w) {
    View* view = viewForWidget(&w);
    const bool opaque = view && w.updatesEnabled() && view->isOpaque();
    if (w.testAttribute(Qt::WA_OpaquePaintEvent) == opaque) return false;
    w.setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    auto& list = opaqueWidgets();
    std::erase_if(list, [&](const QPointer<QWidget>& p) { return !p || p == &w; });
    if (opaque) list.emplace_back(&w);
    return !opaque;
}

void requestPaint(QWidget* w, const QRect& r, bool now) {
    if (!w || r.isEmpty() || !w->isVisible()) return;
    // A widget whose updates are off is drawn by the paint of the nearest one above it that
    // paints: that one is asked, for the same pixels.
    QWidget* painting = w;
    QPoint offset;
    while (!painting->updatesEnabled() && !painting->isWindow() && painting->parentWidget()) {
        offset += painting->pos();
        painting = painting->parentWidget();
    }
    const QRect there = r.translated(offset);
    // Told before the toolkit paints: what lies under it may have to be painted too.
    syncOpaque(*painting);
    // The toolkit repaints an opaque widget for its own requests only: one inside the pixels
    // asked for is asked too, as a redraw of a view redraws its subviews.
    std::vector<std::pair<QWidget*, QRect>> inside;
    for (const QPointer<QWidget>& o : opaqueWidgets()) {
        if (!o || o == painting || !painting->isAncestorOf(o) || !o->isVisible()) continue;
        const QRect part = QRect(o->mapFrom(painting, there.topLeft()), there.size()) & o->rect();
        if (!part.isEmpty()) inside.emplace_back(o.data(), part);
    }
    if (now)
        painting->repaint(there);
    else
        painting->update(there);
    for (const auto& [o, part] : inside) {
        if (now)
            o->repaint(part);
        else
            o->update(part);
    }
}

namespace {

// A plain container draws nothing of its own.
bool drawsItself(View& view) {
    View::Impl& impl = view.impl();
    if (impl.container == View::Impl::Container::Unknown)
        impl.container = typeid(view) == typeid(View) ? View::Impl::Container::Yes : View::Impl::Container::No;
    return impl.container == View::Impl::Container::No;
}

// Calls the view's drawRect with `painter` set up for it: its widget's pixels start at `offset`
// in the painter's device, `dirtyPixels` in its widget's pixels.
void drawOne(View& view, QPainter& painter, bool flipped, QPoint offset, const QRect& dirtyPixels) {
    View::Impl& impl = view.impl();
    const geometry::ViewTransform t = impl.transform(view);
    // User space as one transform; the context sets it on the painter only once something is
    // drawn in it (each painter transform call re-derives the engine's state).
    const double dx = t.remainder.x - t.boundsOrigin.x + offset.x();
    const QTransform user = flipped ? QTransform::fromTranslate(dx, t.remainder.y - t.boundsOrigin.y + offset.y())
                                    : QTransform(1, 0, 0, -1, dx, t.remainder.y + t.height + t.boundsOrigin.y + offset.y());
    GraphicsContext ctx(std::make_unique<GraphicsContext::Impl>(painter, flipped, user));
    CurrentContextScope scope(ctx);
    const Rect dirty = t.rectFromWidget(fromQ(QRectF(dirtyPixels))).intersection(view.bounds());
    impl.drawing = true;
    try {
        view.drawRect(dirty);
    } catch (const std::exception& ex) {
        kitLog(std::string("Exception while drawing a view: ") + ex.what());
    } catch (...) {
        kitLog("Exception while drawing a view");
    }
    impl.drawing = false;
}

// Draws the subviews of `parent` that the toolkit leaves to it (widgets whose updates are off),
// as the toolkit would: each after its superview and before its next sibling, clipped to its
// widget and its superviews' widgets, for the part of the region it covers. `parts[first ...
// first + count)` are the region's rectangles inside `parent`; each subview appends its own
// behind them for its subviews and drops them once drawn, so that a subview looks only at the
// few rectangles of its superview and the walk allocates nothing once the buffer has grown.
// `parentOffset` and `parentClip` in the painter's device pixels.
void drawSubviews(View& parent, QPainter& painter, QPoint parentOffset, const QRect& parentClip,
                  std::vector<QRect>& parts, size_t first, size_t count) {
    for (const auto& sub : parent.subviews()) {
        QWidget* w = sub->impl().widget;
        if (!w || w->updatesEnabled() || w->isHidden()) continue;
        const QRect rect(parentOffset + w->pos(), w->size());
        const QRect clip = rect & parentClip;
        if (clip.isEmpty()) continue;
        const size_t mine = parts.size();
        QRect dirty;  // what its own paint event would have had: the region's part in it, bounded
        for (size_t i = first; i < first + count; ++i) {
            const QRect part = parts[i] & clip;
            if (part.isEmpty()) continue;
            dirty |= part;
            parts.push_back(part);
        }
        if (parts.size() == mine) continue;
        const bool flipped = ViewAccess::beginPaint(*sub);
        if (drawsItself(*sub)) {
            painter.save();
            painter.setClipRect(clip);
            drawOne(*sub, painter, flipped, rect.topLeft(), dirty.translated(-rect.topLeft()));
            painter.restore();
        }
        drawSubviews(*sub, painter, rect.topLeft(), clip, parts, mine, parts.size() - mine);
        parts.resize(mine);
    }
}

}  // namespace

void joinedColumns(const QRegion& region, std::vector<QRect>& out) {
    out.assign(region.begin(), region.end());
    std::sort(out.begin(), out.end(), [](const QRect& a, const QRect& b) {
        if (a.left() != b.left()) return a.left() < b.left();
        if (a.right() != b.right()) return a.right() < b.right();
        return a.top() < b.top();
    });
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (kept > 0) {
            QRect& last = out[kept - 1];
            if (last.left() == out[i].left() && last.right() == out[i].right() && last.bottom() + 1 == out[i].top()) {
                last.setBottom(out[i].bottom());
                continue;
            }
        }
        out[kept++] = out[i];
    }
    out.resize(kept);
}

void paintView(View& view, QWidget& widget, QPaintEvent* e) {
    // No longer opaque since this paint was asked for (a change no redraw request told): what
    // lies under it was left out, and is painted on the next turn.
    if (syncOpaque(widget)) widget.update();
    const bool flipped = ViewAccess::beginPaint(view);
    const bool own = drawsItself(view);
    // Its subviews are its to draw when it paints them or when it is itself drawn that way (a
    // grab of the widget alone).
    const bool subviews = view.paintsSubviews() || !widget.updatesEnabled();
    if (!own && !subviews) return;  // no painter for a plain container
    QPainter painter(&widget);
    if (own) {
        if (subviews) painter.save();
        drawOne(view, painter, flipped, QPoint(), e->rect());
        if (subviews) painter.restore();
    }
    if (!subviews) return;
    std::vector<QRect> parts;
    joinedColumns(e->region() & widget.rect(), parts);
    const size_t count = parts.size();
    drawSubviews(view, painter, QPoint(), widget.rect(), parts, 0, count);
}

}  // namespace qt

// ---- construction -------------------------------------------------------------------------------------

View::View(Rect frame) : View(frame, Backing::Plain) {}

View::View(Rect frame, Backing backing) : m_impl(std::make_unique<Impl>()), m_frame(frame) {
    if (backing == Backing::Plain) {
        m_impl->widget = new qt::KitWidget(this);
        placeWidget();
    }
}

void View::widgetReady() {
    if (QWidget* w = m_impl->widget) {
        qt::prepareViewWidget(w);
        w->setProperty(kViewProperty, QVariant::fromValue<void*>(this));
    }
    placeWidget();
}

View::~View() {
    // Subviews may outlive this view (someone else holds them): their widgets leave ours first,
    // so deleting ours never deletes theirs.
    for (auto& sub : m_subviews) {
        sub->m_superview = nullptr;
        sub->setWindowRecursive(nullptr);
        if (QWidget* w = sub->m_impl->widget) {
            w->hide();
            w->setParent(nullptr);
        }
    }
    if (QWidget* w = m_impl->widget) {
        w->setProperty(kViewProperty, QVariant::fromValue<void*>(nullptr));
        if (auto* kw = dynamic_cast<qt::KitWidget*>(w)) kw->detach();
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
}

// ---- hierarchy ----------------------------------------------------------------------------------------

Window* View::window() const { return m_window; }

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->m_superview)
        if (v == view) return true;
    return false;
}

ScrollView* View::enclosingScrollView() const {
    for (View* v = m_superview; v; v = v->m_superview)
        if (auto* s = dynamic_cast<ScrollView*>(v)) return s;
    return nullptr;
}

void View::viewWillMoveToWindow(Window*) {}
void View::viewDidMoveToWindow() {}
void View::didAddSubview(View*) {}
void View::willRemoveSubview(View*) {}

View* View::viewWithTag(int wanted) {
    if (tag() == wanted) return this;
    for (auto& sub : m_subviews)
        if (View* v = sub->viewWithTag(wanted)) return v;
    return nullptr;
}

void View::notifyWillMoveToWindow(Window* window) {
    viewWillMoveToWindow(window);
    for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews)) sub->notifyWillMoveToWindow(window);
}

void View::notifyDidMoveToWindow() {
    viewDidMoveToWindow();
    for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews)) sub->notifyDidMoveToWindow();
}

void View::setWindowRecursive(Window* window) {
    if (m_window != window) {
        if (m_window) m_window->impl().forgetViewRects(*this);
        for (auto& r : m_impl->tracking) r.inside = r.inside && window;
        m_window = window;
        if (m_window)
            for (auto& r : m_impl->tracking)
                if (r.inside) m_window->impl().noteInside(r.tag, *this);
    }
    for (auto& sub : m_subviews) sub->setWindowRecursive(window);
}

void View::addSubview(const std::shared_ptr<View>& view) { addSubview(view, Place::Above, nullptr); }

void View::addSubview(const std::shared_ptr<View>& view, Place place, const View* relativeTo) {
    if (!view || isDescendantOf(view.get())) {
        kitLog("addSubview: a view cannot be added to itself or to one of its own subviews");
        return;
    }
    const std::shared_ptr<View> keep = view;  // alive while it moves
    Window* newWindow = m_window;
    const bool windowChanges = view->m_window != newWindow;
    if (windowChanges) view->notifyWillMoveToWindow(newWindow);
    if (view->m_superview) view->detachFromSuperview();

    size_t index = m_subviews.size();
    auto rel = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& s) { return s.get() == relativeTo; });
    if (rel != m_subviews.end())
        index = size_t(rel - m_subviews.begin()) + (place == Place::Above ? 1 : 0);
    else if (place == Place::Below)
        index = 0;
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->m_superview = this;

    QWidget* w = view->m_impl->widget;
    if (w && !view->isClipOfScrollView()) {
        w->setParent(m_impl->widget);
        // Drawing order is subview order.
        if (index + 1 < m_subviews.size() && m_subviews[index + 1]->m_impl->widget)
            w->stackUnder(m_subviews[index + 1]->m_impl->widget);
        else
            w->raise();
        // Drawn by its own paint, or by this view's (the toolkit then leaves it and everything
        // under it alone).
        const bool own = !m_paintsSubviews && (!m_impl->widget || m_impl->widget->updatesEnabled());
        if (w->updatesEnabled() != own) w->setUpdatesEnabled(own);
        qt::syncOpaque(*w);
    }
    view->setWindowRecursive(newWindow);
    view->placeWidget();
    view->placeSubviews();
    if (w) {
        w->setVisible(!view->m_hidden);
        if (!w->updatesEnabled()) qt::requestPaint(w, w->rect(), false);
    }
    didAddSubview(view.get());
    if (windowChanges) view->notifyDidMoveToWindow();
}

void View::detachFromSuperview() {
    View* super = m_superview;
    if (!super) return;
    super->willRemoveSubview(this);
    if (m_window) m_window->impl().pressTargetLeaving(*this);
    if (QWidget* w = m_impl->widget) {
        if (!w->updatesEnabled()) qt::requestPaint(w, w->rect(), false);
        w->hide();
        w->setParent(nullptr);
        if (!w->updatesEnabled()) w->setUpdatesEnabled(true);
    }
    auto it = std::find_if(super->m_subviews.begin(), super->m_subviews.end(), [&](auto& s) { return s.get() == this; });
    m_superview = nullptr;
    if (it != super->m_subviews.end()) super->m_subviews.erase(it);  // may release this view: last
}

void View::removeFromSuperview() {
    if (!m_superview) return;
    const std::shared_ptr<View> keep = std::static_pointer_cast<View>(shared_from_this());
    const bool hadWindow = m_window != nullptr;
    if (hadWindow) notifyWillMoveToWindow(nullptr);
    detachFromSuperview();
    setWindowRecursive(nullptr);
    if (hadWindow) notifyDidMoveToWindow();
}

bool View::isClipOfScrollView() const {
    const auto* clip = dynamic_cast<const ClipView*>(this);
    return clip && clip->scrollView() && m_superview == clip->scrollView();
}

Responder* View::nextResponder() const {
    if (m_superview) return m_superview;
    if (m_window && m_window->contentView().get() == this) return m_window;
    return nullptr;
}

// ---- geometry -----------------------------------------------------------------------------------------

geometry::ViewTransform View::parentTransform() const {
    if (m_superview) return m_superview->m_impl->transform(*m_superview);
    if (m_window && m_window->contentView().get() == this)
        return geometry::ViewTransform{{0, 0}, m_window->frame().height() + m_window->impl().topInset, {0, 0}, false};
    // A view of no window: its widget just has its frame's size.
    return geometry::ViewTransform{m_frame.origin, 0, {0, 0}, true};
}

bool View::placeWidget() {
    QWidget* w = m_impl->widget;
    if (!w) return false;
    if (isClipOfScrollView()) {
        // The scroll area lays out its viewport; the clip's frame is the scroll view's bounds.
        const bool changed = m_impl->remainder != Point{};
        m_impl->remainder = {};
        return changed;
    }
    const geometry::Placement p = geometry::placeFrame(parentTransform(), m_frame);
    const QRect old = w->geometry();
    const bool changed = old.width() != p.width || old.height() != p.height || m_impl->remainder != p.remainder;
    if (old != QRect(p.x, p.y, p.width, p.height)) {
        // A widget drawn by another's paint: that one repaints where it was and where it goes.
        const bool drawnThere = !w->updatesEnabled();
        if (drawnThere) qt::requestPaint(w, w->rect(), false);
        w->setGeometry(p.x, p.y, p.width, p.height);
        if (drawnThere) qt::requestPaint(w, w->rect(), false);
    }
    m_impl->remainder = p.remainder;
    return changed;
}

void View::placeSubviews() {
    m_lastFlipped = isFlipped();
    for (auto& sub : m_subviews) {
        sub->placeWidget();
        sub->placeSubviews();
    }
}

void View::setFrame(const Rect& frame) {
    if (frame == m_frame) return;
    const Rect old = m_frame;
    m_frame = frame;
    placeWidget();
    const bool sizeChanged = old.size != frame.size;
    if (sizeChanged && m_autoresizesSubviews) resizeSubviewsWithOldSize(old.size);
    placeSubviews();
    if (auto* clip = dynamic_cast<ClipView*>(m_superview); clip && clip->documentView().get() == this)
        clip->documentFrameChanged();
    if (m_postsFrameChanged) postAbout(*this, "NSViewFrameDidChangeNotification");
}

void View::setFrameOrigin(Point origin) { setFrame(Rect{origin, m_frame.size}); }
void View::setFrameSize(Size size) { setFrame(Rect{m_frame.origin, size}); }

void View::setBoundsOrigin(Point origin) {
    if (origin == m_boundsOrigin) return;
    m_boundsOrigin = origin;
    placeSubviews();
    if (QWidget* w = m_impl->widget) qt::requestPaint(w, w->rect(), false);
    if (m_postsBoundsChanged) postAbout(*this, "NSViewBoundsDidChangeNotification");
}

void View::flippednessChanged() {
    m_lastFlipped = isFlipped();
    placeSubviews();
    if (QWidget* w = m_impl->widget) qt::requestPaint(w, w->rect(), false);
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
    for (auto& sub : std::vector<std::shared_ptr<View>>(m_subviews)) sub->resizeWithOldSuperviewSize(oldSize);
}

void View::resizeWithOldSuperviewSize(Size oldSuperviewSize) {
    if (!m_superview || m_autoresizingMask == ViewNotSizable) return;
    setFrame(geometry::autoresize(m_frame, m_autoresizingMask, oldSuperviewSize, m_superview->m_frame.size));
}

Point View::toWindow(Point p) const {
    for (const View* v = this; v; v = v->m_superview) {
        const bool superFlipped = v->m_superview ? v->m_superview->isFlipped() : false;
        p = geometry::toSuperview(p, v->m_frame, v->m_boundsOrigin, v->isFlipped(), superFlipped);
    }
    return p;
}

Point View::fromWindow(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->m_superview) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const View* v = *it;
        const bool superFlipped = v->m_superview ? v->m_superview->isFlipped() : false;
        p = geometry::fromSuperview(p, v->m_frame, v->m_boundsOrigin, v->isFlipped(), superFlipped);
    }
    return p;
}

Point View::convertPoint(Point p, const View* fromView) const { return fromWindow(fromView ? fromView->toWindow(p) : p); }

Point View::convertPointToView(Point p, const View* toView) const {
    const Point w = toWindow(p);
    return toView ? toView->fromWindow(w) : w;
}

namespace {
Rect spanning(Point a, Point b) {
    return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}
}  // namespace

Rect View::convertRect(const Rect& r, const View* fromView) const {
    return spanning(convertPoint(r.origin, fromView), convertPoint(Point{r.maxX(), r.maxY()}, fromView));
}

Rect View::convertRectToView(const Rect& r, const View* toView) const {
    return spanning(convertPointToView(r.origin, toView), convertPointToView(Point{r.maxX(), r.maxY()}, toView));
}

Size View::convertSize(Size s, const View* fromView) const {
    const Rect r = convertRect(Rect{{0, 0}, s}, fromView);
    return r.size;
}

Rect View::visibleRect() const {
    if (!m_window || isHiddenOrHasHiddenAncestor()) return Rect{};
    Rect inWindow = convertRectToView(bounds(), nullptr);
    for (const View* a = m_superview; a; a = a->m_superview)
        inWindow = inWindow.intersection(a->convertRectToView(a->bounds(), nullptr));
    inWindow = inWindow.intersection(Rect{{0, 0}, m_window->frame().size});
    if (inWindow.isEmpty()) return Rect{};
    return convertRect(inWindow, nullptr).intersection(bounds());
}

// ---- visibility, hit testing, tool tips ---------------------------------------------------------------

void View::setHidden(bool hidden) {
    if (hidden == m_hidden) return;
    m_hidden = hidden;
    if (hidden && m_window) m_window->impl().pressTargetLeaving(*this);
    QWidget* w = m_impl->widget;
    if (w && (m_superview || (m_window && m_window->contentView().get() == this))) {
        // A widget drawn by another's paint: that one repaints its place.
        if (hidden && !w->updatesEnabled()) qt::requestPaint(w, w->rect(), false);
        w->setVisible(!hidden);
        if (!hidden && !w->updatesEnabled()) qt::requestPaint(w, w->rect(), false);
    }
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->m_superview)
        if (v->m_hidden) return true;
    return false;
}

View* View::hitTest(Point p) {
    if (m_hidden) return nullptr;
    const bool superFlipped = m_superview ? m_superview->isFlipped() : false;
    const Point q = geometry::fromSuperview(p, m_frame, m_boundsOrigin, isFlipped(), superFlipped);
    if (!bounds().contains(q)) return nullptr;
    QWidget* w = m_impl->widget;
    if (!w) return this;
    const Point wp = m_impl->transform(*this).toWidget(q);
    QWidget* c = w->childAt(QPoint(int(std::floor(wp.x)), int(std::floor(wp.y))));
    for (; c && c != w; c = c->parentWidget())
        if (View* v = qt::viewForWidget(c); v && v->isDescendantOf(this)) return v;
    return this;
}

void View::setToolTip(const std::string& text) {
    m_toolTip = text;
    if (QWidget* w = m_impl->widget) w->setToolTip(qt::toQ(text));
}

// ---- drawing ------------------------------------------------------------------------------------------

void View::drawRect(const Rect&) {}

void View::setNeedsDisplay(bool flag) {
    if (!flag) {
        m_dirty.clear();
        return;
    }
    setNeedsDisplayInRect(bounds());
}

void View::setNeedsDisplayInRect(const Rect& r) {
    const Rect inBounds = r.intersection(bounds());
    if (inBounds.isEmpty()) return;
    m_dirty.push_back(r);
    QWidget* w = m_impl->widget;
    if (!w) return;
    const geometry::PixelRect px = geometry::outwardPixels(m_impl->transform(*this).rectToWidget(inBounds));
    if (!px.isEmpty()) qt::requestPaint(w, QRect(px.x, px.y, px.width, px.height), false);
}

void View::displayIfNeeded() {
    if (needsDisplay()) {
        if (QWidget* w = m_impl->widget) {
            Rect all;
            for (const Rect& r : m_dirty) all = all.unionWith(r.intersection(bounds()));
            const geometry::PixelRect px = geometry::outwardPixels(m_impl->transform(*this).rectToWidget(all));
            if (!px.isEmpty()) qt::requestPaint(w, QRect(px.x, px.y, px.width, px.height), true);
        }
    }
    // By index, each held while it draws (a draw may change the list): no copy of every list
    // on every tick.
    for (size_t i = 0; i < m_subviews.size(); ++i) {
        const std::shared_ptr<View> sub = m_subviews[i];
        sub->displayIfNeeded();
    }
}

void View::display() {
    if (QWidget* w = m_impl->widget) qt::requestPaint(w, w->rect(), true);
}

void View::setPaintsSubviews(bool on) {
    if (on == m_paintsSubviews) return;
    m_paintsSubviews = on;
    QWidget* w = m_impl->widget;
    if (!w) return;
    const bool own = !on && w->updatesEnabled();
    for (auto& sub : m_subviews)
        if (QWidget* s = sub->m_impl->widget; s && !sub->isClipOfScrollView() && s->updatesEnabled() != own)
            s->setUpdatesEnabled(own);
    for (auto& sub : m_subviews)
        if (QWidget* s = sub->m_impl->widget) qt::syncOpaque(*s);
    qt::requestPaint(w, w->rect(), false);
}

bool View::lockFocus() { return m_impl->drawing; }

bool ViewAccess::beginPaint(View& v) {
    v.m_dirty.clear();
    const bool flipped = v.isFlipped();
    if (flipped != v.m_lastFlipped && !v.m_subviews.empty()) v.flippednessChanged();
    return flipped;
}

// ---- tracking rectangles ------------------------------------------------------------------------------

TrackingRectTag View::addTrackingRect(const Rect& rect, Responder* owner, Value userData, bool assumeInside) {
    Impl::TrackingRect r;
    r.tag = g_nextTrackingTag.fetch_add(1);
    r.rect = rect;
    r.owner = owner;
    r.ownerRef = owner ? owner->weak_from_this() : std::weak_ptr<Object>();
    r.ownerShared = owner && !r.ownerRef.expired();
    r.userData = std::move(userData);
    r.inside = assumeInside && m_window;
    m_impl->tracking.push_back(std::move(r));
    if (m_impl->tracking.back().inside) m_window->impl().noteInside(m_impl->tracking.back().tag, *this);
    return m_impl->tracking.back().tag;
}

void View::removeTrackingRect(TrackingRectTag tag) {
    auto& list = m_impl->tracking;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& r) { return r.tag == tag; });
    if (it == list.end()) return;
    list.erase(it);
    if (m_window) m_window->impl().forgetInside(tag);
}

}  // namespace zarn::kit

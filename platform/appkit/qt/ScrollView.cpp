// ScrollView over a QScrollArea whose viewport is the clip view's widget. The clip's bounds origin
// is the truth: the document widget is placed from it and the bars are set from it; bars moved by
// the user come back through scrollContentsBy as a scrollToPoint.
#include "platform/appkit/views/ScrollView.h"

#include <QEvent>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/qt/ViewImpl.h"
#include "platform/foundation/NotificationCenter.h"

namespace zarn::kit {

namespace qt {
namespace {

// Scroll bars laid over the viewport (the clip keeps the scroll view's whole bounds), drawn at
// all times while there is something to scroll: a bar that only showed while scrolling left a
// person with a plain wheel no sign, and no handle, for what lies beside the view.
class OverlayScrollerStyle : public QProxyStyle {
public:
    // The transient hint makes the scroll area lay its bars over the viewport instead of shrinking
    // the viewport to make room.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ScrollBar_Transient) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control == CC_ScrollBar)
            if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
                // As a bar just shown: opaque, not fading out.
                QStyleOptionSlider shown(*bar);
                shown.state |= State_On;
                QProxyStyle::drawComplexControl(control, &shown, painter, widget);
                return;
            }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

QStyle* overlayStyle() {
    static OverlayScrollerStyle* style = new OverlayScrollerStyle;  // process lifetime, shared
    return style;
}

}  // namespace

// The Qt side of a ScrollView. Bar movements go to the view through scrollContentsBy(), and the
// view writes its position back in reflectScrolledClipView(); the guard flag keeps the second from
// setting off the first.
class ScrollAreaWidget : public QScrollArea {
public:
    explicit ScrollAreaWidget(ScrollView* view) : m_view(view) {
        setFrameShape(QFrame::NoFrame);
        // A widget's style does not pass on to its children, so the bars are given it as well.
        setStyle(overlayStyle());
        verticalScrollBar()->setStyle(overlayStyle());
        horizontalScrollBar()->setStyle(overlayStyle());
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Called as the ScrollView is destroyed: bar changes and placements after this find no view
    // and do nothing.
    void detach() { m_view = nullptr; }
    // Set while the kit writes the bars. Without it, setRange() clamping an old value could scroll
    // the clip to a half-updated position.
    bool guard = false;

    // The horizontal bar under a short document (see ScrollView): the toolkit lays the bar out at
    // the viewport's bottom whenever it lays out its children, so each move it makes is followed.
    void setBarFollowsDocument(bool on) {
        QWidget* holder = horizontalScrollBar()->parentWidget();
        // The holder is the toolkit's own container around the bar. The filter stays installed
        // when following is turned off; eventFilter() then just passes events on.
        if (on && !m_follows && holder && holder != this) holder->installEventFilter(this);
        m_follows = on;
        placeHorizontalBar();
    }
    void placeHorizontalBar() {
        QWidget* holder = horizontalScrollBar()->parentWidget();
        if (!m_view || m_placing || !holder || holder == this) return;
        const QRect g = holder->geometry();
        // QRect::bottom() is the last row inside, hence the + 1. With a viewport ending at 300 and
        // a holder 15 high, the bar normally sits at 285. When it follows the document, one ending
        // at 120.4 pulls it up to 121, and one ending at 290 leaves it at 285.
        const int bottom = viewport()->geometry().bottom() + 1;
        int top = bottom - g.height();
        if (m_follows)
            if (const std::optional<double> end = m_view->documentBottomInClip())
                top = std::clamp(int(std::ceil(*end)), 0, top);
        if (g.y() == top) return;
        // move() can send a Move event straight into eventFilter(), which calls this method again;
        // the flag ends that second call.
        m_placing = true;
        holder->move(g.x(), top);
        m_placing = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (m_follows && watched == horizontalScrollBar()->parentWidget() &&
            (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Show))
            placeHorizontalBar();
        return QScrollArea::eventFilter(watched, e);
    }
    // Reached by user drags and by setVerticalScrollerValue() alike. The deltas are ignored
    // because scrollFromBars() reads the bars' absolute values.
    void scrollContentsBy(int, int) override {
        // The document is re-placed by the kit, never scrolled as pixels here.
        if (!guard && m_view) m_view->scrollFromBars();
    }
    // Returning false lets the event go on to the viewport widget itself. Other events, such as
    // resizes, get the scroll area's usual handling.
    bool viewportEvent(QEvent* e) override {
        switch (e->type()) {
        case QEvent::Paint:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ToolTip:
        case QEvent::ContextMenu:
            return false;  // the clip's own widget handles these
        default:
            return QScrollArea::viewportEvent(e);
        }
    }

private:
    ScrollView* m_view;
    bool m_follows = false;
    bool m_placing = false;
};

}  // namespace qt

namespace {
ClipView::FlippedRule& flippedRule() {
    static ClipView::FlippedRule rule;
    return rule;
}
qt::ScrollAreaWidget* areaOf(const ScrollView& s) { return static_cast<qt::ScrollAreaWidget*>(s.impl().widget.data()); }
constexpr double kLineScroll = 10;
}  // namespace

// ---- ClipView -----------------------------------------------------------------------------------------

ClipView::ClipView(Rect frame) : View(frame) {}
ClipView::~ClipView() = default;

void ClipView::installFlippedRule(FlippedRule rule) { flippedRule() = std::move(rule); }

// The installed rule has the first say. When it gives no answer the document's own flippedness
// decides, and a clip without a document is unflipped.
bool ClipView::isFlipped() const {
    if (const auto& rule = flippedRule())
        if (auto answer = rule(*this)) return *answer;
    return m_document ? m_document->isFlipped() : false;
}

void ClipView::setDocumentView(const std::shared_ptr<View>& view) {
    if (view == m_document) return;
    if (m_document) m_document->removeFromSuperview();
    m_document = view;
    if (view) addSubview(view);
    documentFrameChanged();
}

Point ClipView::constrainScrollPoint(Point o) const {
    if (!m_document) return Point{};
    const Rect d = m_document->frame();
    const Size c = bounds().size;
    // The outer max covers a document smaller than the clip and keeps the clamp's bounds in order.
    // For a document starting at 0 in a clip 200 wide, a width of 500 gives maxX 300, and a width
    // of 150 gives 0 instead of -50, which pins it to its left edge.
    const double maxX = std::max(d.minX(), d.maxX() - c.width);
    const double maxY = std::max(d.minY(), d.maxY() - c.height);
    return Point{std::clamp(o.x, d.minX(), maxX), std::clamp(o.y, d.minY(), maxY)};
}

// Moves the clip to the nearest allowed origin. The origin is stored before the subviews are
// placed from it, and observers are told last, when the document and the bars already agree with
// it.
void ClipView::scrollToPoint(Point origin) {
    const Point o = constrainScrollPoint(origin);
    const bool changed = o != m_boundsOrigin;
    if (changed) {
        m_boundsOrigin = o;
        placeSubviews();
        if (QWidget* w = impl().widget) qt::requestPaint(w, w->rect(), false);
    }
    // Done even when the origin is unchanged, since a new document or clip size alters the bars'
    // ranges.
    if (m_scrollView) m_scrollView->reflectScrolledClipView(this);
    if (changed && postsBoundsChangedNotifications())
        if (auto self = weak_from_this().lock())
            NotificationCenter::defaultCenter().post("NSViewBoundsDidChangeNotification", Value(self));
}

void ClipView::setBackgroundColor(std::optional<Color> color) {
    m_backgroundColor = std::move(color);
    setNeedsDisplay(true);
}

void ClipView::drawRect(const Rect&) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g || !m_backgroundColor) return;
    g->save();
    g->setFillColor(*m_backgroundColor);
    g->fillRect(bounds());
    g->restore();
}

void ClipView::documentFrameChanged() {
    // The flippedness may follow the document.
    placeSubviews();
    // This places the subviews only when the origin changes, so the call above is needed for a
    // document that was resized without a scroll.
    scrollToPoint(m_boundsOrigin);
}

// ---- ScrollView ---------------------------------------------------------------------------------------

ScrollView::ScrollView(Rect frame) : View(frame, Backing::Custom) {
    auto* area = new qt::ScrollAreaWidget(this);
    impl().widget = area;
    widgetReady();
    area->setFocusPolicy(Qt::NoFocus);
    m_clip = std::make_shared<ClipView>(Rect{{0, 0}, frame.size});
    m_clip->m_scrollView = this;
    addSubview(m_clip);
    QWidget* viewport = m_clip->impl().widget;
    // The scroll area takes over the clip's widget and reparents it. Reparenting hides a widget,
    // hence the show() below.
    area->setViewport(viewport);
    viewport->setAutoFillBackground(false);
    viewport->setFocusPolicy(Qt::NoFocus);
    viewport->setMouseTracking(true);
    viewport->show();
}

ScrollView::~ScrollView() {
    // The area widget and the shared clip can outlive this object, so both back pointers are
    // cleared.
    if (auto* area = areaOf(*this)) area->detach();
    if (m_clip) m_clip->m_scrollView = nullptr;
}

const std::shared_ptr<View>& ScrollView::documentView() const { return m_clip->documentView(); }

void ScrollView::setDocumentView(const std::shared_ptr<View>& view) { m_clip->setDocumentView(view); }

// Gives the clip's whole bounds in the document's coordinates. They are not cut to the document,
// so they can reach past a smaller one.
Rect ScrollView::documentVisibleRect() const {
    const auto& doc = m_clip->documentView();
    if (!doc) return Rect{};
    return doc->convertRect(m_clip->bounds(), m_clip.get());
}

// The clip takes the full size because the bars lie over it. Scrolling to the current origin
// clamps it anew: with a document 500 high, origin 300 becomes 100 when the clip grows from 200 to
// 400.
void ScrollView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    m_clip->setFrame(Rect{{0, 0}, frame.size});
    m_clip->scrollToPoint(m_clip->bounds().origin);
}

void ScrollView::setHasVerticalScroller(bool on) {
    m_hasVertical = on;
    if (auto* area = areaOf(*this)) area->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    reflectScrolledClipView(m_clip.get());
}

void ScrollView::setHasHorizontalScroller(bool on) {
    m_hasHorizontal = on;
    if (auto* area = areaOf(*this))
        area->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    reflectScrolledClipView(m_clip.get());
}

int ScrollView::verticalScrollerValue() const {
    auto* area = areaOf(*this);
    return area ? area->verticalScrollBar()->value() : 0;
}

int ScrollView::horizontalScrollerValue() const {
    auto* area = areaOf(*this);
    return area ? area->horizontalScrollBar()->value() : 0;
}

void ScrollView::setVerticalScrollerValue(int value) {
    if (auto* area = areaOf(*this)) area->verticalScrollBar()->setValue(value);
}

void ScrollView::setHorizontalScrollerValue(int value) {
    if (auto* area = areaOf(*this)) area->horizontalScrollBar()->setValue(value);
}

void ScrollView::reflectScrolledClipView(ClipView* clip) {
    auto* area = areaOf(*this);
    if (!area || clip != m_clip.get()) return;
    const auto& doc = clip->documentView();
    const Size c = clip->bounds().size;
    const Point o = clip->bounds().origin;
    int hMax = 0, vMax = 0, h = 0, v = 0;
    if (doc) {
        const Rect d = doc->frame();
        // Rounded up so that a fractional rest can be reached: 300.4 points beyond the clip give a
        // range up to 301.
        hMax = std::max(0, int(std::ceil(d.width() - c.width)));
        vMax = std::max(0, int(std::ceil(d.height() - c.height)));
        h = int(std::lround(o.x - d.minX()));
        // The vertical bar counts from the top, so an unflipped clip is measured from the
        // document's upper edge. For a document 500 high in a clip of 200, origin 300 gives 0 and
        // origin 0 gives 300.
        v = int(std::lround(clip->isFlipped() ? o.y - d.minY() : d.maxY() - c.height - o.y));
    }
    area->guard = true;
    QScrollBar* hb = area->horizontalScrollBar();
    QScrollBar* vb = area->verticalScrollBar();
    hb->setRange(0, hMax);
    hb->setPageStep(std::max(1, int(c.width)));
    hb->setSingleStep(int(kLineScroll));
    hb->setValue(std::clamp(h, 0, hMax));
    vb->setRange(0, vMax);
    vb->setPageStep(std::max(1, int(c.height)));
    vb->setSingleStep(int(kLineScroll));
    vb->setValue(std::clamp(v, 0, vMax));
    area->guard = false;
    area->placeHorizontalBar();
}

void ScrollView::setHorizontalScrollerFollowsDocument(bool on) {
    m_horizontalFollowsDocument = on;
    if (auto* area = areaOf(*this)) area->setBarFollowsDocument(on);
}

std::optional<double> ScrollView::documentBottomInClip() const {
    const auto& doc = m_clip->documentView();
    // A shorter document sits at the clip's origin corner: only a flipped clip leaves room under it.
    if (!doc || !m_clip->isFlipped()) return std::nullopt;
    // A document bottom at 120 in a clip 300 high gives 120 at origin 0. A bottom at 400 gives no
    // value, and one scrolled above the clip gives 0.
    const double bottom = doc->frame().maxY() - m_clip->bounds().origin.y;
    if (bottom >= m_clip->bounds().height()) return std::nullopt;
    return std::max(0.0, bottom);
}

void ScrollView::scrollFromBars() {
    auto* area = areaOf(*this);
    const auto& doc = m_clip->documentView();
    if (!area || !doc) return;
    const Rect d = doc->frame();
    const double ch = m_clip->bounds().height();
    const int h = area->horizontalScrollBar()->value();
    const int v = area->verticalScrollBar()->value();
    // The inverse of the mapping in reflectScrolledClipView(): for an unflipped document 500 high
    // in a clip of 200, a bar value of 50 gives origin 250. constrainScrollPoint() trims what the
    // rounded-up range adds.
    const double y = m_clip->isFlipped() ? d.minY() + v : d.maxY() - ch - v;
    m_clip->scrollToPoint(Point{d.minX() + h, y});
}

void ScrollView::scrollWheel(Event& event) {
    if (!m_clip->documentView()) return View::scrollWheel(event);
    Point o = m_clip->bounds().origin;
    o.x -= event.deltaX() * kLineScroll;
    // A positive delta moves towards the top either way, which is down in y when flipped and up in
    // y when not. A deltaY of 2 shifts the origin by 20 points, and scrollToPoint() stops it at
    // the document's edges.
    o.y += (m_clip->isFlipped() ? -1 : 1) * event.deltaY() * kLineScroll;
    m_clip->scrollToPoint(o);
}

}  // namespace zarn::kit

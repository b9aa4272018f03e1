/*
 * Builds and paints the caption strip above a routing grid and the label column beside it. Each
 * matrix is filled by its configure method, which discards the previous label views, creates new
 * ones at frames computed from the column or row index and adds them as subviews. Text then
 * reaches a caption or name label through setLabel or through its "label" binding, which writes
 * the view's string directly and asks for a redraw. When drawing, a matrix fills a grey backing
 * behind its labels, and each label lets OVBox paint the box first and then puts its text on top.
 */
#include "App/controls/OVRoutingGridLabels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "App/controls/OVUtilitiesViews.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/graphics/Text.h"

using namespace zarn::kit;

namespace {

TextAttributes labelAttributes(Color color) {
    TextAttributes a;
    a.font = zarn::model::OVUtilitiesViews::OVFontWithName("Lucida Grande", 9);
    a.color = color;
    return a;
}

// The x that centres the text, rounded to a whole point: in a view 43 wide, text 20.4 wide counts
// as 20 and starts at 12. Text wider than the view gives a negative x, so it overhangs both sides.
double centredX(const std::string& text, Size size, const TextAttributes& a) {
    const double width = boundingRectWithSize(text, size, a).width();
    return std::round((size.width - std::round(width)) / 2);
}

// The "label" binding: the text, Nil as empty; `changed` runs when it differs from the present one.
BindingSlot labelSlot(std::string* label, const std::function<void()>& changed) {
    // The slot holds a bare pointer to the view's string, and `changed` captures the view, so the
    // slot must not be used once that view is gone.
    BindingSlot slot;
    slot.kind = BindingKind::Generic;
    slot.apply = [label, changed](const Value& v) {
        std::string text = v.isNilOrNull() ? std::string() : v.stringValue();
        if (text.compare(*label) == 0) return;
        // The new text has to be in place before `changed` runs; the old one leaves with the local
        // string.
        label->swap(text);
        changed();
    };
    slot.current = [label] { return Value(*label); };
    return slot;
}

}  // namespace

// ---- column label ----

std::pair<std::string, std::string> OVRoutingGridColumnLabelView::linesForLabel(const std::string& label) {
    std::vector<std::string> words;
    std::istringstream in(label);
    for (std::string w; in >> w;) words.push_back(w);
    // Joins the words from `from` up to but not including `to` with single blanks, so four words
    // "A B C D" become "A B" over "C D", and three become "A" over "B C".
    auto join = [&](size_t from, size_t to) {
        std::string s;
        for (size_t i = from; i < to; ++i) {
            if (i > from) s.push_back(' ');
            s.append(words[i]);
        }
        return s;
    };
    // A caption that cannot be split into the two lines (none, or five words and more) says so.
    switch (words.size()) {
        case 1: return {words[0], ""};
        case 2: return {words[0], words[1]};
        case 3: return {words[0], join(1, 3)};
        case 4: return {join(0, 2), join(2, 4)};
        default: return {"No", "label!"};
    }
}

void OVRoutingGridColumnLabelView::drawRect(const Rect& dirtyRect) {
    OVBox::drawRect(dirtyRect);
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    // An empty label is not skipped here: it has no words, so a newly configured column reads "No
    // label!" until it gets its text.
    const auto [upper, lower] = linesForLabel(m_label);
    const TextAttributes a = labelAttributes(textColor());
    const Size size = bounds().size;
    const double h = size.height;
    // y grows upwards in this view: at the standard height of 27 the lower line sits at 2.5 and
    // the upper at 13.5. A single word keeps the upper position and is not centred vertically.
    if (!lower.empty()) g->drawText(lower, Point{centredX(lower, size, a), (h - 18) / 2 - 2}, a);
    if (!upper.empty()) g->drawText(upper, Point{centredX(upper, size, a), (h - 18) / 2 + 9}, a);
}

BindingSlot OVRoutingGridColumnLabelView::exposedBinding(std::string_view name) {
    if (name != "label") return OVBox::exposedBinding(name);
    // A renamed channel shows at once, not only at the next full redraw.
    return labelSlot(&m_label, [this] { setNeedsDisplay(true); });
}

// ---- row label ----

void OVRoutingGridRowLabelView::setLabel(std::string label) {
    m_label = std::move(label);
    setNeedsDisplay(true);
}

void OVRoutingGridRowLabelView::drawRect(const Rect& dirtyRect) {
    OVBox::drawRect(dirtyRect);
    GraphicsContext* g = GraphicsContext::current();
    if (!g || m_label.empty()) return;
    const double h = bounds().height();
    g->drawText(m_label, Point{5, (h - 9) / 2 - 1}, labelAttributes(textColor()));
}

BindingSlot OVRoutingGridRowLabelView::exposedBinding(std::string_view name) {
    if (name != "label") return OVBox::exposedBinding(name);
    return labelSlot(&m_label, [this] { setNeedsDisplay(true); });
}

void OVRoutingGridRowNumberLabelView::drawRect(const Rect& dirtyRect) {
    OVBox::drawRect(dirtyRect);
    GraphicsContext* g = GraphicsContext::current();
    if (!g || m_label.empty()) return;
    const TextAttributes a = labelAttributes(Color::white(1));
    const Size size = bounds().size;
    g->drawText(m_label, Point{centredX(m_label, size, a), (size.height - 9) / 2 - 1}, a);
}

// ---- column label matrix ----

OVRoutingGridColumnLabelMatrix::OVRoutingGridColumnLabelMatrix(Rect frame) : OVFlippedView(frame) {
    m_columnLabels.reserve(16);
}

std::shared_ptr<OVRoutingGridColumnLabelView> OVRoutingGridColumnLabelMatrix::makeLabel(Rect frame) const {
    return std::make_shared<OVRoutingGridColumnLabelView>(frame);
}

std::shared_ptr<OVRoutingGridColumnLabelView> OVRoutingGridMixerColumnLabelMatrix::makeLabel(Rect frame) const {
    return std::make_shared<OVRoutingGridMixerColumnLabelView>(frame);
}

void OVRoutingGridColumnLabelMatrix::configureWithColumns(unsigned n) {
    if (n == 0) return;
    // The old views must leave the superview before the vector is cleared, or they would stay on
    // screen under the new ones with nothing here left to remove them.
    for (auto& l : m_columnLabels) l->removeFromSuperview();
    m_columnLabels.clear();
    m_columnCount = n;
    for (unsigned k = 0; k < n; ++k) m_columnLabels.push_back(createLabelAtColumn(k));
    // The last column has no gap after it, so 16 columns take 43 * 16 + 15 = 703 points; the
    // height stays as it was.
    setFrameSize(Size{getFrameForColumns(n).width(), frame().height()});
}

std::shared_ptr<OVRoutingGridColumnLabelView> OVRoutingGridColumnLabelMatrix::createLabelAtColumn(unsigned k) {
    auto label = makeLabel(getLabelFrameForColumn(k));
    addSubview(label);
    return label;
}

void OVRoutingGridColumnLabelMatrix::drawRect(const Rect&) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    g->setFillColor(Color::gray8(230));
    // This grey shows through the 1-point gaps between the labels.
    g->fillRect(Rect{0, 0, horizontalOffsetForColumn(m_columnCount), 27});
}

// ---- row label matrix ----

OVRoutingGridRowLabelMatrix::OVRoutingGridRowLabelMatrix(Rect frame) : OVFlippedView(frame) {
    m_rowLabels.reserve(192);
}

void OVRoutingGridRowLabelMatrix::configureWithRows(unsigned n, unsigned startingNumber, unsigned hideNumbersForLastRows) {
    if (n == 0) return;
    for (auto& v : m_rowLabels) v->removeFromSuperview();
    for (auto& v : m_numberLabels) v->removeFromSuperview();
    m_rowLabels.clear();
    m_numberLabels.clear();
    m_rowCount = n;
    // Must be set before the loop, because createLabelsAtRow computes the numbers from it.
    m_startingNumber = startingNumber ? startingNumber : 1;
    // The last rows go without numbers: with n 10 and 2 to hide, rows 8 and 9. The min keeps the
    // unsigned subtraction from wrapping when more rows are to be hidden than exist; then every
    // row goes without.
    for (unsigned r = 0; r < n; ++r)
        m_rowLabels.push_back(createLabelsAtRow(r, hideNumbersForLastRows > 0 && r >= n - std::min(n, hideNumbersForLastRows)));
}

// Stores the number label itself but returns the name label for the caller to store, so it must
// run once per row in ascending order for both vectors to share the row index.
std::shared_ptr<OVRoutingGridRowLabelView> OVRoutingGridRowLabelMatrix::createLabelsAtRow(unsigned r, bool withoutNumbersPart) {
    auto number = std::make_shared<OVRoutingGridRowNumberLabelView>(getNumberLabelFrameForRow(r));
    if (!withoutNumbersPart) {
        // Each row covers two channels: starting at 1, row 2 reads "5-6".
        const unsigned long first = m_startingNumber + 2ul * r;
        char text[48];
        std::snprintf(text, sizeof text, "%lu-%lu", first, first + 1);
        number->setLabel(text);
    }
    addSubview(number);
    m_numberLabels.push_back(number);
    auto name = std::make_shared<OVRoutingGridRowLabelView>(getLabelFrameForRow(r));
    addSubview(name);
    return name;
}

std::shared_ptr<OVRoutingGridRowLabelView> OVRoutingGridRowLabelMatrix::createNewLabelAtRow(unsigned r) const {
    return std::make_shared<OVRoutingGridRowLabelView>(getLabelFrameForRow(r));
}

std::shared_ptr<OVRoutingGridRowLabelView> OVRoutingGridMixerRowLabelMatrix::createNewLabelAtRow(unsigned r) const {
    return std::make_shared<OVRoutingGridMixerRowLabelView>(getLabelFrameForRow(r));
}

std::shared_ptr<OVRoutingGridRowLabelView> OVRoutingGridStandaloneRowLabelMatrix::createNewLabelAtRow(unsigned r) const {
    return std::make_shared<OVRoutingGridStandaloneRowLabelView>(getLabelFrameForRow(r));
}

void OVRoutingGridRowLabelMatrix::drawRect(const Rect&) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    g->setFillColor(Color::gray8(nameColumnGray()));
    // Backs only the name column, from x 44 to 127; rows are 20 apart and labels 19 high, so a
    // 1-point line shows between names.
    g->fillRect(Rect{44, 0, 83, verticalOffsetForRow(m_rowCount)});
}

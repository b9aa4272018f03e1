// The routing grids' text: a strip of column captions above a grid (one per hardware pair, two
// centred lines) and a label column beside the grid rows (channel numbers and the pair's name).
// Label pitch matches the grid: 44 points per column, 20 per row.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App/controls/OVBox.h"
#include "App/controls/OVFlippedView.h"

// ---- label views ----

class OVRoutingGridColumnLabelView : public OVBox {
public:
    using OVBox::OVBox;
    static zarn::kit::Size standardControlSize() { return {43, 27}; }
    double grayColorComponent() const override { return 129; }
    double cornerRadius() const override { return 6; }
    bool roundBottomLeftCorner() const override { return false; }
    bool roundBottomRightCorner() const override { return false; }
    virtual zarn::kit::Color textColor() const { return zarn::kit::Color::white(1); }

    const std::string& label() const { return m_label; }
    // Shown at the next drawing.
    void setLabel(std::string label) { m_label = std::move(label); }
    // The caption's two lines: words split at runs of blanks, one to four words shared out; none,
    // or five and more, give "No" over "label!".
    static std::pair<std::string, std::string> linesForLabel(const std::string& label);

    void drawRect(const zarn::kit::Rect& dirtyRect) override;
    zarn::kit::BindingSlot exposedBinding(std::string_view name) override;

private:
    std::string m_label;
};

class OVRoutingGridMixerColumnLabelView : public OVRoutingGridColumnLabelView {
public:
    using OVRoutingGridColumnLabelView::OVRoutingGridColumnLabelView;
    double grayColorComponent() const override { return 153; }
};

class OVRoutingGridRowLabelView : public OVBox {
public:
    using OVBox::OVBox;
    static zarn::kit::Size standardControlSize() { return {83, 19}; }
    double grayColorComponent() const override { return 243; }
    double cornerRadius() const override { return 6; }
    bool roundTopLeftCorner() const override { return false; }
    bool roundTopRightCorner() const override { return false; }
    bool roundBottomLeftCorner() const override { return false; }
    bool roundBottomRightCorner() const override { return false; }
    virtual zarn::kit::Color textColor() const { return zarn::kit::Color::black(); }

    const std::string& label() const { return m_label; }
    // Keeps the text and redraws.
    void setLabel(std::string label);
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
    zarn::kit::BindingSlot exposedBinding(std::string_view name) override;

private:
    std::string m_label;
};

class OVRoutingGridMixerRowLabelView : public OVRoutingGridRowLabelView {
public:
    using OVRoutingGridRowLabelView::OVRoutingGridRowLabelView;
    double grayColorComponent() const override { return 153; }
    zarn::kit::Color textColor() const override { return zarn::kit::Color::white(1); }
};

class OVRoutingGridStandaloneRowLabelView : public OVRoutingGridRowLabelView {
public:
    using OVRoutingGridRowLabelView::OVRoutingGridRowLabelView;
    double grayColorComponent() const override { return 153; }
    bool roundTopLeftCorner() const override { return true; }
    bool roundBottomLeftCorner() const override { return true; }
    zarn::kit::Color textColor() const override { return zarn::kit::Color::white(1); }
};

class OVRoutingGridRowNumberLabelView : public OVBox {
public:
    using OVBox::OVBox;
    static zarn::kit::Size standardControlSize() { return {43, 19}; }
    double grayColorComponent() const override { return 153; }
    double cornerRadius() const override { return 6; }
    bool roundTopRightCorner() const override { return false; }
    bool roundBottomRightCorner() const override { return false; }

    const std::string& label() const { return m_label; }
    void setLabel(std::string label) { m_label = std::move(label); }
    void drawRect(const zarn::kit::Rect& dirtyRect) override;

private:
    std::string m_label;
};

// ---- label matrices ----

class OVRoutingGridColumnLabelMatrix : public OVFlippedView {
public:
    explicit OVRoutingGridColumnLabelMatrix(zarn::kit::Rect frame = {});
    // n labels with 1-point gaps.
    static zarn::kit::Rect getFrameForColumns(unsigned n) {
        return {0, 0, n ? 43.0 * n + (n - 1) : 0.0, 27};
    }
    // Makes n empty labels (0 changes nothing); the strip takes the width they need.
    void configureWithColumns(unsigned n);
    unsigned columnCount() const { return m_columnCount; }
    double horizontalOffsetForColumn(unsigned k) const { return 44.0 * k; }
    zarn::kit::Rect getLabelFrameForColumn(unsigned k) const { return {horizontalOffsetForColumn(k), 0, 43, 27}; }
    const std::vector<std::shared_ptr<OVRoutingGridColumnLabelView>>& getLabelViews() const { return m_columnLabels; }
    void drawRect(const zarn::kit::Rect& dirtyRect) override;

protected:
    virtual std::shared_ptr<OVRoutingGridColumnLabelView> makeLabel(zarn::kit::Rect frame) const;

private:
    std::shared_ptr<OVRoutingGridColumnLabelView> createLabelAtColumn(unsigned k);
    std::vector<std::shared_ptr<OVRoutingGridColumnLabelView>> m_columnLabels;
    unsigned m_columnCount = 0;
};

class OVRoutingGridMixerColumnLabelMatrix : public OVRoutingGridColumnLabelMatrix {
public:
    using OVRoutingGridColumnLabelMatrix::OVRoutingGridColumnLabelMatrix;

protected:
    std::shared_ptr<OVRoutingGridColumnLabelView> makeLabel(zarn::kit::Rect frame) const override;
};

class OVRoutingGridRowLabelMatrix : public OVFlippedView {
public:
    explicit OVRoutingGridRowLabelMatrix(zarn::kit::Rect frame = {});
    // Number label + name label + 1 wide, 20 points per row.
    static zarn::kit::Rect getFrameForRows(unsigned n) { return {0, 0, 43 + 83 + 1, 20.0 * n}; }
    // n rows numbered "s-(s+1)", "(s+2)-(s+3)", ... (s 0 counts as 1); n 0 changes nothing. The
    // last k rows get no number part (their number label is left empty).
    void configureWithRows(unsigned n, unsigned startingNumber, unsigned hideNumbersForLastRows = 0);
    unsigned rowCount() const { return m_rowCount; }
    unsigned startingNumber() const { return m_startingNumber; }
    double verticalOffsetForRow(unsigned r) const { return 20.0 * r; }
    zarn::kit::Rect getNumberLabelFrameForRow(unsigned r) const { return {1, verticalOffsetForRow(r), 43, 19}; }
    zarn::kit::Rect getLabelFrameForRow(unsigned r) const { return {44, verticalOffsetForRow(r), 83, 19}; }
    // The name labels, in row order.
    const std::vector<std::shared_ptr<OVRoutingGridRowLabelView>>& getLabelViews() const { return m_rowLabels; }
    const std::vector<std::shared_ptr<OVRoutingGridRowNumberLabelView>>& numberLabelViews() const { return m_numberLabels; }
    // A row label view of this matrix's kind at the row's label frame, empty.
    virtual std::shared_ptr<OVRoutingGridRowLabelView> createNewLabelAtRow(unsigned r) const;
    void drawRect(const zarn::kit::Rect& dirtyRect) override;

protected:
    virtual double nameColumnGray() const { return 230; }

private:
    std::shared_ptr<OVRoutingGridRowLabelView> createLabelsAtRow(unsigned r, bool withoutNumbersPart);
    std::vector<std::shared_ptr<OVRoutingGridRowLabelView>> m_rowLabels;
    std::vector<std::shared_ptr<OVRoutingGridRowNumberLabelView>> m_numberLabels;
    unsigned m_rowCount = 0;
    unsigned m_startingNumber = 1;
};

class OVRoutingGridMixerRowLabelMatrix : public OVRoutingGridRowLabelMatrix {
public:
    using OVRoutingGridRowLabelMatrix::OVRoutingGridRowLabelMatrix;
    std::shared_ptr<OVRoutingGridRowLabelView> createNewLabelAtRow(unsigned r) const override;
};

class OVRoutingGridStandaloneRowLabelMatrix : public OVRoutingGridRowLabelMatrix {
public:
    using OVRoutingGridRowLabelMatrix::OVRoutingGridRowLabelMatrix;
    std::shared_ptr<OVRoutingGridRowLabelView> createNewLabelAtRow(unsigned r) const override;

protected:
    double nameColumnGray() const override { return 76; }
};

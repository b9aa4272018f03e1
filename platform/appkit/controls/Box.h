// A box: a titled, filled or outlined frame around a content view (the panel's label boxes,
// toolbar boxes and selection halos).
#pragma once

#include "platform/appkit/graphics/Color.h"
#include "platform/appkit/views/View.h"

#include <string>

namespace zarn::kit {

enum class BoxType { Primary, Custom, Separator };
enum class BorderType { None, Line };
enum class TitlePosition { NoTitle, AtTop };

class Box : public View {
public:
    explicit Box(Rect frame = {});

    const std::string& title() const { return m_title; }
    void setTitle(std::string t);
    TitlePosition titlePosition() const { return m_titlePosition; }
    void setTitlePosition(TitlePosition p);
    BoxType boxType() const { return m_boxType; }
    void setBoxType(BoxType t);
    BorderType borderType() const { return m_borderType; }
    void setBorderType(BorderType t);
    Color borderColor() const { return m_borderColor; }
    void setBorderColor(Color c);
    Color fillColor() const { return m_fillColor; }
    void setFillColor(Color c);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double w);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double r);

    // The view inside the box (made with the box), resized with it.
    const std::shared_ptr<View>& contentView() const { return m_content; }
    void setContentView(std::shared_ptr<View> view);
    // Space between the border and the content view.
    Size contentViewMargins() const { return m_margins; }
    void setContentViewMargins(Size m);

    void setFrame(const Rect& frame) override;
    void drawRect(const Rect& dirtyRect) override;
    // "hidden" (state) besides the generic names.
    BindingSlot exposedBinding(std::string_view name) override;

private:
    Rect contentRect() const;
    void placeContent();

    std::string m_title;
    TitlePosition m_titlePosition = TitlePosition::NoTitle;
    BoxType m_boxType = BoxType::Primary;
    BorderType m_borderType = BorderType::Line;
    Color m_borderColor = Color::gray8(170);
    Color m_fillColor = Color::clear();
    double m_borderWidth = 1;
    double m_cornerRadius = 0;
    Size m_margins{0, 0};
    std::shared_ptr<View> m_content;
};

}  // namespace zarn::kit

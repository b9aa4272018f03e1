// The screen classes drawing onto the simulated unit's framebuffer through the draw queue.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "daemon/OLEDBitmap.h"
#include "daemon/OLEDBitmapResource.h"
#include "daemon/OLEDBitmapSequence.h"
#include "daemon/OLEDControlGraphic.h"
#include "daemon/OLEDControlRotaryKnob.h"
#include "daemon/OLEDDrawQueue.h"
#include "daemon/usb/TetrelUSB.h"
#include "platform/usb/sim/SimUsbBus.h"

namespace {

using namespace zarn::usb::sim;

// A bitmap record whose pixels the test owns; every pixel the same big-endian colour.
struct Image {
    // `data` points into this object's own `pixels`, so a copied Image would carry a record that
    // still refers to the original's bytes. The high byte is stored first: 0x1234 becomes 0x12,
    // 0x34.
    Image(uint32_t w, uint32_t h, uint16_t colour) : pixels(size_t(w) * h * 2) {
        for (size_t i = 0; i < pixels.size(); i += 2) {
            pixels[i] = uint8_t(colour >> 8);
            pixels[i + 1] = uint8_t(colour);
        }
        data = _OLEDBitmapData{0, w, h, uint32_t(pixels.size()), pixels.data()};
    }
    // Rows follow each other without padding, two bytes per pixel. In a 32-wide image, set(31, 27)
    // writes at (27 * 32 + 31) * 2 = 1790, the last two of its 1792 bytes. Nothing checks the
    // range, so x and y must lie inside the image.
    void set(uint32_t x, uint32_t y, uint16_t colour) {
        const size_t i = (size_t(y) * data.width + x) * 2;
        pixels[i] = uint8_t(colour >> 8);
        pixels[i + 1] = uint8_t(colour);
    }
    std::vector<uint8_t> pixels;
    _OLEDBitmapData data{};
};

// Drives a real TetrelUSB against a simulated bus with a single unit, so tests can check both the
// requests sent and the pixels they leave behind.
class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        m_Bus = std::make_shared<SimUsbBus>(1);
        m_Unit = m_Bus->unit(0);
        m_USB = std::make_unique<TetrelUSB>(m_Bus->device(0));
        ASSERT_TRUE(m_USB->init(0));
    }
    // Sends everything queued; the number of screen commands it took.
    int flush(OLEDDrawQueue& q) {
        // Starts from an empty log, so screenRequests() afterwards holds the requests of this
        // flush alone.
        m_Unit->clearLog();
        int calls = 0;
        // A bitmap stays in the queue until its last chunk is out, so one queued message can take
        // many calls. The extra call after the loop checks that an empty queue reports false.
        while (q.HasMessage()) {
            EXPECT_TRUE(q.SendNextMessage(m_USB.get()));
            ++calls;
        }
        EXPECT_FALSE(q.SendNextMessage(m_USB.get()));
        return calls;
    }
    uint16_t pixel(int selector, int x, int y) const {
        return m_Unit->framebuffer(selector)[size_t(y) * kScreenWidth + size_t(x)];
    }
    std::vector<LogEntry> screenRequests() const {
        std::vector<LogEntry> out;
        // Keeps just requests 33 to 35, so the tests can check exact counts whatever else the unit
        // has logged.
        for (const LogEntry& e : m_Unit->requestLog())
            if (e.bRequest >= 33 && e.bRequest <= 35) out.push_back(e);
        return out;
    }

    // Members are destroyed in reverse order, so the TetrelUSB goes before this fixture gives up
    // its hold on the unit and the bus.
    std::shared_ptr<SimUsbBus> m_Bus;
    std::shared_ptr<SimUnit> m_Unit;
    std::unique_ptr<TetrelUSB> m_USB;
};

TEST_F(Screen, BitmapGoesOutInChunksOfAtMost64BytesAndLandsInPlace) {
    // Two opposite corners get colours of their own, so a mirrored, shifted or cut-off picture
    // would show up in the pixel checks below.
    Image img(32, 28, 0x1234);  // 1792 bytes
    img.set(0, 0, 0xF800);
    img.set(31, 27, 0x07E0);
    OLEDBitmapResource res;
    ASSERT_TRUE(res.AddBitmap(7, img.data));
    OLEDDrawQueue q(1, &res);
    ASSERT_TRUE(q.DrawBitmap(7u, 10, 20));
    EXPECT_FALSE(q.DrawBitmap(8u, 0, 0));  // unknown ID
    // 32 * 28 * 2 = 1792 bytes is exactly 28 chunks of 64. The call that takes the message off the
    // queue sends no chunk itself, hence the extra one.
    EXPECT_EQ(flush(q), 1 + 28);           // take it, then 28 chunks
    const auto log = screenRequests();
    ASSERT_EQ(log.size(), 28u);
    EXPECT_EQ(log[0].bRequest, 33);
    EXPECT_EQ(log[0].wLength, 64);
    EXPECT_EQ(log[0].wValue, (10 << 8) | 20);
    // The first chunk carries the window: x in the high byte, y in the low one, and the end corner
    // is inclusive. Here that is 41 and 47, and with 0x80 set in the low byte the word is 0x29AF.
    // Rows stop at 63, so that bit never collides with a y.
    EXPECT_EQ(log[0].wIndex, ((10 + 31) << 8) | ((20 + 27) | 0x80));
    for (size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i].bRequest, 34);
        EXPECT_EQ(log[i].wLength, 64);
        EXPECT_EQ(log[i].wIndex, 1);
    }
    EXPECT_EQ(pixel(1, 10, 20), 0xF800);
    EXPECT_EQ(pixel(1, 41, 47), 0x07E0);
    EXPECT_EQ(pixel(1, 20, 30), 0x1234);
    // The column just left of the image must stay black, which catches a window that starts one
    // pixel early.
    EXPECT_EQ(pixel(1, 9, 20), 0);
    EXPECT_EQ(pixel(0, 10, 20), 0);  // the other screen is untouched
}

TEST_F(Screen, FillTakesOneCommandAndClearDropsEverything) {
    // Neither a fill nor a bitmap passed by pointer needs an ID lookup, so this queue works
    // without a resource registry.
    OLEDDrawQueue q(0, nullptr);
    q.FillScreen(0, 0, 128, 64, 0xF800);
    EXPECT_EQ(flush(q), 1);
    const auto log = screenRequests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].wValue, 0);
    // The inclusive end corner again: 127 is 0x7F and 63 is 0x3F. Unlike a bitmap's window, a fill
    // leaves the 0x80 bit clear.
    EXPECT_EQ(log[0].wIndex, 0x7F3F);
    EXPECT_EQ(pixel(0, 127, 63), 0xF800);

    Image img(8, 8, 1);
    // 8 * 8 * 2 = 128 bytes make two chunks. One call only takes the bitmap up, so Clear() has to
    // drop a transfer in progress as well as the fill waiting behind it.
    q.DrawBitmap(&img.data, 0, 0);
    q.FillScreen(0, 0, 1, 1, 2);
    ASSERT_TRUE(q.SendNextMessage(m_USB.get()));  // transfer started
    q.Clear();
    EXPECT_FALSE(q.HasMessage());
    EXPECT_FALSE(q.SendNextMessage(m_USB.get()));
}

TEST(OLEDBitmapTest, TransparentBlitSkipsZeroPixelsAndClipsToTheDestination) {
    OLEDBitmap dst(4, 4);
    Image bg(4, 4, 0x1111);
    dst.draw(&bg.data, 0, 0, kOLEDDrawOpaque);
    Image fg(2, 2, 0x2222);
    fg.set(0, 0, 0x0000);
    dst.draw(&fg.data, 3, 3, kOLEDDrawTransparent);  // only its top-left quarter fits
    dst.draw(&fg.data, 1, 1, kOLEDDrawTransparent);
    // A null source must be ignored; the checks below would show any pixel it changed.
    dst.draw(nullptr, 0, 0, kOLEDDrawOpaque);
    auto at = [&](int x, int y) {
        const uint8_t* p = dst.getPixelData() + (y * 4 + x) * 2;
        return uint16_t(p[0] << 8 | p[1]);
    };
    EXPECT_EQ(at(1, 1), 0x1111);  // transparent pixel kept the background
    EXPECT_EQ(at(2, 1), 0x2222);
    EXPECT_EQ(at(2, 2), 0x2222);
    EXPECT_EQ(at(3, 3), 0x1111);  // fg(0,0) is transparent
    EXPECT_EQ(at(0, 0), 0x1111);
}

TEST(OLEDSequenceTest, FramesAndRegistry) {
    Image a(2, 2, 1), b(2, 2, 2);
    _OLEDBitmapData frames[2] = {a.data, b.data};
    _OLEDBitmapSequenceData seq{2, frames};
    OLEDBitmapSequence s(&seq);
    EXPECT_EQ(s.GetLength(), 2u);
    EXPECT_NE(s.GetBitmapData(1), nullptr);
    // One past the last frame gives null, and so does a sequence built over no record at all, so
    // callers can test the result instead of the index.
    EXPECT_EQ(s.GetBitmapData(2), nullptr);
    EXPECT_EQ(OLEDBitmapSequence(nullptr).GetBitmapData(0), nullptr);
    OLEDBitmapResource r;
    EXPECT_TRUE(r.AddBitmap(1, a.data));
    // A taken ID is refused and the first record stays. The registry hands back the very address
    // it was given, so a record has to outlive its use through the registry.
    EXPECT_FALSE(r.AddBitmap(1, b.data));
    EXPECT_EQ(r.GetBitmapData(1), &a.data);
}

// `a` and `b` are the two ends of the range, `index` the expected frame and `clamped` what the
// value must be after the call.
struct IndexCase {
    uint32_t value, a, b, frames, index, clamped;
};
class SequenceIndex : public ::testing::TestWithParam<IndexCase> {};
TEST_P(SequenceIndex, ClampsAndScales) {
    // A local copy, because the call clamps its first argument in place: 120 in 0 to 100 comes
    // back as 100.
    uint32_t v = GetParam().value;
    EXPECT_EQ(OLEDControlRotaryKnob::CalculateSequenceIndex(v, GetParam().a, GetParam().b, GetParam().frames),
              GetParam().index);
    EXPECT_EQ(v, GetParam().clamped);
}
// The ends hit the first and last frame exactly, while 50 of 100 over 11 frames gives 4, not the
// middle frame 5. The last two cases run the range backwards: with ends 64 and 0, the value 64 is
// frame 0 and 0 is frame 4.
INSTANTIATE_TEST_SUITE_P(Ranges, SequenceIndex,
                         ::testing::Values(IndexCase{50, 0, 100, 11, 4, 50}, IndexCase{100, 0, 100, 11, 10, 100},
                                           IndexCase{120, 0, 100, 11, 10, 100}, IndexCase{0, 0, 100, 11, 0, 0},
                                           IndexCase{0, 64, 0, 5, 4, 0}, IndexCase{64, 64, 0, 5, 0, 64}));

// A knob built from solid-colour resources, so the readout's digit positions can be seen.
class Knob : public Screen {
protected:
    void SetUp() override {
        Screen::SetUp();
        // Digit d has colour 0x100 + d, so a column's colour tells which digit was drawn there.
        for (int d = 0; d < 10; ++d) m_Digits.push_back(std::make_unique<Image>(3, 5, uint16_t(0x100 + d)));
        for (auto& d : m_Digits) m_DigitFrames.push_back(d->data);
        // Taken only after the frame vector is complete, since a later push_back could move the
        // records and leave the sequence with a dangling pointer.
        m_DigitSeq = {10, m_DigitFrames.data()};
        for (int p = 0; p < 11; ++p) m_Positions.push_back(std::make_unique<Image>(40, 40, 0));
        for (auto& p : m_Positions) m_PositionFrames.push_back(p->data);
        m_PositionSeq = {11, m_PositionFrames.data()};
        EXPECT_TRUE(m_Res.AddBitmap(1, m_Background.data));
        EXPECT_TRUE(m_Res.AddBitmap(3, m_Sign.data));
        EXPECT_TRUE(m_Res.AddSequence(10, m_DigitSeq));
        EXPECT_TRUE(m_Res.AddSequence(11, m_PositionSeq));
        m_Knob.SetBitmap(kKnobBackground, 1);
        m_Knob.SetBitmap(kKnobSign1, 3);
        m_Knob.SetBitmap(kKnobDigits, 10);
        m_Knob.SetBitmap(kKnobPositions, 11);
        m_Knob.Init(&m_Queue, &m_Res);
        // The screen position places the knob on the display, while the text position counts from
        // the knob's own corner. The readout centre thus appears at (70, 40) on the screen.
        m_Knob.SetScreenPosition(50, 10);
        m_Knob.SetLevelTextPosition(20, 30);
    }
    // Columns of the work bitmap's readout row holding a digit colour.
    std::vector<int> readoutColumns(uint16_t colour) {
        // A single row is enough because the sign and digits are solid colours. Row 30 is the one
        // given to SetLevelTextPosition.
        std::vector<int> cols;
        OLEDBitmap* w = m_Knob.workBitmap();
        for (uint32_t x = 0; x < w->getWidth(); ++x) {
            const uint8_t* p = w->getPixelData() + (size_t(30) * w->getWidth() + x) * 2;
            if (uint16_t(p[0] << 8 | p[1]) == colour) cols.push_back(int(x));
        }
        return cols;
    }

    // The images and frame records are declared ahead of the registry, queue and knob that refer
    // to them, so they are destroyed last.
    std::vector<std::unique_ptr<Image>> m_Digits, m_Positions;
    std::vector<_OLEDBitmapData> m_DigitFrames, m_PositionFrames;
    _OLEDBitmapSequenceData m_DigitSeq{}, m_PositionSeq{};
    Image m_Background{40, 40, 0x0001};
    Image m_Sign{2, 5, 0x0200};
    OLEDBitmapResource m_Res;
    OLEDDrawQueue m_Queue{0, &m_Res};
    OLEDControlRotaryKnob m_Knob;
};

TEST_F(Knob, ReadoutShowsTwoDigitsOneApartAndNoLeadingZero) {
    m_Knob.SetRange(0, 100, 1);
    m_Knob.SetValue(42);
    m_Knob.Draw();
    EXPECT_EQ(m_Knob.currentFrame(), 4u);
    // sign (2) + tens (3 + 1) + ones (3) = 9 wide, centred on 20: from 16.
    EXPECT_EQ(readoutColumns(0x0200), (std::vector<int>{16, 17}));
    // Columns 18 and 22 stay blank on either side of the tens digit.
    EXPECT_EQ(readoutColumns(0x104), (std::vector<int>{19, 20, 21}));
    EXPECT_EQ(readoutColumns(0x102), (std::vector<int>{23, 24, 25}));
    // The 40 by 40 work bitmap is 3200 bytes, exactly 50 chunks, so 51 calls with the one that
    // takes it.
    EXPECT_EQ(flush(m_Queue), 1 + (40 * 40 * 2 + 63) / 64);
    EXPECT_EQ(pixel(0, 50 + 20, 10 + 30), 0x104);  // on the unit's screen too

    // Without the wider range, 105 would lie outside 0 to 100 and could not test the dropped
    // hundreds digit.
    m_Knob.SetRange(0, 200, 1);
    m_Knob.SetValue(105);  // hundreds dropped, a tens digit of 0 not shown
    m_Knob.Draw();
    EXPECT_TRUE(readoutColumns(0x100).empty());
    EXPECT_EQ(readoutColumns(0x105).size(), 3u);
    m_Knob.SetValue(0);  // no sign for 0
    m_Knob.Draw();
    EXPECT_TRUE(readoutColumns(0x0200).empty());
    // The last two Draw() calls are still queued; dropping them leaves the erase, a single fill,
    // as the one thing counted.
    m_Queue.Clear();
    m_Knob.Erase();
    EXPECT_EQ(flush(m_Queue), 1);
    EXPECT_EQ(pixel(0, 50, 10), 0);
}

TEST_F(Screen, GraphicControlDrawsItsStateAndErasesItsArea) {
    Image on(4, 4, 0x00FF), off(6, 2, 0xFF00);
    OLEDBitmapResource res;
    EXPECT_TRUE(res.AddBitmap(1, on.data));
    EXPECT_TRUE(res.AddBitmap(2, off.data));
    OLEDControlGraphic g;
    g.Init(&res);
    // The arguments are value, bitmap ID and state: in state 1, value 1 shows `on` and value 0
    // shows `off`.
    g.AddBitmap(1, 1, kOLEDGraphicState1);
    g.AddBitmap(0, 2, kOLEDGraphicState1);
    g.AddBitmap(1, 99, kOLEDGraphicState2);  // an ID the registry does not know
    // The size is the largest width and the largest height over the known bitmaps, 6 from `off`
    // and 4 from `on`, so erasing covers whichever was shown.
    EXPECT_EQ(g.width(), 6u);
    EXPECT_EQ(g.height(), 4u);
    g.SetScreenPosition(5, 5);
    g.SetValue(1);
    OLEDDrawQueue q(0, &res);
    g.Draw(&q);
    EXPECT_FALSE(g.dirty());
    flush(q);
    EXPECT_EQ(pixel(0, 5, 5), 0x00FF);
    g.SetState(kOLEDGraphicState2);
    EXPECT_TRUE(g.dirty());
    g.Draw(&q);  // unknown bitmap: the area is erased
    flush(q);
    EXPECT_EQ(pixel(0, 5, 5), 0);
    // The far corner of the 6 by 4 area at (5, 5).
    EXPECT_EQ(pixel(0, 10, 8), 0);
    OLEDControlGraphic empty;
    empty.SetState(kOLEDGraphicErased);
    empty.Draw(&q);
    EXPECT_FALSE(q.HasMessage());  // nothing to erase without a size
}

}  // namespace

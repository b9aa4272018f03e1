/*
 * Shows a sound level as a bar of LEDs, with a peak LED and an over LED that can be held. The
 * stored level, the level the bar shows and the peak are kept apart. Setters change the stored
 * values and note the time; updateMeter then moves the bar and the peak by elapsed time, so their
 * speed does not depend on how often it runs. Drawing picks images by LED index and records the
 * over area that mouseUp tests.
 */
#include "App/controls/OVAudioMeterView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "App/controls/OVImageCache.h"
#include "platform/appkit/graphics/GraphicsContext.h"
#include "platform/appkit/views/Event.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

using namespace zarn::kit;

namespace {

// Lower bound of each LED, from LED 31 down to LED 0.
constexpr double kLowerBounds[32] = {-0.25, -0.5, -1,  -2,  -3,  -4,  -5,  -6,  -7,  -8,  -9,
                                     -10,   -11,  -12, -13, -14, -15, -16, -18, -20, -22, -24,
                                     -26,   -28,  -30, -32, -34, -36, -39, -42, -45, -47.99999};

}  // namespace

OVAudioMeterView::OVAudioMeterView(Rect frame) : View(frame) {
    const OVImageCache& cache = OVImageCache::sharedImageCache();
    Images images{cache.enabledMeter(), cache.disabledMeter(), cache.greenLEDOn(), cache.yellowLEDOn(),
                  cache.orangeLEDOn(),  cache.overLEDOn(),     {}};
    for (unsigned long i = 0; i < OVImageCache::kLEDCount; ++i) images.meterLEDOn[i] = cache.getMeterLEDWithIndex(i);
    setImages(std::move(images));
}

// Walks the bounds from the top, so the first one met gives the highest LED: -17 misses -16, meets
// -18 at i = 18 and yields LED 13.
long OVAudioMeterView::getLEDIndex(double level) {
    for (long i = 0; i < 32; ++i)
        if (level >= kLowerBounds[i]) return 31 - i;
    return -1;  // below the floor, and NaN
}

void OVAudioMeterView::redrawIfNonePending() {
    if (!needsDisplay()) setNeedsDisplay(true);
}

void OVAudioMeterView::setSoundLevelInDBFS(double level) {
    // NaN has to be caught here, since it would pass std::min unchanged and has no valid integer
    // conversion.
    if (std::isnan(level) || level < kFloorLevel) {
        level = kFloorLevel;
    } else {
        level = std::min(level, kCeilingLevel);
        level = static_cast<int32_t>(level * 100.0) / 100.0;
    }
    if (level == m_soundLevelInDBFS) return;
    m_soundLevelInDBFS = level;
    const double now = Clock::now();
    if (level > m_peakLevelInDBFS) {
        m_peakLevelInDBFS = level;
        m_peakHoldElapsedTime = 0;
        m_lastPeakChangedTime = now;
    }
    m_levelChangedTime = now;
}

void OVAudioMeterView::setOver(bool flag) {
    // Stamped even when the LED is already lit, so repeated overs extend the hold.
    if (flag) m_lastSetOverTime = Clock::now();
    if (m_holdOver) {
        // With the hold on, false cannot darken the LED; that is left to clearOver, which
        // updateMeter calls when the time is up.
        if (m_over) return;
        m_over = flag;
        if (flag) redrawIfNonePending();
        return;
    }
    const bool changed = m_over != flag;
    m_over = flag;
    if (changed) redrawIfNonePending();
}

void OVAudioMeterView::clearOver() {
    if (!m_over) return;
    m_over = false;
    setNeedsDisplay(true);
}

void OVAudioMeterView::clearPeak() {
    m_peakLevelInDBFS = kFloorLevel;
    m_peakHoldElapsedTime = 0;
    m_lastPeakChangedTime = Clock::now();
    redrawIfNonePending();
}

void OVAudioMeterView::clearMeter() {
    // Only the stored level drops here; the bar falls later in updateMeter, taking 1.2 s from 0 to
    // -48 at 40 dB per second.
    setSoundLevelInDBFS(kFloorLevel);
    clearPeak();
    clearOver();
}

void OVAudioMeterView::setHoldPeak(bool flag) {
    m_holdPeak = flag;
    if (flag) {
        m_peakLevelInDBFS = m_soundLevelInDBFSToDraw;
        m_peakHoldElapsedTime = 0;
        m_lastPeakChangedTime = Clock::now();
    } else {
        m_peakLevelInDBFS = kFloorLevel;
    }
    // The peak LED appears or goes at once, also on a meter whose level stands still.
    redrawIfNonePending();
}

void OVAudioMeterView::setHoldOver(bool flag) {
    m_holdOver = flag;
    if (flag && m_over) m_lastSetOverTime = Clock::now();
}

void OVAudioMeterView::setHoldOver2Seconds(bool flag) {
    m_holdOver2Seconds = flag;
    if (flag && m_over) m_lastSetOverTime = Clock::now();
}

void OVAudioMeterView::setHoldOverInfinite(bool flag) {
    m_holdOverInfinite = flag;
    // Leaving the infinite hold with the LED lit starts a new timed hold; without a time stamp
    // the LED would never go out.
    if (!flag && m_over)
        m_lastSetOverTime = Clock::now();
    else
        m_lastSetOverTime.reset();
}

void OVAudioMeterView::setPeakHoldMode(int mode) {
    setHoldPeak(mode == 1 || mode == 2);
    if (mode == 1 || mode == 2) setHoldPeakInfinite(mode == 2);
}

void OVAudioMeterView::setOverHoldMode(int mode) {
    setHoldOver(true);
    setHoldOver2Seconds(mode == 1);
    setHoldOverInfinite(mode == 2);
}

void OVAudioMeterView::setEnabled(bool flag) {
    m_enabled = flag;
    redrawIfNonePending();
}

void OVAudioMeterView::invalidateLEDs(long lo, long hi, double pitch) {
    const Rect b = bounds();
    // LEDs 18 to 20 at pitch 4 give a strip 12 high, starting 72 above the bottom.
    setNeedsDisplayInRect(Rect{b.minX(), b.minY() + double(lo) * pitch, b.width(), double(hi + 1 - lo) * pitch});
}

void OVAudioMeterView::updateMeter() {
    const double now = Clock::now();
    const double h = static_cast<double>(static_cast<float>(m_images.meterLEDOn[31].pixelHeight() / 32));

    // 1. Over hold.
    if (m_lastSetOverTime) {
        if (m_over != m_lastOver) redrawIfNonePending();
        m_lastOver = m_over;
        const double holdTime = m_holdOver2Seconds ? 2.0 : 0.1;
        if (m_over && !m_holdOverInfinite && now - *m_lastSetOverTime > holdTime) {
            clearOver();
            redrawIfNonePending();
        }
    }

    // 2. Nothing moves.
    if (m_soundLevelInDBFS == m_soundLevelInDBFSToDraw && m_peakLevelInDBFS == m_soundLevelInDBFS) {
        // Without this reset the next peak release would count the whole idle time and drop at
        // once.
        m_lastPeakUpdateTime.reset();
        return;
    }

    // 3.
    const std::optional<double> since = m_lastLevelUpdateTime ? m_lastLevelUpdateTime : m_levelChangedTime;
    const double dt = since ? now - *since : 0.0;
    const long newIndex = getLEDIndex(m_soundLevelInDBFS);
    const long shown = getLEDIndex(m_soundLevelInDBFSToDraw);

    if (newIndex <= shown) {
        // 4. Falling (or within one LED): a higher level is taken at once, a lower one approached
        // at the fallback rate without overshooting.
        const double level = m_soundLevelInDBFS, drawn = m_soundLevelInDBFSToDraw;
        // Falling from -10 towards -30 with dt = 0.05 takes off 2 dB and gives -12. For a rise
        // within one LED, say -10.5 to -10, the inner max is at least 0.5, so the difference stays
        // below the level and the outer max returns -10.
        m_soundLevelInDBFSToDraw = std::max(level, drawn - std::max(level - drawn, dt * m_fallbackRate));
        const long n = getLEDIndex(m_soundLevelInDBFSToDraw);
        if (n != shown) invalidateLEDs(n, shown, h);
    } else if (m_ignoreFallback) {
        // 5. A recalled peak: only the peak moves this step.
        m_peakLevelInDBFS = m_soundLevelInDBFS;
        // Used up by this rise; falls leave it set. If the level is still higher at the next step,
        // the bar jumps to it then.
        m_ignoreFallback = false;
        setNeedsDisplay(true);
    } else {
        m_soundLevelInDBFSToDraw = m_soundLevelInDBFS;
        invalidateLEDs(shown, newIndex, h);
    }

    // 6. Peak release.
    if (m_holdPeak && !m_holdPeakInfinite && m_peakLevelInDBFS != m_soundLevelInDBFS) {
        m_peakHoldElapsedTime = m_lastPeakChangedTime ? now - *m_lastPeakChangedTime : 0.0;
        if (m_peakHoldElapsedTime > 2.0) {
            // When no time is set yet, this step only starts the clock, and the peak begins to
            // fall on the next one.
            if (!m_lastPeakUpdateTime) m_lastPeakUpdateTime = now;
            const long before = getLEDIndex(m_peakLevelInDBFS);
            m_peakLevelInDBFS =
                std::max(m_soundLevelInDBFS, m_peakLevelInDBFS - (now - *m_lastPeakUpdateTime) * m_fallbackRate);
            m_lastPeakUpdateTime = now;
            const long after = getLEDIndex(m_peakLevelInDBFS);
            // The peak can also move up: clearPeak puts it at -48 under a louder level, and the
            // max above later lifts it to that level. Hence the ordering of the two indices.
            if (after != before) invalidateLEDs(std::min(before, after), std::max(before, after), h);
        }
    }

    // 7.
    m_lastLevelUpdateTime.reset();
    // Kept only while the bar is still on its way; a stamp left from a finished fall would give
    // the next one too large a dt.
    if (m_soundLevelInDBFS != m_soundLevelInDBFSToDraw) m_lastLevelUpdateTime = now;
}

void OVAudioMeterView::drawMeter(double pitch) {
    GraphicsContext* g = GraphicsContext::current();
    if (!g) return;
    const Rect b = bounds();
    // Set before the disabled case returns, so the click area follows the bounds in both states.
    m_overBox = Rect{b.minX() + 1, b.minY() + b.height() - 7, b.width() - 2, 6};
    if (!m_enabled) {
        g->drawImage(m_images.disabledMeter, b);
        return;
    }
    const long i = getLEDIndex(m_soundLevelInDBFSToDraw);
    g->drawImage(i < 0 ? m_images.enabledMeter : m_images.meterLEDOn[static_cast<size_t>(i)], b);
    m_levelLEDIndex = i;
    const long p = getLEDIndex(m_peakLevelInDBFS);
    if (m_holdPeak && p >= 0) {
        // LED 21 starts at -9 and LED 31 at -0.25, so yellow covers -8 up to just under -0.25.
        const Image& led = p <= 21 ? m_images.greenLEDOn : p <= 30 ? m_images.yellowLEDOn : m_images.orangeLEDOn;
        g->drawImage(led, Rect{b.minX() + 1, b.minY() + pitch * double(p) + 1, b.width() - 2, pitch - 1});
    }
    if (m_over) g->drawImage(m_images.overLEDOn, m_overBox);
}

void OVAudioMeterView::drawRect(const Rect&) { drawMeter(4); }

void OVAudioMeterView::mouseDown(Event&) {
    // Taken here so that the release comes back to this meter.
}

// The over LED is left as it is; putting it out is up to whoever is told. shared_from_this needs a
// meter owned by a shared_ptr.
void OVAudioMeterView::mouseUp(Event& event) {
    if (!m_enabled) return;
    const Point p = convertPoint(event.locationInWindow(), nullptr);
    if (!m_overBox.contains(p)) return;
    // Keep this meter alive through the delegate and the observers, who may clear it.
    const std::shared_ptr<Object> self = shared_from_this();
    if (auto d = m_delegate.lock()) d->onOverClicked(*this);
    NotificationCenter::defaultCenter().post(kOVOverClickedNotification, Value(self));
}

// The base constructor has already loaded the full-size set; replacing it also changes the pitch
// that updateMeter derives.
OVSmallAudioMeterView::OVSmallAudioMeterView(Rect frame) : OVAudioMeterView(frame) {
    const OVImageCache& cache = OVImageCache::sharedImageCache();
    Images images{cache.smallEnabledMeter(), cache.smallDisabledMeter(), cache.smallGreenLEDOn(),
                  cache.smallYellowLEDOn(),  cache.smallOrangeLEDOn(),   cache.smallOverLEDOn(), {}};
    for (unsigned long i = 0; i < OVImageCache::kLEDCount; ++i)
        images.meterLEDOn[i] = cache.getSmallMeterLEDWithIndex(i);
    setImages(std::move(images));
}

void OVSmallAudioMeterView::drawRect(const Rect&) { drawMeter(3); }

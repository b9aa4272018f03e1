// The level meter of a channel: a vertical bar of 32 LEDs drawn from pre-rendered images, an over
// LED at the top, an optional held peak LED and a falling bar. Controllers push a level in dBFS
// and an over flag on each meter tick, then call updateMeter(), which invalidates only the strip
// of LEDs that changed. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "platform/appkit/graphics/Image.h"
#include "platform/appkit/views/View.h"

class OVAudioMeterView;

// Told when the user clicks a meter's over area.
class OVAudioMeterViewDelegate {
public:
    virtual ~OVAudioMeterViewDelegate() = default;
    virtual void onOverClicked(OVAudioMeterView& meter) = 0;
};

// The notice posted (object: the meter) when the over area of an enabled meter is clicked.
inline constexpr const char* kOVOverClickedNotification = "ovOverClicked";

class OVAudioMeterView : public zarn::kit::View {
public:
    static constexpr double kFloorLevel = -48.0;
    // Levels above this are taken as this before they are stored (device data may carry any
    // float, and the level is converted to a 32-bit integer on the way).
    static constexpr double kCeilingLevel = 24.0;

    explicit OVAudioMeterView(zarn::kit::Rect frame = {});

    // Stores the level: NaN and anything below -48 become -48, the rest is truncated toward zero
    // to 0.01 dB. An unchanged value does nothing; a higher one raises the peak. Asks for no
    // redraw (updateMeter does).
    void setSoundLevelInDBFS(double level);
    double soundLevelInDBFS() const { return m_soundLevelInDBFS; }
    double soundLevelInDBFSToDraw() const { return m_soundLevelInDBFSToDraw; }
    double peakLevelInDBFS() const { return m_peakLevelInDBFS; }
    double fallbackRate() const { return m_fallbackRate; }
    long levelLEDIndex() const { return m_levelLEDIndex; }
    double peakHoldElapsedTime() const { return m_peakHoldElapsedTime; }

    // Lights (or, without over hold, darkens) the over LED; YES restarts the over hold.
    void setOver(bool flag);
    bool over() const { return m_over; }
    void clearOver();
    void clearPeak();
    // Clearing meters ("ovClearMeters"): level to -48, then clearPeak, then clearOver.
    void clearMeter();

    void setHoldPeak(bool flag);
    bool holdPeak() const { return m_holdPeak; }
    void setHoldPeakInfinite(bool flag) { m_holdPeakInfinite = flag; }
    bool holdPeakInfinite() const { return m_holdPeakInfinite; }
    void setHoldOver(bool flag);
    bool holdOver() const { return m_holdOver; }
    void setHoldOver2Seconds(bool flag);
    bool holdOver2Seconds() const { return m_holdOver2Seconds; }
    // YES holds a lit over LED until it is cleared; NO restarts the hold of a lit LED, so it
    // goes out after the new hold time.
    void setHoldOverInfinite(bool flag);
    bool holdOverInfinite() const { return m_holdOverInfinite; }
    // The hold modes users choose (0 off, 1 two seconds, 2 until cleared), as flag settings.
    void setPeakHoldMode(int mode);
    void setOverHoldMode(int mode);

    void setEnabled(bool flag);
    bool enabled() const { return m_enabled; }
    // One-shot: the next rise only moves the peak (the recalled peak of a channel).
    void setIgnoreFallback(bool flag) { m_ignoreFallback = flag; }
    bool ignoreFallback() const { return m_ignoreFallback; }

    // One animation step, once per meter tick after the new values were pushed.
    void updateMeter();

    // The LED index of a level: 31 at the top, -1 for none (the floor and NaN).
    static long getLEDIndex(double level);

    // Not retained.
    void setDelegate(std::weak_ptr<OVAudioMeterViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<OVAudioMeterViewDelegate> delegate() const { return m_delegate.lock(); }

    // Time stamps (Clock seconds; nullopt = none).
    std::optional<double> levelChangedTime() const { return m_levelChangedTime; }
    std::optional<double> lastLevelUpdateTime() const { return m_lastLevelUpdateTime; }
    std::optional<double> lastPeakChangedTime() const { return m_lastPeakChangedTime; }
    std::optional<double> lastPeakUpdateTime() const { return m_lastPeakUpdateTime; }
    std::optional<double> lastSetOverTime() const { return m_lastSetOverTime; }

    // The over LED's area and click target, as of the last draw.
    zarn::kit::Rect overBox() const { return m_overBox; }

    void drawRect(const zarn::kit::Rect& dirtyRect) override;
    void mouseDown(zarn::kit::Event& event) override;
    void mouseUp(zarn::kit::Event& event) override;

protected:
    struct Images {
        zarn::kit::Image enabledMeter, disabledMeter, greenLEDOn, yellowLEDOn, orangeLEDOn, overLEDOn;
        std::array<zarn::kit::Image, 32> meterLEDOn;
    };
    // The meter drawn with `pitch` points per LED for the peak (height pitch - 1).
    void drawMeter(double pitch);
    void setImages(Images images) { m_images = std::move(images); }

private:
    void redrawIfNonePending();
    // The strip of LEDs lo ... hi, in bounds coordinates.
    void invalidateLEDs(long lo, long hi, double pitch);

    Images m_images;
    std::weak_ptr<OVAudioMeterViewDelegate> m_delegate;
    double m_soundLevelInDBFS = kFloorLevel;
    double m_soundLevelInDBFSToDraw = kFloorLevel;
    double m_peakLevelInDBFS = kFloorLevel;
    double m_fallbackRate = 40.0;
    long m_levelLEDIndex = -2;
    double m_peakHoldElapsedTime = 0;
    std::optional<double> m_levelChangedTime;
    std::optional<double> m_lastLevelUpdateTime;
    std::optional<double> m_lastPeakChangedTime;
    std::optional<double> m_lastPeakUpdateTime;
    std::optional<double> m_lastSetOverTime;
    zarn::kit::Rect m_overBox;
    bool m_over = false;
    bool m_lastOver = false;
    bool m_enabled = true;
    bool m_holdPeak = false;
    bool m_holdPeakInfinite = false;
    bool m_holdOver = true;
    bool m_holdOver2Seconds = false;
    bool m_holdOverInfinite = false;
    bool m_ignoreFallback = false;
};

// The same meter in the narrower, shorter image set (pitch 3) of compact strips.
class OVSmallAudioMeterView : public OVAudioMeterView {
public:
    explicit OVSmallAudioMeterView(zarn::kit::Rect frame = {});
    void drawRect(const zarn::kit::Rect& dirtyRect) override;
};

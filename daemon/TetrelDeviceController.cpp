// Four-channel controller: construction and teardown, power events, identity and small answers.
#include "daemon/TetrelDeviceController.h"

#include <cstdio>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "daemon/DaemonLog.h"
#include "daemon/ServerServices.h"
#include "daemon/TetrelReplies.h"
#include "platform/base/CoreAudioTypes.h"

using namespace tetrel;

namespace {

struct PanRow {
    float position;
    float gain;
};
// Positions must rise from row to row, because PanToLeftGain() takes the first row that reaches
// the pan. The last row has to stay at 64, which is a pan of 1.0. Removing a row means lowering
// the 62 too, or a row of zeros fills the end.
constexpr PanRow kPanLaw[62] = {
    {-64, 0.0f},   {-60, -0.1f},  {-56, -0.1f},  {-52, -0.2f},  {-48, -0.3f},  {-44, -0.4f},  {-42, -0.5f},
    {-40, -0.6f},  {-38, -0.6f},  {-36, -0.7f},  {-34, -0.8f},  {-32, -0.9f},  {-30, -1.0f},  {-28, -1.1f},
    {-26, -1.2f},  {-24, -1.4f},  {-22, -1.4f},  {-20, -1.5f},  {-18, -1.6f},  {-16, -1.7f},  {-14, -1.9f},
    {-12, -2.0f},  {-10, -2.2f},  {-8, -2.3f},   {-6, -2.5f},   {-4, -2.7f},   {-3, -2.8f},   {-2, -2.9f},
    {0, -3.0f},    {1, -3.1f},    {2, -3.2f},    {4, -3.5f},    {6, -3.7f},    {8, -3.9f},    {12, -4.0f},
    {16, -5.0f},   {20, -5.6f},   {24, -6.3f},   {26, -6.7f},   {28, -7.1f},   {30, -7.5f},   {32, -8.0f},
    {34, -8.5f},   {36, -9.1f},   {40, -10.0f},  {42, -11.0f},  {44, -11.0f},  {46, -12.0f},  {48, -13.0f},
    {50, -14.0f},  {52, -16.0f},  {53, -17.0f},  {54, -18.0f},  {55, -19.0f},  {56, -20.0f},  {57, -21.0f},
    {58, -22.0f},  {59, -24.0f},  {60, -27.0f},  {61, -30.0f},  {63, -36.0f},  {64, -200.0f},
};

}  // namespace

// Scales a pan of -1.0 to 1.0 onto the table's -64 to 64 and moves up to the next listed position,
// without interpolating. A pan of 0 gives -3.0; a pan of 0.3 becomes 19.2, takes the row for 20
// and gives -5.6.
float PanToLeftGain(float pan) {
    const float position = float(double(pan) * 64.0);
    for (const PanRow& row : kPanLaw)
        if (row.position >= position) return row.gain;
    return 0.0f;
}

TetrelDeviceController::TetrelDeviceController(int daemonPID, const zarn::usb::UsbDeviceRef& device,
                                               ServerServices* services)
    : USBDeviceController(device, daemonPID, kChannelCount, services) {
    if (device) {
        m_USB = std::make_unique<TetrelUSB>(device);
        if (!m_USB->init(0x2011, 0)) std::fprintf(stderr, "Tetrel: unit could not be opened\n");
    }
    construct();
}

TetrelDeviceController::TetrelDeviceController(int daemonPID, const zarn::usb::UsbDeviceRef& device,
                                               std::unique_ptr<TetrelUSB> usb, ServerServices* services)
    : USBDeviceController(device, daemonPID, kChannelCount, services), m_USB(std::move(usb)) {
    construct();
}

// Shared by both constructors. Works without a unit too: the ID and versions are left as they
// were, as they are for a query that fails. Starting the thread has to stay the last step, since
// it uses this object at once.
void TetrelDeviceController::construct() {
    if (m_USB) {
        unsigned long long id = 0;
        if (m_USB->GetHardwareUniqueID(&id)) m_HardwareUniqueID = id;
        for (int image = 0; image < 2; ++image) {
            uint8_t a = 0, b = 0, c = 0;
            if (m_USB->GetFirmwareVersion(static_cast<_TetrelVersionInfoType>(image), &a, &b, &c))
                m_FirmwareVersion[image] = {a, b, c};
        }
    }
    const auto now = std::chrono::steady_clock::now();
    m_Meters.inputReadTime = m_Meters.outputReadTime = m_Meters.mixerReadTime = now;
    // Defaults before the polling thread exists, so a pass never sees a half-reset shadow.
    {
        std::lock_guard lock(m_Mutex);
        resetToDefaultsLocked();
    }
    resumeGetHardwareChangesThread(true);
}

// The polling thread runs on this object and must be joined before m_USB and the other members go.
TetrelDeviceController::~TetrelDeviceController() {
    resumeGetHardwareChangesThread(false);
    stopMismatchAlert();
    m_USB.reset();
}

// ---- polling thread lifecycle ------------------------------------------------------------------

void TetrelDeviceController::resumeGetHardwareChangesThread(bool run) {
    // Both directions do nothing when already in the wanted state, so callers need not track it.
    // The flag is raised before the thread starts, or the loop could see false and end at once.
    if (run) {
        if (m_PollingThread.joinable()) return;
        m_PollingEnabled = true;
        m_PollingThread = std::thread([this] { pollingLoop(); });
    } else {
        if (!m_PollingThread.joinable()) return;
        {
            // Changing the flag under m_PollMutex keeps it from falling between the loop's test
            // and its wait, where the wake-up would be lost and the stop would sit out the whole
            // pause.
            std::lock_guard lock(m_PollMutex);
            m_PollingEnabled = false;
        }
        m_PollWake.notify_all();
        m_PollingThread.join();
    }
}

// The loop itself holds m_Mutex just long enough to choose the pause. An m_FastPollCount of 3
// gives three pauses of 15 ms, then 25 ms again. The wait ends early once polling is turned off.
void TetrelDeviceController::pollingLoop() {
    while (EnabledGetChangesFromHW()) {
        GetChangesFromHW();
        std::chrono::milliseconds pause{25};
        {
            std::lock_guard lock(m_Mutex);
            if (m_FastPollCount > 0) {
                --m_FastPollCount;
                pause = std::chrono::milliseconds{15};
            }
        }
        std::unique_lock lock(m_PollMutex);
        m_PollWake.wait_for(lock, pause, [this] { return !m_PollingEnabled.load(); });
    }
}

// ---- power -------------------------------------------------------------------------------------

void TetrelDeviceController::stopPollingAndSuspend(UInt32 event) {
    // Stops the thread before taking m_Mutex: the loop locks m_Mutex too, so joining it while
    // holding the lock could deadlock. It also means no polling pass is running when the suspend
    // event goes out.
    resumeGetHardwareChangesThread(false);
    std::lock_guard lock(m_Mutex);
    if (m_USB) (void)m_USB->SetSuspendEvent(static_cast<_TetrelSuspendEvent>(event));
    m_DeviceReady = false;
}

void TetrelDeviceController::SystemSleep() {
    stopPollingAndSuspend(1);
    DaemonDeviceController::SystemSleep();
}

void TetrelDeviceController::ShutDown() {
    stopPollingAndSuspend(2);
    DaemonDeviceController::ShutDown();
}

void TetrelDeviceController::SystemRestart() {
    stopPollingAndSuspend(2);
    DaemonDeviceController::SystemRestart();
}

void TetrelDeviceController::SystemWake() {
    if (IsSleeping()) {
        DaemonDeviceController::SystemWake();
        // The old Identify state is kept in a local so that the change is announced after the lock
        // is released, and only when it was on. Polling restarts after both flags have been
        // cleared.
        bool identifyWasOn = false;
        {
            std::lock_guard lock(m_Mutex);
            m_DeviceReady = false;
            identifyWasOn = m_Identify;
            m_Identify = false;
        }
        if (identifyWasOn) notifyD(kbREvantPropertyIdentify, 0, false);
        resumeGetHardwareChangesThread(true);
    }
    DaemonDeviceController::SystemWake();
}

// ---- identity ----------------------------------------------------------------------------------

CFStringRef TetrelDeviceController::DeviceUIDCFStringRef() {
    char text[64];
    std::snprintf(text, sizeof text, "Tesmor | Tetrel_%X%X", unsigned(m_HardwareUniqueID >> 32),
                  unsigned(m_HardwareUniqueID & 0xFFFFFFFFu));
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

// The dictionary passed in is ignored: a new one is built with this model's identity and handed to
// the base class, which makes the array. CFRef releases the dictionary and the ID string on
// return.
CFMutableArrayRef TetrelDeviceController::CreateRegistrationArray(CFDictionaryRef) {
    zarn::CFRef<CFMutableDictionaryRef> dict(
        CFDictionaryCreateMutable(nullptr, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    zarn::CFRef<CFStringRef> uid(DeviceUIDCFStringRef());
    zarn::cf::SetString(dict.get(), "PRODUCT_ID", zarn::cf::ToStdString(uid.get()));
    zarn::cf::SetString(dict.get(), "PRODUCT_NAME", "TETREL");
    zarn::cf::SetString(dict.get(), "PRODUCT_DESC", "Tetrel");
    return DaemonDeviceController::CreateRegistrationArray(dict.get());
}

char TetrelDeviceController::GetPrefix() { return m_PrefixLetter.load(); }

// Needs m_Mutex held for m_Prefix. The atomic m_PrefixLetter mirrors it so that GetPrefix() can
// answer without the lock; both have to change together.
void TetrelDeviceController::setPrefixLocked(char letter) {
    m_Prefix.assign(1, letter);
    m_PrefixLetter = letter;
}

int TetrelDeviceController::FillInMonitorDevices(UInt32* out, int capacity) {
    // Writes the one entry only where there is room for it, and says how many it wrote.
    if (!out || capacity < 1) return 0;
    out[0] = GetDeviceControllerID();
    return 1;
}

UInt32 TetrelDeviceController::PicknewMonitorDevice() { return GetDeviceControllerID(); }

// ---- fan-out -----------------------------------------------------------------------------------

void TetrelDeviceController::notifyD(UInt32 selector, UInt32 channel, bool isInput, bool force) {
    spawnPropertyChangeNotify(DaemonPID(), selector, channel, isInput ? 1 : 0, force);
}

void TetrelDeviceController::NotifyOLEDViewSelectionChange(eTetrelEncoderSelect selection) {
    const int s = int(selection);
    // Inputs count from 0 in the selection but from 1 as channels: selection 2 announces mic gain
    // and volume for channel 3. Selections outside 0 to 5 announce nothing.
    if (s >= 0 && s <= 3) {
        spawnPropertyChangeNotify(DaemonPID(), kbREvantPropertyMicGain, UInt32(s + 1), 1, true);
        spawnPropertyChangeNotify(DaemonPID(), kAudioDevicePropertyVolumeDecibels, UInt32(s + 1), 1, true);
    } else if (s == 4) {
        spawnPropertyChangeNotify(DaemonPID(), kbREvantPropertyMainOutLevel, 0, 0, true);
    } else if (s == 5) {
        spawnPropertyChangeNotify(DaemonPID(), kbREvantPropertyHeadPhone1Level, 0, 0, true);
    }
}

TetrelDeviceController::Snapshot TetrelDeviceController::snapshot() const {
    // One hold of the lock covers the whole copy, so the fields belong to the same moment. A field
    // added to Snapshot must be copied here as well, or callers see just its initial value.
    std::lock_guard lock(m_Mutex);
    Snapshot s{};
    s.inputs = m_Inputs;
    s.mainOut = m_MainOut;
    s.headphoneOut = m_HeadphoneOut;
    s.monitorOutput = m_MonitorOutput;
    s.outputReferenceLevel = m_OutputReferenceLevel;
    s.outputTrim = m_OutputTrim;
    s.routing = m_OutputPairRouting;
    s.activeSpeakerSet = m_ActiveSpeakerSet;
    s.overHold = m_OverHoldMode;
    s.peakHold = m_PeakHoldMode;
    s.encoderPush = m_EncoderPushFunction;
    s.touchButtons = m_TouchButtonFunction;
    s.lockHomeScreen = m_LockHomeScreen;
    s.identify = m_Identify;
    s.deviceReady = m_DeviceReady;
    s.settingsReset = m_SettingsReset;
    s.prefix = m_Prefix;
    s.guiDisableMask = m_GUIComponentDisableMask;
    s.sampleRate = int32_t(m_SampleRate);
    s.mixers = m_Mixers;
    s.meters = m_Meters;
    return s;
}

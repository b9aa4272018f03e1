// The simulated four-channel unit: its state, every request of its command set, the front panel,
// meters, the firmware-upgrade mode with re-enumeration, fault injection and the request log.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/UsbBus.h"

namespace zarn::usb::sim {

inline constexpr uint16_t kVendorId = 0x0B0F;
inline constexpr uint16_t kRunProductId = 0x2011;
inline constexpr uint16_t kUpdateProductId = 0x2841;
inline constexpr uint32_t kDefaultLocation = 0x14100000;

inline constexpr int kScreenWidth = 128;
inline constexpr int kScreenHeight = 64;
inline constexpr size_t kMeterWords = 30;
inline constexpr size_t kLogLimit = 100000;   // oldest entries are dropped beyond this

// Who the unit says it is in run mode. Serial empty = no serial string (iSerialNumber 0).
struct Identity {
    uint16_t productId = kRunProductId;
    uint16_t bcdDevice = 0x0123;
    std::string serial = "SIM0001";
    std::string product = "Tetrel";
    uint32_t location = kDefaultLocation;
};

// What one attachment of the unit looks like on the bus.
struct AttachInfo {
    uint64_t generation = 0;
    uint16_t vendorId = kVendorId;
    uint16_t productId = kRunProductId;
    uint16_t bcdDevice = 0;
    uint32_t location = 0;
    std::string serial;
    std::string product;
};

enum class Output : uint8_t { Main = 0, Headphones = 1 };

struct InputState {
    uint8_t softLimit = 0, phase = 0, phantom = 0;
    uint8_t type = 2;   // 0, 1 line levels, 2 Mic, 3 Inst
    uint8_t micGain = 0, instGain = 0, group = 0;
};

struct OutputState {
    uint8_t attenuation = 20, mute = 0, dim = 0, sum = 0;
};

struct MixerState {
    std::array<uint8_t, 16> fader{}, pan{}, solo{}, mute{};
    uint8_t returnSource = 0;
    MixerState() { fader.fill(48); pan.fill(64); }
};

// The whole parameter state of the unit; factory values are the defaults.
struct UnitState {
    std::array<InputState, 4> inputs{};
    std::array<OutputState, 2> outputs{};
    std::array<uint8_t, 6> referenceLevels{};
    std::array<uint8_t, 8> trims{};
    uint8_t mainMode = 1, speakerSet = 7, monitorOutput = 0;
    std::array<uint8_t, 4> routes{0, 1, 2, 0};
    uint8_t overHold = 1, peakHold = 0;
    std::array<MixerState, 2> mixers{};
    std::array<std::array<uint8_t, 20>, 12> labels{};
    std::array<std::array<uint16_t, 14>, 4> coefficients{};   // [mixer*2+part]
    std::array<uint8_t, 3> touchPads{10, 6, 9};
    uint8_t encoder = 3, lock = 0, prefix = 'A', identify = 0;
    uint8_t state = 2, rateCode = 0, clearMeters = 0;
    uint32_t changeMask = 0;
    std::array<uint8_t, 3> firmwareVersion{1, 2, 3};
    std::array<uint8_t, 3> fpgaVersion{4, 0, 0};
    uint64_t uniqueId = 0x0000000100000ABCull;
    std::map<uint16_t, uint32_t> p2p{{7, 0x11}};
    uint8_t dacType = 0;
    uint8_t hardwareMute = 0, dacMute = 0, localInput = 0, meteringEnabled = 1;
    uint8_t interruptDisabled = 0;
    std::array<uint8_t, 2> meterEnable{};
    std::array<std::array<uint8_t, 3>, 2> meterDisplay{};
    std::array<uint8_t, 2> meterUpdateLimit{};
    std::array<uint8_t, 2> ledState{};
    std::array<uint8_t, 5> ledTransition{};
    uint8_t dfuResetState = 0;
};

// Unit behaviour switches (all off by default, values as documented in the README).
struct Options {
    bool lenient = false;            // clamp out-of-range values instead of stalling
    bool echo = false;               // host writes set change-mask bits too
    bool trueAsTwo = false;          // booleans read back as 2 for "on"
    bool autoResume = false;         // a suspended unit resumes at the next change-record read
    bool configZeroUntilSet = false; // GET_CONFIGURATION reads 0 until SET_CONFIGURATION
    bool dfuResetSticky = false;     // the DFU-reset state stays 1 after it is read
    bool strictDfu = true;           // DNLOAD before an update type makes GETSTATUS report 1
    bool partnerBits = false;        // a front-panel gain also sets the group partners' bits
    std::chrono::milliseconds dfuDelay{100};   // removal to arrival on a mode change
    std::optional<uint32_t> dfuLocation;       // update-mode location (default: a new one)
    std::optional<uint32_t> returnLocation;    // run-mode location after a download (default: the old one)
    uint32_t pollTimeoutMs = 0;      // GETSTATUS poll time-out after a data block
};

enum class MeterGenerator { Fixed, Silence, Ramp, Sine };

enum class LogResult { Ok, Stall, Error };

struct LogEntry {
    uint64_t sequence = 0;
    std::chrono::steady_clock::time_point time;
    uint8_t bmRequestType = 0, bRequest = 0;
    uint16_t wValue = 0, wIndex = 0, wLength = 0;
    std::vector<uint8_t> data;   // bytes sent (host to device) or returned (device to host)
    LogResult result = LogResult::Ok;
};
// "<seq> <type> <request> <value> <index> <length> <data or -> <ok|stall|error>"
std::string formatLogEntry(const LogEntry& e);

// What a fault does to the transfers that match it.
enum class FaultKind { Fail, Stall, Short, Delay, Unplug };
struct Fault {
    FaultKind kind = FaultKind::Fail;
    std::optional<uint8_t> bRequest;    // any request when empty
    std::optional<uint16_t> wIndex;     // any index when empty
    uint32_t count = 1;                 // transfers it still applies to
    uint32_t arg = 0;                   // Short: bytes returned; Delay: milliseconds
};

struct DfuImage {
    std::vector<uint8_t> bytes;
    uint32_t crc32 = 0;
};

// One unit. Thread-safe: all state is behind one mutex; attach events are delivered to the listener
// in order, outside that mutex, on the thread that caused them (or the unit's re-attach thread).
class SimUnit {
public:
    using AttachListener = std::function<void(bool arrived, const AttachInfo&)>;

    explicit SimUnit(Identity identity = {});
    ~SimUnit();
    SimUnit(const SimUnit&) = delete;
    SimUnit& operator=(const SimUnit&) = delete;

    // ---- bus side ----
    // The listener sees every arrival and removal; on installation it is told of the present one.
    void setAttachListener(AttachListener listener);
    // The present attachment, if any.
    std::optional<AttachInfo> attachment() const;
    // One control transfer on the attachment `generation` (0 = whatever is attached now).
    [[nodiscard]] IOReturn transfer(uint64_t generation, DeviceRequest& request);
    [[nodiscard]] IOReturn open(uint64_t generation, bool seize);
    [[nodiscard]] IOReturn close(uint64_t generation);
    [[nodiscard]] IOReturn getConfiguration(uint64_t generation, uint8_t* value);
    [[nodiscard]] IOReturn setConfiguration(uint64_t generation, uint8_t value);
    std::vector<InterfaceInfo> interfaces(uint64_t generation) const;
    [[nodiscard]] IOReturn clearHalt(uint64_t generation, uint8_t endpoint);
    [[nodiscard]] IOReturn abortPipe(uint64_t generation, uint8_t endpoint);
    [[nodiscard]] IOReturn resetDevice(uint64_t generation);
    [[nodiscard]] IOReturn reEnumerate(uint64_t generation);

    // ---- plugging ----
    void plug();
    void unplug();
    // Applies at the next arrival.
    void setIdentity(const Identity& identity);
    Identity identity() const;
    [[nodiscard]] bool inUpdateMode() const;
    // Another holder has the device open: open() fails with kIOReturnExclusiveAccess.
    void setHeld(bool held);

    // ---- running state ----
    void setState(uint8_t s);
    void setRate(uint8_t code);
    // The next `notUp` change-record reads report state 0, the `upNotRunning` after them 1, then 2.
    void bootScript(uint32_t notUp, uint32_t upNotRunning);
    void resume();
    std::vector<uint16_t> suspendEvents() const;

    // ---- front panel (inputs numbered 1-4 as on the panel) ----
    class FrontPanel {
    public:
        void knob(Output o, int attenuation);
        void gain(int input, int deltaDb);
        void type(int input, uint8_t t);
        void phantom(int input);
        void mute(Output o);
        void dim(Output o);
        void sum(Output o);
        void speakerSet();
        void clearMeters();
    private:
        friend class SimUnit;
        explicit FrontPanel(SimUnit& u) : m_Unit(u) {}
        SimUnit& m_Unit;
    };
    FrontPanel& frontPanel() { return m_FrontPanel; }

    // ---- meters ----
    void setMeterWord(size_t index, uint16_t word);
    void meterGenerator(MeterGenerator g);
    // Bit 14 on every word for the next `reads` meter reads.
    void overBurst(uint32_t reads);

    // ---- firmware ----
    void setFirmware(int image, std::array<uint8_t, 3> version);   // 0 firmware, 1 FPGA
    void setDfuResetState(bool b);
    // GETSTATUS reports `bStatus` (with dfuERROR) after the data block numbered `block`.
    void dfuErrorAt(uint32_t block, uint8_t bStatus);
    std::vector<uint32_t> dfuBlocks() const;
    std::optional<DfuImage> installedImage(int type) const;   // after the last return to run mode
    std::vector<uint16_t> vendorDfuCommands() const;          // 240-245 as (code << 8 | low byte of value)

    // ---- fault injection ----
    void failNext(std::optional<uint8_t> code, uint32_t n, std::optional<uint16_t> idx = {});
    void stallNext(std::optional<uint8_t> code, uint32_t n, std::optional<uint16_t> idx = {});
    void shortReply(std::optional<uint8_t> code, uint32_t bytes, uint32_t n = 1, std::optional<uint16_t> idx = {});
    void delayNext(std::optional<uint8_t> code, uint32_t ms, uint32_t n = 1, std::optional<uint16_t> idx = {});
    void unplugDuringNextTransfer(std::optional<uint8_t> code = {});
    void latency(std::chrono::microseconds perTransfer);
    void clearFaults();
    // Ends every delayed transfer now (kIOReturnAborted); a server stopping calls it.
    void abortDelays();
    void stallInterruptEndpoint();
    [[nodiscard]] bool interruptEndpointStalled() const;
    // String descriptor oddities: 0 normal, 1 bLength 0, 2 bLength 1, 3 odd bLength, 4 reply
    // shorter than bLength.
    void stringOddity(uint8_t index, uint8_t oddity);

    // ---- observation and direct access ----
    std::vector<LogEntry> requestLog() const;
    void clearLog();
    std::array<uint16_t, 14> coefficients(int mixer, int part) const;
    std::vector<uint16_t> framebuffer(int selector) const;   // row-major, kScreenWidth x kScreenHeight
    UnitState state() const;
    void update(const std::function<void(UnitState&)>& change);
    Options options() const;
    void setOptions(const Options& o);
    void factoryReset();
    // The whole state as text lines (the control command "state").
    std::string describe() const;
    // Whether the unit answers the vendor request in run mode (a wrong length, value or index
    // still stalls it).
    [[nodiscard]] static bool knowsVendorRequest(uint8_t code);

private:
    struct Reply {
        IOReturn status = kIOReturnSuccess;
        std::vector<uint8_t> data;
    };
    struct PendingArrival {
        bool updateMode = false;
        uint32_t location = 0;
        std::chrono::steady_clock::time_point at;
    };

    // All private helpers below run with m_Mutex held.
    [[nodiscard]] bool currentLocked(uint64_t generation) const;
    Reply dispatch(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                   const std::vector<uint8_t>& out);
    Reply standardRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length);
    Reply vendorRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                        const std::vector<uint8_t>& out);
    Reply dfuRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                     const std::vector<uint8_t>& out);
    // Vendor requests: vendorRequest finds the code's row and calls its handler.
    struct VendorCall;
    struct VendorRow;
    struct ByteParam;
    struct Lengths;
    static const VendorRow* vendorRow(uint8_t code);
    static Reply stalled() { return Reply{kIOUSBPipeStalled, {}}; }
    static Reply answer(std::vector<uint8_t> data) { return Reply{kIOReturnSuccess, std::move(data)}; }
    Reply byteParameter(const VendorCall& c);
    Reply debugCommand(const VendorCall& c);
    Reply mixerCoefficients(const VendorCall& c);
    Reply label(const VendorCall& c);
    Reply meterData(const VendorCall& c);
    Reply clearMeters(const VendorCall& c);
    Reply meterDisplayMode(const VendorCall& c);
    Reply ledState(const VendorCall& c);
    Reply ledTransition(const VendorCall& c);
    Reply screenDataStart(const VendorCall& c);
    Reply screenData(const VendorCall& c);
    Reply screenFill(const VendorCall& c);
    Reply firmwareVersion(const VendorCall& c);
    Reply hardwareChanges(const VendorCall& c);
    Reply uniqueID(const VendorCall& c);
    Reply suspendEvent(const VendorCall& c);
    Reply dfuResetState(const VendorCall& c);
    Reply resetAll(const VendorCall& c);
    Reply readP2P(const VendorCall& c);
    Reply changeRecord();
    Reply meterRead();
    void drawPixels(int selector, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> deviceDescriptor() const;
    std::vector<uint8_t> configurationDescriptor() const;
    std::optional<std::vector<uint8_t>> stringDescriptor(uint8_t index) const;
    std::vector<InterfaceInfo> interfacesLocked() const;
    void detachLocked();
    void scheduleArrivalLocked(bool updateMode, uint32_t location, std::chrono::milliseconds delay);
    void attachNowLocked(bool updateMode, uint32_t location);
    void installImagesLocked();
    void setBitLocked(int bit);
    void applyGroupDeltaLocked(int input, int delta, bool fromPanel);
    void addFault(Fault f);
    std::optional<Fault> takeFaultLocked(uint8_t request, uint16_t index);
    void appendLogLocked(const DeviceRequest& r, const std::vector<uint8_t>& data, LogResult result);
    void factoryResetLocked();
    // Delivers the attach events that bring the listener up to date. Takes m_DeliveryMutex then
    // m_Mutex; never called with m_Mutex held.
    void reconcile();
    void attachLoop(std::stop_token stop);

    mutable std::mutex m_DeliveryMutex;   // serialises listener calls; taken before m_Mutex
    AttachListener m_Listener;
    std::optional<AttachInfo> m_Delivered;

    mutable std::mutex m_Mutex;
    std::condition_variable_any m_Wake;
    Identity m_Identity;
    Options m_Options;
    UnitState m_State;
    bool m_Attached = false;
    bool m_UpdateMode = false;
    uint32_t m_Location = 0;
    uint64_t m_Generation = 0;
    AttachInfo m_Attach;
    std::optional<PendingArrival> m_Pending;
    bool m_Held = false;
    uint64_t m_OpenBy = 0;   // generation that holds the device open, 0 = none
    uint8_t m_Configuration = 0;
    bool m_InterruptStalled = false;
    std::map<uint8_t, uint8_t> m_StringOddities;
    std::vector<uint16_t> m_SuspendEvents;
    uint32_t m_BootNotUp = 0, m_BootUpNotRunning = 0;
    std::array<uint16_t, kMeterWords> m_MeterWords{};
    MeterGenerator m_Generator = MeterGenerator::Fixed;
    uint64_t m_MeterReads = 0;
    uint32_t m_OverBurst = 0;
    std::deque<Fault> m_Faults;
    std::chrono::microseconds m_Latency{0};
    uint64_t m_AbortEpoch = 0;
    std::deque<LogEntry> m_Log;
    uint64_t m_NextSequence = 1;
    std::array<std::vector<uint16_t>, 2> m_Screens;
    struct ScreenCursor { int x0 = 0, y0 = 0, x1 = -1, y1 = -1, x = 0, y = 0; bool open = false; };
    std::array<ScreenCursor, 2> m_Cursors;
    // Update mode
    std::optional<uint8_t> m_UpdateType;
    bool m_TypeMissing = false;
    std::map<int, std::vector<uint8_t>> m_Received;
    std::set<int> m_Manifested;
    std::map<int, DfuImage> m_Installed;
    std::vector<uint32_t> m_DfuBlocks;
    std::vector<uint16_t> m_VendorDfu;
    std::optional<uint32_t> m_LastBlock;
    uint8_t m_DfuState = 2;    // dfuIDLE
    uint8_t m_DfuStatus = 0;
    std::optional<std::pair<uint32_t, uint8_t>> m_DfuErrorAt;
    uint32_t m_RunLocation = 0;

    FrontPanel m_FrontPanel{*this};
    std::jthread m_AttachThread;   // last: delivers delayed arrivals
};

}  // namespace zarn::usb::sim

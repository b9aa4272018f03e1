/*
 * Answers questions about channel names, category names and number names from a cache, and asks
 * the daemon client only for what is missing or stale. The length and text getters all go through
 * refresh, which looks under the lock, fetches without it and locks again to store. Change notices
 * come in through devicePropertyChanged, which marks one channel's entry or all entries stale.
 * Each such mark also raises the entry's generation, by which a fetch already under way learns
 * that its text is out of date.
 */
#include "driverplugin/ChannelNameCache.h"

#include <algorithm>
#include <cstring>

#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "driverplugin/daemonCommunication.h"
#include "platform/base/CoreAudioTypes.h"


namespace {
constexpr int32_t kUnsupported = kAudioHardwareUnsupportedOperationError;
// Set in a channel number, this marks the routed form: channel 3 is 3 plain and 0x100003 routed.
constexpr uint32_t kRoutedBit = 0x100000;

// The test for size comes first because size_t(size) - 1 would wrap for 0. With size 5, "Speaker"
// becomes "Spea" and a NUL; with size 1 only the NUL is written.
void CopyOut(const std::string& from, char* text, int size) {
    if (!text || size <= 0) return;
    const size_t n = std::min<size_t>({from.size(), size_t(size) - 1, ChannelNameCache::kMaxLength - 1});
    std::memcpy(text, from.data(), n);
    text[n] = 0;
}
}  // namespace

bool ChannelNameHandler::isHandledExplicitly(bool, int) { return true; }

// The C string and CFString selectors of a name share one entry, so either notice makes it stale.
// Other selectors are ignored.
void ChannelNameHandler::devicePropertyChanged(bool isInput, int channel, uint32_t selector) {
    switch (selector) {
        case kAudioDevicePropertyChannelName:
        case kAudioDevicePropertyChannelNameCFString:
            channelNameChanged(channel, isInput);
            break;
        case kAudioDevicePropertyChannelCategoryName:
        case kAudioDevicePropertyChannelCategoryNameCFString:
            channelCategoryChanged(channel, isInput);
            break;
        case kAudioDevicePropertyChannelNumberName:
        case kAudioDevicePropertyChannelNumberNameCFString:
            channelNumberChanged(channel, isInput);
            break;
        case kBrevantPropertyPrefix:  // the prefix letter begins every name
        case kbREvantPropertyAnalogIOType:  // the input type names the channel
        case kBrevantPropertyRouting:  // routing renames the routed channels
        case kbREvantPropertyMainOutChannelID:
            invalidateAll();
            break;
        default:
            break;
    }
}

uint32_t ChannelNameCache::SelectorFor(Kind kind) {
    switch (kind) {
        case kName: return kAudioDevicePropertyChannelName;
        case kCategory: return kAudioDevicePropertyChannelCategoryName;
        default: return kAudioDevicePropertyChannelNumberName;
    }
}

int32_t ChannelNameCache::refresh(Kind kind, bool isInput, int channel, std::string* text) {
    if (channel <= 0) return kUnsupported;
    uint64_t generation;
    {
        std::lock_guard lock(m_Mutex);
        // The entry has to exist before the fetch starts: invalidate skips channels it does not
        // find, so without an entry a change during the fetch would leave no trace.
        Entry& e = mapFor(kind, isInput)[channel];  // a miss creates the entry
        if (e.valid) {
            if (text) *text = e.text;
            return 0;
        }
        generation = e.generation;
    }
    if (!m_Owner) return kUnsupported;
    // One byte more than is asked for, all zero, so the text stays terminated even if all 34 bytes
    // are filled.
    char buffer[kFetchSize + 1] = {};
    const int32_t status = m_Owner->getProperty(uint32_t(channel), isInput, SelectorFor(kind), buffer, kFetchSize,
                                                nullptr, 0);
    // The entry stays invalid after a failure, so the next call asks the daemon again.
    if (status != 0) return status;
    std::string fetched(buffer, ::strnlen(buffer, kFetchSize));
    // A fetched text of 33 characters is cut to 29, which gives a length of 30 with the NUL.
    if (fetched.size() > kMaxLength - 1) fetched.resize(kMaxLength - 1);
    if (text) *text = fetched;
    std::lock_guard lock(m_Mutex);
    Entry& e = mapFor(kind, isInput)[channel];
    // If the generation was 4 before the fetch and a notice made it 5, the caller still gets the
    // text, but it is not stored and the next call fetches again.
    if (e.generation == generation) {  // no change came while we asked
        e.text = std::move(fetched);
        e.length = uint32_t(e.text.size() + 1);
        e.valid = true;
    }
    return 0;
}

void ChannelNameCache::invalidate(Kind kind, bool isInput, int channel) {
    std::lock_guard lock(m_Mutex);
    Map& map = mapFor(kind, isInput);
    // A notice may name the plain or the routed form of a channel: both go stale.
    const uint32_t plain = uint32_t(channel) & ~kRoutedBit;
    // A notice for 3 or for 0x100003 gives the same pair, 3 and 0x100003.
    for (const uint32_t c : {plain, plain | kRoutedBit}) {
        auto it = map.find(int(c));
        if (it == map.end()) continue;
        it->second.valid = false;
        ++it->second.generation;
    }
}

// Entries are marked, not erased. An erased entry would be created again with generation 0, which
// a fetch begun at generation 0 would take for unchanged and store its old text.
void ChannelNameCache::invalidateAll() {
    std::lock_guard lock(m_Mutex);
    for (auto& byKind : m_Maps)
        for (Map& map : byKind)
            for (auto& [channel, e] : map) {
                e.valid = false;
                ++e.generation;
            }
}

// An empty name gives 1, so it can be told from a failure, which gives 0.
uint32_t ChannelNameCache::getNameLength(bool isInput, int channel) {
    std::string text;
    return refresh(kName, isInput, channel, &text) == 0 ? uint32_t(text.size() + 1) : 0;
}
uint32_t ChannelNameCache::getCategoryLength(bool isInput, int channel) {
    std::string text;
    return refresh(kCategory, isInput, channel, &text) == 0 ? uint32_t(text.size() + 1) : 0;
}
uint32_t ChannelNameCache::getNumberNameLength(bool isInput, int channel) {
    std::string text;
    return refresh(kNumberName, isInput, channel, &text) == 0 ? uint32_t(text.size() + 1) : 0;
}

int32_t ChannelNameCache::getChannelName(bool isInput, int channel, char* text, int size) {
    std::string s;
    const int32_t status = refresh(kName, isInput, channel, &s);
    CopyOut(status == 0 ? s : std::string(), text, size);
    return status;
}
int32_t ChannelNameCache::getChannelCategoryName(bool isInput, int channel, char* text, int size) {
    std::string s;
    const int32_t status = refresh(kCategory, isInput, channel, &s);
    CopyOut(status == 0 ? s : std::string(), text, size);
    return status;
}
int32_t ChannelNameCache::getChannelNumberString(bool isInput, int channel, char* text, int size) {
    std::string s;
    const int32_t status = refresh(kNumberName, isInput, channel, &s);
    CopyOut(status == 0 ? s : std::string(), text, size);
    return status;
}

void ChannelNameCache::channelNameChanged(int channel, bool isInput) { invalidate(kName, isInput, channel); }
void ChannelNameCache::channelCategoryChanged(int channel, bool isInput) { invalidate(kCategory, isInput, channel); }
void ChannelNameCache::channelNumberChanged(int channel, bool isInput) { invalidate(kNumberName, isInput, channel); }

int32_t ChannelNameCache::setChannelName(bool isInput, int channel, const char*) {
    if (!m_Owner) return kUnsupported;
    std::lock_guard lock(m_Mutex);
    Map& map = mapFor(kName, isInput);
    auto it = map.find(channel);
    if (it == map.end()) return kUnsupported;
    it->second.valid = false;
    ++it->second.generation;
    return 0;
}

// Uses find, so unlike refresh it neither creates an entry nor fetches; `text` is left alone when
// the result is false.
bool ChannelNameCache::peek(Kind kind, bool isInput, int channel, std::string* text) const {
    std::lock_guard lock(m_Mutex);
    const Map& map = m_Maps[kind][isInput ? 1 : 0];
    auto it = map.find(channel);
    if (it == map.end() || !it->second.valid) return false;
    if (text) *text = it->second.text;
    return true;
}

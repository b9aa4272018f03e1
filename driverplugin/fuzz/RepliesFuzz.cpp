// The daemon's answers as the plug-in reads them: any status and any reply bytes (in either byte
// order) for plain, string, translation, mixer-record and transport requests, property
// information and channel names. The answers never overrun the caller's buffers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Software/Messaging/OrvaneDriverPlugInMessageResponse.h"
#include "Software/Messaging/bREvantPrivateSelectors.h"
#include "driverplugin/ChannelNameCache.h"
#include "driverplugin/TetrelPlugInClient.h"
#include "platform/base/CoreAudioTypes.h"


namespace {

// A response as it arrives from a peer, possibly of the other byte order.
class Answer : public OrvaneDriverPlugInMessageResponse {
public:
    // An empty reply goes to the base as length 0 with a null pointer, so no pointer into an empty
    // vector is handed on.
    Answer(int status, const OrvaneDriverPlugInMessage* request, const std::vector<uint8_t>& data, bool swapped)
        : OrvaneDriverPlugInMessageResponse(status, request, int(data.size()), data.empty() ? nullptr : data.data()) {
        // The flag alone marks the reply as foreign-endian. The bytes stay as the input gave them,
        // so the reader's swapping is applied to arbitrary data.
        m_ByteSwapped = swapped;
    }
};

class ScriptedClient : public TetrelPlugInClient {
public:
    ScriptedClient() : TetrelPlugInClient(0x99, 0, nullptr, nullptr) {}
    std::unique_ptr<OrvaneDriverPlugInMessageResponse> sendRequest(OrvaneDriverPlugInMessage& request) override {
        // Null stands for a request that got no answer at all, which is a different path from an
        // answer carrying an error status.
        if (!m_Answer) return nullptr;
        return std::make_unique<Answer>(m_Status, &request, m_Reply, m_Swapped);
    }
    bool m_Answer = true;
    int m_Status = 0;
    bool m_Swapped = false;
    std::vector<uint8_t> m_Reply;
};

// Takes the string reference out of a raw byte slot by copying, which avoids reading a pointer
// through a byte buffer. A slot still zero after a failed get is skipped, because CFRelease must
// not be given null.
void Release(const void* where) {
    CFStringRef s;
    std::memcpy(&s, where, sizeof s);
    if (s) CFRelease(s);
}

const uint32_t kSelectors[] = {
    kbREvantPropertyMainOutLevel,           kBrevantPropertyPrefix,          kBrevantPropertyAnalogIOTypeNameForID,
    kbREvantPrivateProperty_MixerModelData, kAudioDevicePropertyMute,        kBrevantPropertyMixerLevel,
    kAudioDevicePropertyVolumeDecibels,     kBrevantPropertyAnalogIOTypeIDs, kBrevantPropertybREvantStreamMeter};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Four control bytes come first and the rest is the reply, so a four-byte input means an empty
    // reply. Control bytes 07 03 10 05, for example, give op 1, the mixer model selector, a
    // 16-byte buffer, swapped order, an answer, and the error status.
    if (size < 4) return 0;
    ScriptedClient client;
    const uint8_t op = data[0] % 6;
    const uint32_t selector = kSelectors[data[1] % (sizeof kSelectors / sizeof kSelectors[0])];
    const uint32_t bufferSize = data[2];
    client.m_Swapped = data[3] & 1;
    client.m_Answer = (data[3] & 2) == 0;
    client.m_Status = (data[3] & 4) ? int(kAudioHardwareIllegalOperationError) : 0;
    client.m_Reply.assign(data + 4, data + size);

    // Every buffer is exactly as large as its size says, so a sanitizer sees any overrun.
    std::vector<uint8_t> buffer(std::max<uint32_t>(bufferSize, 1));
    switch (op) {
        case 0: {
            if (brevantUtilIsCFStringProperty(selector) && !brevantUtilUsesAudioValueTranslation(selector)) {
                // A string property yields a reference, so the slot has the size of a pointer
                // rather than the input's size. It starts zeroed so that Release can tell whether
                // a string was written.
                std::vector<uint8_t> slot(sizeof(CFStringRef), 0);
                (void)client.getProperty(1, true, selector, slot.data(), uint32_t(slot.size()), nullptr, 0);
                Release(slot.data());
            } else if (brevantUtilUsesAudioValueTranslation(selector)) {
                uint32_t id = 1;
                CFStringRef out = nullptr;
                // The id goes in and the string comes out through the two pointers. The string
                // starts null, so it is released below just when the call supplied one.
                AudioValueTranslation t{&id, sizeof id, &out, sizeof out};
                (void)client.getProperty(1, true, selector, &t, sizeof t, nullptr, 0);
                if (out) CFRelease(out);
            } else {
                (void)client.getProperty(1, false, selector, buffer.data(), bufferSize, nullptr, 0);
            }
            break;
        }
        case 1: {
            UInt32 s = 0;
            Boolean w = false;
            (void)client.daemonCommunication::GetPropertyInfo(1, true, selector, &s, &w);
            break;
        }
        case 2: {
            // Unlike the shared buffer this one is not rounded up to a byte: size 0 gives a record
            // with a null pointer and length 0.
            std::vector<uint8_t> inner(bufferSize);
            _bREvantData record{0, 0, nullptr, bufferSize, inner.empty() ? nullptr : inner.data()};
            CFStringRef string = nullptr;
            _OrvanePropertyTransport t{};
            t.mSubObjectID = 2;
            t.mAddress = {selector, kAudioObjectPropertyScopeGlobal, 0};
            if (brevantPropertyUsesBrevantData(selector)) {
                t.mDataSize = sizeof record;
                t.mData = &record;
            } else if (brevantUtilIsCFStringProperty(selector) && !brevantUtilUsesAudioValueTranslation(selector)) {
                t.mDataSize = sizeof string;
                t.mData = &string;
            } else {
                t.mDataSize = bufferSize;
                t.mData = buffer.data();
            }
            // Translation selectors are left out here because their data would have to be an
            // AudioValueTranslation, and this case builds none.
            if (!brevantUtilUsesAudioValueTranslation(selector)) (void)client.transportGet(&t);
            if (string) CFRelease(string);
            break;
        }
        case 3: {
            std::vector<uint8_t> info(12);
            _OrvanePropertyTransport t{};
            t.mAddress = {selector, kAudioObjectPropertyScopeInput, 1};
            t.mDataSize = uint32_t(info.size());
            t.mData = info.data();
            (void)client.transportInfo(&t);
            break;
        }
        case 4:
            (void)client.getSorvithStatusMessage(0, false, buffer.data(), bufferSize);
            break;
        default: {
            ChannelNameHandler* names = client.getChannelNameHandler();
            char text[40];
            // Channel runs from 0 to 13 and the length from 0 to 39, below the array's 40. A size
            // byte of 53 gives channel 11 and length 13.
            names->getChannelName(true, int(bufferSize % 14), text, int(bufferSize % 40));
            names->getNameLength(false, 3);
            break;
        }
    }
    return 0;
}

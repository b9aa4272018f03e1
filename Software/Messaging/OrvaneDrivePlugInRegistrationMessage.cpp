/*
 * Builds, packs and reads a registration request made of an id and two optional strings. After the
 * base header come the id and both lengths, then the name bytes and the bundle bytes; PackFields
 * and UnpackFields must keep the same order. Each length counts the bytes held in its owned copy,
 * so length and buffer change together.
 */
#include "Software/Messaging/OrvaneDrivePlugInRegistrationMessage.h"

#include <cstring>
#include <utility>

#include "Software/Messaging/PayloadCodec.h"

OrvaneDrivePlugInRegistrationMessage::OrvaneDrivePlugInRegistrationMessage()
    : OrvaneDriverPlugInMessage(kOrvaneMessageRegistration) {
    // The base constructor passes kClassMessage on, so the class code is set anew here; the class
    // check accepts identifier 1 with this code alone.
    m_ClassCode = kClassRegistration;
}

OrvaneDrivePlugInRegistrationMessage::OrvaneDrivePlugInRegistrationMessage(unsigned int id, const char* name,
                                                                           const char* bundleId)
    : OrvaneDrivePlugInRegistrationMessage() {
    m_ID = id;
    if (name) {
        // The NUL is counted: "abc" gives 4 and an empty string 1, while a null pointer leaves 0.
        const size_t n = std::strlen(name) + 1;
        m_Name = CopyOwnedBytes(name, n);
        m_NameLength = m_Name ? static_cast<unsigned int>(n) : 0;
    }
    if (bundleId) {
        const size_t n = std::strlen(bundleId) + 1;
        m_BundleID = CopyOwnedBytes(bundleId, n);
        m_BundleIDLength = m_BundleID ? static_cast<unsigned int>(n) : 0;
    }
}

OrvaneDrivePlugInRegistrationMessage::~OrvaneDrivePlugInRegistrationMessage() = default;

unsigned int OrvaneDrivePlugInRegistrationMessage::GetPackedSize() {
    return static_cast<unsigned int>(kBodySize + uint64_t(m_NameLength) + m_BundleIDLength);
}

uint64_t OrvaneDrivePlugInRegistrationMessage::TotalPackedSize64() const {
    return OrvaneDriverPlugInMessage::TotalPackedSize64() + kBodySize + uint64_t(m_NameLength) + m_BundleIDLength;
}

bool OrvaneDrivePlugInRegistrationMessage::PackFields(PayloadWriter& w) const {
    return OrvaneDriverPlugInMessage::PackFields(w) && w.u32(m_ID) && w.u32(m_NameLength) && w.u32(m_BundleIDLength) &&
           w.bytes(m_Name.get(), m_NameLength) && w.bytes(m_BundleID.get(), m_BundleIDLength);
}

bool OrvaneDrivePlugInRegistrationMessage::UnpackFields(PayloadReader& r) {
    uint32_t id, n, b;
    if (!(OrvaneDriverPlugInMessage::UnpackFields(r) && r.u32(id) && r.u32(n) && r.u32(b))) return false;
    // Added in 64 bits, because 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and pass.
    if (uint64_t(n) + b > r.remaining()) return false;
    const char* name = r.take(n);
    const char* bundle = r.take(b);
    OwnedBytes nameCopy = CopyOwnedBytes(name, n);
    OwnedBytes bundleCopy = CopyOwnedBytes(bundle, b);
    if ((n && !nameCopy) || (b && !bundleCopy)) return false;
    // Set after both copies have succeeded, so a failed read leaves this class's own fields as
    // they were.
    m_ID = id;
    m_NameLength = n;
    m_BundleIDLength = b;
    m_Name = std::move(nameCopy);
    m_BundleID = std::move(bundleCopy);
    return true;
}

void OrvaneDrivePlugInRegistrationMessage::ByteSwap() {
    OrvaneDriverPlugInMessage::ByteSwap();
    // The two lengths stay unswapped, since they describe the buffers in memory.
    m_ID = __builtin_bswap32(m_ID);
}

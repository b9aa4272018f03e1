// A device reached over the direct daemon link (ID 0x000001FF_xxxxxxxx): every property goes to
// its daemon through its own DirectDaemonCom.
#pragma once

#include <memory>

#include "framework/OVAudioObject.h"

class DirectDaemonCom;

class OVDirectComObject : public OVAudioObject {
public:
    explicit OVDirectComObject(UInt64 objectID);
    ~OVDirectComObject() override;

    // Only the first call has an effect: keeps the path (not owned), makes the link and runs init.
    void SetPath(const char* path);
    // Closes the link's connection; the next request reconnects.
    void CloseLink();
    // A proxy of the daemon's system object (ID 1); nothing in the system calls it.
    static OVDirectComObject* SystemObjectProxyInstance();

    [[nodiscard]] OSStatus updateChildren(bool clear) override;
    [[nodiscard]] OSStatus init() override;
    [[nodiscard]] OSStatus updateOwner() override { return 0; }
    [[nodiscard]] OSStatus SetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier,
                             UInt32 dataSize, const void* data) override;
    [[nodiscard]] OSStatus AddPropertyListener(const AudioObjectPropertyAddress*, OVAudioObjectPropertyListenerProc, void*) override {
        return 0;
    }
    [[nodiscard]] OSStatus IsPropertySettable(const AudioObjectPropertyAddress* address, Boolean* outIsSettable) override;
    [[nodiscard]] OSStatus GetPropertyDataSize(const AudioObjectPropertyAddress* address, UInt32 qualifierSize,
                                 const void* qualifier, UInt32* outSize) override;
    Boolean HasProperty(const AudioObjectPropertyAddress* address) override;
    [[nodiscard]] OSStatus GetPropertyData(const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier,
                             UInt32* ioSize, void* outData) override;

protected:
    void teardown() override;

private:
    std::shared_ptr<DirectDaemonCom> link() const;

    std::shared_ptr<DirectDaemonCom> m_Link;  // guarded by the registry lock
    const char* m_Path = nullptr;            // guarded by the registry lock
    bool m_Initialised = false;              // guarded by the registry lock
};

// Re-reads the children of object 1; 0 when object 1 does not exist.
[[nodiscard]] OSStatus directOwnedObjectsSystem(UInt64 id, UInt32 count, const AudioObjectPropertyAddress* addresses, void* clientData);

// The server's settings file and auto-launch file: store and recall.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "daemon/DaemonLog.h"
#include "daemon/DaemonPlatform.h"
#include "daemon/DaemonVersion.h"
#include "daemon/NonCoreAudioObject.h"
#include "daemon/orvnDriverPlugInServer.h"

namespace {

CFMutableDictionaryRef NewMutableDictionary() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

bool IsDictionary(CFTypeRef t) { return t && CFGetTypeID(t) == CFDictionaryGetTypeID(); }

// A file that exists but cannot be used is kept aside, never deleted: it may be a transient
// error or another writer, and it holds what no rewrite could restore (every unit's stored
// settings; the auto-launch file's keys of other programs). False when it could not be moved:
// then nothing may be written over it.
bool KeepUnreadableAside(const std::string& path, daemonplatform::PlistRead why) {
    // A file past the bound is never read: each store would rewrite all of it.
    char reason[96] = "could not be read";
    if (why == daemonplatform::PlistRead::TooLarge)
        snprintf(reason, sizeof reason, "is larger than the %llu KiB a settings file may hold",
                 static_cast<unsigned long long>(daemonplatform::kMaxPlistFileBytes / 1024));
    std::string aside;
    if (daemonplatform::MoveAside(path, "unreadable", &aside)) {
        fprintf(stderr, "hubrunner: settings file %s %s; kept as %s, using defaults\n", path.c_str(), reason,
                aside.c_str());
        return true;
    }
    fprintf(stderr, "hubrunner: settings file %s %s and was not moved aside (%s); it is left as it is\n",
            path.c_str(), reason, strerror(errno));
    return false;
}

// Whether a read found a file that is there but cannot be used.
bool Unusable(daemonplatform::PlistRead r) {
    return r == daemonplatform::PlistRead::Unreadable || r == daemonplatform::PlistRead::NotParsable ||
           r == daemonplatform::PlistRead::TooLarge;
}

// The dictionary a store starts from: the file's own (a mutable copy), or an empty one when there
// is no file or the one there was kept aside. False when a file that is no dictionary could not
// be moved out of the way.
bool ReadForRewrite(const std::string& path, zarn::CFRef<CFMutableDictionaryRef>* out) {
    CFPropertyListRef old = nullptr;
    const daemonplatform::PlistRead r = daemonplatform::ReadPlist(path, &old, kCFPropertyListMutableContainers);
    zarn::CFRef<CFPropertyListRef> owner(old);
    if (r == daemonplatform::PlistRead::Ok && IsDictionary(old)) {
        out->reset(CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(old)));
    } else if (r != daemonplatform::PlistRead::Missing) {
        // Unreadable, malformed, too large, or another program's document: writing over it would
        // lose it.
        if (!KeepUnreadableAside(path, r)) return false;
    }
    if (!*out) out->reset(NewMutableDictionary());
    return true;
}
}  // namespace

void orvnDriverPlugInServer::AddServerKeysToSettingsDictionary(CFMutableDictionaryRef dict) {
    if (!dict) return;
    CFDictionarySetValue(dict, CFSTR("DTPOPEN"), DeviceController::GetPopUpEnable() ? kCFBooleanTrue : kCFBooleanFalse);
    zarn::cf::SetString(dict, "FILE_WRITE_TIME", DaemonTimeString());
    SetDaemonVersionKeys(dict);
}

bool orvnDriverPlugInServer::RecallServerKeysFromSettingsDictionary(CFDictionaryRef dict) {
    if (!dict) return true;
    CFTypeRef v = CFDictionaryGetValue(dict, CFSTR("DTPOPEN"));
    DeviceController::SetPopUpEnable(v == kCFBooleanTrue);
    return true;
}

bool orvnDriverPlugInServer::GetKeyFromFile(const char* path, CFStringRef key, const void** value) {
    if (!path || !key || !value) return false;
    CFPropertyListRef plist = nullptr;
    if (daemonplatform::ReadPlist(daemonplatform::MapPath(path), &plist, kCFPropertyListImmutable) !=
        daemonplatform::PlistRead::Ok)
        return false;
    zarn::CFRef<CFPropertyListRef> owner(plist);
    if (!IsDictionary(plist)) return false;
    const void* v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), key);
    if (!v) return false;
    *value = CFRetain(v);
    return true;
}

CFDictionaryRef orvnDriverPlugInServer::CreateDictionaryFromConstantsFile() {
    const std::string path = constantsFilePath();
    if (path.empty()) return nullptr;
    CFPropertyListRef plist = nullptr;
    if (daemonplatform::ReadPlist(path, &plist, kCFPropertyListImmutable) != daemonplatform::PlistRead::Ok) return nullptr;
    if (!IsDictionary(plist)) {
        CFRelease(plist);
        return nullptr;
    }
    return static_cast<CFDictionaryRef>(plist);
}

orvnDriverPlugInServer::StoredFiles orvnDriverPlugInServer::storeSettings(storeRequestDescription* request) {
    return storeSettings(request, nullptr);
}

orvnDriverPlugInServer::StoredFiles orvnDriverPlugInServer::storeSettings(storeRequestDescription* request,
                                                                          DeviceController* leaving, unsigned files) {
    StoredFiles stored;
    storeRequestDescription defaultRequest;
    if (!request) request = &defaultRequest;
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    const std::string path = settingsFilePath();

    zarn::CFRef<CFMutableDictionaryRef> working;
    if (!(files & kStoreSettingsFile)) {
        // Not asked for.
    } else if (!ReadForRewrite(path, &working)) {
        // Reported: the file in the way stays, and so does every setting it holds.
    } else if (!working) {
        ORV_DEBUG("OrvaneDaemon WARN: OrvaneDaemon: Trouble creating settings dictionary\n");
    } else {
        // A unit that recalls its settings from its hardware is stored too: what it held answers
        // reads after a restart until the unit runs, and writes made meanwhile wait here.
        std::vector<DeviceController*> controllers;
        for (auto& [id, dc] : m_DeviceControllers) controllers.push_back(dc);
        if (leaving) controllers.push_back(leaving);
        for (DeviceController* dc : controllers) {
            zarn::CFRef<CFMutableDictionaryRef> dict(dc->CreateSettingsDictionary(request, false));
            if (dict) dc->AddSettings(dict.get());
            zarn::CFRef<CFStringRef> uid(dc->DeviceUIDCFStringRef());
            if (uid && dict) CFDictionarySetValue(working.get(), uid.get(), dict.get());
        }
        NonCoreAudioObject::StoreObjects(working.get(), request);
        AddServerKeysToSettingsDictionary(working.get());
        // What the file holds from now on, for the objects' later recalls: a copy, not the XML
        // parsed back (every store costs its file's size in each pass over it).
        zarn::CFRef<CFPropertyListRef> written(CFPropertyListCreateDeepCopy(nullptr, working.get(), kCFPropertyListImmutable));
        if (IsDictionary(written.get())) NonCoreAudioObject::SetDictionary(static_cast<CFDictionaryRef>(written.get()));
        std::string error;
        int code = 0;
        stored.settings = daemonplatform::WriteDaemonFile(path, working.get(), &error, &code, ControlGroupID());
        if (!stored.settings) {
            ORV_DEBUG("OrvaneDaemon WARN: Trouble saving BrevantLink settings file at %s (error=%d)\n", path.c_str(), code);
            fprintf(stderr, "hubrunner: could not save settings file %s: %s (the previous file is unchanged)\n",
                    path.c_str(), error.c_str());
        }
    }

    if (files & kStoreAutoLaunchFile) {
        std::lock_guard<std::mutex> al(m_AutoLaunchMutex);
        stored.autoLaunch = storeAutoLaunchLocked();
    }
    return stored;
}

bool orvnDriverPlugInServer::storeAutoLaunchLocked() {
    // The auto-launch file keeps every key it holds besides ours.
    const std::string alPath = autoLaunchFilePath();
    zarn::CFRef<CFMutableDictionaryRef> al;
    m_AutoLaunchStored = false;
    if (!ReadForRewrite(alPath, &al) || !al) return false;
    CFDictionarySetValue(al.get(), CFSTR("AutoLaunchBrevant2"), m_AutoLaunch ? kCFBooleanTrue : kCFBooleanFalse);
    std::string alError;
    int alCode = 0;
    m_AutoLaunchStored = daemonplatform::WriteDaemonFile(alPath, al.get(), &alError, &alCode, ControlGroupID());
    if (!m_AutoLaunchStored) {
        ORV_DEBUG("OrvaneDaemon WARN: Trouble saving BrevantLink settings file at %s (error=%d)\n", alPath.c_str(), alCode);
        fprintf(stderr, "hubrunner: could not save auto-launch file %s: %s (the previous file is unchanged)\n",
                alPath.c_str(), alError.c_str());
    }
    return m_AutoLaunchStored;
}

void orvnDriverPlugInServer::recallAutoLaunch() {
    std::lock_guard<std::mutex> lock(m_AutoLaunchMutex);
    m_AutoLaunchStored = false;
    CFPropertyListRef al = nullptr;
    if (daemonplatform::ReadPlist(autoLaunchFilePath(), &al, kCFPropertyListImmutable) == daemonplatform::PlistRead::Ok) {
        zarn::CFRef<CFPropertyListRef> owner(al);
        if (IsDictionary(al)) {
            CFTypeRef v = CFDictionaryGetValue(static_cast<CFDictionaryRef>(al), CFSTR("AutoLaunchBrevant2"));
            m_AutoLaunch = v ? (v == kCFBooleanTrue) : AutoLaunchBrevantDefault();
            m_AutoLaunchStored = v && CFGetTypeID(v) == CFBooleanGetTypeID();
        }
    }
}

void orvnDriverPlugInServer::RecallServerSettings() {
    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    recallAutoLaunch();
    const std::string path = settingsFilePath();
    CFPropertyListRef plist = nullptr;
    const daemonplatform::PlistRead r = daemonplatform::ReadPlist(path, &plist, kCFPropertyListImmutable);
    zarn::CFRef<CFPropertyListRef> owner(plist);
    if (Unusable(r)) (void)KeepUnreadableAside(path, r);
    if (r == daemonplatform::PlistRead::Ok && IsDictionary(plist))
        (void)RecallServerKeysFromSettingsDictionary(static_cast<CFDictionaryRef>(plist));
}

bool orvnDriverPlugInServer::RecallSettings(DeviceController* added) {
    ORV_DEBUG("OrvaneDaemon: recallSettings(%p)\n", static_cast<void*>(added));
    (void)SetRecallFromFileSuccess(false);
    recallAutoLaunch();

    std::lock_guard<std::recursive_mutex> lock(m_MapMutex);
    const std::string path = settingsFilePath();
    CFPropertyListRef plist = nullptr;
    const daemonplatform::PlistRead r = daemonplatform::ReadPlist(path, &plist, kCFPropertyListImmutable);
    zarn::CFRef<CFPropertyListRef> owner(plist);
    if (r != daemonplatform::PlistRead::Ok) {
        if (Unusable(r)) (void)KeepUnreadableAside(path, r);
        // A controller that recalls from its hardware never takes its settings from this file.
        for (auto& [id, dc] : m_DeviceControllers) {
            if (!dc->doesItRecallSettingsFromHardware()) dc->SetSettingsFromDictionary(nullptr);
        }
        if (r == daemonplatform::PlistRead::NotParsable) (void)SetRecallFromFileSuccess(true);
        return false;
    }
    if (IsDictionary(plist)) {
        auto dict = static_cast<CFDictionaryRef>(plist);
        NonCoreAudioObject::SetDictionary(dict);
        (void)RecallServerKeysFromSettingsDictionary(dict);
        for (auto& [id, dc] : m_DeviceControllers) {
            zarn::CFRef<CFStringRef> uid(dc->DeviceUIDCFStringRef());
            if (!uid) continue;
            CFTypeRef entry = CFDictionaryGetValue(dict, uid.get());
            if (dc->doesItRecallSettingsFromHardware() && !IsDictionary(entry)) continue;
            dc->SetSettingsFromDictionary(IsDictionary(entry) ? static_cast<CFDictionaryRef>(entry) : nullptr);
        }
        NonCoreAudioObject::RecallObjects(dict);
    }
    (void)SetRecallFromFileSuccess(true);
    return true;
}

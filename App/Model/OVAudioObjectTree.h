// The audio-object tree mirrored in an object store, as both applications' system models keep it:
// the store file in the caches folder, the walk from an object through its owned objects (new ones
// made and read, gone ones trashed with their listeners), and the two device lists it checks.
// Each application's system model says what its schema is and how a new object is read.
#pragma once

#include "App/Model/OVAudioManagedObject.h"
#include "platform/objstore/Context.h"
#include "platform/objstore/Schema.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVAudioObjectTree {
public:
    // `fallbackIdentifier`: the bundle identifier whose caches folder holds the store when the
    // process has none.
    OVAudioObjectTree(std::shared_ptr<const zarn::kit::Schema> schema, std::string storeFilePrefix,
                      std::string fallbackIdentifier);
    virtual ~OVAudioObjectTree();
    OVAudioObjectTree(const OVAudioObjectTree&) = delete;
    OVAudioObjectTree& operator=(const OVAudioObjectTree&) = delete;

    // The context over a fresh store file, made at the first call; null (logged once) when the
    // store cannot be made.
    zarn::kit::Context* managedObjectContext();
    const std::string& storeFileURL() const { return m_storeFileURL; }
    // Why there is no store (and so no model): the reason to present, for people; empty while
    // there is one or none was tried.
    const std::string& storeProblem() const { return m_storeProblem; }

    // The walk: the object's model object (found by ID, or inserted, owned and read), then its
    // owned objects, new ones walked and added, listed ones walked again, the others trashed. An
    // object already on the walk's path, or deeper than a few levels, is skipped and logged. Null
    // for an object that is not a device or a stream, that a read fails for, or that the audio
    // layer's device list leaves out.
    std::shared_ptr<OVAudioManagedObject> GetOrCreateOVAudioManagedObjectForID(
        UInt64 objectID, const std::shared_ptr<OVAudioManagedObject>& owner);
    // Takes the object (and what it owns) out of its owner's list and deletes it; saves.
    void trashObject(const std::shared_ptr<OVAudioManagedObject>& object,
                     const std::shared_ptr<OVAudioManagedObject>& owner);
    // False only for an audio device that the audio layer's own list does not hold.
    bool isDeviceInTheCoreAudioDeviceList(UInt64 objectID);

    // The system object's children as the framework lists them now (0s left out), sorted, or nothing.
    std::optional<std::vector<UInt64>> readSystemChildren();
    // The audio layer's device list now, sorted, or nothing.
    std::optional<std::vector<AudioObjectID>> readLayerDevices();
    // What the last walk of the system object read as its children, sorted.
    const std::vector<UInt64>& walkedSystemChildren() const { return m_walkedSystemChildren; }

    // A fresh store file "<prefix>.XXXXXX" in the caches folder of `bundleIdentifier`; the older
    // files of that prefix there are removed first. Empty on failure (logged), with `problem` (may be
    // null) naming the folder and what is wrong with it.
    static std::string generateDataStoreFile(const std::string& prefix, const std::string& bundleIdentifier,
                                             std::string* problem = nullptr);

protected:
    // A model object the walk has just inserted and owned: read it from the hardware.
    virtual void initNewObject(const std::shared_ptr<OVAudioManagedObject>& object, UInt64 objectID) = 0;
    // Saves the context; a failure is logged under `header`.
    void saveContext(const char* header);
    // The process's bundle identifier (the bundle's, else the process's, else `fallback`).
    static std::string bundleIdentifier(const std::string& fallback);

    std::shared_ptr<const zarn::kit::Schema> m_schema;
    std::string m_storeFilePrefix;
    std::string m_fallbackIdentifier;
    std::unique_ptr<zarn::kit::Context> m_context;
    bool m_contextFailed = false;
    std::string m_storeFileURL;
    std::string m_storeProblem;
    std::vector<UInt64> m_walkedSystemChildren;

private:
    std::shared_ptr<OVAudioManagedObject> walk(UInt64 objectID, const std::shared_ptr<OVAudioManagedObject>& owner,
                                               std::vector<UInt64>& path);
};

// Logs a store's save error in the platform's words.
void OVLogSaveError(const zarn::kit::SaveError& e, const char* header, bool forSave);

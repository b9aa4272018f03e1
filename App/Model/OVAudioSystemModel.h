// The system model: owns the object store of the model and keeps the model tree in step with the
// framework's audio-object tree (the cold build and every warm start), then derives the channel
// lists, card-system relations and mixers the views need.
#pragma once

#include "App/Model/OVAudioDeviceModel.h"
#include "platform/objstore/Context.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVAudioSystemModel {
public:
    // Builds the whole model (init). Main thread.
    OVAudioSystemModel();
    ~OVAudioSystemModel();
    OVAudioSystemModel(const OVAudioSystemModel&) = delete;
    OVAudioSystemModel& operator=(const OVAudioSystemModel&) = delete;

    // The warm start: walk the tree again, then derive lists and mixers. A reset asked for while a
    // walk runs (a notice handled inside it) runs once the walk is done.
    void reset();
    void rescanTree();
    void initSystemContext();
    std::shared_ptr<OVAudioManagedObject> GetOrCreateOVAudioManagedObjectForID(
        UInt64 objectID, const std::shared_ptr<OVAudioManagedObject>& owner);
    void trashObject(const std::shared_ptr<OVAudioManagedObject>& object,
                     const std::shared_ptr<OVAudioManagedObject>& owner);
    bool isDeviceInTheCoreAudioDeviceList(UInt64 objectID);
    void adjustTree();
    void adjustSoftwareInputAndOutputChannels();
    void adjustSIOBoardTree();
    void initMixers();
    void updateSorvith64Names();
    // Saves the store; the store file's path (empty without a context).
    std::string save();
    bool restore(const std::string& data);
    std::vector<std::shared_ptr<OVAudioDeviceModel>> allDevices();
    // True when the system object's children and the audio layer's device list are what the last
    // walk saw: a notice of either list that comes after the walk read it changes nothing.
    bool walkIsCurrent();
    void printTree();

    static std::shared_ptr<OVAudioDeviceModel> deviceForObjectID(UInt64 objectID);
    static std::shared_ptr<OVAudioDeviceModel> deviceForObjectID(UInt64 objectID,
                                                                 const std::shared_ptr<OVAudioDeviceModel>& start);
    // The model object of the system object, from the last walk.
    static std::shared_ptr<OVAudioManagedObject> systemObject();

    // A fresh store file in the caches folder; older store files there are removed. Empty on failure.
    static std::string generateDataStoreFile();

    zarn::kit::Context* managedObjectContext();
    const std::string& storeFileURL() const { return m_storeFileURL; }

private:
    std::shared_ptr<OVAudioManagedObject> walk(UInt64 objectID, const std::shared_ptr<OVAudioManagedObject>& owner,
                                               std::vector<UInt64>& path);
    // The system object's children as the framework lists them now (0s left out), sorted, or nothing.
    std::optional<std::vector<UInt64>> readSystemChildren();
    // The audio layer's device list now, sorted, or nothing.
    std::optional<std::vector<AudioObjectID>> readLayerDevices();
    void saveContext(const char* header);
    void findSorv64Cards(const std::shared_ptr<OVAudioManagedObject>& node, int* lastCardIndex);
    void printNode(const std::shared_ptr<OVAudioManagedObject>& node, int level);

    std::unique_ptr<zarn::kit::Context> m_context;
    bool m_contextFailed = false;
    std::string m_storeFileURL;
    bool m_walking = false;
    bool m_resetPending = false;
    std::vector<UInt64> m_walkedSystemChildren;   // what the last walk of the system object read, sorted
    std::optional<std::vector<AudioObjectID>> m_walkedLayerDevices;   // read before the last walk
};
